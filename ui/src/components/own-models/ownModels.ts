import { useEffect, useState } from 'react';
import { botsCall, callRoute, type BotsCall, type BotsRoute, type BotsRouteArgs, type RouteArgsParam } from '../../api/bots';
import { errorText } from '../../api/call';
import { flag, isObj, objects, str, type Obj } from '../../lib/json';

// The user's own models (an open model on a rented GPU, or an API model): the
// never-rejecting route call, the view every page shares and polls, and the
// words of status, wake time and cost. Shared by "AI and models", "My models"
// and the waking strip in the chat.

export interface RouteAnswer {
  ok: boolean;
  error?: { code?: string; message: string; hint?: string | null };
  [k: string]: unknown;
}

/** A route call that never rejects: `ok` false stays as it is, any other reply gets `ok` true, a failure becomes `ok` false. */
export async function ownCall<R extends BotsRoute>(route: R, args: BotsRouteArgs[R], call: BotsCall = botsCall): Promise<RouteAnswer> {
  try {
    const reply = await callRoute(call, route, args);
    if (isObj(reply) && reply.ok === false) {
      const e = reply.error;
      const error = isObj(e) ? { ...e, message: str(e.message) ?? 'Something went wrong.' } : { code: 'failed', message: str(e) ?? 'Something went wrong.' };
      return { ...reply, ok: false, error };
    }
    return { ...(isObj(reply) ? reply : { value: reply }), ok: true };
  } catch (e) {
    return { ok: false, error: { code: 'failed', message: errorText(e) || 'Something went wrong.' } };
  }
}

/** An answer's error as one line ("<message> <hint>"). */
export const answerError = (a: RouteAnswer): string | null => (a.ok ? null : [a.error?.message, a.error?.hint].filter(Boolean).join(' ') || 'Something went wrong.');

// ---- the view ------------------------------------------------------------------

export interface GpuModel {
  id: string;
  name: string;
  repo: string;
  quant: string | null;
  pool: string | null;
  gpuName: string | null;
  memory: number | null;
  dc: string | null;
  status: string;
  state: string;
  sleepsInMin: number | null;
  wakeS: number | null;
  sleepMin: number;
  capUsd: number;
  keepAwake: boolean;
  nearCap: boolean;
  onDisk: boolean;
  filesGb: number | null;
  endpointId: string | null;
  error: string | null;
  job: { step: string; elapsedS: number } | null;
  test: { text: string; ms: number } | null;
  month: { total: number; awake: number; disk: number } | null;
}

export interface ApiModel {
  id: string;
  name: string;
  host: string;
  baseUrl: string;
  modelId: string;
  needsKey: boolean;
}

export interface OwnView {
  connected: boolean;
  balance: number | null;
  accountError: string | null;
  configs: GpuModel[];
  apiConfigs: ApiModel[];
  volume: Obj | null;
  month: { total: number; caps: number } | null;
  notices: { code: string; id: string | null; title: string; text: string }[];
  claudeWhileWaking: boolean;
}

