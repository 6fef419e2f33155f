'use strict';
// Memory locations: the folders the user confirmed for the brain to read
// (memory-scope.json) and the folder where the brain keeps the files it makes
// (memory-store.json). The native core reads both files back on every file
// command to decide which paths it may touch, so they are only ever replaced
// whole.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { readJson, writeJsonAtomic, ensureDir, DIR_MODE, READ_FLAGS, outsideToUser } = require('./store');
const { openFolder, copyFd } = require('./fs-beneath');
const { UserError } = require('./errors');

const SCOPE_FILE = 'memory-scope.json';
const STORE_FILE = 'memory-store.json';
// What Norva itself moved into a memory folder the user chose, so that it can take it along again.
const MADE_FILE = 'memory-made.json';
const OUTSIDE = 'Path is outside your home folder and your memory locations.';
const NETWORK_FS = new Set(['nfs', 'nfs4', 'cifs', 'smb3', 'smbfs', 'fuse.sshfs', 'afs', '9p', 'fuse.rclone', 'davfs']);
const REACH_TIMEOUT_MS = 1500;

// A folder as the user names it: absolute, no NUL (the kernel would cut the
// path there and we would check one path and touch another), lexically
// normalised.
function absPath(value, what) {
  if (typeof value !== 'string' || value === '') throw new UserError(`${what} required.`);
  if (value.includes('\0')) throw new UserError(`${what} is not a valid path.`);
  if (!path.isAbsolute(value)) throw new UserError(`${what} must be an absolute path.`);
  return path.resolve(value);
}

// Symbolic links followed for the part of the path that exists, so that a
// link inside the home folder cannot stand for a folder outside it.
function resolveReal(p) {
  let head = p;
  const tail = [];
  for (;;) {
    try {
      return path.join(fs.realpathSync(head), ...tail);
    } catch {
      const parent = path.dirname(head);
      if (parent === head) return p;
      tail.unshift(path.basename(head));
      head = parent;
    }
  }
}

