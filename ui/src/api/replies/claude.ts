import { count, flag, isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the assistant-setup commands: the Claude Code set-up as the
// scout reads it (inventory, plugin switches, diffs), moving it as a zip, the
// ignore rules that hide items from Norva, and the Codex bridge. Every reader
// takes any value and answers a whole typed value.

const obj = (v: unknown): Obj => (isObj(v) ? v : {});
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export interface Artifact {
  id: string;
  type: string;
  name: string;
  description: string;
  scope: string;
  path: string;
  /** Seconds or milliseconds since the epoch, as the scout wrote it; null when unknown. */
  mtime: number | null;
  broken: string[];
  descTokensEst: number;
  tokensEst: number;
  alwaysLoaded: boolean;
}

function readArtifact(a: Obj): Artifact {
  const path = str(a.path) ?? '';
  const name = str(a.name) ?? (path.split(/[/\\]/).pop() || '');
  return {
    id: str(a.id) ?? (path || name),
    type: str(a.type) ?? '',
    name,
    description: str(a.description) ?? '',
    scope: str(a.scope) ?? '',
    path,
    mtime: num(a.mtime),
    broken: texts(a.broken),
    descTokensEst: count(a.descTokensEst),
    tokensEst: count(a.tokensEst),
    alwaysLoaded: flag(a.alwaysLoaded),
  };
}

/** A finding names its artifacts by name or as whole artifacts. */
export type ArtifactRef = Partial<Artifact> & { name: string; identical?: boolean | null };

export interface Finding {
  key: string;
  kind: string;
  severity: string;
  summary: string;
  detail: string;
  artifacts: ArtifactRef[];
  passAt: number | null;
  lineA: string | null;
  lineB: string | null;
  currentDescription: string | null;
  pctOfContext: number | null;
  tokensEst: number;
  /** Shadowed copies that are all the same text (a harmless duplicate), when the scout knows. */
  identical: boolean | null;
}

function readRef(v: unknown): ArtifactRef | null {
  if (typeof v === 'string') return { name: v };
  if (!isObj(v)) return null;
  const a = readArtifact(v);
  return { ...a, identical: typeof v.identical === 'boolean' ? v.identical : null };
}

function readFinding(f: Obj): Finding | null {
  const key = str(f.key);
  if (!key) return null;
  return {
    key,
    kind: str(f.kind) ?? str(f.type) ?? '',
    severity: str(f.severity) ?? 'info',
    summary: str(f.summary) ?? str(f.title) ?? '',
    detail: str(f.detail) ?? '',
    artifacts: (Array.isArray(f.artifacts) ? f.artifacts : []).map(readRef).filter((r): r is ArtifactRef => r !== null),
    passAt: num(f.passAt),
    lineA: str(f.lineA),
    lineB: str(f.lineB),
    currentDescription: str(f.currentDescription),
    pctOfContext: num(f.pctOfContext),
    tokensEst: count(f.tokensEst),
    identical: typeof f.identical === 'boolean' ? f.identical : null,
  };
}

export interface ActionPlugin {
  key: string;
  name: string;
  marketplace: string;
  tokens: number;
}

export interface FixAction {
  id: string;
  title: string;
  why: string;
  severity: string;
  tokens: number;
  fix: 'plugins' | 'prompt' | null;
  plugins: ActionPlugin[];
  prompt: string;
  files: { name: string; path: string }[];
  findingKind: string | null;
  /** The finding it fixes, dismissed with it. */
  key: string;
}

function readAction(a: Obj): FixAction | null {
  const id = str(a.id);
  if (!id) return null;
  const fix = a.fix === 'plugins' || a.fix === 'prompt' ? a.fix : null;
  return {
    id,
    title: str(a.title) ?? '',
    why: str(a.why) ?? '',
    severity: str(a.severity) ?? 'info',
    tokens: count(a.tokens),
    fix,
    plugins: objects(a.plugins).flatMap((p) => {
      const key = str(p.key);
      return key ? [{ key, name: str(p.name) ?? key, marketplace: str(p.marketplace) ?? '', tokens: count(p.tokens) }] : [];
    }),
    prompt: str(a.prompt) ?? '',
    files: objects(a.files).flatMap((f) => {
      const path = str(f.path);
      return path ? [{ path, name: str(f.name) ?? path.split(/[/\\]/).pop() ?? path }] : [];
    }),
    findingKind: str(a.findingKind),
    key: str(a.key) ?? id,
  };
}

export interface Plugin {
  key: string;
  name: string;
  marketplace: string;
  enabled: boolean;
  canToggle: boolean;
  isNew: boolean;
  detectable: boolean;
  lastUsed: number | null;
  unused: boolean;
  descTokensEst: number;
  counts: { agent: number; skill: number; command: number; mcp: number };
  hasLsp: boolean;
  hasHooks: boolean;
}

function readPlugin(p: Obj): Plugin | null {
  const key = str(p.key);
  if (!key) return null;
  const c = obj(p.counts);
  return {
    key,
    name: str(p.name) ?? key,
    marketplace: str(p.marketplace) ?? '',
    enabled: flag(p.enabled),
    // Only a plain false takes the switch away: older replies carry no flag.
    canToggle: p.canToggle !== false,
    isNew: flag(p.isNew),
    detectable: p.detectable !== false,
    lastUsed: num(p.lastUsed),
    unused: flag(p.unused),
    descTokensEst: count(p.descTokensEst),
    counts: { agent: count(c.agent), skill: count(c.skill), command: count(c.command), mcp: count(c.mcp) },
    hasLsp: flag(p.hasLsp),
    hasHooks: flag(p.hasHooks),
  };
}

export interface Limits {
  artifactsTruncated: boolean;
  artifactsShown: number;
  artifactsTotal: number;
  findingsTruncated: boolean;
  findingsShown: number;
  findingsTotal: number;
  driftTruncated: boolean;
  symlinksSkipped: number;
}

export interface Inventory {
  ok: boolean;
  error: string | null;
  unavailable: boolean;
  enabled: boolean;
  running: boolean;
  artifactList: Artifact[];
  total: number;
  findings: Finding[];
  actions: FixAction[];
  plugins: Plugin[];
  cost: { total: number; claudeMd: number; yourItems: number; plugins: number };
  usage: { ready: boolean; scanning: boolean; windowDays: number };
  /** Agent name → when it was last used (ms), from this computer's history. */
  agentsLastUsed: Record<string, number>;
  aiPhase: string | null;
  limits: Limits;
}

/** `claudemode_inventory`; anything that is no inventory reads as unavailable. */
export function readInventory(reply: unknown): Inventory {
  const d = obj(reply);
  const cost = obj(d.cost);
  const usage = obj(d.usage);
  const limits = obj(d.limits);
  const lastUsed: Record<string, number> = {};
  for (const [k, v] of Object.entries(obj(d.agentsLastUsed))) {
    const n = num(v);
    if (n !== null) lastUsed[k] = n;
  }
  const list = objects(d.artifactList).map(readArtifact);
  return {
    ok: d.ok !== false && isObj(reply),
    error: str(d.error),
    unavailable: !isObj(reply) || flag(d.unavailable),
    enabled: d.enabled !== false,
    running: flag(d.running),
    artifactList: list,
    total: count(obj(d.artifacts).total) || list.length,
    findings: objects(d.findings).map(readFinding).filter((f): f is Finding => f !== null),
    actions: objects(d.actions).map(readAction).filter((a): a is FixAction => a !== null),
    plugins: objects(d.plugins).map(readPlugin).filter((p): p is Plugin => p !== null),
    cost: { total: count(cost.total), claudeMd: count(cost.claudeMd), yourItems: count(cost.yourItems), plugins: count(cost.plugins) },
    usage: { ready: flag(usage.ready), scanning: flag(usage.scanning), windowDays: count(usage.windowDays) || 90 },
    agentsLastUsed: lastUsed,
    aiPhase: str(obj(d.aiPass).phase),
    limits: {
      artifactsTruncated: flag(limits.artifactsTruncated),
      artifactsShown: count(limits.artifactsShown),
      artifactsTotal: count(limits.artifactsTotal),
      findingsTruncated: flag(limits.findingsTruncated),
      findingsShown: count(limits.findingsShown),
      findingsTotal: count(limits.findingsTotal),
      driftTruncated: flag(limits.driftTruncated),
      symlinksSkipped: count(limits.symlinksSkipped),
    },
  };
}

/** A `claudemode_action` reply: its error when it failed, else null. */
export function actionFailure(reply: unknown, fallback: string): string | null {
  if (!isObj(reply)) return fallback;
  if (reply.ok === false || reply.unavailable === true || str(reply.error)) return str(reply.error) || fallback;
  return null;
}

export interface DiffEntry {
  path: string;
  added: string[];
  removed: string[];
  truncated: boolean;
  unreadable: boolean;
}

/** The diffs of a `shadowDiff` or `drift` reply (`data.diff.diffs`, else `diff.diffs`); null when it failed. */
export function readDiffs(reply: unknown): DiffEntry[] | null {
  if (!isObj(reply) || reply.ok === false || reply.unavailable === true) return null;
  const holder = isObj(obj(reply.data).diff) ? obj(obj(reply.data).diff) : obj(reply.diff);
  if (!Array.isArray(holder.diffs)) return null;
  return objects(holder.diffs).map((d) => {
    const paths = texts(d.paths);
    return {
      path: str(d.path) ?? paths[paths.length - 1] ?? '',
      added: texts(d.added),
      removed: texts(d.removed),
      truncated: flag(d.truncated),
      unreadable: flag(d.unreadable),
    };
  });
}

export interface IgnoreRules {
  folders: string[];
  files: string[];
}

/** `get_ignore`, `add_ignore`, `remove_ignore`: null when the reply holds no rules. */
export function readIgnoreRules(reply: unknown): IgnoreRules | null {
  if (!isObj(reply) || reply.ok === false || reply.unavailable === true) return null;
  const holder = isObj(reply.rules) ? reply.rules : reply;
  if (!Array.isArray(holder.folders) && !Array.isArray(holder.files)) return null;
  return { folders: texts(holder.folders), files: texts(holder.files) };
}

/** `read_file`: the text, or the error to show. */
export function readFileText(reply: unknown): { text: string } | { error: string } {
  const d = obj(reply);
  const text = str(d.content) ?? str(d.text);
  if (text !== null && d.ok !== false) return { text };
  return { error: str(d.error) || 'Could not open that file.' };
}

export interface ExportResult {
  ok: boolean;
  count: number;
  mcpCount: number;
  zipPath: string | null;
  error: string | null;
}

export function readExportResult(reply: unknown): ExportResult {
  const d = obj(reply);
  return { ok: d.ok === true, count: count(d.count), mcpCount: count(d.mcpCount), zipPath: str(d.zipPath), error: str(d.error) };
}

export interface PreviewFile {
  ns: string;
  rel: string;
  type: string;
  name: string;
  status: string;
  /** Where the file would be written here; null when it would not be. */
  target: string | null;
  /** Something Claude would run: taken only when picked. */
  runs: boolean;
  note: string | null;
}

export interface PreviewServer {
  key: string;
  name: string;
  app: string;
  status: string;
  /** The command it runs, or its address. */
  command: string;
}

export interface ImportPreview {
  ok: boolean;
  error: string | null;
  files: PreviewFile[];
  mcp: PreviewServer[];
  summary: { missing: number; differs: number; identical: number; mcpMissing: number; mcpDiffers: number };
}

function serverCommand(s: Obj): string {
  const cmd = str(s.command);
  if (cmd) return [cmd, ...texts(s.args)].join(' ');
  return str(s.url) ?? str(s.address) ?? '';
}

/** `claude_import_preview`. */
export function readImportPreview(reply: unknown): ImportPreview {
  const d = obj(reply);
  const sum = obj(d.summary);
  const files = objects(d.files).map((f) => {
    const rel = str(f.rel) ?? str(f.path) ?? '';
    return {
      ns: str(f.ns) ?? '',
      rel,
      type: str(f.type) ?? '',
      name: str(f.name) ?? rel.split('/').pop() ?? rel,
      status: str(f.status) ?? '',
      target: str(f.target),
      runs: f.runs === true,
      note: str(f.note),
    };
  });
  const mcp = objects(d.mcp).flatMap((s) => {
    const name = str(s.name);
    const key = str(s.key) ?? name;
    if (!key) return [];
    return [{ key, name: name ?? key, app: str(s.app) ?? str(s.target) ?? '', status: str(s.status) ?? '', command: serverCommand(isObj(s.entry) ? s.entry : s) }];
  });
  return {
    ok: d.ok === true,
    error: str(d.error),
    files,
    mcp,
    summary: {
      missing: count(sum.missing),
      differs: count(sum.differs),
      identical: count(sum.identical),
      mcpMissing: count(sum.mcpMissing),
      mcpDiffers: count(sum.mcpDiffers),
    },
  };
}

export interface ApplyResult {
  ok: boolean;
  error: string | null;
  placed: number;
  mcpMerged: number;
  skipped: number;
  backedUp: number;
  backupDir: string | null;
}

/** Counts arrive as numbers or as the lists they count. */
const tally = (v: unknown): number => (Array.isArray(v) ? v.length : count(v));

/** `claude_import_apply`. */
export function readApplyResult(reply: unknown): ApplyResult {
  const d = obj(reply);
  return {
    ok: d.ok === true,
    error: str(d.error),
    placed: tally(d.placed),
    mcpMerged: tally(d.mcpMerged),
    skipped: tally(d.skipped),
    backedUp: tally(d.backedUp),
    backupDir: str(d.backupDir),
  };
}

export interface UndoResult {
  ok: boolean;
  restored: number;
  /** Files undo was not allowed to touch, each with why. */
  skipped: { target: string; reason: string }[];
  error: string | null;
}

/** `claude_import_undo`. */
export function readUndoResult(reply: unknown): UndoResult {
  const d = obj(reply);
  const skipped = objects(d.skipped).flatMap((x) => {
    const target = str(x.target);
    return target ? [{ target, reason: str(x.reason) ?? '' }] : [];
  });
  return { ok: d.ok === true, restored: tally(d.restored), skipped, error: str(d.error) };
}

// ---- the Codex bridge --------------------------------------------------------------------

export interface BridgeItem {
  name: string;
  type: string;
  scope: string;
  syncClass: string | null;
  syncNote: string;
  description: string;
  path: string;
  mtime: number | null;
  tokensEst: number;
  broken: boolean;
}

export interface BridgeAction {
  id: string;
  title: string;
  detail: string;
  confidence: string;
  direction: string;
  targetSurface: string;
  targetRoot: string;
  /** What to hand back to `openaimode_apply_bridge`, as the inventory gave it. */
  operation: unknown;
  items: { name: string; type: string; path: string }[];
  count: number;
}

export interface BridgeFinding {
  key: string;
  kind: string;
  severity: string;
  summary: string;
  detail: string;
  artifacts: { name: string; path: string; syncClass: string | null }[];
}

export interface BridgeInventory {
  unavailable: boolean;
  items: BridgeItem[];
  findings: BridgeFinding[];
  storage: [string, string][];
  summary: { ready: number; overlap: number; claudeTotal: number; openaiTotal: number };
  surfaces: { name: string; status: string; copy: string; claude: number; openai: number }[];
  actions: BridgeAction[];
}

export const EMPTY_BRIDGE: BridgeInventory = {
  unavailable: true,
  items: [],
  findings: [],
  storage: [],
  summary: { ready: 0, overlap: 0, claudeTotal: 0, openaiTotal: 0 },
  surfaces: [],
  actions: [],
};

/** `openaimode_inventory`. */
export function readBridgeInventory(reply: unknown): BridgeInventory {
  if (!isObj(reply)) return EMPTY_BRIDGE;
  const bridge = obj(reply.bridge);
  const sum = obj(bridge.summary);
  const broken = (v: unknown) => (Array.isArray(v) ? v.length > 0 : flag(v));
  return {
    unavailable: flag(reply.unavailable),
    items: objects(reply.artifactList).map((a) => ({
      name: str(a.name) ?? '',
      type: str(a.type) ?? '',
      scope: str(a.scope) ?? '',
      syncClass: str(a.syncClass),
      syncNote: str(a.syncNote) ?? '',
      description: str(a.description) ?? '',
      path: str(a.path) ?? '',
      mtime: num(a.mtime),
      tokensEst: count(a.tokensEst),
      broken: broken(a.broken),
    })),
    findings: objects(reply.findings).flatMap((f) => {
      const key = str(f.key);
      if (!key) return [];
      return [
        {
          key,
          kind: str(f.kind) ?? '',
          severity: str(f.severity) ?? 'info',
          summary: str(f.summary) ?? '',
          detail: str(f.detail) ?? '',
          artifacts: objects(f.artifacts).map((a) => ({ name: str(a.name) ?? '', path: str(a.path) ?? '', syncClass: str(a.syncClass) })),
        },
      ];
    }),
    storage: Object.entries(obj(reply.storage)).flatMap(([k, v]) => (typeof v === 'string' ? [[k, v] as [string, string]] : [])),
    summary: { ready: count(sum.ready), overlap: count(sum.overlap), claudeTotal: count(sum.claudeTotal), openaiTotal: count(sum.openaiTotal) },
    surfaces: objects(bridge.surfaces).map((s) => ({
      name: str(s.name) ?? '',
      status: str(s.status) ?? '',
      copy: str(s.copy) ?? '',
      claude: count(s.claude),
      openai: count(s.openai),
    })),
    actions: objects(bridge.actions).flatMap((a) => {
      const id = str(a.id);
      if (!id) return [];
      return [
        {
          id,
          title: str(a.title) ?? '',
          detail: str(a.detail) ?? '',
          confidence: str(a.confidence) ?? '',
          direction: str(a.direction) ?? '',
          targetSurface: str(a.targetSurface) ?? '',
          targetRoot: str(a.targetRoot) ?? '',
          operation: a.operation ?? null,
          items: objects(a.items).map((i) => ({ name: str(i.name) ?? '', type: str(i.type) ?? '', path: str(i.path) ?? '' })),
          count: count(a.count),
        },
      ];
    }),
  };
}

export interface BridgeResult {
  ok: boolean;
  error: string | null;
  dryRun: boolean;
  /** What was created, or what a dry run would create. */
  entries: { name: string; target: string }[];
  skipped: number;
  failed: number;
  targetRoot: string | null;
}

/** `openaimode_apply_bridge`. */
export function readBridgeResult(reply: unknown): BridgeResult {
  const d = obj(reply);
  const dryRun = d.dryRun === true;
  const list = (v: unknown) => objects(v).map((e) => ({ name: str(e.name) ?? '', target: str(e.target) ?? '' }));
  const created = list(d.created);
  const planned = Array.isArray(d.willCreate) ? list(d.willCreate) : list(d.preview);
  return {
    ok: d.ok === true && !str(d.error),
    error: str(d.error),
    dryRun,
    entries: dryRun ? planned : created,
    skipped: tally(d.skipped),
    failed: tally(d.errors),
    targetRoot: str(d.targetRoot),
  };
}
