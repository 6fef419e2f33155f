import type { BotMessage } from '../../../api/replies/bots';
import { isObj, str } from '../../../lib/json';

// The threads of one bot: built from its messages and run state, with the
// user's marks (names, pins, unread, snooze, keep, closed) laid over them,
// then divided into what the list shows, what sleeps and what has settled.

export type ThreadState = 'live' | 'wait' | 'queued' | 'done';
export type ThreadStatus = 'needs' | ThreadState;

export interface BotThread {
  run: string;
  runs: string[];
  asks: BotMessage[];
  replies: BotMessage[];
  at: number;
  title: string;
  botTitle: string;
  state: ThreadState;
  from: { id: string; name: string; run: string | null } | null;
  position: number;
}

export const MAP_NAMES = ['closed', 'names', 'pins', 'unread', 'snooze', 'keep', 'skips'] as const;
export type MapName = (typeof MAP_NAMES)[number];
export type ThreadMaps = Record<MapName, Record<string, unknown>>;
export const emptyMaps = (): ThreadMaps => ({ closed: {}, names: {}, pins: {}, unread: {}, snooze: {}, keep: {}, skips: {} });

/** The run facts the model reads from `bots_runstate`. */
export interface RunFacts {
  live: string | null;
  running: string[];
  queued: { run_id: string; position: number }[];
  /** Asks that are not finished yet: their run and whether they run. */
  asks: { run_id: string; status: string }[];
}

// ---- map entries ---------------------------------------------------------------

/** The time an entry was set: a plain number is its own time; a list holds it second. */
export function entryTime(v: unknown): number {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (Array.isArray(v) && typeof v[1] === 'number') return v[1];
  return -Infinity;
}

/** A thread's entry in one map: the newest over all its runs, or undefined. */
export function threadEntry(map: Record<string, unknown>, runs: readonly string[]): unknown {
  let best: unknown;
  let bestAt = -Infinity;
  for (const r of runs) {
    if (!Object.hasOwn(map, r)) continue;
    const v = map[r];
    if (v === null || v === undefined) continue;
    const at = entryTime(v);
    if (best === undefined || at > bestAt) {
      best = v;
      bestAt = at;
    }
  }
  return best;
}

export interface Override {
  v: unknown;
  at: number;
}
export type Overrides = Partial<Record<MapName, Record<string, Override>>>;

/** The stored maps with this page's own changes laid over: an override wins unless the stored entry is newer. */
export function overlay(stored: ThreadMaps, overrides: Overrides, closedNow: Record<string, number> = {}): ThreadMaps {
  const out = emptyMaps();
  for (const name of MAP_NAMES) {
    const map = { ...stored[name] };
    for (const [run, o] of Object.entries(overrides[name] ?? {})) {
      if (Object.hasOwn(map, run) && entryTime(map[run]) > o.at) continue;
      if (o.v === null) delete map[run];
      else map[run] = o.v;
    }
    out[name] = map;
  }
  out.closed = { ...out.closed, ...closedNow };
  return out;
}

// ---- building threads ---------------------------------------------------------------

const PENDING_EMAIL = new Set(['pending', 'draft']);

/** A message that still waits on the user: an approval, a choice, or an e-mail draft. */
export function needsAnswer(m: BotMessage): boolean {
  const d = m.data;
  if (m.kind === 'approval' || isObj(d.approval)) {
    const a = isObj(d.approval) ? d.approval : d;
    return str(a.status) === 'pending' || (a.status === undefined && str(d.status) === 'pending');
  }
  if (isObj(d.choice)) return d.choice.answered !== true && str(d.choice.status) !== 'answered';
  if (isObj(d.email)) return PENDING_EMAIL.has(str(d.email.status) ?? '');
  return false;
}

function messageKey(m: BotMessage): string | null {
  const d = m.data;
  if (m.role === 'user') return str(d.for_run) ?? str(d.folded_into) ?? str(d.run_id) ?? m.run_id ?? str(d.ask_run_id);
  if (m.role === 'system' && d.marker !== undefined) return str(d.run);
  return m.run_id;
}

const FILLERS = [
  'i want you to', "i'd like you to", 'can you', 'could you', 'would you', 'tell me', 'let me know',
  'hey', 'hi', 'hello', 'urm', 'um', 'uh', 'okay', 'ok', 'so', 'well', 'btw', 'also', 'please', 'just',
];