const n = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function readOwnView(reply: unknown): OwnView {
  const r = isObj(reply) ? reply : {};
  const monthOf = (m: unknown) => (isObj(m) ? { total: n(m.total) ?? 0, awake: n(m.awake) ?? 0, disk: n(m.disk) ?? 0 } : null);
  return {
    connected: flag(r.connected),
    balance: isObj(r.account) ? n(r.account.balance) : null,
    accountError: isObj(r.account_error) ? str(r.account_error.message) : null,
    configs: objects(r.configs).flatMap((c) => {
      const id = str(c.id);
      if (!id) return [];
      const job = isObj(c.job) ? { step: str(c.job.step) ?? 'disk', elapsedS: n(c.job.elapsed_s) ?? 0 } : null;
      return [
        {
          id,
          name: str(c.name) ?? id,
          repo: str(c.repo) ?? str(c.hf) ?? '',
          quant: str(c.quant),
          pool: str(c.pool),
          gpuName: str(c.gpu_name),
          memory: n(c.memory),
          dc: str(c.dc),
          status: str(c.status) ?? 'asleep',
          state: str(c.state) ?? 'ready',
          sleepsInMin: n(c.sleeps_in_min),
          wakeS: n(c.wake_s),
          sleepMin: n(c.sleep_min) ?? 15,
          capUsd: n(c.cap_usd) ?? 0,
          keepAwake: flag(c.keep_awake),
          nearCap: flag(c.near_cap),
          onDisk: flag(c.on_disk),
          filesGb: n(c.files_gb),
          endpointId: str(c.endpoint_id),
          error: str(c.error),
          job,
          test: isObj(c.test) && str(c.test.text) !== null ? { text: str(c.test.text)!, ms: n(c.test.ms) ?? 0 } : null,
          month: monthOf(c.month),
        },
      ];
    }),
    apiConfigs: objects(r.api_configs).flatMap((a) =>
      str(a.id)
        ? [{ id: str(a.id)!, name: str(a.name) ?? str(a.id)!, host: str(a.host) ?? '', baseUrl: str(a.base_url) ?? '', modelId: str(a.model_id) ?? '', needsKey: flag(a.needs_key) }]
        : [],
    ),
    volume: isObj(r.volume) ? r.volume : null,
    month: isObj(r.month) ? { total: n(r.month.total) ?? 0, caps: n(r.month.caps) ?? 0 } : null,
    notices: objects(r.notices).map((x) => ({ code: str(x.code) ?? '', id: str(x.id), title: str(x.title) ?? '', text: str(x.text) ?? '' })),
    claudeWhileWaking: flag(r.claude_while_waking),
  };
}

// ---- words --------------------------------------------------------------------

/** "about 40s" below a minute (rounded to 5, at least 10), else "about 2 min"; 40 s when unknown. */
export function wakeWords(seconds: number | null): string {
  const s = seconds ?? 40;
  if (s < 60) return `about ${Math.max(10, Math.round(s / 5) * 5)}s`;
  return `about ${Math.round(s / 60)} min`;
}

/** The chat model menu's words for the GPU models listed: the longest wake time of them, or null without any. */
export function longestWake(groups: readonly { gpu: boolean; wake_s: number | null }[]): string | null {
  const gpus = groups.filter((g) => g.gpu);
  return gpus.length ? wakeWords(Math.max(...gpus.map((g) => g.wake_s ?? 40))) : null;
}

/** A GPU model's tag in the model menu; `asleep` adds the sleep mark, drawn as the set's icon beside the words. */
export function gpuTag(status: string | null): { text: string; asleep: boolean } {
  const words: Record<string, string> = {
    waking: 'waking', busy: 'awake', awake: 'awake', ready: 'ready', limit: 'limit', credit: 'no credit',
    no_gpu: 'no GPU free', unreachable: 'offline', setting_up: 'setting up', failed: 'failed',
  };
  if (status === 'asleep') return { text: 'My GPU', asleep: true };
  const w = status !== null ? words[status] : undefined;
  return { text: w ? `My GPU · ${w}` : 'My GPU', asleep: false };
}

/** The colour of a GPU model's status dot. */
export const gpuDot = (status: string | null) =>
  status === 'awake' || status === 'busy' || status === 'ready' ? 'on' : status === 'waking' || status === 'setting_up' ? 'busy' : status === 'failed' || status === 'unreachable' ? 'bad' : 'off';

export function statusLine(m: Pick<GpuModel, 'status' | 'sleepsInMin' | 'wakeS' | 'error'>): string {
  switch (m.status) {
    case 'awake':
      return m.sleepsInMin !== null ? `Awake, sleeps in ${m.sleepsInMin} min` : 'Awake';
    case 'busy':
      return 'Awake, answering';
    case 'waking':
      return `Waking up, ${wakeWords(m.wakeS)}`;
    case 'asleep':
      return `Asleep, wakes in ${wakeWords(m.wakeS)}`;
    case 'ready':
      return 'Ready, answers right away';
    case 'no_gpu':
      return 'No GPU free right now';
    case 'limit':
      return 'Asleep, monthly limit reached';
    case 'credit':
      return 'Asleep, RunPod credit ran out';
    case 'unreachable':
      return "RunPod isn't answering";
    case 'setting_up':
      return 'Setting up';
    case 'failed':
      return m.error || 'Setup failed';
    default:
      return m.status;
  }
}

