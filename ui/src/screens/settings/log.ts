import { isObj, objects, str } from '../../lib/json';

// The security log: what each action is called, what each filter asks for,
// and how entries fall into days, with routine runs folded into a line a day.

export const RUN_ACTIONS = ['bot.run.started', 'bot.run.finished'];
export const READ_ACTIONS = ['access.agent_read', 'bot.tool.called'];
export const RETENTION_ACTIONS = ['system.log_purged'];
const QUIET = [...RUN_ACTIONS, ...READ_ACTIONS, ...RETENTION_ACTIONS];

const LABELS: Record<string, string> = {
  'memory.forget': 'Memory forgotten',
  'memory.source_ignored': 'Source hidden, its memories removed',
  'memory.bulk_export': 'Memories exported',
  'memory.bulk_import': 'Memories imported',
  'memory.bulk_added': 'Memories added in bulk',
  'memory.entity_deleted': 'Entity deleted',
  'memory.entity_renamed': 'Entity renamed',
  'memory.entity_retyped': 'Entity re-typed',
  'memory.entity_merged': 'Entities merged',
  'memory.entity_auto_resolved': 'Entities matched up',
  'memory.created': 'Memory added',
  'sharing.brain_published': 'Company Brain published',
  'sharing.brain_subscribed': 'Joined a Company Brain',
  'sharing.brain_updated': 'Company Brain update applied',
  'sharing.brain_unsubscribed': 'Left a Company Brain',
  'sharing.brain_update_available': 'Company Brain update available',
  'sharing.role_changed': 'Role changed',
  'sharing.brain_visibility_widened': 'Brain shared more widely',
  'access.agent_read': 'An AI app read Norva',
  'access.agent_denied': 'An AI app was refused',
  'bot.tool.called': 'Bot opened a file or app',
  'bot.run.started': 'Routine started',
  'bot.run.finished': 'Routine finished',
  'credential.issued': 'Agent key made',
  'credential.rotated': 'Agent key changed',
  'credential.revoked': 'Agent key turned off',
  'credential.revoke_confirmed': 'Key turn-off confirmed',
  'credential.last_used': 'Agent key used',
  'member.invited': 'Member invited',
  'member.joined': 'Member joined',
  'member.removed': 'Member removed',
  'member.role_changed': 'Member role changed',
  'system.log_exported': 'Audit log exported',
  'system.log_purged': 'Old log entries cleared (retention)',
};

export function actionLabel(action: string): string {
  const known = LABELS[action];
  if (known !== undefined && Object.hasOwn(LABELS, action)) return known;
  const at = action.indexOf('.');
  const rest = (at < 0 ? action : action.slice(at + 1)).replace(/[._]+/g, ' ').trim();
  return rest ? rest.charAt(0).toUpperCase() + rest.slice(1) : 'Activity';
}

export type FilterId = 'all' | 'forget' | 'hidden' | 'exports' | 'brain' | 'reads' | 'keys' | 'members';
export type LogQuery = Record<string, unknown>;

export const FILTERS: readonly { id: FilterId; label: string; query: LogQuery }[] = [
  { id: 'all', label: 'All sensitive', query: { excludeActions: QUIET } },
  { id: 'forget', label: 'Memories forgotten', query: { action: 'memory.forget' } },
  { id: 'hidden', label: 'Sources hidden', query: { action: 'memory.source_ignored' } },
  { id: 'exports', label: 'Exports', query: { actions: ['memory.bulk_export', 'system.log_exported'] } },
  { id: 'brain', label: 'Company Brain', query: { category: 'sharing' } },
  { id: 'reads', label: 'Bot reads', query: { actions: READ_ACTIONS } },
  { id: 'keys', label: 'Keys', query: { category: 'credential' } },
  { id: 'members', label: 'Members', query: { category: 'member' } },
];

export interface LogView {
  filter: FilterId;
  showRuns: boolean;
  actor: string | null;
  q: string;
  limit: number;
}

/** The plain view always shows today and folds the routine runs. */
export const isPlain = (v: LogView) => v.filter === 'all' && !v.actor && !v.q.trim() && !v.showRuns;

export function logQuery(v: LogView): LogQuery {
  const base = FILTERS.find((f) => f.id === v.filter)!.query;
  const query: LogQuery = v.filter === 'all' && v.showRuns ? { excludeActions: [...READ_ACTIONS, ...RETENTION_ACTIONS] } : { ...base };
  if (v.actor) query.actorName = v.actor;
  if (v.q.trim()) query.q = v.q.trim();
  query.limit = v.limit;
  return query;
}

export interface LogEntry {
  id: string;
  ts: number;
  action: string;
  severity: string | null;
  result: string | null;
  actorType: string | null;
  actorName: string | null;
  targetType: string | null;
  targetLabel: string | null;
  source: string | null;
  detail: unknown;
}

export function readLog(reply: unknown): { events: LogEntry[]; total: number } | null {
  if (!isObj(reply) || !Array.isArray(reply.events)) return null;
  const events = objects(reply.events)
    .filter((e) => typeof e.ts === 'number' && str(e.action))
    .map((e) => ({
      id: typeof e.id === 'number' || typeof e.id === 'string' ? String(e.id) : '',
      ts: e.ts as number,
      action: str(e.action)!,
      severity: str(e.severity),
      result: str(e.result),
      actorType: str(e.actorType),
      actorName: str(e.actorName),
      targetType: str(e.targetType),
      targetLabel: str(e.targetLabel),
      source: str(e.source),
      detail: e.detail ?? null,
    }));
  return { events, total: typeof reply.total === 'number' ? reply.total : events.length };
}

export const startOfDay = (t: number) => {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};

export function dayHeading(day: number, now: number): string {
  const today = startOfDay(now);
  if (day === today) return 'Today';
  if (day === startOfDay(today - 1)) return 'Yesterday';
  return new Date(day).toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' });
}

export interface LogDay {
  day: number;
  entries: LogEntry[];
  /** Finished routine runs folded into one line (plain view, first 7 days). */
  runs: number;
}

export const FOLDED_DAYS = 7;

/** Entries by local day, newest first; `runTimes` are the finished runs to fold, when folding. */
export function groupLog(entries: LogEntry[], opts: { plain: boolean; now: number; runTimes?: number[] }): LogDay[] {
  const days = new Map<number, LogEntry[]>();
  if (opts.plain) days.set(startOfDay(opts.now), []);
  for (const e of [...entries].sort((a, b) => b.ts - a.ts)) {
    const key = startOfDay(e.ts);
    days.set(key, [...(days.get(key) ?? []), e]);
  }
  return [...days.entries()]
    .sort((a, b) => b[0] - a[0])
    .map(([day, list], i) => ({
      day,
      entries: list,
      runs: opts.plain && i < FOLDED_DAYS ? (opts.runTimes ?? []).filter((t) => startOfDay(t) === day).length : 0,
    }));
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** A file name from a reply, kept to a bare name. */
export function exportName(given: string | null, format: 'csv' | 'json'): string {
  const bare = (given ?? '').replace(/[/\\]+/g, '').replace(/^\.+/, '').trim();
  return bare || `norva-audit.${format}`;
}
