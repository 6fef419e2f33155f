import type { BotMessage } from '../../../api/replies/bots';
import type { CodeRecord, CodeReply, Hunk, ShipState } from '../../../api/replies/ship';

export type { ChangedFile, CodeRecord, CodeReply, FileDiff, FileRecord, Hunk, ShipEmail, ShipPost, ShipSet, ShipState } from '../../../api/replies/ship';
export type ShipGroup = ShipState;

// What a finished thread left for the user to ship: the bot's ship state cut
// into one group per thread, and the words the panel shows for a group.

/** The key whose change asks the ship state again. */
export function shipKey(botId: string, messages: readonly BotMessage[], sets: readonly { id: string; waiting: number }[]): string {
  const parts = messages.slice(-60).map((m) => {
    const email = m.data.email ? m.data.email.status : '';
    return `${m.id}${m.data.streaming === true ? 's' : ''}${email}${m.data.changes !== undefined ? 'c' : ''}`;
  });
  return [botId, ...parts, ...sets.map((s) => `${s.id}:${s.waiting}`)].join('|');
}

/**
 * Where the ship panels stand: message id → thread, after each thread's newest
 * shown message that does not wait, for threads that neither work, wait in
 * line nor still write an answer, so a panel never acts on work in progress.
 */
export function shipPlaces(
  shown: readonly BotMessage[],
  keys: ReadonlyMap<number, string | null>,
  waiting: ReadonlySet<number> | ReadonlyMap<number, unknown>,
  busy: ReadonlySet<string>,
  streaming: (m: BotMessage) => boolean,
): Map<number, string> {
  const last = new Map<string, number>();
  const blocked = new Set(busy);
  for (const m of shown) {
    const k = keys.get(m.id);
    if (!k) continue;
    if (m.role !== 'user' && streaming(m)) blocked.add(k);
    if (!waiting.has(m.id)) last.set(k, m.id);
  }
  const out = new Map<number, string>();
  for (const [k, id] of last) if (!blocked.has(k)) out.set(id, k);
  return out;
}

const empty = (): ShipGroup => ({ emails: [], content: [], files: [], code: [] });

/**
 * One group per thread. `threadOf` maps a message id or a run id to its
 * thread; items whose message or run is not loaded are dropped.
 */
export function groupByThread(
  state: ShipState,
  messages: readonly BotMessage[],
  threadOfMessage: (m: BotMessage) => string | null,
): Map<string, ShipGroup> {
  const byMessage = new Map<number, string>();
  const byRun = new Map<string, string>();
  for (const m of messages) {
    const t = threadOfMessage(m);
    if (!t) continue;
    byMessage.set(m.id, t);
    if (m.role !== 'user' && m.run_id && !byRun.has(m.run_id)) byRun.set(m.run_id, t);
  }
  const out = new Map<string, ShipGroup>();
  const add = (thread: string | undefined, put: (g: ShipGroup) => void) => {
    if (!thread) return;
    let g = out.get(thread);
    if (!g) out.set(thread, (g = empty()));
    put(g);
  };
  for (const e of state.emails) add(byMessage.get(e.message_id), (g) => g.emails.push(e));
  for (const c of state.content) add(byRun.get(c.run_id), (g) => g.content.push(c));
  for (const f of state.files) if (f.files.length > 0 || f.other.length > 0) add(byRun.get(f.run_id), (g) => g.files.push(f));
  for (const c of state.code) if (c.files.length > 0 || c.other.length > 0 || c.ahead > 0) add(byRun.get(c.run_id), (g) => g.code.push(c));
  return out;
}

