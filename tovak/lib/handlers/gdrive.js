'use strict';
// Google Drive as a folder on this computer. There is no Drive desktop client
// on Linux; a folder that another tool keeps in sync serves instead, by
// default the first of ~/Google Drive and ~/GoogleDrive that exists. The
// folders, the reading mode and the files the user picked live in gdrive.json;
// the files are found by walking the folders. Text, Markdown, PDF, Word and PowerPoint
// files are read into memories by the simple extractor (no language model is
// needed), now when asked and every 20 minutes by themselves; a file is read
// again only when it changed. Memories of a Drive file have the source path
// "gdrive:<path of the file>".
//
// Outcomes travel in the data ({ok: false, error: <code>}), never as a failed
// call: the native core drops the text of a failed call and answers its own
// "brain_offline", which would hide the reason from the user.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');
const { resolveReal, within } = require('../locations');
const { googleStatus } = require('./google');
const { extract } = require('../extractor');
const { fileText } = require('../file-text');
const { shownName } = require('../shown-name');
const { memoryMirror } = require('../memory').mirror;
const { loadMemories, statusOf } = require('../memory').store;

const FILE = 'gdrive.json';
const DEFAULT_FOLDERS = ['Google Drive', 'GoogleDrive'];
const MODES = new Set(['auto', 'manual']);
const PAGE_SIZE = 50;
const MAX_DEPTH = 8;
const MAX_FILES = 50000;
// The status is polled every 2 s while a read or a sign-in runs; a walk is
// reused this long unless the caller asks for a fresh look.
const WALK_REUSE_MS = 10000;
const READ_EVERY_MS = 20 * 60 * 1000;
// The automatic mode starts with the newest files; older ones are read once they change.
const FIRST_READ_LIMIT = 50;
const READABLE = new Set(['text', 'pdf', 'docx', 'pptx', 'xlsx']);
const SOURCE_PREFIX = 'gdrive:';

// Extension -> [type, kind of a Google file's pointer].
const TYPES = new Map([
  ['.pdf', ['pdf']],
  ['.docx', ['docx']],
  ['.pptx', ['pptx']],
  ['.xlsx', ['xlsx']],
  ['.txt', ['text']],
  ['.md', ['text']],
  ['.gdoc', ['native', 'document']],
  ['.gsheet', ['native', 'spreadsheet']],
  ['.gslides', ['native', 'presentation']],
]);

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const fail = (error) => ({ ok: false, error });

function usablePath(p) {
  return typeof p === 'string' && path.isAbsolute(p) && !p.includes('\0');
}

function readState(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  const folders = (Array.isArray(raw.folders) ? raw.folders : [])
    .filter((f) => isObject(f) && usablePath(f.path))
    .map((f) => ({ path: path.resolve(f.path), custom: f.custom === true }));
  const picked = (Array.isArray(raw.picked) ? raw.picked : [])
    .filter((p) => isObject(p) && typeof p.id === 'string' && usablePath(p.path));
  return {
    connected: raw.connected === true && folders.length > 0,
    mode: MODES.has(raw.mode) ? raw.mode : 'auto',
    folders,
    picked: picked.map((p) => ({ id: p.id, path: p.path })),
    lastSyncAt: Number.isSafeInteger(raw.lastSyncAt) ? raw.lastSyncAt : null,
    // What each file was when it was last looked at: {size, mtime, hash, skipped, duplicateOf, error}.
    files: isObject(raw.files) ? raw.files : {},
    firstReadDone: raw.firstReadDone === true,
    firstReadSkipped: Number.isSafeInteger(raw.firstReadSkipped) ? raw.firstReadSkipped : 0,
    tooLarge: Number.isSafeInteger(raw.tooLarge) ? raw.tooLarge : 0,
    lastError: typeof raw.lastError === 'string' ? raw.lastError : null,
  };
}

function writeState(ctx, s) {
  writeJsonAtomic(path.join(ctx.dataDir, FILE), {
    connected: s.connected,
    mode: s.mode,
    folders: s.folders,
    picked: s.picked,
    lastSyncAt: s.lastSyncAt,
    files: s.files,
    firstReadDone: s.firstReadDone,
    firstReadSkipped: s.firstReadSkipped,
    tooLarge: s.tooLarge,
    lastError: s.lastError,
  });
}

