import { isObj } from '../../lib/json';

// The background automations' statuses as the classic settings window shows
// them; a missing field takes its default.

export interface BuildStatus {
  phase: 'running' | 'paused' | 'error' | 'done' | 'idle';
  currentFile: string | null;
  done: number;
  total: number;
}

export interface Automations {
  build: BuildStatus;
  autoApprove: boolean;
  dictation: { auto: boolean; cadenceDays: number; lastSyncAt: unknown; found: string[] };
  brevix: { connected: boolean; lastSyncAt: unknown };
  linkedin: { connected: boolean; cadenceDays: number; lastSyncAt: unknown };
  notion: { connected: boolean; lastSyncAt: unknown };
  website: { auto: boolean; cadenceDays: number; siteCount: number; lastAutoAt: unknown };
}

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : d);
const o = (v: unknown) => (isObj(v) ? v : {});

export function readBuildStatus(v: unknown): BuildStatus {
  const s = o(v);
  const phase = s.phase === 'running' || s.phase === 'paused' || s.phase === 'error' || s.phase === 'done' ? s.phase : 'idle';
  return { phase, currentFile: typeof s.currentFile === 'string' && s.currentFile ? s.currentFile : null, done: num(s.done, 0), total: num(s.total, 0) };
}

/** `memories_build_control`: its `status` (when it has one) and whether new files are read without asking. */
export function readBuildControl(reply: unknown): { status: BuildStatus | null; auto: boolean | null } {
  const r = o(reply);
  const mode = r.approvalMode ?? r.mode;
  return { status: isObj(r.status) ? readBuildStatus(r.status) : null, auto: typeof mode === 'string' ? mode === 'auto' : null };
}

export function readAutomations(r: { build: unknown; dictation: unknown; brevix: unknown; linkedin: unknown; notion: unknown; website: unknown }): Automations {
  const d = o(r.dictation);
  const sources = o(d.sources);
  const found = Object.values(sources).flatMap((s) => (isObj(s) && s.found === true && typeof s.label === 'string' ? [s.label] : []));
  const l = o(r.linkedin);
  const w = o(r.website);
  const b = readBuildControl(r.build);
  return {
    build: b.status ?? readBuildStatus(null),
    autoApprove: b.auto ?? false,
    dictation: { auto: d.auto !== false, cadenceDays: num(d.cadenceDays, 1), lastSyncAt: d.lastSyncAt ?? null, found },
    brevix: { connected: o(r.brevix).connected === true, lastSyncAt: o(r.brevix).lastSyncAt ?? null },
    linkedin: { connected: l.connected === true, cadenceDays: num(l.cadenceDays, 7), lastSyncAt: l.lastSyncAt ?? null },
    notion: { connected: o(r.notion).connected === true, lastSyncAt: o(r.notion).lastSyncAt ?? null },
    website: { auto: w.auto !== false, cadenceDays: num(w.cadenceDays, 30), siteCount: typeof w.siteCount === 'number' ? w.siteCount : Array.isArray(w.sites) ? w.sites.length : 0, lastAutoAt: w.lastAutoAt ?? null },
  };
}

/** A setter's reply: the field it settles, when it carries one. */
export const settledAuto = (reply: unknown): boolean | null => (isObj(reply) && typeof reply.auto === 'boolean' ? reply.auto : isObj(reply) && typeof reply.on === 'boolean' ? reply.on : null);
export const settledDays = (reply: unknown): number | null => (isObj(reply) && typeof reply.cadenceDays === 'number' && reply.cadenceDays !== 0 ? reply.cadenceDays : null);