/** A short title made from the first thing the user asked. */
export function titleFromText(raw: string): string {
  let t = raw
    .split('\n')
    .filter((l, i, all) => !(l.trim().startsWith('>') && all.slice(0, i).every((p) => p.trim().startsWith('>'))))
    .join('\n');
  t = t.replace(/[ \t]+/g, ' ').trim();
  t = t.replace(/^(@\S+\s*)+/, '');
  for (let n = 0; n < 4; n++) {
    const lower = t.toLowerCase();
    const f = FILLERS.find((w) => lower.startsWith(w) && !/[a-z0-9']/i.test(lower.charAt(w.length)));
    if (!f) break;
    t = t.slice(f.length).replace(/^[,\s]+/, '');
  }
  t = t.split(/[?.!\n]/)[0] ?? '';
  t = t.split(/\s+/).filter(Boolean).slice(0, 6).join(' ');
  t = t.replace(/[,;:\s]+$/, '').replace(/["“”‘’]/g, '').replace(/(^|\s)'|'(\s|$)/g, '$1$2');
  if (/[A-Z]{3}/.test(t) && t === t.toUpperCase()) t = t.toLowerCase();
  t = t.charAt(0).toUpperCase() + t.slice(1);
  return t || 'New task';
}

export function cleanTitle(t: string): string {
  const line = (t.split('\n')[0] ?? '').replace(/[*_#>`]/g, '').trim();
  return line.length > 40 ? `${line.slice(0, 39)}…` : line;
}

function mergeKey(title: string): string | null {
  const k = title.trim().toLowerCase();
  return k && k !== 'new task' ? k : null;
}

/** The threads of one bot's conversation, in message order. */
export function buildThreads(messages: readonly BotMessage[], facts: RunFacts, names: Record<string, unknown> = {}): BotThread[] {
  // Aliases: a run that continues another belongs to that one's thread.
  const alias = new Map<string, string>();
  for (const m of messages) {
    const d = m.data;
    if (m.role === 'user') {
      const target = str(d.for_run) ?? str(d.folded_into);
      const own = str(d.run_id) ?? m.run_id;
      if (target && own && own !== target) alias.set(own, target);
    } else if (m.role !== 'system') {
      const resumed = str(d.resumes_run);
      if (resumed && m.run_id && resumed !== m.run_id) alias.set(m.run_id, resumed);
    }
  }
  const resolve = (k: string) => {
    const a = alias.get(k);
    return a ? (alias.get(a) ?? a) : k;
  };

  const groups = new Map<string, BotThread>();
  for (const m of messages) {
    const raw = messageKey(m);
    if (!raw) continue;
    const key = resolve(raw);
    let t = groups.get(key);
    if (!t) {
      t = { run: key, runs: [key], asks: [], replies: [], at: 0, title: '', botTitle: '', state: 'done', from: null, position: 0 };
      groups.set(key, t);
    }
    for (const r of [raw, m.role === 'user' ? (str(m.data.run_id) ?? m.run_id) : m.run_id]) if (r && !t.runs.includes(r)) t.runs.push(r);
    if (m.role === 'user') t.asks.push(m);
    else t.replies.push(m);
    t.at = Math.max(t.at, m.created_at);
  }

  const threads: BotThread[] = [];
  const byTitle = new Map<string, BotThread>();
  for (const t of groups.values()) {
    if (t.asks.length === 0) continue;
    const first = t.asks[0]!;
    const fromBot = isObj(first.data.from_bot) ? first.data.from_bot : null;
    if (fromBot) t.from = { id: str(fromBot.id) ?? '', name: str(fromBot.name) ?? 'Another bot', run: str(fromBot.run) ?? str(fromBot.run_id) };
    const own = fromBot ? null : (t.replies.map((r) => str(r.data.title)).find((x) => !!x) ?? null);
    let text = first.text;
    if (fromBot) text = text.replace(/^From [^:]{1,80}: /, '');
    t.title = cleanTitle(own ?? (text.trim() ? titleFromText(text) : 'Attachment')) || 'New task';
    const k = mergeKey(t.title);
    const into = k ? byTitle.get(k) : undefined;
    if (into) {
      for (const r of t.runs) if (!into.runs.includes(r)) into.runs.push(r);
      into.asks.push(...t.asks);
      into.replies.push(...t.replies);
      into.at = Math.max(into.at, t.at);
      continue;
    }
    if (k) byTitle.set(k, t);
    threads.push(t);
  }

  for (const t of threads) {
    const named = threadEntry(names, t.runs);
    t.botTitle = t.title;
    if (Array.isArray(named) && typeof named[0] === 'string' && named[0].trim()) t.title = named[0];
    t.state = threadState(t, facts);
    const q = facts.queued.find((x) => t.runs.includes(x.run_id));
    t.position = q ? q.position : 0;
  }
  return threads;
}

function threadState(t: BotThread, facts: RunFacts): ThreadState {
  const runs = new Set(t.runs);
  if ((facts.live && runs.has(facts.live)) || facts.running.some((r) => runs.has(r)) || facts.asks.some((a) => runs.has(a.run_id) && a.status === 'running')) return 'live';
  const lastAsk = t.asks.reduce((a, m) => Math.max(a, m.created_at), 0);
  if ([...t.asks, ...t.replies].some((m) => m.created_at >= lastAsk && needsAnswer(m))) return 'wait';
  if (facts.queued.some((q) => runs.has(q.run_id)) || facts.asks.some((a) => runs.has(a.run_id))) return 'queued';
  return 'done';
}

// ---- dividing ----------------------------------------------------------------------------

export const QUIET_MS = 15 * 60_000;
const DAY_MS = 24 * 3600_000;
export const SETTLE_CHOICES = [0, 3, 7, 14, 30] as const;

export function readSettleDays(raw: string | null): number {
  const n = raw === null ? NaN : Number(raw);
  return (SETTLE_CHOICES as readonly number[]).includes(n) ? n : 7;
}

export interface Snooze {
  until: number;
  setAt: number;
  busy: boolean;
}

export function readSnooze(v: unknown): Snooze | null {
  if (!Array.isArray(v)) return null;
  return { until: typeof v[0] === 'number' ? v[0] : 0, setAt: typeof v[1] === 'number' ? v[1] : 0, busy: v[2] === 1 || v[2] === true };
}

export type WakeReason = 'needs' | 'time' | 'idle' | 'newer';

export function wakeReason(t: Pick<BotThread, 'state' | 'at'>, status: ThreadStatus, s: Snooze, now: number): WakeReason | null {
  if (status === 'needs' || status === 'wait') return 'needs';
  if (s.until > 0 && s.until <= now) return 'time';
  const works = t.state === 'live' || t.state === 'queued';
  if (s.busy && !works) return 'idle';
  if (t.at > s.setAt && !(works && s.busy)) return 'newer';
  return null;
}

export interface DivideInput {
  threads: readonly BotThread[];
  maps: ThreadMaps;
  settleDays: number;
  now: number;
  focused: string | null;
  /** Runs whose streaming message carries live meta saying it needs the user. */
  needsLive?: ReadonlySet<string>;
  /** Threads woken from a snooze here and not opened since. */
  woken?: ReadonlySet<string>;
}

export interface Divided {
  shown: BotThread[];
  snoozed: BotThread[];
  settled: BotThread[];
  status: Map<string, ThreadStatus>;
  /** Shown or settled threads that still carry a snooze with a reason to wake. */
  toWake: { thread: BotThread; setAt: number }[];
  /** The earliest future wake time, or null. */
  nextWake: number | null;
}

export function threadStatus(t: BotThread, needsLive?: ReadonlySet<string>): ThreadStatus {
  if (t.state === 'wait') return 'needs';
  if (t.state === 'live' && needsLive && t.runs.some((r) => needsLive.has(r))) return 'needs';
  return t.state;
}

const RANK: Record<ThreadStatus, number> = { needs: 0, wait: 0, live: 1, queued: 2, done: 3 };

export function divideThreads(input: DivideInput): Divided {
  const { maps, now, settleDays, focused } = input;
  const out: Divided = { shown: [], snoozed: [], settled: [], status: new Map(), toWake: [], nextWake: null };
  const has = (name: MapName, t: BotThread) => threadEntry(maps[name], t.runs) !== undefined;
  const flags = new Map<string, { pinned: boolean; unread: boolean; until: number }>();
  for (const t of input.threads) {
    const status = threadStatus(t, input.needsLive);
    out.status.set(t.run, status);
    const works = t.state === 'live' || t.state === 'queued';
    const closedAt = threadEntry(maps.closed, t.runs);
    const pinned = has('pins', t);
    const unread = has('unread', t);
    flags.set(t.run, { pinned, unread, until: 0 });
    if (typeof closedAt === 'number' && closedAt > 0 && closedAt >= t.at && !works) {
      out.settled.push(t);
      continue;
    }
    const snooze = readSnooze(threadEntry(maps.snooze, t.runs));
    if (snooze) {
      const reason = wakeReason(t, status, snooze, now);
      if (!reason) {
        flags.get(t.run)!.until = snooze.until;
        out.snoozed.push(t);
        if (snooze.until > now && (out.nextWake === null || snooze.until < out.nextWake)) out.nextWake = snooze.until;
        continue;
      }
      out.toWake.push({ thread: t, setAt: snooze.setAt });
    }
    const kept = has('keep', t) || (input.woken?.has(t.run) ?? false);
    const quiet = now - t.at;
    const settles =
      !pinned &&
      !kept &&
      settleDays !== 0 &&
      status !== 'needs' &&
      ((t.state === 'done' && !unread && t.run !== focused && quiet >= QUIET_MS) || (!works && quiet >= settleDays * DAY_MS));
    (settles ? out.settled : out.shown).push(t);
  }
  const f = (t: BotThread) => flags.get(t.run)!;
  out.shown.sort(
    (a, b) =>
      Number(f(b).pinned) - Number(f(a).pinned) ||
      Number(out.status.get(b.run) === 'needs') - Number(out.status.get(a.run) === 'needs') ||
      Number(f(b).unread) - Number(f(a).unread) ||
      RANK[out.status.get(a.run)!] - RANK[out.status.get(b.run)!] ||
      b.at - a.at,
  );
  const wakeKey = (t: BotThread) => (f(t).until === 0 ? Infinity : f(t).until);
  out.snoozed.sort((a, b) => wakeKey(a) - wakeKey(b) || b.at - a.at);
  out.settled.sort((a, b) => b.at - a.at);
  return out;
}

/** When to divide again: the next wake time plus 500 ms, kept between 1 s and 5 min from now. */
export function nextDivideDelay(nextWake: number | null, now: number): number {
  if (nextWake === null) return 5 * 60_000;
  return Math.min(5 * 60_000, Math.max(1000, nextWake + 500 - now));
}

// ---- snoozing ----------------------------------------------------------------------------

export interface SnoozeChoice {
  label: string;
  until: number;
}

export function snoozeChoices(now: Date): SnoozeChoice[] {
  const at9 = (days: number) => {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, 9, 0, 0, 0);
    return d.getTime();
  };
  const toMonday = (1 - now.getDay() + 7) % 7 || 7;
  return [
    { label: '1 hour', until: now.getTime() + 3600_000 },
    { label: '3 hours', until: now.getTime() + 3 * 3600_000 },
    { label: 'Tomorrow, 9am', until: at9(1) },
    { label: 'Next Monday, 9am', until: at9(toMonday) },
    { label: 'Until it needs me', until: 0 },
  ];
}

/** A wake time as the time alone today, else the short weekday and the time. */
export function wakeText(until: number, now: Date): string {
  if (until === 0) return 'Until needed';
  const d = new Date(until);
  const time = d.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
  const today = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  return today ? time : `${d.toLocaleDateString([], { weekday: 'short' })} ${time}`;
}

/** Spaces collapsed, at most 80 characters; the automatic title (or nothing) sends "". */
export function renameTitle(typed: string, botTitle: string): string {
  const t = typed.replace(/\s+/g, ' ').trim().slice(0, 80);
  return t === botTitle ? '' : t;
}

// ---- the archive ---------------------------------------------------------------------------

export interface ArchivedSummary {
  status: string;
  at: number;
  unread: boolean;
  closed: number;
  pinned: boolean;
  keep: boolean;
}

/** Why a thread is in the archive: closed by the user, gone quiet by the settle rule, or not at all. */
export function archiveKind(t: ArchivedSummary, settleDays: number, now: number): 'closed' | 'quiet' | null {
  const works = t.status === 'live' || t.status === 'queued';
  if (t.closed > 0 && t.closed >= t.at && !works) return 'closed';
  if (t.pinned || t.keep || settleDays === 0 || works || t.status === 'needs') return null;
  const quiet = now - t.at;
  if ((t.status === 'done' && !t.unread && quiet >= QUIET_MS) || quiet >= settleDays * DAY_MS) return 'quiet';
  return null;
}

// ---- thread tabs ----------------------------------------------------------------------------

const TAB_RANK: Record<ThreadStatus, number> = { needs: 0, wait: 0, live: 1, queued: 2, done: 3 };

/**
 * The threads shown as tabs: those not done, plus the last four that finished
 * while the tabs were in view; needs first, then working, in line, done.
 */
export function tabThreads(threads: readonly BotThread[], status: ReadonlyMap<string, ThreadStatus>, finishedInView: readonly string[]): BotThread[] {
  const recent = new Set(finishedInView.slice(-4));
  const st = (t: BotThread) => status.get(t.run) ?? t.state;
  return threads
    .filter((t) => st(t) !== 'done' || recent.has(t.run))
    .sort((a, b) => TAB_RANK[st(a)] - TAB_RANK[st(b)] || a.position - b.position);
}

/** Whether the tabs show at all. */
export function tabsWanted(o: { peakWorking: number; notDone: number; focused: boolean; finishedShown: boolean }): boolean {
  return o.peakWorking >= 2 || o.notDone >= 2 || o.focused || o.finishedShown;
}