function isDriveMemory(p) {
  return typeof p === 'string' && p.startsWith(SOURCE_PREFIX);
}

// A test may read on a shorter schedule (test hooks only).
function readEvery(env) {
  const ms = Number(env.NORVA_TOVAK_TEST_GDRIVE_EVERY_MS);
  return env.NORVA_TOVAK_TEST && Number.isInteger(ms) && ms > 0 ? ms : READ_EVERY_MS;
}

async function isFolder(p) {
  try {
    return (await fsp.stat(p)).isDirectory();
  } catch {
    return false;
  }
}

function defaultDriveFolder(ctx) {
  for (const name of DEFAULT_FOLDERS) {
    const p = path.join(ctx.home, name);
    try {
      if (fs.statSync(p).isDirectory()) return p;
    } catch {
      // not this one
    }
  }
  return null;
}

// A folder the user names: absolute, an existing folder, inside the home
// folder once symbolic links are followed (so a link cannot bring in a folder
// from elsewhere), and not the whole home folder.
async function checkFolder(ctx, value) {
  if (!usablePath(value)) return { error: 'invalid_folder' };
  const given = path.resolve(value);
  let st;
  try {
    st = await fsp.stat(given);
  } catch (err) {
    return { error: err.code === 'EACCES' ? 'permission_denied' : 'folder_not_found' };
  }
  if (!st.isDirectory()) return { error: 'invalid_folder' };
  const real = resolveReal(given);
  const home = resolveReal(ctx.home);
  if (!within(real, home)) return { error: 'invalid_folder' };
  if (real === home) return { error: 'folder_too_broad' };
  return { path: given, real };
}

const SLASH = Buffer.from('/');

function idOf(file) {
  return crypto.createHash('sha256').update(file).digest('hex').slice(0, 24);
}

// Every file of a known type under the folders: hidden entries and symbolic
// links skipped, at most MAX_DEPTH folders down, at most MAX_FILES files.
// `complete` is false when a limit was reached or a folder could not be read.
async function walk(folders) {
  const files = [];
  const seen = new Set();
  let complete = true;
  // Names are read as bytes: a name in another encoding than UTF-8 is
  // listed as shownName writes it, and its folder can still be walked.
  for (const root of folders) {
    const stack = [[Buffer.from(root), 0]];
    while (stack.length > 0) {
      const [dir, depth] = stack.pop();
      let entries;
      try {
        entries = await fsp.readdir(dir, { withFileTypes: true, encoding: 'buffer' });
      } catch {
        complete = false;
        continue;
      }
      for (const e of entries) {
        if (e.name[0] === 0x2e) continue;
        const full = Buffer.concat([dir, SLASH, e.name]);
        if (e.isDirectory()) {
          if (depth < MAX_DEPTH) stack.push([full, depth + 1]);
          else complete = false;
          continue;
        }
        const name = shownName(e.name);
        const type = e.isFile() ? TYPES.get(path.extname(name).toLowerCase()) : undefined;
        const key = full.toString('latin1');
        if (!type || seen.has(key)) continue;
        if (files.length >= MAX_FILES) {
          complete = false;
          break;
        }
        seen.add(key);
        const file = { id: idOf(full), name, folder: shownName(dir), type: type[0] };
        if (type[1]) file.kind = type[1];
        files.push(file);
      }
    }
  }
  files.sort((a, b) => {
    const an = a.name.toLowerCase();
    const bn = b.name.toLowerCase();
    if (an !== bn) return an < bn ? -1 : 1;
    return a.folder < b.folder ? -1 : a.folder > b.folder ? 1 : 0;
  });
  return { files, complete };
}

