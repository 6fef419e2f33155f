import type { BotMessage } from '../../../api/replies/bots';
import { entryTime, type MapEntry, type MapName, type NameMark, type SnoozeMark, type ThreadMaps } from '../../../api/replies/threadMaps';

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
  /** How a done thread ended, when not simply done. */
  end: ThreadEnd | null;
  from: { id: string; name: string; run: string | null } | null;
  position: number;
}

export { emptyMaps, entryTime, type MapName, type ThreadMaps } from '../../../api/replies/threadMaps';

/** The run facts the model reads from `bots_runstate`. */
export interface RunFacts {
  live: string | null;
  running: string[];
  queued: { run_id: string; position: number }[];
  /** Asks that are not finished yet: their run and whether they run. */
  asks: { run_id: string; status: string }[];
}

// ---- map entries ---------------------------------------------------------------

/** A thread's entry in one map: the newest over all its runs, or undefined. */
export function threadEntry<T extends MapEntry<MapName>>(map: Record<string, T>, runs: readonly string[]): T | undefined {
  let best: T | undefined;
  let bestAt = -Infinity;
  for (const r of runs) {
    if (!Object.hasOwn(map, r)) continue;
    const v = map[r]!;
    const at = entryTime(v);
    if (best === undefined || at > bestAt) {
      best = v;
      bestAt = at;
    }
  }
  return best;
}

/** One of this page's own changes to a map entry: the new entry, or null when it is removed. */
export interface Override<T> {
  v: T | null;
  at: number;
}
export type Overrides = { [K in MapName]?: Record<string, Override<MapEntry<K>>> };

function laid<T extends MapEntry<MapName>>(stored: Record<string, T>, overrides: Record<string, Override<T>> | undefined): Record<string, T> {
  const map = { ...stored };
  for (const [run, o] of Object.entries(overrides ?? {})) {
    if (Object.hasOwn(map, run) && entryTime(map[run]!) > o.at) continue;
    if (o.v === null) delete map[run];
    else map[run] = o.v;
  }
  return map;
}

/** The stored maps with this page's own changes laid over: an override wins unless the stored entry is newer. */
export function overlay(stored: ThreadMaps, overrides: Overrides, closedNow: Record<string, number> = {}): ThreadMaps {
  const out: ThreadMaps = {
    closed: laid(stored.closed, overrides.closed),
    names: laid(stored.names, overrides.names),
    pins: laid(stored.pins, overrides.pins),
    unread: laid(stored.unread, overrides.unread),
    snooze: laid(stored.snooze, overrides.snooze),
    keep: laid(stored.keep, overrides.keep),
    skips: laid(stored.skips, overrides.skips),
  };
  out.closed = { ...out.closed, ...closedNow };
  return out;
}

// ---- building threads ---------------------------------------------------------------

/** A message that still waits on the user: a pending approval, a pending choice, or an open e-mail draft. */
export function needsAnswer(m: BotMessage): boolean {
  const open = (status: string | null | undefined) => !status || status === 'pending';
  if (m.kind === 'approval') return open(m.approval?.status);
  if (m.data.choice && open(m.data.choice.status)) return true;
  return !!m.data.email && open(m.data.email.status);
}

/** The title of a thread nothing else names. */
export const DEFAULT_TITLE = 'New task';

/** How a finished thread ended, when not simply done: stopped by the user, failed, or paused at the plan limit. */
export type ThreadEnd = 'stopped' | 'failed' | 'limit';

function endOf(m: BotMessage | undefined): ThreadEnd | null {
  if (!m) return null;
  if (m.data.status === 'stopped') return 'stopped';
  if (m.data.status === 'waiting_limit') return 'limit';
  if (m.kind === 'error' || m.data.status === 'error' || m.data.error !== undefined) return 'failed';
  return null;
}

/** The run a message belongs to, before aliases and title merges; null for none. */
export function rawKey(m: BotMessage): string | null {
  const d = m.data;
  if (m.role === 'user') return d.for_run ?? d.folded_into ?? d.run_id ?? d.ask_run_id ?? null;
  if (m.role === 'system' && d.marker !== undefined) return d.run ?? null;
  return m.run_id;
}

