'use strict';
// What a run changed in a folder that is not a git copy (a bot's own folder, a
// project folder worked in place): the folder is looked at before the run and
// after it, and each change is kept with the text before and after, so the
// ship panel can list it, show its diff, and put it back as long as nobody
// changed the file again since. Kept in bots-changes/<bot id>/<run id>.json
// of the data folder. Folders where Norva keeps its own records (a bot's
// routine files) are left out: a change there is Norva's, never the run's.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readJson, writeJsonAtomic, replaceFile, removeFile } = require('../store');
const { compareTexts } = require('../line-diff');

const MAX_FILES = 5000;
const MAX_TEXT_BYTES = 1024 * 1024;
const MAX_KEPT_BYTES = 16 * 1024 * 1024;
const RECORDS_KEPT = 100;
const SKIPPED = new Set(['node_modules']);
const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function hash(text) {
  return crypto.createHash('sha1').update(text).digest('hex');
}

// The text of a file, or a reason it has none: "binary" or "large".
function readTextOf(file, size) {
  if (size > MAX_TEXT_BYTES) return { why: 'large' };
  let bytes;
  try {
    const fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    try {
      bytes = fs.readFileSync(fd);
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    return { why: 'binary' };
  }
  if (bytes.includes(0)) return { why: 'binary' };
  try {
    return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes) };
  } catch {
    return { why: 'binary' };
  }
}

function walk(root, visit, skip = []) {
  const stack = [root];
  let seen = 0;
  while (stack.length > 0 && seen < MAX_FILES) {
    const dir = stack.pop();
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      continue;
    }
    for (const e of entries) {
      if (e.name.startsWith('.') || SKIPPED.has(e.name)) continue;
      const full = path.join(dir, e.name);
      if (e.isDirectory()) {
        if (!skip.includes(full)) stack.push(full);
      } else if (e.isFile() && seen++ < MAX_FILES) visit(full);
    }
  }
}

function statOf(file) {
  try {
    const st = fs.lstatSync(file);
    return st.isFile() ? { size: st.size, mtimeMs: st.mtimeMs, ino: st.ino } : null;
  } catch {
    return null;
  }
}

/**
 * The folder before a run: every file's stat, and the text of the small text
 * files. `skip`: folders (full paths) that are not the run's to change.
 */
function snapshot(root, { skip = [] } = {}) {
  const files = new Map();
  let kept = 0;
  walk(root, (file) => {
    const st = statOf(file);
    if (!st) return;
    const entry = { ...st };
    if (kept < MAX_KEPT_BYTES) {
      const t = readTextOf(file, st.size);
      if (t.text !== undefined) {
        entry.text = t.text;
        kept += st.size;
      } else entry.why = t.why;
    } else entry.why = 'too_much';
    files.set(file, entry);
  }, skip);
  return files;
}

const same = (a, b) => a.size === b.size && a.mtimeMs === b.mtimeMs && a.ino === b.ino;

// Tools that change only the file they name, and tools that change nothing.
const FILE_TOOLS = ['Write', 'Edit', 'MultiEdit', 'NotebookEdit'];
const READ_TOOLS = ['Read', 'Glob', 'Grep', 'LS', 'WebSearch', 'WebFetch', 'TodoWrite'];

/**
 * Notes a tool step of a run in `owned` ({ paths, anyFile, waits }): a file
 * tool's file is the run's; a command (or an app's tool) may change any file.
 * Norva's own tools change no file of the folder.
 */
function noteTool(owned, cwd, name, input) {
  if (FILE_TOOLS.includes(name)) {
    const file = isObject(input) ? input.file_path ?? input.notebook_path : null;
    if (typeof file === 'string' && file) owned.paths.add(path.resolve(cwd, file));
  } else if (!READ_TOOLS.includes(name) && !/^mcp__norva/.test(name)) {
    owned.anyFile = true;
  }
}

// Whether a change is the run's own rather than the user's: a file its file
// tools named, or, for a run that ran commands, a change made while it was not
// waiting on the user (the user edits while a run waits on them).
function runMadeIt(owned, file, stat) {
  if (!owned) return true;
  if (owned.paths.has(file)) return true;
  if (!owned.anyFile) return false;
  if (!stat) return true;
  return !owned.waits.some(([from, to]) => stat.mtimeMs >= from && stat.mtimeMs <= to);
}

function changesDir(ctx, botId) {
  if (!SAFE_ID.test(botId)) throw new UserError('Unknown bot.');
  return path.join(ctx.dataDir, 'bots-changes', botId);
}

/**
 * Compares the folder with `before` after the run `runId` (leaving out the
 * same `skip` folders as the snapshot), keeping only the changes the run made
 * (`owned`, see noteTool; all when none is given); keeps and answers
 * the summary {files, added, removed} when something changed, else null.
 */