function handlers(ctx) {
  let cached = null; // { key, at, result }
  let syncing = null; // { done, total } while a read runs
  const mirror = memoryMirror(ctx);

  async function listing(s, fresh) {
    const folders = [];
    for (const f of s.folders) if (await isFolder(f.path)) folders.push(f.path);
    const key = folders.join('\0');
    if (!fresh && cached && cached.key === key && Date.now() - cached.at < WALK_REUSE_MS) return cached.result;
    const result = await walk(folders);
    cached = { key, at: Date.now(), result };
    return result;
  }

  function changed(s) {
    writeState(ctx, s);
    cached = null;
  }

  async function status(body) {
    const s = readState(ctx);
    const folders = [];
    for (const f of s.connected ? s.folders : []) {
      folders.push({ path: f.path, present: await isFolder(f.path), account: null, custom: f.custom });
    }
    const found = s.connected ? await listing(s, body.fresh === true) : { files: [] };
    const readOnes = Object.entries(s.files).filter(([, f]) => isObject(f) && f.read === true);
    const readPaths = new Set(readOnes.map(([p]) => p));
    let memoryCount = 0;
    try {
      for (const m of loadMemories(ctx)) if (isDriveMemory(m.sourcePath) && statusOf(m) === 'active') memoryCount += 1;
    } catch {
      memoryCount = 0;
    }
    return {
      aiUnavailable: false,
      available: s.connected ? folders.some((f) => !f.custom && f.present) : defaultDriveFolder(ctx) !== null,
      connected: s.connected,
      duplicateCount: Object.values(s.files).filter((f) => isObject(f) && typeof f.duplicateOf === 'string').length,
      fileCount: found.files.length,
      firstRead: { skipped: s.firstReadSkipped },
      firstReadLimit: FIRST_READ_LIMIT,
      folders,
      google: googleStatus(),
      lastError: s.lastError,
      lastScan: { tooLarge: s.tooLarge },
      lastSyncAt: s.lastSyncAt,
      memoryCount,
      mode: s.connected ? s.mode : null,
      nativeDocCount: found.files.filter((f) => f.type === 'native').length,
      pickedCount: s.picked.length,
      pickedReadCount: s.picked.filter((p) => readPaths.has(p.path)).length,
      processedCount: readOnes.length,
      stats: { memoriesInserted: memoryCount, inboxCandidates: 0 },
      syncing: syncing !== null,
      syncDone: syncing ? syncing.done : 0,
      syncTotal: syncing ? syncing.total : 0,
    };
  }

  // Connects the Drive folder (the default one when `folder` is null) with a
  // mode; on a connected Drive, `mode` null adds `folder` as a further one.
  async function connect(body) {
    const folder = body.folder ?? null;
    const mode = body.mode ?? null;
    if (folder !== null && typeof folder !== 'string') return fail('invalid_folder');
    if (mode !== null && !MODES.has(mode)) return fail('invalid_mode');
    const s = readState(ctx);
    const given = folder ?? defaultDriveFolder(ctx);
    if (given === null) return fail('no_drive_folder');
    const checked = await checkFolder(ctx, given);
    if (checked.error) return fail(checked.error);
    const includes = (f) => within(checked.real, resolveReal(f.path));
    if (s.connected && mode === null) {
      if (s.folders.some(includes)) return fail('already_included');
      s.folders.push({ path: checked.path, custom: true });
    } else if (s.connected && s.folders.some((f) => !f.custom && resolveReal(f.path) === checked.real)) {
      // The same Drive folder again: only the mode changes.
      s.mode = mode;
    } else {
      Object.assign(s, { connected: true, mode: mode ?? 'auto', folders: [{ path: checked.path, custom: false }], picked: [], lastSyncAt: null });
    }
    changed(s);
    // "Norva will read it soon": the new folder's files are read in the background.
    setImmediate(readInBackground);
    return { ok: true, connected: true, mode: s.mode, folders: s.folders.map((f) => ({ path: f.path, custom: f.custom })) };
  }

  function setMode(body) {
    if (!MODES.has(body.mode)) return fail('invalid_mode');
    const s = readState(ctx);
    if (!s.connected) return fail('not_connected');
    if (s.mode !== body.mode) {
      s.mode = body.mode;
      changed(s);
    }
    return { ok: true, mode: s.mode };
  }

  async function listFiles(body) {
    const s = readState(ctx);
    if (!s.connected) return fail('not_connected');
    const query = typeof body.query === 'string' ? body.query.toLowerCase() : '';
    const page = Number.isSafeInteger(body.page) && body.page >= 1 ? body.page : 1;
    const found = await listing(s, body.fresh === true);
    const matching = query === '' ? found.files : found.files.filter((f) => f.name.toLowerCase().includes(query));
    return {
      ok: true,
      files: matching.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE),
      page,
      pages: Math.max(1, Math.ceil(matching.length / PAGE_SIZE)),
      total: matching.length,
      complete: found.complete,
    };
  }

  // Only ids of files the folders hold now are kept; `added` counts the new ones.
  async function pickFiles(body) {
    if (!Array.isArray(body.ids) || body.ids.some((id) => typeof id !== 'string')) return fail('invalid_ids');
    const s = readState(ctx);
    if (!s.connected) return fail('not_connected');
    const byId = new Map((await listing(s, false)).files.map((f) => [f.id, f]));
    const have = new Set(s.picked.map((p) => p.id));
    let added = 0;
    let unknown = 0;
    for (const id of body.ids) {
      const file = byId.get(id);
      if (!file) {
        unknown += 1;
      } else if (!have.has(id)) {
        have.add(id);
        s.picked.push({ id, path: path.join(file.folder, file.name) });
        added += 1;
      }
    }
    if (added > 0) changed(s);
    return { ok: true, added, unknown, pickedCount: s.picked.length };
  }

  // Removes the memories of the Drive files `hit` picks (by file path);
  // answers how many went.
  async function dropMemories(hit) {
    const removed = mirror.removeWhere((p) => isDriveMemory(p) && hit(p.slice(SOURCE_PREFIX.length)));
    await mirror.flush();
    mirror.release();
    return removed;
  }

  // Only a folder added on top of the Drive folder can be removed; the Drive
  // folder itself goes with a disconnect. Files picked inside it, and the
  // memories of its files, go with it.
  async function removeFolder(body) {
    if (!usablePath(body.folder)) return fail('invalid_folder');
    const s = readState(ctx);
    if (!s.connected) return fail('not_connected');
    const target = path.resolve(body.folder);
    const found = s.folders.find((f) => f.path === target);
    if (!found) return fail('folder_not_found');
    if (!found.custom) return fail('invalid_folder');
    s.folders = s.folders.filter((f) => f !== found);
    s.picked = s.picked.filter((p) => !within(p.path, found.path));
    const stillCovered = (p) => s.folders.some((f) => within(p, f.path));
    for (const p of Object.keys(s.files)) if (within(p, found.path) && !stillCovered(p)) delete s.files[p];
    changed(s);
    const memoriesDeleted = await dropMemories((p) => within(p, found.path) && !stillCovered(p));
    return { ok: true, memoriesDeleted };
  }

  async function disconnect(body) {
    readState(ctx); // a store that does not read is reported, not replaced
    fs.rmSync(path.join(ctx.dataDir, FILE), { force: true });
    cached = null;
    const memoriesDeleted = body.deleteMemories === true ? await dropMemories(() => true) : 0;
    return { ok: true, memoriesDeleted };
  }

  // The files a read looks at: every readable one in the automatic mode, the
  // chosen ones in the manual mode.
  async function candidates(s) {
    const found = await listing(s, true);
    const readable = found.files.filter((f) => READABLE.has(f.type)).map((f) => ({ path: path.join(f.folder, f.name), type: f.type }));
    if (s.mode === 'manual') {
      const picked = new Set(s.picked.map((p) => p.path));
      return readable.filter((f) => picked.has(f.path));
    }
    return readable;
  }

  async function readAll() {
    const s = readState(ctx);
    const files = [];
    for (const f of await candidates(s)) {
      try {
        const st = await fsp.lstat(f.path);
        if (st.isFile()) files.push({ ...f, size: st.size, mtime: st.mtimeMs });
      } catch {
        // gone since the walk
      }
    }
    // Files no longer there (or no longer chosen) take their memories with them.
    const present = new Set(files.map((f) => f.path));
    for (const p of Object.keys(s.files)) if (!present.has(p)) delete s.files[p];
    mirror.removeWhere((p) => isDriveMemory(p) && !present.has(p.slice(SOURCE_PREFIX.length)));
    const unchanged = (f) => {
      const had = s.files[f.path];
      return isObject(had) && had.size === f.size && had.mtime === f.mtime;
    };
    let todo = files.filter((f) => !unchanged(f));
    if (s.mode === 'auto' && !s.firstReadDone) {
      const newest = [...todo].sort((a, b) => b.mtime - a.mtime);
      const skipped = newest.slice(FIRST_READ_LIMIT);
      for (const f of skipped) s.files[f.path] = { size: f.size, mtime: f.mtime, skipped: true };
      s.firstReadSkipped = skipped.length;
      s.firstReadDone = true;
      todo = newest.slice(0, FIRST_READ_LIMIT);
    }
    const byHash = new Map();
    for (const [p, f] of Object.entries(s.files)) if (isObject(f) && f.read === true && typeof f.hash === 'string' && present.has(p)) byHash.set(f.hash, p);
    const out = { read: 0, memoriesInserted: 0, failed: 0 };
    let lastError = null;
    let tooLarge = 0;
    syncing = { done: 0, total: todo.length };
    for (const f of todo) {
      const entry = { size: f.size, mtime: f.mtime };
      try {
        const text = (await fileText(f.path, f.type)).replace(/\f/g, '\n');
        const hash = crypto.createHash('sha256').update(text).digest('hex');
        const first = byHash.get(hash);
        if (first !== undefined && first !== f.path) {
          // A copy of a file already read: read once, under the first name.
          entry.duplicateOf = first;
          mirror.removeWhere((p) => p === SOURCE_PREFIX + f.path);
        } else {
          byHash.set(hash, f.path);
          const extraction = extract(text, f.path);
          const { added } = mirror.applyNote(SOURCE_PREFIX + f.path, extraction, Date.now());
          Object.assign(entry, { read: true, hash });
          out.read += 1;
          out.memoriesInserted += added;
        }
      } catch (err) {
        if (!(err instanceof UserError)) throw err;
        if (/larger than/.test(err.message)) tooLarge += 1;
        entry.error = err.message;
        lastError = `${path.basename(f.path)}: ${err.message}`;
        out.failed += 1;
      }
      s.files[f.path] = entry;
      syncing.done += 1;
    }
    await mirror.flush();
    mirror.release();
    // The state as it is now (the user may have changed the mode or folders
    // meanwhile), with what this read learned.
    const now = readState(ctx);
    if (now.connected) {
      for (const [p, f] of Object.entries(s.files)) if (now.folders.some((d) => within(p, d.path))) now.files[p] = f;
      for (const p of Object.keys(now.files)) if (!s.files[p]) delete now.files[p];
      Object.assign(now, {
        lastSyncAt: Date.now(), firstReadDone: now.firstReadDone || s.firstReadDone, firstReadSkipped: s.firstReadSkipped,
        tooLarge: todo.length > 0 ? tooLarge : now.tooLarge, lastError,
      });
      changed(now);
    }
    return out;
  }

  async function syncNow() {
    if (syncing !== null) return fail('already_syncing');
    if (!readState(ctx).connected) return fail('no_drive_folder');
    syncing = { done: 0, total: 0 };
    try {
      const out = await readAll();
      return {
        ok: true, aiReady: true, aiUnavailable: false, capped: false, inboxCandidates: 0, memoriesInserted: out.memoriesInserted,
        nativeRead: 0, privateUnavailable: false, read: out.read, failed: out.failed, waitingForAi: false,
      };
    } finally {
      syncing = null;
    }
  }

  // The schedule: a read now and then while a Drive is connected.
  function readInBackground() {
    let s;
    try {
      s = readState(ctx);
    } catch {
      return;
    }
    if (!s.connected || syncing !== null) return;
    syncNow().catch((err) => process.stderr.write(`tovak: Drive files not read: ${err.message}\n`));
  }
  const timer = setInterval(readInBackground, readEvery(process.env));
  timer.unref();

  return {
    gdrive_status: status,
    gdrive_connect: connect,
    gdrive_set_mode: setMode,
    gdrive_list_files: listFiles,
    gdrive_pick_files: pickFiles,
    gdrive_remove_folder: removeFolder,
    gdrive_disconnect: disconnect,
    gdrive_sync_now: syncNow,
  };
}

module.exports = { handlers, FILE, PAGE_SIZE, idOf };