/**
 * Run → the run it stands for: a question's own run stands for the thread it was sent for or
 * folded into, a resumed answer's run for the run it resumes. One level: a target that is itself
 * an alias points on to its own target.
 */
export function runAliases(messages: readonly BotMessage[]): Map<string, string> {
  const direct = new Map<string, string>();
  for (const m of messages) {
    if (m.role === 'user') {
      const target = m.data.for_run ?? m.data.folded_into;
      const own = m.data.run_id;
      if (target && own && target !== own && !direct.has(own)) direct.set(own, target);
    } else if (m.role === 'bot') {
      const resumed = m.data.resumes_run;
      if (resumed && m.run_id && resumed !== m.run_id && !direct.has(m.run_id)) direct.set(m.run_id, resumed);
    }
  }
  const out = new Map<string, string>();
  for (const [from, to] of direct) out.set(from, direct.get(to) ?? to);
  return out;
}

const FILLERS = [
  'i want you to', "i'd like you to", 'can you', 'could you', 'would you', 'tell me', 'let me know',
  'hey', 'hi', 'hello', 'urm', 'um', 'uh', 'okay', 'ok', 'so', 'well', 'btw', 'also', 'please', 'just',
];

const DANGLING = new Set([
  'a', 'an', 'the', 'to', 'for', 'of', 'in', 'on', 'at', 'by', 'with', 'from', 'into', 'about', 'and', 'or', 'but',
  'my', 'our', 'your', 'his', 'her', 'their', 'its', 'this', 'that', 'these', 'those',
]);

// The first six words; a cut that leaves a little word at the end ("What should I pack for the")
// takes those back too, so that a title never stops mid-phrase.
function firstWords(text: string): string {
  const all = text.split(/\s+/).filter(Boolean);
  const kept = all.slice(0, 6);
  if (all.length > kept.length) {
    while (kept.length > 1 && DANGLING.has(kept[kept.length - 1]!.toLowerCase().replace(/[,;:]+$/, ''))) kept.pop();
  }
  return kept.join(' ');
}

const isQuote = (line: string) => line.trimStart().startsWith('>');

