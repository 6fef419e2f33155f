import type { Bot, BotMessage, ChatModelView, ModelSettings } from '../api/replies/bots';

export type { ModelSettings };

// Labels shared by the bot screens: model names, money, bar lengths, the
// short form of a text and the line shown beside a bot's name.

const FAMILIES: Record<string, string> = { fable: 'Fable 5.2', opus: 'Opus 5.5', sonnet: 'Sonnet 5.5', haiku: 'Haiku 5.5' };
const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

// The version is lazy so that an eight-digit date after it is read as the date.
const CLAUDE_ID = /^(?:claude-)?(opus|sonnet|haiku|fable)(?:-([0-9][0-9-]*?))??(?:-(\d{8}))?(?:\[1m\])?$/i;

/** "claude-opus-4-1-20250805" reads "Claude Opus 4.1"; "sonnet" reads "Claude Sonnet 5.5"; others as they are. */
export function modelName(id: string | null | undefined): string {
  if (!id) return 'Not reported';
  const tail = id.includes('::') ? id.slice(id.lastIndexOf('::') + 2) : id;
  const m = CLAUDE_ID.exec(tail);
  if (!m) return id;
  const family = m[1]!.toLowerCase();
  const version = m[2]?.replace(/-+$/, '').replace(/-/g, '.');
  if (version) return `Claude ${capital(family)} ${version}`;
  return `Claude ${FAMILIES[family] ?? capital(family)}`;
}

/** The Claude name of a bot's model: its family's current name, Sonnet when the model says nothing. */
export function claudeName(model: string | null | undefined): string {
  const m = (model ?? '').toLowerCase();
  const family = /^(?:claude-)?(opus|sonnet|haiku|fable)/.exec(m)?.[1];
  const known = /^(opus|sonnet|haiku|fable|claude-)/.test(m);
  const f = known && family ? family : known ? m.replace(/^claude-/, '').split('-')[0] || 'sonnet' : 'sonnet';
  return `Claude ${FAMILIES[f] ?? capital(f)}`;
}

export const SHORT_AI: Record<string, string> = { claude_code: 'Claude', codex: 'ChatGPT', grok: 'Grok', grok_acp: 'Grok ACP' };
export const SOURCE_LINES: Record<string, string> = {
  chat: 'You picked this for this chat. It stays until you change it.',
  bot: "This is this bot's own default.",
  app: 'This is your default for all bots, from Settings.',
  only: 'This is the only subscription connected on this computer, so it runs everything.',
};
export const EFFORTS = [
  { id: null, button: 'Auto', title: 'Auto' },
  { id: 'low', button: 'Low', title: 'Low' },
  { id: 'medium', button: 'Medium', title: 'Medium' },
  { id: 'high', button: 'High', title: 'High' },
  { id: 'xhigh', button: 'X-High', title: 'Extra high' },
  { id: 'max', button: 'Max', title: 'Max' },
] as const;


/** What answers the chat: the name on the chooser's button and where it runs. */
export function answeringName(
  view: Pick<ChatModelView, 'current'> | null,
  settings: ModelSettings | null,
  botModel: string | null,
  machine: string,
): { name: string; where: string | null; ai: string } {
  const c = view?.current;
  if (c && c.ai !== 'open_model') {
    const name = c.label || (c.ai === 'grok' ? 'Grok' : c.ai === 'grok_acp' ? 'Grok (ACP)' : c.ai === 'codex' ? 'ChatGPT (Codex)' : claudeName(c.model ?? botModel));
    return { name, where: c.where, ai: c.ai };
  }
  if (c && c.preset && c.label) return { name: c.label, where: c.where, ai: 'open_model' };
  const mode = settings?.mode ?? 'claude_code';
  if (mode === 'grok') return { name: 'Grok', where: 'Grok CLI', ai: 'grok' };
  if (mode === 'codex') return { name: 'ChatGPT (Codex)', where: 'Codex', ai: 'codex' };
  if (mode !== 'open_model') return { name: claudeName(botModel), where: 'Claude Code', ai: 'claude_code' };
  return openModelName(settings, machine);
}

