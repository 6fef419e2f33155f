import { isObj, objects, str, type Obj } from '../../lib/json';
import { messageId } from './bots';

// Replies of the ship routes: what a bot's finished work left to ship, the
// diffs of its changes and the answers of the code and undo actions. A field
// of the wrong type reads as its default; an item without the id the panel
// acts on (an email's message, a set, a record's run, a file's path) is left out.

export interface ShipEmail {
  message_id: number;
  to: string;
  cc: string;
  subject: string;
  body: string;
  from: string;
  reply: boolean;
}
export interface ShipPost {
  id: string;
  number: number;
  platforms: string[];
  when: string;
  copy: string[];
  title: string;
}
export interface ShipSet {
  set_id: string;
  set_name: string;
  run_id: string;
  posts: ShipPost[];
  checks: number;
}
export interface ChangedFile {
  path: string;
  op: string;
  added: number;
  removed: number;
  state: string;
  undone: boolean;
}
/** A file that changed but cannot be shown: `why` is `binary`, `large` or `too_much`. */
export interface OtherFile {
  path: string;
  why: string;
}
export interface FileRecord {
  run_id: string;
  files: ChangedFile[];
  other: OtherFile[];
}
export interface CodeRecord extends FileRecord {
  ahead: number;
  branch: string;
  base: string;
  added: number;
  removed: number;
  dirty: boolean;
  remote: boolean;
  suggest: string;
}
export interface ShipState {
  emails: ShipEmail[];
  content: ShipSet[];
  files: FileRecord[];
  code: CodeRecord[];
}

export interface Hunk {
  old_start: number;
  new_start: number;
  lines: { t: string; s: string }[];
}
export interface FileDiff extends ChangedFile {
  hunks: Hunk[];
  truncated: boolean;
}
/** `bots_changes` and `bots_code_changes`; `shared` is false for the latter. */
export interface Changes {
  shared: boolean;
  files: FileDiff[];
  other: OtherFile[];
}

export interface CodeReply {
  ok: boolean;
  needs_confirm: boolean;
  commits: number;
  committed: boolean;
  sha: string;
  base: string;
  branch: string;
  via: string;
  url: string;
  error: string;
  detail: string;
  files: string[];
}

export interface UndoReply {
  ok: boolean;
  undone: string[];
  conflicts: { path: string }[];
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const text = (v: unknown) => str(v) ?? '';
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : typeof v === 'string' && v ? [v] : []);
const withPath = <T>(v: unknown, read: (o: Obj, path: string) => T): T[] =>
  objects(v).flatMap((o) => {
    const path = str(o.path);
    return path ? [read(o, path)] : [];
  });

const changed = (f: Obj, path: string): ChangedFile => ({
  path, op: text(f.op), added: num(f.added), removed: num(f.removed), state: text(f.state) || 'ok', undone: f.undone === true,
});
const readOther = (v: unknown): OtherFile[] => withPath(v, (o, path) => ({ path, why: text(o.why) }));

function readRecord(v: Obj): FileRecord | null {
  const run_id = str(v.run_id);
  return run_id ? { run_id, files: withPath(v.files, changed), other: readOther(v.other) } : null;
}

/** `bots_ship`: the bot's ship state. */
export function readShipState(reply: unknown): ShipState {
  const r = isObj(reply) ? reply : {};
  return {
    emails: objects(r.emails).flatMap((e) => {
      const message_id = messageId(e.message_id);
      return message_id === null ? [] : [{ message_id, to: text(e.to), cc: text(e.cc), subject: text(e.subject), body: text(e.body), from: text(e.from), reply: e.reply === true }];
    }),
    content: objects(r.content).flatMap((c) => {
      const set_id = str(c.set_id);
      return set_id
        ? [{
            set_id, set_name: text(c.set_name), run_id: text(c.run_id), checks: num(c.checks),
            posts: objects(c.posts).map((p) => ({ id: text(p.id), number: num(p.number), platforms: texts(p.platforms), when: text(p.when), copy: texts(p.copy), title: text(p.title) })),
          }]
        : [];
    }),
    files: objects(r.files).flatMap((f) => readRecord(f) ?? []),
    code: objects(r.code).flatMap((c) => {
      const rec = readRecord(c);
      return rec
        ? [{ ...rec, ahead: num(c.ahead), branch: text(c.branch), base: text(c.base), added: num(c.added), removed: num(c.removed), dirty: c.dirty === true, remote: c.remote === true, suggest: text(c.suggest) }]
        : [];
    }),
  };
}

/** `bots_changes` and `bots_code_changes`: each file's diff and the files that cannot be shown. */
export function readChanges(reply: unknown): Changes {
  const r = isObj(reply) ? reply : {};
  return {
    shared: r.shared === true,
    files: withPath(r.files, (f, path) => ({
      ...changed(f, path),
      truncated: f.truncated === true,
      hunks: objects(f.hunks).map((h) => ({
        old_start: num(h.old_start),
        new_start: num(h.new_start),
        lines: objects(h.lines).map((l) => ({ t: text(l.t) || ' ', s: text(l.s) })),
      })),
    })),
    other: readOther(r.other),
  };
}

/** `bots_code_commit`, `bots_code_merge`, `bots_code_pr` and `bots_code_undo`. */
export function readCodeReply(v: unknown): CodeReply {
  const r = isObj(v) ? v : {};
  return {
    ok: r.ok === true, needs_confirm: r.needs_confirm === true, commits: num(r.commits), committed: r.committed === true,
    sha: text(r.sha), base: text(r.base), branch: text(r.branch), via: text(r.via), url: text(r.url), error: text(r.error), detail: text(r.detail),
    files: texts(r.files),
  };
}

/** `bots_changes_undo`. */
export function readUndo(reply: unknown): UndoReply {
  const r = isObj(reply) ? reply : {};
  return { ok: r.ok === true, undone: Array.isArray(r.undone) ? texts(r.undone) : [], conflicts: withPath(r.conflicts, (_, path) => ({ path })) };
}