// ---- the summary -------------------------------------------------------------------

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** "a", "a and b", "a, b and c". */
export function joinAnd(parts: readonly string[]): string {
  if (parts.length <= 1) return parts[0] ?? '';
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

export interface Summary {
  emails: number;
  posts: number;
  checks: number;
  files: number;
  undoable: number;
  added: number;
  removed: number;
  codeFiles: number;
  head: string;
  note: string | null;
  primary: string | null;
  hold: string | null;
  undo: string | null;
  /** Nothing to ship: no panel. */
  empty: boolean;
}

export function summarize(g: ShipGroup, botName: string | null, editedIds: ReadonlySet<number> = new Set()): Summary {
  const live = g.files.flatMap((r) => r.files.filter((f) => !f.undone));
  const emails = g.emails.length;
  const posts = g.content.reduce((a, c) => a + c.posts.length, 0);
  const checks = g.content.reduce((a, c) => a + c.checks, 0);
  const files = live.length + g.files.reduce((a, r) => a + r.other.length, 0);
  const undoable = live.filter((f) => f.state === 'ok').length;
  const kinds = [emails > 0, posts > 0, files > 0].filter(Boolean).length;
  let primary: string | null = null;
  if (kinds >= 2) primary = 'Ship all';
  else if (emails > 0) primary = emails === 1 ? (editedIds.has(g.emails[0]!.message_id) ? 'Send edited email' : 'Send email') : `Send ${emails} emails`;
  else if (posts > 0) primary = posts === 1 ? 'Approve 1 post' : `Approve ${posts} posts`;
  else if (files > 0) primary = 'Keep changes';

  const list: string[] = [];
  if (emails > 0) list.push(emails === 1 ? 'an email to send' : `${emails} emails to send`);
  if (posts > 0) list.push(`${plural(posts, 'post')} to approve`);
  if (files > 0) list.push(`${plural(files, 'file')} changed`);
  for (const c of g.code) {
    const n = c.files.length + c.other.length;
    list.push(n > 0 ? `${plural(n, 'file')} changed on ${c.branch}` : `${plural(c.ahead, 'commit')} on ${c.branch}`);
  }
  const head = botName ? `${botName} has ${joinAnd(list)}.` : `There is ${joinAnd(list)}.`;

  let note: string | null = null;
  if (kinds >= 2) {
    const does: string[] = [];
    if (emails > 0) does.push(emails === 1 ? 'sends the email' : 'sends the emails');
    if (posts > 0) does.push('approves the posts');
    if (files > 0) does.push('keeps the file edits');
    note = `Ship all ${joinAnd(does)}.`;
  } else if (files > 0 && emails === 0 && posts === 0) {
    note = 'These edits are already saved in the folder. Keep them, or undo to put the files back as they were.';
  }
  if (posts > 0 && checks > 0) note = `${note ? `${note} ` : ''}Approving also marks ${checks} open fact checks as true.`;

  return {
    emails, posts, checks, files, undoable,
    added: live.reduce((a, f) => a + f.added, 0),
    removed: live.reduce((a, f) => a + f.removed, 0),
    codeFiles: g.code.reduce((a, c) => a + c.files.length + c.other.length, 0),
    head, note, primary,
    hold: posts > 0 ? (kinds >= 2 ? 'Hold posts' : 'Hold') : null,
    undo: live.length === 0 ? null : undoable === live.length ? 'Undo changes' : undoable > 0 ? 'Undo what I can' : null,
    empty: emails === 0 && posts === 0 && files === 0 && g.code.length === 0,
  };
}

// ---- what was shipped -----------------------------------------------------------------

export interface Done {
  emails: number;
  posts: number;
  held: number;
  undone: number;
  kept: boolean;
  discarded: boolean;
  pr: boolean;
  merged: string | null;
  pushed: string | null;
  url: string | null;
}

export const noDone = (): Done => ({ emails: 0, posts: 0, held: 0, undone: 0, kept: false, discarded: false, pr: false, merged: null, pushed: null, url: null });

/** Numbers add up; other values replace. */
export function addDone(a: Done, b: Partial<Done>): Done {
  const out = { ...a };
  for (const [k, v] of Object.entries(b) as [keyof Done, Done[keyof Done]][]) {
    if (typeof v === 'number') (out[k] as number) = (out[k] as number) + v;
    else (out as Record<string, unknown>)[k] = v;
  }
  return out;
}

export function doneLine(d: Done): string | null {
  const parts: string[] = [];
  if (d.emails > 0) parts.push(d.emails === 1 ? 'email sent' : `${d.emails} emails sent`);
  if (d.posts > 0) parts.push(`${plural(d.posts, 'post')} approved`);
  if (d.held > 0) parts.push(`${plural(d.held, 'post')} on hold`);
  if (d.kept) parts.push('file edits kept');
  if (d.undone > 0) parts.push(`${plural(d.undone, 'file')} put back`);
  if (d.merged) parts.push(`merged into ${d.merged}`);
  if (d.pr) parts.push('pull request opened');
  else if (d.pushed) parts.push(`${d.pushed} pushed`);
  if (d.discarded) parts.push('code changes thrown away');
  if (parts.length === 0) return null;
  const s = joinAnd(parts);
  return `${s.charAt(0).toUpperCase()}${s.slice(1)}.`;
}

// ---- diffs --------------------------------------------------------------------------------

/** Each line with its number: the old one for removed and unchanged lines, the new one for added lines. */
export function numberedLines(h: Hunk): { n: number; sign: string; s: string; t: string }[] {
  let o = h.old_start;
  let n = h.new_start;
  return h.lines.map((l) => {
    if (l.t === '+') return { n: n++, sign: '+', s: l.s, t: '+' };
    if (l.t === '-') return { n: o++, sign: '−', s: l.s, t: '-' };
    n++;
    return { n: o++, sign: ' ', s: l.s, t: ' ' };
  });
}

export const OP_WORD: Record<string, string> = { created: 'New', modified: 'Edited', deleted: 'Deleted' };

// ---- code results ------------------------------------------------------------------------

export type CodeAction = 'commit' | 'merge' | 'pr' | 'undo';

/** The line shown after a code action, and what it adds to the done summary. */
export function codeResult(action: CodeAction, r: CodeReply, rec: Pick<CodeRecord, 'base' | 'branch'>): { line: string; done?: Partial<Done>; open?: string } {
  const base = r.base || rec.base;
  const branch = r.branch || rec.branch;
  if (r.ok) {
    if (action === 'commit') return { line: r.committed ? `Committed as ${r.sha}.` : 'Everything was already committed.' };
    if (action === 'merge') return { line: `Merged into ${base}.`, done: { merged: base } };
    if (action === 'undo') return { line: 'The copy was thrown away.', done: { discarded: true } };
    const done: Partial<Done> = { pushed: branch, pr: r.via === 'gh', ...(r.url ? { url: r.url } : {}) };
    if (r.via === 'gh') return { line: 'Pull request opened.', done };
    if (r.url) return { line: `Branch ${branch} pushed. Open the pull request on the next page.`, done, open: r.url };
    return { line: `Branch ${branch} pushed.`, done };
  }
  switch (r.error) {
    case 'conflict':
      return {
        line: `${base} changed in the same places${r.files.length > 0 ? ` (${r.files.join(', ')})` : ''}, so nothing was merged. Ask the bot to bring in ${base} and sort it out, then merge again.`,
      };
    case 'home_dirty':
      return { line: `Your own ${base} folder has changes that are not committed, so Norva left it alone. Commit or put them aside there, then merge again.` };
    case 'nothing_to_ship':
      return { line: 'There is nothing new to ship on this copy.' };
    case 'no_remote':
      return { line: 'This project has no remote to push to. Merge it here instead.' };
    case 'no_base':
      return { line: r.detail || `There is no local ${base} branch.` };
    default:
      return { line: r.detail ? `That did not work: ${r.detail}` : 'That did not work.' };
  }
}
