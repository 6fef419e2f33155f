import { isObj, objects, str, type Obj } from '../../lib/json';
import { readRoutines, type Routine } from './routines';

// Replies the bot details panel reads: the bot with its permissions and
// routines, its files, its memory, its usage and the connected apps.

export type Level = 'read_only' | 'standard' | 'trusted';
const LEVEL_IDS: readonly Level[] = ['read_only', 'standard', 'trusted'];

export interface BotPermissions {
  level: Level;
  trusted_apps: string[];
  allowed_tools: string[];
}

export interface BotDetails {
  instructions: string | null;
  permissions: BotPermissions | null;
  apps: 'all' | string[];
  live: boolean;
  /** With the live session on: whether it can be watched on this computer (tmux is there). */
  liveWatch: boolean;
  folder: string | null;
  project: { home: string | null; git: boolean; default_branch: string | null } | null;
  avatar: Obj | null;
  ai: string | null;
  model: string | null;
}

const strs = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** A bot's permissions; a bot without a level counts as standard. */
export function readPermissions(v: unknown): BotPermissions | null {
  if (!isObj(v)) return null;
  const level = LEVEL_IDS.includes(v.level as Level) ? (v.level as Level) : 'standard';
  return { level, trusted_apps: strs(v.trusted_apps), allowed_tools: strs(v.allowed_tools) };
}

/** `bots_get`: the bot's settings and its routines. */
export function readBotGet(reply: unknown): { bot: BotDetails; jobs: Routine[] } {
  const r = isObj(reply) ? reply : {};
  const b = isObj(r.bot) ? r.bot : {};
  const p = isObj(b.project) ? b.project : null;
  return {
    bot: {
      instructions: str(b.instructions),
      permissions: readPermissions(b.permissions),
      apps: b.apps === 'all' || b.apps === undefined ? 'all' : strs(b.apps),
      live: b.live === true,
      liveWatch: b.live_watch !== false,
      folder: str(b.folder),
      project: p && { home: str(p.home), git: p.git === true, default_branch: str(p.default_branch) },
      avatar: isObj(b.avatar) ? b.avatar : null,
      ai: str(b.ai),
      model: str(b.model),
    },
    jobs: readRoutines(r.jobs),
  };
}

export interface BotFile {
  path: string;
  name: string;
  modified: number | null;
  size: number | null;
}

export function readBotFiles(reply: unknown): BotFile[] {
  const r = isObj(reply) ? reply : {};
  return objects(r.files).flatMap((f) => {
    const path = str(f.path);
    return path ? [{ path, name: str(f.name) ?? path.split(/[\\/]/).pop() ?? path, modified: num(f.modified), size: num(f.size) }] : [];
  });
}

export interface BotMemoryItem {
  key: string;
  id: string;
  rule_id: string | null;
  fact: string;
  entities: string[];
  source: string | null;
  source_path: string | null;
  updated_at: number | string | null;
}

export interface BotMemory {
  mine: BotMemoryItem[];
  related: BotMemoryItem[];
  memory_md: string;
  memory_path: string | null;
  available: boolean;
}

export const EMPTY_MEMORY: BotMemory = { mine: [], related: [], memory_md: '', memory_path: null, available: false };

function readMemoryItems(v: unknown): BotMemoryItem[] {
  return objects(v).flatMap((m) => {
    const id = str(m.id);
    if (!id) return [];
    const rule = str(m.rule_id);
    const at = num(m.updated_at) ?? str(m.updated_at);
    return [{ key: `${id}:${rule ?? ''}`, id, rule_id: rule, fact: str(m.fact) ?? '', entities: strs(m.entities), source: str(m.source), source_path: str(m.source_path), updated_at: at }];
  });
}

export function readBotMemory(reply: unknown): BotMemory {
  const r = isObj(reply) ? reply : {};
  return {
    mine: readMemoryItems(r.mine),
    related: readMemoryItems(r.related),
    memory_md: str(r.memory_md) ?? '',
    memory_path: str(r.memory_path),
    available: r.available !== false,
  };
}

export interface UsageWindow {
  runs: number;
  tracked: number;
  tokens: number | null;
  cost: number | null;
  estimated: boolean;
}