export const FIT_LABELS: Record<string, string> = { well: 'Fits well', tight: 'Tight, shorter chats', small: 'Too small' };
export const QUANTS: Record<string, { label: string; line: string }> = {
  q4: { label: 'Smaller and faster', line: '4-bit, small quality drop' },
  q8: { label: 'Balanced', line: '8-bit, best for most' },
  full: { label: 'Full quality', line: 'Needs about 2x memory' },
};

const AWAKE_HOURS: Record<number, [number, number]> = { 5: [2.5, 5.5], 15: [3, 7.5], 30: [5, 11], 60: [8, 18] };
export const SLEEP_CHOICES = [5, 15, 30, 60] as const;
export const KEEP_AWAKE_HOURS = 198;

export interface Estimate {
  low: number;
  high: number;
  awakeLow: number;
  awakeHigh: number;
  disk: number;
  diskGb: number;
  keepAwake: number;
}

/** The monthly cost: awake hours by sleep setting at the hourly price, the disk, and the work-hours option. */
export function estimate(o: { sleepMin: number; price: number; filesGb: number; highPerformance: boolean; keepAwake: boolean }): Estimate {
  const [lo, hi] = AWAKE_HOURS[o.sleepMin] ?? AWAKE_HOURS[15]!;
  const diskGb = Math.max(1, Math.ceil(o.filesGb * 1.15));
  const disk = diskGb * (o.highPerformance ? 0.1 : 0.07);
  const keep = o.keepAwake ? KEEP_AWAKE_HOURS * o.price : 0;
  const awakeLow = lo * o.price;
  const awakeHigh = hi * o.price;
  return { low: awakeLow + disk + keep, high: awakeHigh + disk + keep, awakeLow, awakeHigh, disk, diskGb, keepAwake: keep };
}

/** While a model wakes, sets up, answers or is about to sleep, or a flow is open: 4 s; else 20 s. */
export function pollInterval(view: OwnView | null, flowOpen: boolean): number {
  if (flowOpen) return 4000;
  const changing = view?.configs.some(
    (c) => c.status === 'waking' || c.status === 'setting_up' || c.status === 'busy' || c.state === 'creating' || (c.sleepsInMin !== null && c.sleepsInMin <= 1 && c.status === 'awake'),
  );
  return changing ? 4000 : 20000;
}

// ---- the shared state -----------------------------------------------------------

type Flow = 'pick' | 'spend' | 'create' | null;

export interface Draft {
  hf: string;
  name: string;
  quant: string | null;
  pool: string | null;
  sleepMin: number;
  cap: string;
  keepAwake: boolean;
  createdId: string | null;
}
export const newDraft = (): Draft => ({ hf: 'Qwen/Qwen3.8-27B', name: '', quant: null, pool: null, sleepMin: 15, cap: '20', keepAwake: false, createdId: null });

interface Shared {
  view: OwnView | null;
  error: string | null;
  flow: Flow;
  draft: Draft;
  checks: Record<string, RouteAnswer>;
}

let shared: Shared = { view: null, error: null, flow: null, draft: newDraft(), checks: {} };
let pending: Promise<void> | null = null;
const listeners = new Set<(s: Shared) => void>();
const tell = () => listeners.forEach((l) => l(shared));

export function setOwn(change: Partial<Shared>): void {
  shared = { ...shared, ...change };
  tell();
}
export const ownState = (): Shared => shared;

/** Ask for the view; a request already under way is shared unless `fresh`. */
export function loadOwn(fresh = false): Promise<void> {
  if (pending && !fresh) return pending;
  const request = ownCall('bots_own_view', { fresh }).then((a) => {
    if (pending === request) pending = null;
    if (a.ok) setOwn({ view: readOwnView(a), error: null });
    else setOwn({ error: answerError(a) });
  });
  pending = request;
  return request;
}

/** Run a change, then read the view afresh. */
export async function ownChange<R extends BotsRoute>(route: R, ...[args]: RouteArgsParam<R>): Promise<RouteAnswer> {
  const a = await ownCall(route, (args ?? {}) as BotsRouteArgs[R]);
  await loadOwn(true);
  return a;
}

