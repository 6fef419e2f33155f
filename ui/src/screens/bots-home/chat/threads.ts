import type { BotMessage, RunState } from '../../../api/replies/bots';
import { isObj, str } from '../../../lib/json';

// The threads of one bot's conversation: which run each message belongs to,
// runs that stand for others, threads merged by title, the order the chat
// shows them in, and each thread's title and state.

export type ThreadState = 'live' | 'wait' | 'queued' | 'done';

export interface BotThread {
  run: string;
  runs: string[];
  asks: BotMessage[];
  replies: BotMessage[];
  at: number;
  title: string;
  botTitle: string | null;
  state: ThreadState;
  from: { id: string; name: string; run: string | null } | null;
  position: number;
}

const s = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : typeof v === 'number' ? String(v) : null);

/** The run a message belongs to, before aliases. */
export function rawKey(m: BotMessage): string | null {
  if (m.role === 'user') return s(m.data.for_run) ?? s(m.data.folded_into) ?? s(m.data.run_id) ?? s(m.data.ask_run_id);
  if (m.role === 'system' && m.data.marker !== undefined) return s(m.data.run);
  return m.run_id;
}

/** Run → the run it stands for (one level: a target that is itself an alias points on). */
export function runAliases(messages: readonly BotMessage[]): Map<string, string> {
  const direct = new Map<string, string>();
  for (const m of messages) {
    if (m.role === 'user') {
      const target = s(m.data.for_run) ?? s(m.data.folded_into);
      const own = s(m.data.run_id);
      if (target && own && target !== own && !direct.has(own)) direct.set(own, target);
    } else if (m.role !== 'system') {
      const resumed = s(m.data.resumes_run);
      if (resumed && m.run_id && resumed !== m.run_id && !direct.has(m.run_id)) direct.set(m.run_id, resumed);
    }
  }
  const out = new Map<string, string>();
  for (const [from, to] of direct) out.set(from, direct.get(to) ?? to);
  return out;
}

const titleKey = (t: string | null) => {
  const k = (t ?? '').trim().toLowerCase();
  return k && k !== 'new task' ? k : null;
};

/** Each message's thread key, through the aliases and the title merge. */
export function threadKeys(messages: readonly BotMessage[]): Map<number, string | null> {
  const aliases = runAliases(messages);
  const keyOf = (m: BotMessage) => {
    const k = rawKey(m);
    return k === null ? null : aliases.get(k) ?? k;
  };
  // Threads titled alike are one: the first such thread in message order takes the others.
  const firstByTitle = new Map<string, string>();
  const mergeInto = new Map<string, string>();
  for (const m of messages) {
    const k = keyOf(m);
    const t = titleKey(str(m.data.title));
    if (!k || !t || m.role === 'user') continue;
    const first = firstByTitle.get(t);
    if (first === undefined) firstByTitle.set(t, k);
    else if (first !== k && !mergeInto.has(k)) mergeInto.set(k, first);
  }
  const out = new Map<number, string | null>();
  for (const m of messages) {
    const k = keyOf(m);
    out.set(m.id, k === null ? null : mergeInto.get(k) ?? k);
  }
  return out;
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
  const later = (k: string | null | undefined, i: number) => {
    const ask = k ? newestAsk.get(k) : undefined;
    return ask !== undefined && i > ask;
  };
  const out: BotMessage[] = [];
  messages.forEach((m, i) => {
    const k = keys.get(m.id);
    if (later(k, i)) return;
    out.push(m);
    if (k && m.role === 'user' && newestAsk.get(k) === i) {
      for (let j = i + 1; j < messages.length; j++) if (keys.get(messages[j]!.id) === k) out.push(messages[j]!);
    }
  });
  return out;
}

const FILLERS = [
  'i want you to', "i'd like you to", 'can you', 'could you', 'would you', 'tell me', 'let me know',
  'hey', 'hi', 'hello', 'urm', 'um', 'uh', 'okay', 'ok', 'so', 'well', 'btw', 'also', 'please', 'just',
];

