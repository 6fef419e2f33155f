import type { BotsRouteArgs } from '../../../api/bots';
import type { ChatModelView } from '../../../api/replies/bots';
import { modelName } from '../../../model/labels';

// "Uses": which AI a bot runs on. One option list from the AI models view,
// the bot's own choice among them, and what choosing one sends.

export interface UseOption {
  value: string;
  label: string;
  line: string | null;
}

const FAMILY: Record<string, string> = { claude_code: 'claude_code', codex: 'codex', grok: 'grok', grok_acp: 'grok' };

const GPU_WORDS: Record<string, string> = {
  asleep: 'asleep', waking: 'waking', awake: 'awake', ready: 'ready', busy: 'awake', limit: 'at its limit', credit: 'no credit',
  no_gpu: 'no GPU free', unreachable: 'offline', setting_up: 'setting up', failed: 'failed',
};

export const gpuWord = (status: string | null) => (status && GPU_WORDS[status]) || 'asleep';

export interface BotChoice {
  ai: string | null;
  model: string | null;
  account: string | null;
}

/** The AI that answers, with the model a run will use when the view names one ("Claude Code · Claude Opus 4.1"). */
export function answeringAi(view: ChatModelView): string | null {
  const group = view.groups.find((g) => g.ai === view.current?.ai);
  if (!group) return null;
  return view.current?.model ? `${group.name} · ${modelName(view.current.model)}` : group.name;
}

export function usesOptions(view: ChatModelView, bot: BotChoice): { options: UseOption[]; current: string | null } {
  const options: UseOption[] = [];
  const answering = answeringAi(view);
  const hasChoice = !!bot.ai && bot.ai !== 'app_default';
  options.push({ value: 'app_default', label: !hasChoice && answering ? `Automatic (${answering})` : 'Automatic', line: null });
  for (const g of view.groups.filter((x) => x.connected)) {
    const accounts = view.accounts[FAMILY[g.ai] ?? g.ai] ?? [];
    options.push({ value: g.ai, label: g.name, line: accounts.length > 1 ? 'Any account, in your order' : 'Subscription' });
    if (accounts.length > 1) {
      for (const a of accounts) options.push({ value: `account:${g.ai}:${a.id}`, label: `${g.name} · ${a.label}`, line: 'This account only' });
    }
  }
  for (const p of view.open_groups) {
    for (const m of p.models) {
      const label = p.custom ? p.name : p.models.length > 1 ? `${p.name} · ${m.label}` : m.label;
      options.push({ value: `open:${p.id}::${m.id}`, label, line: p.gpu ? `My GPU, ${gpuWord(p.status)}` : p.tag });
    }
  }
  let current: string | null = null;
  if (bot.ai === 'open_model' && bot.model?.includes('::')) current = `open:${bot.model}`;
  else if (bot.account && bot.ai && options.some((o) => o.value === `account:${bot.ai}:${bot.account}`)) current = `account:${bot.ai}:${bot.account}`;
  else if (hasChoice) current = bot.ai;
  return { options, current };
}

/** The arguments of `bots_ai_choose` for a chosen option. */
export function chooseArgs(botId: string, value: string): BotsRouteArgs['bots_ai_choose'] {
  const base = { bot_id: botId, as_bot_default: true };
  if (value.startsWith('account:')) {
    const [, ai = '', account] = value.split(':');
    return { ...base, ai, account };
  }
  if (value.startsWith('open:')) {
    const [preset, model] = value.slice(5).split('::');
    return { ...base, ai: 'open_model', preset, model };
  }
  return { ...base, ai: value, account: 'auto' };
}

export function usesLine(current: string | null, error: string | null, count: number): string {
  if (error) return error;
  if (current?.startsWith('open:') || current?.startsWith('account:')) return 'Always used for this bot. A chat can still switch for itself.';
  if (current) return 'A chat can still switch for itself.';
  return count > 2 ? 'A chat can still switch for itself.' : 'The one subscription you have connected.';
}