/** The shared state for a shown page, polled 4 s while something changes and 20 s otherwise. */
export function useOwnModels(): Shared {
  const [s, setS] = useState(shared);
  useEffect(() => {
    listeners.add(setS);
    void loadOwn();
    return () => void listeners.delete(setS);
  }, []);
  const every = pollInterval(s.view, s.flow !== null);
  useEffect(() => {
    const timer = window.setInterval(() => void loadOwn(), every);
    return () => window.clearInterval(timer);
  }, [every]);
  return s;
}

// "Start a chat" after set-up leaves Settings for the chat; the chat's model
// menu takes the model from here as it first loads, once.
let chatWith: string | null = null;
export const startChatWith = (id: string): void => void (chatWith = id);
export function takeChatWith(): string | null {
  const id = chatWith;
  chatWith = null;
  return id;
}

// "Add as an API model" in the GPU flow opens the API form on My models, once.
let apiFormAsked = false;
export const askApiForm = (): void => void (apiFormAsked = true);
export function takeApiForm(): boolean {
  const asked = apiFormAsked;
  apiFormAsked = false;
  return asked;
}

/** The data centre of the user's network disk, when one is known. */
export const diskDc = (view: Pick<OwnView, 'volume'> | null): string | null => (view?.volume && typeof view.volume.dc === 'string' && view.volume.dc ? view.volume.dc : null);

/** Only for tests: forget the shared state. */
export function resetOwnForTests(): void {
  shared = { view: null, error: null, flow: null, draft: newDraft(), checks: {} };
  pending = null;
  chatWith = null;
}

// ---- the model check of the creation flow ---------------------------------------

export interface GpuRow {
  id: string;
  name: string;
  memory: number;
  fit: string;
  price: number;
  speed: number | null;
  stock: string;
  stockAny: boolean;
}
export interface QuantFacts {
  needGb: number;
  filesGb: number;
  wakeS: number | null;
  rec: string | null;
  rows: GpuRow[];
}
export interface ModelCheck {
  ok: boolean;
  error: string | null;
  name: string;
  repo: string;
  paramsB: number | null;
  tools: boolean;
  format: string | null;
  ggufQuant: string | null;
  prequant: string | null;
  quant: string | null;
  quants: string[];
  by: Record<string, QuantFacts>;
  warning: { code: string; message: string; hint: string | null } | null;
  variants: { repo: string; paramsB: number | null }[];
  diskNote: string | null;
}

export function readCheck(a: RouteAnswer): ModelCheck {
  const m = isObj(a.model) ? a.model : {};
  const by: Record<string, QuantFacts> = {};
  for (const [q, f] of Object.entries(isObj(a.by) ? a.by : {})) {
    if (!isObj(f)) continue;
    by[q] = {
      needGb: n(f.need_gb) ?? 0,
      filesGb: n(f.files_gb) ?? 0,
      wakeS: n(f.wake_s),
      rec: str(f.rec),
      rows: objects(f.rows).flatMap((r) =>
        str(r.id)
          ? [{ id: str(r.id)!, name: str(r.name) ?? str(r.id)!, memory: n(r.memory) ?? 0, fit: str(r.fit) ?? 'small', price: n(r.price) ?? 0, speed: n(r.speed), stock: str(r.stock) ?? 'out', stockAny: r.stock_any !== false }]
          : [],
      ),
    };
  }
  const w = isObj(a.warning) ? a.warning : null;
  return {
    ok: a.ok,
    error: answerError(a),
    name: str(m.name) ?? '',
    repo: str(m.repo) ?? '',
    paramsB: n(m.params_b),
    tools: m.tools !== false,
    format: str(m.format),
    ggufQuant: str(m.gguf_quant),
    prequant: str(m.prequant),
    quant: str(a.quant),
    quants: Array.isArray(a.quants) ? a.quants.filter((q): q is string => typeof q === 'string') : [],
    by,
    warning: w ? { code: str(w.code) ?? '', message: str(w.message) ?? '', hint: str(w.hint) } : null,
    variants: objects(a.variants).flatMap((v) => (str(v.repo) ? [{ repo: str(v.repo)!, paramsB: n(v.params_b) }] : [])),
    diskNote: isObj(a.disk_plan) ? str(a.disk_plan.note) : null,
  };
}