/** A thread's title made from its first question. */
export function titleFromText(text: string): string {
  let t = text
    .split('\n')
    .filter((l, i, all) => !(l.trimStart().startsWith('>') && all.slice(0, i).every((x) => x.trimStart().startsWith('>') || x.trim() === '')))
    .join('\n')
    .replace(/[ \t]+/g, ' ')
    .trim();
  t = t.replace(/^(@\S+\s*)+/, '');
  for (let n = 0; n < 4; n++) {
    const low = t.toLowerCase();
    const hit = FILLERS.find((f) => low.startsWith(f) && !/[a-z0-9']/i.test(low.charAt(f.length)));
    if (!hit) break;
    t = t.slice(hit.length).replace(/^[,\s]+/, '');
  }
  t = t.split(/[?.!\n]/, 1)[0] ?? '';
  t = t.split(/\s+/).filter(Boolean).slice(0, 6).join(' ');
  t = t.replace(/[,;:\s]+$/, '').replace(/["“”]/g, '').replace(/(^|\s)'|'(\s|$)/g, '$1$2').trim();
  if (/[A-Z]{3}/.test(t) && t === t.toUpperCase()) t = t.toLowerCase();
  t = t.charAt(0).toUpperCase() + t.slice(1);
  if (!t) t = 'New task';
  const first = (t.split('\n', 1)[0] ?? '').replace(/[*_#>`]/g, '');
  return first.length > 40 ? `${first.slice(0, 39)}…` : first;
}

const stripFrom = (text: string) => text.replace(/^From [^:\n]{1,60}: /, '');

function pendingNeed(m: BotMessage): boolean {
  if (m.kind === 'approval') return !s(m.data.status) || m.data.status === 'pending';
  const choice = m.data.choice;
  if (isObj(choice) && (!s(choice.status) || choice.status === 'pending')) return true;
  const email = m.data.email;
  return isObj(email) && (!s(email.status) || email.status === 'pending' || email.status === 'draft');
}

/** The threads of a conversation, in order of their first message. */
export function buildThreads(messages: readonly BotMessage[], keys: ReadonlyMap<number, string | null>, runstate: RunState | null, names: Record<string, string> = {}): BotThread[] {
  const byKey = new Map<string, BotThread>();
  for (const m of messages) {
    const k = keys.get(m.id);
    if (!k) continue;
    let t = byKey.get(k);
    if (!t) {
      t = { run: k, runs: [k], asks: [], replies: [], at: 0, title: '', botTitle: null, state: 'done', from: null, position: 0 };
      byKey.set(k, t);
    }
    const thread = t;
    const add = (r: string | null) => r && !thread.runs.includes(r) && thread.runs.push(r);
    if (m.role === 'user') {
      t.asks.push(m);
      add(s(m.data.run_id));
    } else {
      t.replies.push(m);
      if (m.role !== 'system') add(m.run_id);
    }
    t.at = Math.max(t.at, m.created_at);
  }
  const liveRuns = new Set([
    ...(runstate?.live ? [runstate.live.run_id] : []),
    ...(runstate?.running.map((r) => r.run_id) ?? []),
    ...(runstate?.asks.filter((a) => a.status === 'running').map((a) => a.run_id) ?? []),
  ]);
  const out: BotThread[] = [];
  for (const t of byKey.values()) {
    if (t.asks.length === 0) continue;
    const first = t.asks[0]!;
    const fromBot = isObj(first.data.from_bot) ? first.data.from_bot : null;
    if (fromBot) t.from = { id: s(fromBot.id) ?? '', name: s(fromBot.name) ?? 'Another bot', run: s(first.data.from_run) };
    const titled = fromBot ? null : t.replies.find((r) => s(r.data.title));
    t.title = titled ? s(titled.data.title)! : first.text.trim() ? titleFromText(stripFrom(first.text)) : 'Attachment';
    const renamed = t.runs.map((r) => names[r]).find((n) => n !== undefined);
    if (renamed) {
      t.botTitle = t.title;
      t.title = renamed;
    }
    const newestAsk = messages.indexOf(t.asks[t.asks.length - 1]!);
    const queued = runstate?.queued.find((q) => t.runs.includes(q.run_id));
    const idleAsk = runstate?.asks.find((a) => t.runs.includes(a.run_id) && a.status !== 'running' && a.status !== 'queued');
    if (t.runs.some((r) => liveRuns.has(r))) t.state = 'live';
    else if (t.replies.some((r) => messages.indexOf(r) >= newestAsk && pendingNeed(r))) t.state = 'wait';
    else if (queued || idleAsk) {
      t.state = 'queued';
      t.position = queued ? queued.position : 0;
    }
    out.push(t);
  }
  return out;
}
