import type { Frequency, Routine, RoutineCost, Run, Usage, When } from '../../../api/replies/routines';

// The routines' texts and order: how far off a time is, what state a
// routine is in, the figures' formats, and the table's grouping and sorting.

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;
const SHORT_DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const pad = (n: number) => String(n).padStart(2, '0');
export const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function toMs(t: When): number | null {
  if (t === null) return null;
  const ms = typeof t === 'number' ? t : Date.parse(t);
  return Number.isFinite(ms) ? ms : null;
}

const startOfDay = (ms: number) => {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};
const hhmm = (ms: number) => {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

/** How long ago: "just now", "<n> min ago", "<n>h ago", "yesterday", "<n> days ago". */
export function ago(t: number, now: number): string {
  const d = Math.max(0, now - t);
  if (d < MIN) return 'just now';
  if (d < HOUR) return `${Math.floor(d / MIN)} min ago`;
  if (d < DAY) return `${Math.floor(d / HOUR)}h ago`;
  const days = Math.round((startOfDay(now) - startOfDay(t)) / DAY);
  return days <= 1 ? 'yesterday' : `${days} days ago`;
}

/** A time ahead: "in a few minutes", "today 14:00", "tomorrow 09:00", "Fri 09:00", "5 Jan 09:00"; a past one as `ago`. */
export function relative(t: When, now: number): string {
  const ms = toMs(t);
  if (ms === null) return '';
  if (ms < now) return ago(ms, now);
  const days = Math.round((startOfDay(ms) - startOfDay(now)) / DAY);
  if (days === 0) return ms - now <= 15 * MIN ? 'in a few minutes' : `today ${hhmm(ms)}`;
  if (days === 1) return `tomorrow ${hhmm(ms)}`;
  const d = new Date(ms);
  if (days < 6) return `${SHORT_DAYS[d.getDay()]} ${hhmm(ms)}`;
  return `${d.getDate()} ${SHORT_MONTHS[d.getMonth()]} ${hhmm(ms)}`;
}

// ---- states -----------------------------------------------------------------------

export type State = 'running' | 'look' | 'retry' | 'done' | 'ok' | 'paused';
const STATE_ORDER: State[] = ['running', 'look', 'retry', 'ok', 'paused', 'done'];

/** Running: its last status says so, or its bot runs it right now. */
export function isRunning(r: Routine, activeJobs: ReadonlySet<string>): boolean {
  return r.last_status === 'running' || activeJobs.has(r.id);
}

const UNSETTLED = ['failed', 'retrying', 'waiting_limit', 'running'];

export function finishedOneOff(r: Routine, now: number): boolean {
  if (r.frequency !== 'once') return false;
  const ran = r.last_run_at !== null;
  if (ran) return !UNSETTLED.includes(r.last_status ?? '');
  const next = toMs(r.next_run_at);
  return !r.enabled && !(next !== null && next > now);
}

export function stateOf(r: Routine, running: boolean, now: number): State {
  if (running) return 'running';
  if (r.last_status === 'failed') return 'look';
  if (r.last_status === 'retrying' || r.last_status === 'waiting_limit') return 'retry';
  if (finishedOneOff(r, now)) return 'done';
  return r.enabled ? 'ok' : 'paused';
}

export function lastRunLabel(r: Routine, running: boolean): string {
  if (running) return 'Running';
  if (r.last_status === 'failed') return "Didn't finish";
  if (r.last_status === 'retrying') return 'Trying again';
  if (r.last_status === 'waiting_limit') return 'Waiting for plan';
  return r.last_run_at !== null ? 'Done' : 'Not yet';
}

/** The longer status of the details panel. */
export function longStatus(r: Routine, running: boolean, now: number): string {
  if (running) return 'Running now';
  const retry = toMs(r.retry_at);
  if (r.last_status === 'failed') return "Didn't finish, tap to see why";
  if (r.last_status === 'retrying') return `Didn't finish, trying again ${retry !== null ? relative(retry, now) : 'soon'}`;
  if (r.last_status === 'waiting_limit') return `Waiting for your Claude plan, continues ${retry !== null ? relative(retry, now) : 'soon'}`;
  const last = toMs(r.last_run_at);
  const lastWords = last !== null ? `Last ran ${ago(last, now)}` : null;
  if (!r.enabled) return lastWords ? `Paused. ${lastWords}` : 'Paused';
  const next = toMs(r.next_run_at);
  const parts = [next !== null ? `Next: ${relative(next, now)}` : null, lastWords].filter((x): x is string => x !== null);
  return parts.length > 0 ? parts.join(' · ') : 'Waiting for its first run';
}

export function nextRunText(r: Routine, now: number): string {
  if (!r.enabled) return 'Paused';
  const retry = toMs(r.retry_at);
  if ((r.last_status === 'retrying' || r.last_status === 'waiting_limit') && retry !== null) return capital(relative(retry, now));
  const next = toMs(r.next_run_at);
  return next !== null ? capital(relative(next, now)) : 'Not planned';
}

export function runStatusLabel(status: string | null): string {
  switch (status) {
    case 'done':
      return 'Done';
    case 'running':
    case 'queued':
      return 'Running';
    case 'waiting_limit':
      return 'Waiting for plan';
    case 'stopped':
      return 'Stopped';
    default:
      return "Didn't finish";
  }
}

// ---- figures ------------------------------------------------------------------------

export function duration(ms: number): string {
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s}s`;
  if (s < 600) return `${Math.floor(s / 60)}m ${pad(s % 60)}s`;
  if (s < 3600) return `${Math.floor(s / 60)} min`;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return m > 0 ? `${h}h ${m}m` : `${h}h`;
}

export function apiValue(usd: number): string {
  if (usd > 0 && usd < 0.01) return '<$0.01';
  if (usd >= 100) return `$${Math.round(usd).toLocaleString('en-US')}`;
  return `$${usd.toFixed(2)}`;
}

export function tokens(n: number): string {
  if (n >= 10_000_000) return `${Math.round(n / 1_000_000)}M`;
  if (n >= 1_000_000) return `${(Math.floor(n / 100_000) / 10).toFixed(1)}M`;
  if (n >= 1000) return `${Math.round(n / 1000)}k`;
  return String(n);
}

/** The sum of the token counts a run reports; null when it reports none. */
export function runTokens(u: Usage | null): number | null {
  if (!u) return null;
  const counts = [u.input_tokens, u.output_tokens, u.cache_read_input_tokens, u.cache_creation_input_tokens].filter((n): n is number => n !== null);
  return counts.length > 0 ? counts.reduce((a, b) => a + b, 0) : null;
}

export function runDuration(run: Run): number | null {
  const a = toMs(run.started_at);
  const b = toMs(run.ended_at);
  return a !== null && b !== null && b >= a ? b - a : null;
}

// ---- grouping and order ----------------------------------------------------------------

export const GROUPS: readonly { id: Frequency; label: string; line: string }[] = [
  { id: 'intraday', label: 'Through the day', line: 'More than once a day' },
  { id: 'daily', label: 'Daily', line: 'Every day or every weekday' },
  { id: 'weekly', label: 'Weekly', line: 'One to four days a week' },
  { id: 'monthly', label: 'Monthly', line: 'Once or twice a month, or less' },
  { id: 'once', label: 'One-off', line: 'Runs once on a set date' },
  { id: 'other', label: 'Other', line: 'No set schedule' },
];

export interface Grouped<T> {
  id: Frequency;
  label: string;
  line: string;
  rows: T[];
}

/** Rows by how often they run, in the groups' order; empty groups left out. */
export function groupByFrequency<T extends { routine: Routine }>(rows: T[]): Grouped<T>[] {
  return GROUPS.map((g) => ({ ...g, rows: rows.filter((r) => (r.routine.frequency ?? 'other') === g.id) })).filter((g) => g.rows.length > 0);
}

/** A group header's count: "3", or "2 on, 1 paused" when some are off. */
export function groupCount(routines: Routine[]): string {
  const on = routines.filter((r) => r.enabled).length;
  const off = routines.length - on;
  return off > 0 ? `${on} on, ${off} paused` : String(routines.length);
}

export type SortKey = 'cost' | 'time' | null;

export interface Row {
  routine: Routine;
  state: State;
  cost: RoutineCost | null;
}

function sortValue(row: Row, key: SortKey): number {
  const c = row.cost;
  if (key === 'cost') return c?.cost_usd ? c.cost_usd : c?.tokens ? c.tokens / 1e9 : -1;
  if (key === 'time') return c?.avg_ms ?? -1;
  return 0;
}

/** The chosen sort (largest first), then by state, then the soonest next run (none last). */
export function sortRows(rows: Row[], key: SortKey): Row[] {
  return [...rows].sort((a, b) => {
    if (key) {
      const d = sortValue(b, key) - sortValue(a, key);
      if (d !== 0) return d;
    }
    const s = STATE_ORDER.indexOf(a.state) - STATE_ORDER.indexOf(b.state);
    if (s !== 0) return s;
    const na = toMs(a.routine.next_run_at) ?? Infinity;
    const nb = toMs(b.routine.next_run_at) ?? Infinity;
    return na === nb ? 0 : na < nb ? -1 : 1;
  });
}

/** A click on a sortable head: the key, or off when it was already on. */
export const nextSort = (held: SortKey, clicked: Exclude<SortKey, null>): SortKey => (held === clicked ? null : clicked);

export type Tab = 'all' | 'running' | 'look' | 'retry' | 'paused' | 'done';
export const TABS: readonly { id: Tab; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'running', label: 'Running' },
  { id: 'look', label: 'Needs a look' },
  { id: 'retry', label: 'Trying again' },
  { id: 'paused', label: 'Paused' },
  { id: 'done', label: 'Done' },
];

export const inTab = (state: State, tab: Tab): boolean => (tab === 'all' ? state !== 'done' : state === tab);

/** Who sets up new routines: the standard bot, else the first of team "lead", else the first bot. */
export function leadBot<B extends { is_standard: boolean; team: string | null }>(bots: readonly B[]): B | null {
  return bots.find((b) => b.is_standard) ?? bots.find((b) => b.team === 'lead') ?? bots[0] ?? null;
}

/** The apps a routine may pick from: the connected ones, only the bot's own when it does not load all. */
export function routineApps(connected: readonly string[], botApps: 'all' | readonly string[] | null): string[] {
  return botApps === null || botApps === 'all' ? [...connected] : connected.filter((a) => botApps.includes(a));
}