/** The draft's quant when the check offers it, else the check's recommendation. */
export const chosenQuant = (check: ModelCheck, draft: Pick<Draft, 'quant'>): string | null =>
  draft.quant && check.quants.includes(draft.quant) ? draft.quant : (check.quant ?? check.quants[0] ?? null);

/** The draft's GPU when it is not too small, else the check's recommended row. */
export function chosenGpu(check: ModelCheck, draft: Pick<Draft, 'quant' | 'pool'>): GpuRow | null {
  const q = chosenQuant(check, draft);
  const facts = q ? check.by[q] : undefined;
  if (!facts) return null;
  const mine = facts.rows.find((r) => r.id === draft.pool);
  if (mine && mine.fit !== 'small') return mine;
  return facts.rows.find((r) => r.id === facts.rec) ?? null;
}

/** What an edit in My models holds: the flow's sleep, limit and keep-awake, and its GPU and compression picks. */
export interface GpuEdit {
  sleepMin: number;
  cap: string;
  keepAwake: boolean;
  quant: string | null;
  pool: string | null;
}
export const editOf = (m: GpuModel): GpuEdit => ({ sleepMin: m.sleepMin, cap: m.capUsd ? String(m.capUsd) : '', keepAwake: m.keepAwake, quant: m.quant, pool: m.pool });

/**
 * What "Save" sends: the id and only what changed, or null when nothing did.
 * A GPU or compression pick goes as both `pool` and `quant` (the GPU that
 * shows for it), and only once the check is in; an untouched pick is never
 * sent, even when the check would now choose otherwise.
 */
export function editArgs(m: GpuModel, e: GpuEdit, check: ModelCheck | null): BotsRouteArgs['bots_own_update'] | null {
  const args: { -readonly [K in keyof BotsRouteArgs['bots_own_update']]: BotsRouteArgs['bots_own_update'][K] } = { id: m.id };
  if (e.sleepMin !== m.sleepMin) args.sleep_min = e.sleepMin;
  const cap = e.cap === '' ? 0 : Number(e.cap);
  if (Number.isFinite(cap) && cap !== m.capUsd) args.cap_usd = cap;
  if (e.keepAwake !== m.keepAwake) args.keep_awake = e.keepAwake;
  if (check && (e.quant !== m.quant || e.pool !== m.pool)) {
    const quant = chosenQuant(check, e);
    const gpu = chosenGpu(check, { quant, pool: e.pool });
    if (gpu && quant && (quant !== m.quant || gpu.id !== m.pool)) Object.assign(args, { pool: gpu.id, quant });
  }
  return Object.keys(args).length > 1 ? args : null;
}

/** Continue needs a fitting GPU that is in stock somewhere. */
export const canContinue = (gpu: GpuRow | null): boolean => !!gpu && gpu.fit !== 'small' && (gpu.stock !== 'out' || gpu.stockAny);

export const SUGGESTED = [
  { hf: 'Qwen/Qwen3.8-27B', label: 'All-rounder', recommended: true, line: 'Writing, research and long notes. Close to the big paid models for everyday work.' },
  { hf: 'Qwen/Qwen3-8B', label: 'Fast and cheap', recommended: false, line: 'Quick answers, sorting your inbox, short drafts. Wakes the fastest.' },
  { hf: 'openai/gpt-oss-120b', label: 'Smartest', recommended: false, line: 'Hard questions, careful reasoning, big documents. Costs more and wakes slower.' },
] as const;

/** Elapsed share of the one-time download: elapsed ÷ max(90, files × 9 + 120) s, at most 95 %. */
export function downloadShare(elapsedS: number, filesGb: number): number {
  return Math.min(95, Math.round((elapsedS / Math.max(90, filesGb * 9 + 120)) * 100));
}

/** The set-up step index: disk and endpoint 0, download 1, test 2, ready 3, failed −1. */
export function setupStep(m: Pick<GpuModel, 'state' | 'job'>): number {
  if (m.state === 'ready') return 3;
  if (m.state === 'error') return -1;
  const s = m.job?.step;
  return s === 'download' ? 1 : s === 'test' ? 2 : 0;
}
