import type { AiGroup, ModelProvider, ModelView, OpenModel, TestResult, TestStep } from '../../api/replies/aiSettings';
import { isLoopbackAddress } from '../../lib/addresses';
import { money } from '../../model/labels';

// The rules of "AI and models": which choice is shown, what a pick sends, how
// providers group by region, and the words of each row and test.

export type Choice = 'open' | 'own' | 'gpu' | 'claude_code' | 'codex' | 'grok';

/** The admin restriction: a locked policy, own servers only or in region only. */
export const restricted = (v: ModelView): boolean => v.policy.locked || v.policy.ownServersOnly || v.policy.inRegionOnly;

/** The settings search's gates read from the model view: "Backup model" needs an open model with a preset; a restriction hides the cloud AI entries. Unknown without a view. */
export const modelGates = (v: ModelView | null): { backup: boolean; restricted: boolean } => ({
  backup: !!v && v.mode === 'open_model' && !!v.preset,
  restricted: !!v && restricted(v),
});

const providerOf = (v: ModelView, id: string | null) => (id ? v.providers.find((p) => p.id === id) : undefined);

/** The choice the radio group shows. */
export function shownChoice(v: ModelView, picked: Choice | null, gpuChosen: boolean): Choice {
  const preset = providerOf(v, v.preset);
  if (gpuChosen || preset?.gpu) return 'gpu';
  if (picked === 'own' || preset?.own) return 'own';
  if (v.mode === 'open_model') return 'open';
  return v.mode;
}

/** What picking a choice sends to `bots_model_set`, or null when nothing is sent. */
export function pickArgs(v: ModelView, choice: Choice, shown: Choice): Record<string, unknown> | null {
  if (choice === shown || choice === 'gpu') return null;
  if (choice === 'own') {
    const first = v.providers.find((p) => p.own && !p.gpu && p.allowed);
    return first ? { mode: 'open_model', preset: first.id } : null;
  }
  if (choice === 'open') {
    const preset = providerOf(v, v.preset);
    if (!v.preset || preset?.own) return { mode: 'open_model', region: 'eu', preset: v.defaultPreset, model: null };
    return { mode: 'open_model' };
  }
  return { mode: choice };
}

/** The words of a subscription tile's state. */
export function tileState(g: Pick<AiGroup, 'connected' | 'state' | 'installed'>): string {
  if (g.connected && g.state !== 'signin_unknown') return 'Connected';
  switch (g.state) {
    case 'not_signed_in':
      return 'Needs sign-in';
    case 'not_found':
      return 'Not installed';
    case 'failing':
      return "Won't start";
    case 'timed_out':
      return 'Not answering';
    case 'signin_unknown':
      return 'Installed';
    default:
      return g.installed ? 'Needs sign-in' : 'Not installed';
  }
}

/** The line under the subscription tiles, by how many are connected. */
export function subscriptionsLine(groups: AiGroup[]): string {
  const on = groups.filter((g) => g.connected);
  if (on.length === 1) return `You have one subscription, so ${on[0]!.name} runs everything: chats, routines and bots asking each other. There is nothing else to set.`;
  if (on.length > 1)
    return 'Pick your default below. Any bot can use a different one in its Details, and any chat can switch from the menu under the message box. Routines use Claude when it is connected.';
  return 'Connect any one of these and your bots use it everywhere. Your own subscription pays for it, and sign-ins stay inside each app.';
}

// ---- open models ------------------------------------------------------------

export const GROUP_NOTES: Record<string, string> = {
  us_fast: 'Hosted in the United States. Quick and low cost, but your data leaves your region.',
  global: 'The provider picks the data centre for each request, so there is no fixed region.',
};

export interface ProviderGroup {
  id: string;
  label: string;
  providers: ModelProvider[];
}

/** Providers that are not the user's own, in the view's groups (one "In your region" group when it names none). */
export function groupProviders(v: ModelView): ProviderGroup[] {
  const cloud = v.providers.filter((p) => !p.own);
  const groups = v.groups.length > 0 ? v.groups : [{ id: 'in_region', label: 'In your region' }];
  const known = new Set(groups.map((g) => g.id));
  const out = groups.map((g) => ({ ...g, providers: cloud.filter((p) => p.group === g.id || (!known.has(p.group) && g === groups[0])) }));
  return out.filter((g) => g.providers.length > 0);
}

/** "Name · City · no training", and the line under it. */
export function providerLines(p: ModelProvider): { title: string; under: string } {
  const cityShown = !!p.city && p.city !== p.countryName;
  const place = cityShown ? p.city : p.countryName;
  const title = [p.name, place, p.training ? 'may train on data' : 'no training'].filter(Boolean).join(' · ');
  let under: string;
  if (p.allowed) under = [cityShown ? p.countryName : null, p.retentionShort ?? p.retention].filter(Boolean).join(' · ');
  else under = p.blockedBy === 'region' ? 'Outside the regions your admin allows' : 'Not allowed by your admin';
  return { title, under };
}