function within(p, root) {
  const rel = path.relative(root, p);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

function readScope(ctx) {
  const raw = readJson(path.join(ctx.dataDir, SCOPE_FILE), {});
  const obj = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  const confirmed = obj.confirmed === true;
  const folders = Array.isArray(obj.folders)
    ? obj.folders.filter((f) => typeof f === 'string' && path.isAbsolute(f) && !f.includes('\0')).map((f) => path.resolve(f))
    : [];
  return { raw: obj, confirmed, folders };
}

function defaultStoreDir(ctx) {
  return path.join(ctx.dataDir, 'memory-files');
}

function readStore(ctx) {
  const raw = readJson(path.join(ctx.dataDir, STORE_FILE), {});
  const obj = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  const dir = typeof obj.dir === 'string' && path.isAbsolute(obj.dir) && !obj.dir.includes('\0') ? path.resolve(obj.dir) : null;
  return { raw: obj, dir: dir || defaultStoreDir(ctx), isDefault: dir === null };
}

// Roots a note path may lie in: the home folder, the confirmed scope folders
// and the memory store folder.
function memoryRoots(ctx) {
  const scope = readScope(ctx);
  return [ctx.home, ...(scope.confirmed ? scope.folders : []), readStore(ctx).dir];
}

// Whether the folder `f` (a memory location or the memory folder) is read
// now, held as the native core holds it: its resolved path lies in the home
// folder, or in a location or memory folder outside home (each resolved). A
// location in the home folder swapped for a link that leads out of it is not
// read through.
function admittedFolder(ctx, f) {
  const home = path.resolve(ctx.home);
  const real = resolveReal(f);
  if (within(real, resolveReal(home))) return true;
  const scope = readScope(ctx);
  const outside = [...(scope.confirmed ? scope.folders : []), readStore(ctx).dir].filter((r) => !within(r, home));
  return outside.some((r) => within(real, resolveReal(r)));
}

function checkRoot(ctx, value) {
  const given = absPath(value, 'Root');
  const real = resolveReal(given);
  if (!memoryRoots(ctx).some((r) => within(real, resolveReal(r)))) throw new UserError(OUTSIDE);
  return given;
}

function mountOf(p) {
  let best = { dir: '/', type: '' };
  let text = '';
  try {
    text = fs.readFileSync('/proc/mounts', 'utf8');
  } catch {
    return best;
  }
  for (const line of text.split('\n')) {
    const parts = line.split(' ');
    if (parts.length < 3) continue;
    // Mount points escape blanks and tabs as octal sequences.
    const dir = parts[1].replace(/\\([0-7]{3})/g, (_, o) => String.fromCharCode(parseInt(o, 8)));
    if (within(p, dir) && dir.length >= best.dir.length) best = { dir, type: parts[2] };
  }
  return best;
}

function kindOf(ctx, p) {
  const real = resolveReal(p);
  if (within(real, resolveReal(ctx.home))) return 'home';
  const mount = mountOf(real);
  if (NETWORK_FS.has(mount.type)) return 'network';
  return mount.dir === '/' ? 'drive' : 'volume';
}

// A dead network mount can make stat hang for minutes; the view must not.
async function reachable(p) {
  let timer;
  const timeout = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), REACH_TIMEOUT_MS);
  });
  const probe = fsp.stat(p).then((st) => st.isDirectory(), () => false);
  try {
    return await Promise.race([probe, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function scopeView(ctx) {
  const scope = readScope(ctx);
  const store = readStore(ctx);
  const folders = scope.confirmed ? scope.folders : [];
  const locations = await Promise.all(folders.map(async (f) => ({
    label: path.basename(f) || f,
    kind: kindOf(ctx, f),
    reachable: await reachable(f),
    path: f,
  })));
  return {
    confirmed: scope.confirmed,
    needsChoice: !scope.confirmed,
    folders,
    wholeHome: folders.length === 0,
    locations,
    store: { dir: store.dir, isDefault: store.isDefault },
  };
}

// The whole file system, or the kernel's view of processes (where a path can
// lead into any process's files), is never a place to read notes from or keep them.
function refuseSystemRoot(p) {
  const real = resolveReal(p);
  if (real === '/' || p === '/') throw new UserError('The whole computer cannot be a memory location. Choose a folder.');
  // Each step is looked at: /proc's own links lead anywhere, so where the
  // whole path ends up says nothing about having gone through it.
  let prefix = '/';
  for (const part of [...p.split('/').filter(Boolean), null]) {
    let step;
    try {
      step = fs.realpathSync(prefix);
    } catch {
      break;
    }
    if (within(step, '/proc')) throw new UserError(`Not a folder Norva can use: ${p}`);
    if (part === null) break;
    prefix = path.join(step, part);
  }
}

async function existingFolder(value) {
  const p = absPath(value, 'Folder');
  refuseSystemRoot(p);
  let st;
  try {
    st = await fsp.stat(p);
  } catch {
    throw new UserError(`Folder not found: ${p}`);
  }
  if (!st.isDirectory()) throw new UserError(`Not a folder: ${p}`);
  return p;
}

function writeScope(ctx, raw, folders) {
  writeJsonAtomic(path.join(ctx.dataDir, SCOPE_FILE), { ...raw, confirmed: true, folders, updatedAt: Date.now() });
}

async function scopeSet(ctx, body) {
  if (!Array.isArray(body.folders)) throw new UserError('Folders required.');
  const folders = [];
  for (const f of body.folders) {
    const p = await existingFolder(f);
    if (!folders.includes(p)) folders.push(p);
  }
  writeScope(ctx, readScope(ctx).raw, folders);
  return scopeView(ctx);
}

async function scopeAdd(ctx, body) {
  const p = await existingFolder(body.folder);
  const scope = readScope(ctx);
  const folders = scope.confirmed ? scope.folders : [];
  writeScope(ctx, scope.raw, folders.includes(p) ? folders : [...folders, p]);
  return scopeView(ctx);
}

async function scopeRemove(ctx, body) {
  const p = absPath(body.folder, 'Folder');
  const scope = readScope(ctx);
  // Removing a folder that is not there changes nothing, and in particular
  // does not confirm a scope the user never chose.
  if (scope.confirmed && scope.folders.includes(p)) writeScope(ctx, scope.raw, scope.folders.filter((f) => f !== p));
  return scopeView(ctx);
}

async function storeGet(ctx) {
  const store = readStore(ctx);
  return { dir: store.dir, isDefault: store.isDefault, exists: await reachable(store.dir) };
}

// Copies a regular file to a new one, synced: the source is opened without
// following a link or waiting (something else put in its place since the
// listing is left where it is: false), the target only when nothing is there
// (false when something is).
async function copyExclusive(src, dst) {
  let from;
  try {
    from = await fsp.open(src, READ_FLAGS);
  } catch (err) {
    if (err.code === 'ELOOP') return false;
    throw err;
  }
  try {
    const st = await from.stat();
    if (!st.isFile()) return false;
    let to;
    try {
      to = await fsp.open(dst, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, st.mode & 0o777);
    } catch (err) {
      if (err.code === 'EEXIST') return false;
      throw err;
    }
    try {
      const buffer = Buffer.alloc(1 << 16);
      for (;;) {
        const { bytesRead } = await from.read(buffer, 0, buffer.length, null);
        if (bytesRead === 0) break;
        await to.write(buffer, 0, bytesRead);
      }
      await to.sync();
    } finally {
      await to.close();
    }
    return true;
  } finally {
    await from.close();
  }
}

// Move one file without ever replacing a file already at the target: a hard
// link fails on an existing name, and across file systems the copy is made
// with an exclusive create.
async function moveFile(src, dst) {
  await fsp.mkdir(path.dirname(dst), { recursive: true, mode: DIR_MODE });
  try {
    await fsp.link(src, dst);
  } catch (err) {
    if (err.code === 'EEXIST') return false;
    if (err.code !== 'EXDEV' && err.code !== 'EPERM' && err.code !== 'ENOTSUP') throw err;
    if (!(await copyExclusive(src, dst))) return false;
  }
  await fsp.unlink(src);
  return true;
}

// The notes Norva makes in the memory folder are text copies of PDFs, kept
// under "Home/<path below the home folder>" or "Other/<whole path>". A file
// there is Norva's while the PDF it copies is still where it names.
function isConvertedNote(ctx, rel) {
  const parts = rel.split(path.sep);
  if (parts.length < 2 || !parts[parts.length - 1].toLowerCase().endsWith('.md')) return false;
  const [top, ...rest] = parts;
  let source;
  if (top === 'Home') source = path.join(path.resolve(ctx.home), ...rest);
  else if (top === 'Other') source = path.join('/', ...rest);
  else return false;
  const stem = source.slice(0, -3);
  return ['.pdf', '.PDF', '.Pdf'].some((ext) => {
    try {
      return fs.lstatSync(stem + ext).isFile();
    } catch {
      return false;
    }
  });
}

// Moves one regular file `name` of the open folder `from` into `to` (made
// by `dest()` when first needed), never over anything already there: a hard
// link, which fails on an existing name, or across file systems an exclusive
// copy. The source goes only once the target holds the very file the
// listing saw. Answers whether it moved.
function moveEntry(from, name, seen, dest) {
  const to = dest();
  try {
    fs.linkSync(from.at(name), to.at(name));
  } catch (err) {
    if (err.code === 'EEXIST' || err.code === 'ENOENT') return false;
    if (err.code !== 'EXDEV' && err.code !== 'EPERM' && err.code !== 'ENOTSUP') throw err;
    return copyEntry(from, name, seen, to);
  }
  const placed = to.lstat(name);
  if (placed === null || !placed.isFile() || placed.ino !== seen.ino || placed.dev !== seen.dev) {
    // The source's name led to another file than the listing saw, or the
    // target was changed meanwhile: whatever stands there now is not this
    // move's to remove, and the source stays where it is.
    return false;
  }
  return removeSeen(from, name, seen);
}

// The source's name goes only while it still names the file that was moved.
function removeSeen(from, name, seen) {
  const now = from.lstat(name);
  if (now === null) return true;
  if (!now.isFile() || now.ino !== seen.ino || now.dev !== seen.dev) return true;
  fs.unlinkSync(from.at(name));
  return true;
}

function copyEntry(from, name, seen, to) {
  const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
  let src;
  try {
    src = fs.openSync(from.at(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch (err) {
    if (err.code === 'ELOOP' || err.code === 'ENOENT') return false;
    throw err;
  }
  try {
    const st = fs.fstatSync(src);
    if (!st.isFile() || st.ino !== seen.ino || st.dev !== seen.dev) return false;
    let dst;
    try {
      dst = fs.openSync(to.at(name), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, st.mode & 0o777);
    } catch (err) {
      if (err.code === 'EEXIST') return false;
      throw err;
    }
    try {
      copyFd(src, dst, Number.MAX_SAFE_INTEGER);
      fs.fsyncSync(dst);
    } catch (err) {
      // Only the file this move made is taken back, while the name still holds it.
      const made = fs.fstatSync(dst);
      fs.closeSync(dst);
      dst = null;
      const now = to.lstat(name);
      if (now !== null && now.ino === made.ino && now.dev === made.dev) fs.unlinkSync(to.at(name));
      throw err;
    } finally {
      if (dst !== null) fs.closeSync(dst);
    }
  } finally {
    fs.closeSync(src);
  }
  return removeSeen(from, name, seen);
}

// Moves what `mine` picks of the open folder `from` into the folder `to`
// gives (opened, or made, when a file first needs it), every step relative
// to open folders and never through a link: a folder swapped for a link
// while the move runs is left where it is, so nothing outside either tree
// is moved, made or removed.
function moveTree(from, to, counts, mine, rel = '') {
  let names;
  try {
    names = from.names();
  } catch (err) {
    if (err.code === 'ENOENT') return;
    throw err;
  }
  for (const name of names) {
    const st = from.lstat(name);
    if (st === null) continue;
    const relName = rel ? path.join(rel, name) : name;
    if (st.isDirectory()) {
      let child;
      try {
        child = from.openChild(name);
      } catch (err) {
        if (err.code === 'ELOOP' || err.code === 'ENOTDIR' || err.code === 'ENOENT') continue;
        throw err;
      }
      let sub = null;
      const dest = () => {
        if (sub === null) sub = to().openSub(name, { create: true, mode: DIR_MODE });
        return sub;
      };
      const before = counts.moved;
      try {
        moveTree(child, dest, counts, mine, relName);
      } finally {
        child.close();
        if (sub !== null) sub.close();
      }
      // A folder the move emptied goes with it; one that held anything else stays.
      if (counts.moved > before) {
        try {
          fs.rmdirSync(from.at(name));
        } catch {
          // Not empty, or not a folder any more: it stays.
        }
      }
    } else if (st.isFile()) {
      if (!mine(relName)) counts.left += 1;
      else if (moveEntry(from, name, st, to)) {
        counts.moved += 1;
        counts.movedNames.push(relName);
      } else counts.skipped += 1;
    }
    // Links and special files stay where they are: following them could
    // move files that were never part of the store.
  }
}

// Moves the store folder `fromDir` into `toDir` (made when missing), both
// opened once and walked by their descriptors.
function moveStore(fromDir, toDir, counts, mine) {
  let from;
  try {
    from = openFolder(fromDir);
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return;
    throw outsideToUser(err, fromDir);
  }
  let to = null;
  try {
    moveTree(from, () => {
      if (to === null) {
        try {
          to = openFolder(toDir, { create: true, mode: DIR_MODE });
        } catch (err) {
          throw outsideToUser(err, toDir);
        }
      }
      return to;
    }, counts, mine);
  } finally {
    from.close();
    if (to !== null) to.close();
  }
}

async function storeSet(ctx, body) {
  const current = readStore(ctx);
  const target = body.dir === null || body.dir === undefined ? defaultStoreDir(ctx) : absPath(body.dir, 'Folder');
  refuseSystemRoot(target);
  const counts = { moved: 0, skipped: 0, left: 0, movedNames: [] };
  const madeFile = path.join(ctx.dataDir, MADE_FILE);
  if (resolveReal(target) !== resolveReal(current.dir)) {
    if (within(resolveReal(target), resolveReal(current.dir))) {
      throw new UserError('The new memory folder cannot be inside the current one.');
    }
    ensureDir(target);
    // Everything in the folder Norva keeps in its data folder is Norva's; in a
    // folder the user chose, only the notes Norva made there move, and the
    // user's own files stay untouched.
    let made;
    try {
      made = readJson(madeFile, {}) || {};
    } catch {
      made = {};
    }
    const ledger = new Set(Array.isArray(made.files) && made.dir === current.dir ? made.files.filter((f) => typeof f === 'string') : []);
    const mine = current.isDefault ? () => true : (rel) => ledger.has(rel) || isConvertedNote(ctx, rel);
    moveStore(current.dir, target, counts, mine);
    writeJsonAtomic(madeFile, { dir: target, files: counts.movedNames });
  } else {
    ensureDir(target);
  }
  const isDefault = target === defaultStoreDir(ctx);
  writeJsonAtomic(path.join(ctx.dataDir, STORE_FILE), { ...current.raw, dir: isDefault ? null : target, updatedAt: Date.now() });
  return { dir: target, isDefault, moved: counts.moved, skipped: counts.skipped, left: counts.left };
}

module.exports = {
  OUTSIDE, absPath, resolveReal, within, readScope, readStore, checkRoot, admittedFolder,
  scopeView, scopeSet, scopeAdd, scopeRemove, storeGet, storeSet, moveFile, copyExclusive,
};