/** The chosen open model and where it runs: this computer, or the provider. */
function openModelName(settings: ModelSettings | null, machine: string): { name: string; where: string | null; ai: string } {
  const provider = settings?.providers.find((p) => p.id === settings.preset);
  const model = provider?.models.find((m) => m.id === settings?.model);
  return {
    name: model?.label || model?.id || settings?.model || 'Open model',
    where: provider ? (provider.here ? `This ${machine}` : provider.name) : null,
    ai: 'open_model',
  };
}

/**
 * What runs a routine: the chat's own choice and the Grok and Codex modes play
 * no part; open models only when the setting covers more than chats.
 */
/** `appModel`: the app-wide default model, which a bot without its own model runs on. */
export function routineModelName(settings: ModelSettings | null, botModel: string | null, machine: string, appModel: string | null = null): { name: string; where: string | null } {
  if (!settings || settings.mode !== 'open_model' || settings.scope === 'chats_only') return { name: claudeName(botModel ?? appModel), where: 'Claude Code' };
  const { name, where } = openModelName(settings, machine);
  return { name, where };
}

// ---- money, bars, short form ------------------------------------------------

const CURRENCY: Record<string, string> = { USD: '$', EUR: '€', GBP: '£' };

export function money(amount: number, currency = 'USD'): string {
  const sign = CURRENCY[currency] ?? `${currency} `;
  if (amount > 0 && amount < 0.01) return `<${sign}0.01`;
  if (amount >= 100) return `${sign}${Math.round(amount).toLocaleString('en-US')}`;
  return `${sign}${amount.toFixed(2)}`;
}

/** The USD cost, then each estimated amount per currency with " est.". */
export function costText(usd: number | null, estimates: Record<string, number> = {}): string {
  const parts = usd !== null ? [money(usd, 'USD')] : [];
  for (const [cur, amount] of Object.entries(estimates)) parts.push(`${money(amount, cur)} est.`);
  return parts.join(' + ');
}

/** Each value's share of the largest in percent, at least 3; 0 for nothing. */
export function barLengths(values: (number | null | undefined)[]): number[] {
  const max = Math.max(0, ...values.map((v) => (typeof v === 'number' && v > 0 ? v : 0)));
  return values.map((v) => (typeof v === 'number' && v > 0 && max > 0 ? Math.max(3, Math.round((v / max) * 100)) : 0));
}

export function shortForm(text: string, limit = 90): string {
  const line = text.split('\n').map((l) => l.replace(/[*_#>`]/g, '').trim()).find((l) => l !== '') ?? '';
  return line.length > limit ? `${line.slice(0, limit - 1)}…` : line;
}

/** The line beside a bot's name. */
export function botLine(bot: Pick<Bot, 'active_run_id' | 'role'> & { last_message: BotMessage | null }): string {
  if (bot.active_run_id) return 'Working on it…';
  const m = bot.last_message;
  if (!m) return bot.role || 'Say hello';
  const brief = m.data.brief ?? '';
  if (m.kind === 'routine') {
    const job = m.data.job_name ?? 'Routine';
    if (m.data.status === 'error') return `${job} didn't finish`;
    return shortForm(brief || m.text) || `${job} ran`;
  }
  if (m.role === 'user') return `You: ${shortForm(m.text)}`;
  return shortForm(brief || m.text) || bot.role || '';
}

// ---- the local model offered while the server is busy ---------------------------

export interface LocalOffer {
  preset: string;
  model: string;
  label: string;
}

/**
 * When the bot answers on an open model that does not run on this computer:
 * the first provider that is the user's own and here with an allowed model,
 * and its recommended allowed model, else its first allowed one.
 */
export function localModelOffer(view: ModelSettings | null): LocalOffer | null {
  if (!view || view.mode !== 'open_model') return null;
  const chosen = view.providers.find((p) => p.id === view.preset);
  if (chosen && chosen.here) return null;
  for (const p of view.providers) {
    if (!p.own || !p.here || !p.allowed) continue;
    const allowed = p.models.filter((m) => m.allowed);
    const pick = allowed.find((m) => m.recommended) ?? allowed[0];
    if (pick) return { preset: p.id, model: pick.id, label: pick.label || pick.id };
  }
  return null;
}
