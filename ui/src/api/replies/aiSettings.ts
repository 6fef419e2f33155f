import { flag, isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the bots routes behind "AI and models": the model view, a
// connection test, the subscriptions, small jobs, connector sharing, team
// rules and the servers found on the network, read once into typed values.

const obj = (v: unknown): Obj => (isObj(v) ? v : {});
const numOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export type ModelMode = 'open_model' | 'claude_code' | 'codex' | 'grok';
const MODES: readonly ModelMode[] = ['open_model', 'claude_code', 'codex', 'grok'];

export interface TestStep {
  id: string;
  label: string;
  ok: boolean;
  skipped: boolean;
  detail: string | null;
}
export type Verdict = 'ready' | 'limited' | 'not_ready';
export interface TestResult {
  verdict: Verdict;
  steps: TestStep[];
  error: { message: string; hint: string | null; action: string | null } | null;
  preset: string | null;
  model: string | null;
}

export interface OpenModel {
  id: string;
  label: string;
  allowed: boolean;
  recommended: boolean;
  origin: string | null;
  priceIn: number | null;
  priceOut: number | null;
  currency: string | null;
  retires: string | null;
  params: string | null;
  quant: string | null;
  size: number | null;
  ctx: number | null;
  ctxMax: number | null;
  loaded: boolean;
  thinking: boolean;
  vision: boolean;
  toolsKnown: boolean;
}

export interface ProviderParam {
  id: string;
  label: string;
  value: string;
  helpUrl: string | null;
  hint: string | null;
}

export interface ModelProvider {
  id: string;
  name: string;
  own: boolean;
  here: boolean;
  local: boolean;
  custom: boolean;
  gpu: boolean;
  kind: string | null;
  origin: string | null;
  allowed: boolean;
  blockedBy: string | null;
  group: string;
  country: string | null;
  countryName: string | null;
  city: string | null;
  training: boolean;
  retentionShort: string | null;
  retention: string | null;
  keyless: boolean;
  setupUrl: string | null;
  keyUrl: string | null;
  params: ProviderParam[];
  window: number | null;
  models: OpenModel[];
  chatOnly: string[];
}

export interface Policy {
  locked: boolean;
  ownServersOnly: boolean;
  inRegionOnly: boolean;
  allowOwnServers: boolean;
  allowedRegions: string[];
  allowedProviders: string[];
  setBy: string | null;
}

export interface ModelView {
  mode: ModelMode;
  preset: string | null;
  model: string | null;
  region: string | null;
  lastTest: TestResult | null;
  backup: { preset: string | null; model: string | null } | null;
  providers: ModelProvider[];
  keys: Record<string, { saved: boolean; hint: string | null }>;
  policy: Policy;
  defaultPreset: string | null;
  destination: { line: string; dpaUrl: string | null } | null;
  groups: { id: string; label: string }[];
  suggestedDownload: { id: string; label: string; bytes: number; fits: boolean; free: number } | null;
  downloads: Record<string, { done: boolean; percent: number; label: string | null; error: string | null }>;
}

export function readTestResult(v: unknown): TestResult | null {
  if (!isObj(v)) return null;
  const verdict: Verdict = v.verdict === 'ready' || v.verdict === 'limited' ? v.verdict : 'not_ready';
  const e = isObj(v.error) ? v.error : typeof v.error === 'string' ? { message: v.error } : null;
  return {
    verdict,
    steps: objects(v.steps).map((s, i) => ({
      id: str(s.id) ?? String(i),
      label: str(s.label) ?? '',
      ok: flag(s.ok),
      skipped: flag(s.skipped),
      detail: str(s.detail),
    })),
    error: e ? { message: str(e.message) ?? 'Something went wrong.', hint: str(e.hint), action: str(e.action) } : null,
    preset: str(v.preset),
    model: str(v.model),
  };
}

function readModel(m: Obj): OpenModel | null {
  const id = str(m.id);
  if (!id) return null;
  return {
    id,
    label: str(m.label) ?? id,
    allowed: m.allowed !== false,
    recommended: flag(m.recommended),
    origin: str(m.origin),
    priceIn: numOrNull(m.price_in),
    priceOut: numOrNull(m.price_out),
    currency: str(m.currency),
    retires: str(m.retires),
    params: str(m.params),
    quant: str(m.quant),
    size: numOrNull(m.size),
    ctx: numOrNull(m.ctx),
    ctxMax: numOrNull(m.ctx_max),
    loaded: flag(m.loaded),
    thinking: flag(m.thinking),
    vision: flag(m.vision),
    toolsKnown: m.tools_known !== false,
  };
}

function readProvider(p: Obj): ModelProvider | null {
  const id = str(p.id);
  if (!id) return null;
  return {
    id,
    name: str(p.name) ?? id,
    own: flag(p.own),
    here: flag(p.here),
    local: flag(p.local),
    custom: flag(p.custom),
    gpu: flag(p.gpu),
    kind: str(p.kind),
    origin: str(p.origin),
    allowed: p.allowed !== false,
    blockedBy: str(p.blocked_by),
    group: str(p.group) ?? 'in_region',
    country: str(p.country),
    countryName: str(p.country_name),
    city: str(p.city),
    training: flag(p.training),
    retentionShort: str(p.retention_short),
    retention: str(p.retention),
    keyless: flag(p.keyless),
    setupUrl: str(p.setup_url),
    keyUrl: str(p.key_url),
    params: objects(p.params).flatMap((f) =>
      str(f.id) ? [{ id: str(f.id)!, label: str(f.label) ?? str(f.id)!, value: str(f.value) ?? '', helpUrl: str(f.help_url), hint: str(f.hint) }] : [],
    ),
    window: numOrNull(p.window),
    models: objects(p.models).flatMap((m) => readModel(m) ?? []),
    chatOnly: objects(p.chat_only).flatMap((m) => str(m.label) ?? []),
  };
}

/** `bots_model_get` and the writes that answer the model view (some wrap it in `view`). */
export function readModelView(reply: unknown): ModelView | null {
  if (!isObj(reply)) return null;
  const r = isObj(reply.view) && !isObj(reply.settings) ? reply.view : reply;
  if (!isObj(r.settings)) return null;
  const s = r.settings;
  const policy = obj(r.policy);
  const keys: ModelView['keys'] = {};
  for (const [id, k] of Object.entries(obj(r.keys))) if (isObj(k)) keys[id] = { saved: flag(k.saved), hint: str(k.hint) };
  const downloads: ModelView['downloads'] = {};
  for (const [id, d] of Object.entries(obj(r.downloads))) {
    if (isObj(d)) downloads[id] = { done: flag(d.done), percent: numOrNull(d.percent) ?? 0, label: str(d.label), error: str(d.error) };
  }
  const sd = isObj(r.suggested_download) && str(r.suggested_download.id) ? r.suggested_download : null;
  const backup = isObj(s.backup) ? { preset: str(s.backup.preset), model: str(s.backup.model) } : null;
  return {
    mode: (MODES as readonly unknown[]).includes(s.mode) ? (s.mode as ModelMode) : 'claude_code',
    preset: str(s.preset),
    model: str(s.model),
    region: str(s.region),
    lastTest: readTestResult(s.last_test),
    backup: backup && backup.preset ? backup : null,
    providers: objects(r.providers).flatMap((p) => readProvider(p) ?? []),
    keys,
    policy: {
      locked: flag(policy.locked),
      ownServersOnly: flag(policy.own_servers_only),
      inRegionOnly: flag(policy.in_region_only),
      allowOwnServers: policy.allow_own_servers !== false,
      allowedRegions: texts(policy.allowed_regions),
      allowedProviders: texts(policy.allowed_providers),
      setBy: str(policy.set_by),
    },
    defaultPreset: str(r.default_preset),
    destination: isObj(r.destination) && str(r.destination.line) ? { line: str(r.destination.line)!, dpaUrl: str(r.destination.dpa_url) } : null,
    groups: objects(r.groups).flatMap((g) => (str(g.id) ? [{ id: str(g.id)!, label: str(g.label) ?? str(g.id)! }] : [])),
    suggestedDownload: sd
      ? { id: str(sd.id)!, label: str(sd.label) ?? str(sd.id)!, bytes: numOrNull(sd.bytes) ?? 0, fits: sd.fits !== false, free: numOrNull(sd.free) ?? 0 }
      : null,
    downloads,
  };
}

// ---- subscriptions -----------------------------------------------------------

export interface AiGroup {
  ai: string;
  name: string;
  connected: boolean;
  installed: boolean;
  state: string | null;
  summary: string | null;
  models: { id: string; label: string; line: string | null }[];
  moreNeedPlan: boolean;
}
export interface AiGroups {
  groups: AiGroup[];
  cliModels: Record<string, string | null>;
}

/** `bots_ai_models` (and `bots_ai_defaults_set`) as the settings page reads it. */
export function readAiGroups(reply: unknown): AiGroups {
  const r = obj(reply);
  const cli: Record<string, string | null> = {};
  for (const [ai, m] of Object.entries(obj(obj(r.app_default).cli_models))) cli[ai] = str(m);
  return {
    groups: objects(r.groups).flatMap((g) => {
      const ai = str(g.ai);
      if (!ai) return [];
      return [
        {
          ai,
          name: str(g.name) ?? ai,
          connected: flag(g.connected),
          installed: g.installed !== false,
          state: str(g.state),
          summary: str(g.summary),
          models: objects(g.models).flatMap((m) => (str(m.id) ? [{ id: str(m.id)!, label: str(m.label) ?? str(m.id)!, line: str(m.line) }] : [])),
          moreNeedPlan: flag(g.more_need_plan),
        },
      ];
    }),
    cliModels: cli,
  };
}

export interface CliStatus {
  installed: boolean;
  signedIn: boolean;
}
export const readCliStatus = (reply: unknown): CliStatus => ({ installed: flag(obj(reply).installed), signedIn: flag(obj(reply).signed_in) });

export interface ClaudeStatus {
  ok: boolean;
  version: string | null;
  summary: string | null;
  test: TestResult | null;
}
export function readClaudeStatus(reply: unknown): ClaudeStatus {
  const r = obj(reply);
  return { ok: flag(r.ok), version: str(r.version), summary: str(r.summary), test: r.verdict !== undefined || r.error !== undefined ? readTestResult(r) : null };
}

// ---- small jobs, sharing, team rules -------------------------------------------

export interface Chore {
  held: boolean;
  autoLabel: string | null;
  options: { value: string; label: string; aiName: string | null }[];
  setting: string;
}
export function readChore(reply: unknown): Chore {
  const r = obj(reply);
  return {
    held: flag(r.held),
    autoLabel: str(obj(r.auto).label),
    options: objects(r.options).flatMap((o) => (str(o.value) ? [{ value: str(o.value)!, label: str(o.label) ?? str(o.value)!, aiName: str(o.ai_name) }] : [])),
    setting: str(r.setting) ?? 'auto',
  };
}

export interface Bridge {
  on: boolean;
  reach: Record<string, { installed: boolean; apps: string[] }>;
  /** A Grok Bot routine's webhook: whether its key is saved, and its address. */
  key_set: boolean;
  webhook_url: string;
}
export function readBridge(reply: unknown): Bridge {
  const r = obj(reply);
  const reach: Bridge['reach'] = {};
  for (const [ai, v] of Object.entries(obj(r.reach))) if (isObj(v)) reach[ai] = { installed: flag(v.installed), apps: texts(v.apps) };
  return { on: flag(r.on), reach, key_set: flag(r.key_set), webhook_url: str(r.webhook_url) ?? '' };
}

/** `bots_bridge_test`: the line the test answered with, null when it sent none. */
export function readBridgeTest(reply: unknown): string | null {
  return str(obj(reply).message);
}

export interface TeamRules {
  admin: boolean;
  team: string | null;
  ownServersOnly: boolean;
  inRegionOnly: boolean;
  servers: string[];
  memoryServer: string;
  shared: boolean;
}
export function readTeamRules(reply: unknown): TeamRules {
  const r = obj(reply);
  const rules = isObj(r.rules) ? r.rules : null;
  const o = rules ?? {};
  return {
    admin: flag(r.admin),
    team: str(obj(r.team).name),
    ownServersOnly: flag(o.own_servers_only),
    inRegionOnly: flag(o.in_region_only),
    servers: texts(o.servers),
    memoryServer: str(o.memory_server) ?? '',
    shared: rules !== null,
  };
}

export interface FoundServer {
  name: string;
  address: string;
  ok: boolean;
  here: boolean;
  saved: boolean;
  fromAdmin: boolean;
  models: number;
  toolModels: number;
}
export function readDetect(reply: unknown): { found: FoundServer[]; allowed: boolean; error: string | null } {
  const r = obj(reply);
  const n = (v: unknown) => numOrNull(v) ?? 0;
  return {
    found: objects(r.found).flatMap((f) =>
      str(f.address)
        ? [{ name: str(f.name) ?? str(f.address)!, address: str(f.address)!, ok: flag(f.ok), here: flag(f.here), saved: flag(f.saved), fromAdmin: flag(f.from_admin), models: n(f.models), toolModels: n(f.tool_models) }]
        : [],
    ),
    allowed: r.allowed !== false,
    error: str(r.error) ?? str(obj(r.error).message),
  };
}

/** A write's own answer: `ok`, the error's words (message, or message and hint), and the view when it sent one. */
export function readWrite(reply: unknown): { ok: boolean; error: string | null; view: ModelView | null; extra: Obj } {
  const r = obj(reply);
  const e = r.error;
  const error = typeof e === 'string' ? e : isObj(e) ? [str(e.message), str(e.hint)].filter(Boolean).join(' ') || null : null;
  return { ok: r.ok !== false, error, view: readModelView(r), extra: r };
}

/** `bots_model_download_status`: the model view it carries, while a download runs. */
export function readDownloadView(reply: unknown): ModelView | null {
  return readModelView(obj(reply).view);
}

export interface MemoryEngine {
  kind: string | null;
  host: string | null;
}

/** `bots_memory_engine`: which engine builds memories (`kind`, once named `engine`), and where. */
export function readMemoryEngine(reply: unknown): MemoryEngine | null {
  if (!isObj(reply)) return null;
  return { kind: str(reply.kind) ?? str(reply.engine), host: str(reply.host) };
}

/** `bots_custom_test` on success: the model that answered and how long it took. */
export function readCustomTest(reply: unknown): { model: string | null; ms: number } {
  const r = obj(reply);
  return { model: str(r.model), ms: typeof r.ms === 'number' && Number.isFinite(r.ms) ? r.ms : 0 };
}

/** `bots_custom_save`: the saved server's id, and whether it answered. */
export function readServerSaved(reply: unknown): { id: string | null; reachable: boolean } {
  const r = obj(reply);
  return { id: isObj(r.server) ? str(r.server.id) : null, reachable: r.reachable !== false };
}