/** A short title made from the first thing the user asked ("New task" when nothing is left). */
export function titleFromText(raw: string): string {
  // Every leading quote goes, also several separated by blank lines, as the composer writes them.
  const lines = raw.split('\n');
  let first = 0;
  while (first < lines.length && (isQuote(lines[first]!) || lines[first]!.trim() === '')) first++;
  let t = lines.slice(first).join('\n').replace(/[ \t]+/g, ' ').trim();
  t = t.replace(/^(@\S+\s*)+/, '');
  for (let n = 0; n < 4; n++) {
    const lower = t.toLowerCase();
    const f = FILLERS.find((w) => lower.startsWith(w) && !/[a-z0-9']/i.test(lower.charAt(w.length)));
    if (!f) break;
    t = t.slice(f.length).replace(/^[,\s]+/, '');
  }
  t = t.split(/[?.!\n]/, 1)[0] ?? '';
  t = firstWords(t);
  t = t.replace(/[,;:\s]+$/, '').replace(/["“”‘]/g, '').replace(/(^|\s)['’]|['’](\s|$)/g, '$1$2').trim();
  if (/[A-Z]{3}/.test(t) && t === t.toUpperCase()) t = t.toLowerCase();
  t = t.charAt(0).toUpperCase() + t.slice(1);
  return t || DEFAULT_TITLE;
}

/** The first line without markup, at most 40 characters. */
export function cleanTitle(t: string): string {
  const line = (t.split('\n')[0] ?? '').replace(/[*_#>`]/g, '').trim();
  return line.length > 40 ? `${line.slice(0, 39)}…` : line;
}

const stripFrom = (text: string) => text.replace(/^From [^:\n]{1,60}: /, '');

/** A thread's own title: the bot's title for it (not for another bot's ask), else one made from its first question. */
function autoTitle(asks: readonly BotMessage[], replies: readonly BotMessage[]): string {
  const first = asks[0];
  if (!first) return DEFAULT_TITLE;
  const fromBot = first.data.from_bot !== undefined;
  // An approval's title is its request's (the reader keeps it with the card), never the thread's.
  const own = fromBot ? undefined : replies.find((r) => r.data.title)?.data.title;
  const text = fromBot ? stripFrom(first.text) : first.text;
  return cleanTitle(own ?? (text.trim() ? titleFromText(text) : 'Attachment')) || DEFAULT_TITLE;
}

const mergeKey = (title: string): string | null => {
  const k = title.trim().toLowerCase();
  return k && k !== 'new task' ? k : null;
};

interface Group {
  asks: BotMessage[];
  replies: BotMessage[];
}

function groupsOf(messages: readonly BotMessage[], keyOf: (m: BotMessage) => string | null): Map<string, Group> {
  const groups = new Map<string, Group>();
  for (const m of messages) {
    const k = keyOf(m);
    if (k === null) continue;
    let g = groups.get(k);
    if (!g) groups.set(k, (g = { asks: [], replies: [] }));
    (m.role === 'user' ? g.asks : g.replies).push(m);
  }
  return groups;
}

/** Each message's thread key, and its key through the run aliases alone (before threads titled alike merge). */
export interface Keying {
  keys: Map<number, string | null>;
  aliased: Map<number, string | null>;
}

/**
 * The one way a message's thread is found, from the fields every brain server sends: its key
 * through the run aliases, then threads whose own titles are equal merged into the first of them
 * in message order. For the conversation, the thread list, the ship panels and rewind alike.
 */
export function keying(messages: readonly BotMessage[]): Keying {
  const aliases = runAliases(messages);
  const aliased = new Map<number, string | null>();
  for (const m of messages) {
    const k = rawKey(m);
    aliased.set(m.id, k === null ? null : (aliases.get(k) ?? k));
  }
  const firstByTitle = new Map<string, string>();
  const mergeInto = new Map<string, string>();
  for (const [k, g] of groupsOf(messages, (m) => aliased.get(m.id) ?? null)) {
    if (g.asks.length === 0) continue;
    const t = mergeKey(autoTitle(g.asks, g.replies));
    if (t === null) continue;
    const first = firstByTitle.get(t);
    if (first === undefined) firstByTitle.set(t, k);
    else mergeInto.set(k, first);
  }
  const keys = new Map<number, string | null>();
  for (const [id, k] of aliased) keys.set(id, k === null ? null : (mergeInto.get(k) ?? k));
  return { keys, aliased };
}

/** Each message's thread key (null: no thread). */
export function threadKeys(messages: readonly BotMessage[]): Map<number, string | null> {
  return keying(messages).keys;
}

/**
 * The main chat's order: what came after a thread's newest question moves up
 * to stand right after it, so each question and its answers stay together.
 */
export function arrange(messages: readonly BotMessage[], keys: ReadonlyMap<number, string | null>): BotMessage[] {
  const newestAsk = new Map<string, number>();
  messages.forEach((m, i) => {
    const k = keys.get(m.id);
    if (k && m.role === 'user') newestAsk.set(k, i);
  });
  const out: BotMessage[] = [];
  messages.forEach((m, i) => {
    const k = keys.get(m.id);
    const ask = k ? newestAsk.get(k) : undefined;
    if (ask !== undefined && i > ask) return;
    out.push(m);
    if (k && ask === i) for (let j = i + 1; j < messages.length; j++) if (keys.get(messages[j]!.id) === k) out.push(messages[j]!);
  });
  return out;
}

/** The threads of one bot's conversation, in order of their first message. Only keys with a question make a thread. */
export function buildThreads(
  messages: readonly BotMessage[],
  facts: RunFacts,
  names: Record<string, NameMark> = {},
  keys: ReadonlyMap<number, string | null> = threadKeys(messages),
): BotThread[] {
  const threads: BotThread[] = [];
  const keyOf = (m: BotMessage) => keys.get(m.id) ?? null;
  for (const [key, g] of groupsOf(messages, keyOf)) {
    if (g.asks.length === 0) continue;
    const t: BotThread = { run: key, runs: [key], asks: g.asks, replies: g.replies, at: 0, title: '', botTitle: '', state: 'done', end: null, from: null, position: 0 };
    const add = (r: string | null | undefined) => r && !t.runs.includes(r) && t.runs.push(r);
    const own = messages.filter((m) => keyOf(m) === key);
    for (const m of own) {
      add(rawKey(m));
      add(m.role === 'user' ? m.data.run_id : m.role === 'bot' ? m.run_id : null);
      t.at = Math.max(t.at, m.created_at);
    }
    const first = g.asks[0]!;
    const fromBot = first.data.from_bot;
    if (fromBot) t.from = { id: fromBot.id ?? '', name: fromBot.name ?? 'Another bot', run: first.data.from_run ?? null };
    t.title = t.botTitle = autoTitle(g.asks, g.replies);
    const named = threadEntry(names, t.runs);
    if (named && named[0].trim()) t.title = named[0];
    const after = own.slice(own.indexOf(g.asks[g.asks.length - 1]!) + 1).filter((m) => m.role !== 'user');
    t.state = threadState(t, facts, after);
    if (t.state === 'done') t.end = endOf(after.filter((m) => m.role === 'bot').pop());
    const q = facts.queued.find((x) => t.runs.includes(x.run_id));
    t.position = q ? q.position : 0;
    threads.push(t);
  }
  return threads;
}

/** `after`: the thread's messages after its newest question. */
function threadState(t: BotThread, facts: RunFacts, after: readonly BotMessage[]): ThreadState {
  const runs = new Set(t.runs);
  if ((facts.live && runs.has(facts.live)) || facts.running.some((r) => runs.has(r)) || facts.asks.some((a) => runs.has(a.run_id) && a.status === 'running')) return 'live';
  if (after.some(needsAnswer)) return 'wait';
  // Asks that neither run nor wait in line count as queued, at position 0.
  if (facts.queued.some((q) => runs.has(q.run_id)) || facts.asks.some((a) => runs.has(a.run_id))) return 'queued';
  return 'done';
}

// ---- dividing ----------------------------------------------------------------------------

export const QUIET_MS = 15 * 60_000;
const DAY_MS = 24 * 3600_000;

export interface Snooze {
  until: number;
  setAt: number;
  busy: boolean;
}

export function readSnooze(v: SnoozeMark | undefined): Snooze | null {
  return v ? { until: v[0], setAt: v[1], busy: v[2] } : null;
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
  const has = (name: 'pins' | 'unread' | 'keep', t: BotThread) => threadEntry(maps[name], t.runs) !== undefined;
  const flags = new Map<string, { pinned: boolean; unread: boolean; until: number }>();
  for (const t of input.threads) {
    const status = threadStatus(t, input.needsLive);
    out.status.set(t.run, status);
    const works = t.state === 'live' || t.state === 'queued';
    const closedAt = threadEntry(maps.closed, t.runs);
    const pinned = has('pins', t);
    const unread = has('unread', t);
    flags.set(t.run, { pinned, unread, until: 0 });
    if (closedAt !== undefined && closedAt > 0 && closedAt >= t.at && !works) {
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

// ---- moving between threads ------------------------------------------------------------------

/**
 * The thread one step before or after `current` in the keyboard order (the shown threads, then
 * the settled ones), with the main chat (null) before the first and after the last.
 */
export function stepThread(order: readonly BotThread[], current: string | null, by: 1 | -1): BotThread | null {
  const stops: (BotThread | null)[] = [null, ...order];
  const at = current === null ? 0 : Math.max(0, stops.findIndex((t) => t !== null && (t.run === current || t.runs.includes(current))));
  return stops[(at + by + stops.length) % stops.length] ?? null;
}