/** "$0.30 in, $1.20 out per million tokens", or null without prices. */
export function priceLine(m: Pick<OpenModel, 'priceIn' | 'priceOut' | 'currency'>): string | null {
  if (m.priceIn === null || m.priceOut === null) return null;
  const cur = m.currency ?? 'EUR';
  return `${money(m.priceIn, cur)} in, ${money(m.priceOut, cur)} out per million tokens`;
}

/** The parts shown beside a model's label. */
export function modelTags(m: OpenModel): string[] {
  const tags: string[] = [];
  if (m.recommended) tags.push('Recommended');
  if (m.origin) tags.push(`Made in ${m.origin}`);
  const price = priceLine(m);
  if (price) tags.push(price);
  if (!m.allowed) tags.push('Not allowed by your admin');
  if (m.retires) tags.push(`Retires ${m.retires}`);
  return tags;
}

export type StepMark = 'ok' | 'unchecked' | 'failed';

/** A tick when ok, nothing ("Not checked yet") when skipped without detail, else a cross. */
export function stepMark(s: TestStep): StepMark {
  if (s.ok) return 'ok';
  if (s.skipped && !s.detail) return 'unchecked';
  return 'failed';
}

export const VERDICTS: Record<TestResult['verdict'], string> = { ready: 'Ready', limited: 'Ready with limits', not_ready: 'Not ready' };

/** The stored test, when it is about the current preset and model. */
export function storedTest(v: ModelView): TestResult | null {
  const t = v.lastTest;
  return t && t.preset === v.preset && t.model === v.model ? t : null;
}

// ---- own servers -------------------------------------------------------------

/** "remembers about <pages> pages (<window>)". */
export function remembers(ctx: number): string {
  const pages = Math.max(1, Math.round((ctx * 0.75) / 500));
  return `remembers about ${pages} pages (${windowWord(ctx)})`;
}

export const windowWord = (tokens: number): string => (tokens > 1024 ? `${Math.round(tokens / 1024)}k` : String(tokens));

export const WINDOW_SIZES = [8192, 16384, 32768, 65536, 131072] as const;

/** The memory window sizes offered: up to the largest known context of the server's models. */
export function windowSizes(p: ModelProvider): number[] {
  const top = Math.max(0, ...p.models.map((m) => m.ctxMax ?? 0));
  return top > 0 ? WINDOW_SIZES.filter((s) => s <= top) : [...WINDOW_SIZES];
}

export const sizeGb = (bytes: number): string => {
  const gb = bytes / 1e9;
  return gb < 10 ? `${gb.toFixed(1)} GB` : `${Math.round(gb)} GB`;
};

/** A plain http address that is not this computer: a key sent there crosses the network unprotected. */
export const plainHttpRemote = (address: string): boolean => /^http:\/\//i.test(address.trim()) && !isLoopbackAddress(address);

/** The base address shown when editing a custom server: the origin with "/v1" unless it ends with it. */
export const editBaseUrl = (origin: string): string => (/\/v1\/?$/.test(origin) ? origin : `${origin.replace(/\/+$/, '')}/v1`);

/** "Connected. <model> answered in 1.2 s." */
export const customTestLine = (model: string, ms: number): string => `Connected. ${model} answered in ${(ms / 1000).toFixed(1)} s.`;

// ---- backup model ------------------------------------------------------------

export interface BackupCandidate {
  preset: string;
  model: string;
  label: string;
  where: string;
}

/** Allowed models of usable providers (keyless, own or with a saved key), the main model left out. */
export function backupCandidates(v: ModelView): BackupCandidate[] {
  const out: BackupCandidate[] = [];
  for (const p of v.providers) {
    if (!p.allowed || !(p.keyless || p.own || v.keys[p.id]?.saved)) continue;
    const allowed = p.models.filter((m) => m.allowed);
    const rec = allowed.filter((m) => m.recommended);
    const picks = p.own ? allowed : rec.length > 0 ? rec : allowed.slice(0, 1);
    const where = p.here ? 'Stays on this computer' : p.own || p.local ? 'Stays on your network' : `Runs in ${p.countryName ?? p.country ?? 'another country'}`;
    for (const m of picks) {
      if (p.id === v.preset && m.id === v.model) continue;
      out.push({ preset: p.id, model: m.id, label: `${m.label} · ${p.name}`, where });
    }
  }
  return out;
}
