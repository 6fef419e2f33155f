import { isObj, objects, str, type Obj } from '../../lib/json';
import { messageId, type ThreadSummary } from './bots';

// Replies of the thread routes outside the chat itself: the archive, search,
// closing and deleting. A field of the wrong type reads as its default; an
// item without the id that names it is left out.

/** A thread of the archive: its summary with the marks that decide whether it is archived. */
export interface ArchivedThread extends ThreadSummary {
  /** When the user closed it (ms), 0 when open. */
  closed: number;
  pinned: boolean;
  keep: boolean;
}

export interface ThreadHit {
  bot_id: string;
  run: string;
  title: string;
  closed: boolean;
  /** `live`, `wait`, `queued` or `done`. */
  state: string;
  at: number;
}

export interface ChatHit {
  id: number;
  bot_id: string;
  text: string;
  created_at: number;
}

/** A code copy with changes not shipped yet. */
export interface PendingCode {
  run_id: string;
  branch: string;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const strs = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const list = (reply: unknown): Obj[] => objects(reply);

function readArchivedThread(t: Obj): ArchivedThread | null {
  const run = str(t.run);
  if (!run) return null;
  const runs = strs(t.runs);
  return {
    run, runs: runs.length > 0 ? runs : [run], title: str(t.title) ?? '', status: str(t.status) ?? 'done', unread: t.unread === true, at: num(t.at),
    end: str(t.end), asked_by: str(t.asked_by),
    closed: num(t.closed), pinned: t.pinned === true, keep: t.keep === true,
  };
}

/** `bots_threads_archive`: each bot's threads by bot id. */
export function readThreadsArchive(reply: unknown): Record<string, ArchivedThread[]> {
  const bots = isObj(reply) && isObj(reply.bots) ? reply.bots : {};
  const out: Record<string, ArchivedThread[]> = {};
  for (const [bot, threads] of Object.entries(bots)) out[bot] = objects(threads).flatMap((t) => readArchivedThread(t) ?? []);
  return out;
}

/** `bots_threads_search`: a hit without its bot or run is left out. */
export function readThreadHits(reply: unknown): ThreadHit[] {
  return list(reply).flatMap((t) => {
    const bot_id = str(t.bot_id);
    const run = str(t.run);
    return bot_id && run ? [{ bot_id, run, title: str(t.title) ?? '', closed: t.closed === true, state: str(t.state) ?? 'done', at: num(t.at) }] : [];
  });
}

/** `bots_search`: chat messages; a hit without its message id or bot is left out. */
export function readChatHits(reply: unknown): ChatHit[] {
  return list(reply).flatMap((c) => {
    const id = messageId(c.id);
    const bot_id = str(c.bot_id);
    return id !== null && bot_id ? [{ id, bot_id, text: str(c.text) ?? '', created_at: num(c.created_at) }] : [];
  });
}

/** `bots_code_pending`: the runs whose code is not shipped yet. */
export function readCodePending(reply: unknown): PendingCode[] {
  return objects(isObj(reply) ? reply.code : null).flatMap((c) => {
    const run_id = str(c.run_id);
    return run_id ? [{ run_id, branch: str(c.branch) ?? '' }] : [];
  });
}

/** `bots_thread_delete`: how many messages went, or null when the reply does not say. */
export function readThreadDeleted(reply: unknown): number | null {
  const n = isObj(reply) ? reply.deleted : null;
  return typeof n === 'number' && Number.isSafeInteger(n) && n >= 0 ? n : null;
}