export function readBotUsage(reply: unknown): { d7: UsageWindow; today: UsageWindow } {
  const w = isObj(reply) && isObj(reply.windows) ? reply.windows : {};
  const one = (v: unknown): UsageWindow => {
    const o = isObj(v) ? v : {};
    return { runs: num(o.runs) ?? 0, tracked: num(o.tracked) ?? 0, tokens: num(o.tokens), cost: num(o.cost) ?? num(o.cost_usd), estimated: o.estimated === true };
  };
  return { d7: one(w.d7), today: one(w.today) };
}

/** `bots_connectors`: the servers with their status. */
export function readConnectors(reply: unknown): { name: string; status: string | null }[] {
  const r = isObj(reply) ? reply : {};
  return objects(r.servers).flatMap((s) => {
    const name = str(s.name);
    return name ? [{ name, status: str(s.status) }] : [];
  });
}

/** `bots_connectors` for the apps section: each server with its action count, and the error words. */
export function readConnectorList(reply: unknown): { servers: { name: string; status: string | null; tools: number }[]; error: string | null } {
  const r = isObj(reply) ? reply : {};
  const servers = objects(r.servers).flatMap((s) => {
    const name = str(s.name);
    return name ? [{ name, status: str(s.status), tools: Array.isArray(s.tools) ? s.tools.length : (num(s.tools) ?? 0) }] : [];
  });
  return { servers, error: isObj(r.error) ? str(r.error.message) : str(r.error) };
}

const needsOf = (v: unknown) =>
  objects(v).flatMap((n) => {
    const key = str(n.key);
    return key ? [{ key, label: str(n.label) ?? key, set: n.set === true }] : [];
  });

/** `bots_connectors_imported`: connectors brought over from other AI apps. */
export function readBroughtOver(reply: unknown) {
  const r = isObj(reply) ? reply : {};
  return objects(r.servers).flatMap((s) => {
    const name = str(s.name);
    return name ? [{ name, from_label: str(s.from_label) ?? '', where: str(s.where), ready: s.ready === true, needs: needsOf(s.needs) }] : [];
  });
}

/** `bots_connectors_import_scan`: connectors found in other AI apps. */
export function readFoundConnectors(reply: unknown) {
  const r = isObj(reply) ? reply : {};
  return objects(r.servers).flatMap((s) => {
    const id = str(s.id);
    if (!id) return [];
    return [
      {
        id,
        name: str(s.name) ?? id,
        from: str(s.from),
        from_label: str(s.from_label) ?? '',
        where: str(s.where),
        needs: Array.isArray(s.needs) ? s.needs.length : (num(s.needs) ?? 0),
        disabled: s.disabled === true,
        duplicate: s.duplicate === true,
        exists: s.exists === true,
      },
    ];
  });
}

/** The bot's own account in a `bots_ai_models` reply. */
export const readBotAccount = (reply: unknown): string | null => (isObj(reply) ? str(reply.bot_account) : null);

export interface OutputFile {
  path: string;
  /** Relative to the bot's folder. */
  name: string;
  kind: string;
  size: number | null;
  modified: number | null;
}

export interface OutputsList {
  files: OutputFile[];
  counts: Record<string, number>;
  /** Every file in the folder, also those not returned. */
  total: number;
}

/** `bots_outputs`: the bot's files, newest first, with counts by kind. */
export function readOutputs(reply: unknown): OutputsList {
  const r = isObj(reply) ? reply : {};
  const files = objects(r.files).flatMap((f) => {
    const path = str(f.path);
    return path ? [{ path, name: str(f.name) ?? path.split(/[\\/]/).pop() ?? path, kind: str(f.kind) ?? 'other', size: num(f.size), modified: num(f.modified) }] : [];
  });
  const counts: Record<string, number> = {};
  if (isObj(r.counts)) for (const [k, v] of Object.entries(r.counts)) if (typeof v === 'number' && Number.isFinite(v) && v > 0) counts[k] = v;
  const total = num(r.total);
  return { files, counts, total: total !== null && total >= files.length ? total : files.length };
}