function record(ctx, { botId, runId, root, before, startedAt, skip = [], owned = null }) {
  const after = new Map();
  walk(root, (file) => {
    const st = statOf(file);
    if (st) after.set(file, st);
  }, skip);
  const files = [];
  const other = [];
  const note = (file, op, old, now) => {
    if (!runMadeIt(owned, file, after.get(file))) return;
    if ((old && old.text === undefined) || (now && now.text === undefined)) {
      other.push({ path: file, why: (old && old.why) || (now && now.why) || 'binary' });
      return;
    }
    const diff = compareTexts(old ? old.text : '', now ? now.text : '');
    files.push({ path: file, op, added: diff.added, removed: diff.removed, before: old ? old.text : null, after: now ? now.text : null });
  };
  for (const [file, old] of before) {
    const st = after.get(file);
    if (!st) note(file, 'deleted', old, null);
    else if (!same(old, st)) {
      const now = readTextOf(file, st.size);
      if (old.text !== undefined && now.text === old.text) continue;
      note(file, 'modified', old, now);
    }
  }
  for (const [file, st] of after) {
    if (!before.has(file)) note(file, 'created', null, readTextOf(file, st.size));
  }
  if (files.length === 0 && other.length === 0) return null;
  files.sort((a, b) => a.path.localeCompare(b.path));
  const dir = changesDir(ctx, botId);
  writeJsonAtomic(path.join(dir, `${runId}.json`), {
    run_id: runId, root, started_at: startedAt, ended_at: Date.now(), kept: false, undone: [], files, other,
  });
  prune(dir);
  return {
    files: files.length + other.length,
    added: files.reduce((n, f) => n + f.added, 0),
    removed: files.reduce((n, f) => n + f.removed, 0),
  };
}

function prune(dir) {
  let names;
  try {
    names = fs.readdirSync(dir).filter((n) => n.endsWith('.json'));
  } catch {
    return;
  }
  if (names.length <= RECORDS_KEPT) return;
  const byAge = names.map((n) => ({ n, t: statOf(path.join(dir, n))?.mtimeMs || 0 })).sort((a, b) => a.t - b.t);
  for (const { n } of byAge.slice(0, names.length - RECORDS_KEPT)) fs.rmSync(path.join(dir, n), { force: true });
}

function recordsOf(ctx, botId) {
  const dir = changesDir(ctx, botId);
  let names = [];
  try {
    names = fs.readdirSync(dir).filter((n) => n.endsWith('.json'));
  } catch {
    return [];
  }
  const out = [];
  for (const n of names) {
    try {
      const r = readJson(path.join(dir, n), null);
      if (isObject(r) && Array.isArray(r.files)) out.push(r);
    } catch {
      // a broken record lists nothing
    }
  }
  return out.sort((a, b) => a.ended_at - b.ended_at);
}

// Where a recorded file stands now: ok (can be put back), changed, gone, back.
function stateOf(f) {
  let now = null;
  try {
    now = fs.readFileSync(f.path, 'utf8');
  } catch {
    now = null;
  }
  if (f.op === 'deleted') return now === null ? 'ok' : 'back';
  if (now === null) return 'gone';
  return hash(now) === hash(f.after ?? '') ? 'ok' : 'changed';
}

function findRecord(ctx, runId) {
  if (typeof runId !== 'string' || !SAFE_ID.test(runId)) throw new UserError('run_id must be a run id.');
  const base = path.join(ctx.dataDir, 'bots-changes');
  let bots = [];
  try {
    bots = fs.readdirSync(base);
  } catch {
    bots = [];
  }
  for (const botId of bots) {
    const file = path.join(base, botId, `${runId}.json`);
    let r = null;
    try {
      r = readJson(file, null);
    } catch {
      r = null;
    }
    if (isObject(r)) return { botId, file, record: r };
  }
  throw new UserError('Those changes are gone.');
}

const fileView = (f, undone) => ({ path: f.path, op: f.op, added: f.added, removed: f.removed, state: stateOf(f), undone: undone.includes(f.path) });

/** The ship panel's file records of a bot: runs whose edits were neither kept nor all put back. */
function shipRecords(ctx, botId) {
  return recordsOf(ctx, botId)
    .filter((r) => !r.kept)
    .map((r) => {
      const undone = Array.isArray(r.undone) ? r.undone : [];
      return { run_id: r.run_id, files: r.files.filter((f) => !undone.includes(f.path)).map((f) => fileView(f, undone)), other: r.other };
    })
    .filter((r) => r.files.length > 0 || r.other.length > 0);
}

/** bots_changes: the diff of each file a run changed. */
function changes(ctx, runId) {
  const { botId, record: r } = findRecord(ctx, runId);
  const undone = Array.isArray(r.undone) ? r.undone : [];
  const shared = recordsOf(ctx, botId).some((o) => o.run_id !== r.run_id && o.root === r.root && o.started_at < r.ended_at && o.ended_at > r.started_at);
  const files = r.files.map((f) => ({ ...fileView(f, undone), hunks: compareTexts(f.before ?? '', f.after ?? '').hunks, truncated: false }));
  return { shared, files, other: r.other };
}

function keep(ctx, runId) {
  const { file, record: r } = findRecord(ctx, runId);
  writeJsonAtomic(file, { ...r, kept: true });
  return {};
}

/** Puts the files back as they were before the run, all of them or none. */
function undo(ctx, runId, paths) {
  if (!Array.isArray(paths) || !paths.every((p) => typeof p === 'string')) throw new UserError('paths must be a list of files.');
  const { file, record: r } = findRecord(ctx, runId);
  const undone = Array.isArray(r.undone) ? r.undone : [];
  const asked = r.files.filter((f) => paths.includes(f.path) && !undone.includes(f.path));
  if (asked.length === 0) throw new UserError('nothing_to_undo');
  const conflicts = asked.filter((f) => stateOf(f) !== 'ok').map((f) => ({ path: f.path }));
  if (conflicts.length > 0) return { ok: false, undone: [], conflicts };
  for (const f of asked) {
    if (f.op === 'created') removeFile(f.path);
    else replaceFile(f.path, f.before ?? '', { create: true });
  }
  const now = [...undone, ...asked.map((f) => f.path)];
  writeJsonAtomic(file, { ...r, undone: now });
  return { ok: true, undone: asked.map((f) => f.path), conflicts: [] };
}

module.exports = { snapshot, record, shipRecords, changes, keep, undo, noteTool };
