'use strict';
// Folders reached through descriptors. A path is never handed to the kernel
// whole: it is walked one name at a time, each step opened relative to the
// folder before it (through /proc/self/fd/<n>/<name>, which is that folder's
// descriptor and not its name) and never following a link by itself. A link
// on the way is read and walked like any other path, and only while it stays
// inside the folder the walk began in, the home folder for anything in it.
// Once a folder is open, a swap of any name above or in the path for a link
// changes nothing: files are made, renamed and synced relative to it.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { scratchName, scratchOwner, ownerState, SCRATCH_RE } = require('./owner-id');
const { diskError } = require('./errors');

const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_DIRECTORY } = fs.constants;
const DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
const MAX_LINKS = 40;
const MAX_UNIQUE = 10000;

// The error every refusal of a path leading out of its folder carries.
class OutsideError extends Error {
  constructor(where, root) {
    super(`${where} leads outside ${root}.`);
    this.code = 'EXDEV';
    this.where = where;
    this.root = root;
  }
}

function fail(code, where) {
  const err = new Error(`${code}: ${where}`);
  err.code = code;
  return err;
}

const procFd = (fd) => `/proc/self/fd/${fd}`;

// Whether `name` is one plain entry of a folder.
function plainName(name) {
  return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !name.includes('/') && !name.includes('\0');
}

function within(p, folder) {
  if (p === folder) return true;
  return p.startsWith(folder.endsWith(path.sep) ? folder : folder + path.sep);
}

let homeCache = { home: null, real: null };

// The folder a path's walk starts from: the home folder (as its real path,
// since the user may reach it through a link of their own) for anything in
// it, else the root of the file system.
function rootFor(abs) {
  const home = path.resolve(os.homedir());
  if (homeCache.home !== home) {
    let real = home;
    try {
      real = fs.realpathSync(home);
    } catch {
      // A home folder that is not there yet: its own name stands.
    }
    homeCache = { home, real };
  }
  for (const h of [homeCache.home, homeCache.real]) {
    if (within(abs, h)) return { root: homeCache.real, rest: path.relative(h, abs) };
  }
  return { root: '/', rest: path.relative('/', abs) };
}

// An open folder. `at(name)` names one entry of it for the path calls, by the
// descriptor; every such call must act on that entry itself (no following of
// a final link), which the callers below make sure of.
class Folder {
  constructor(fd, where) {
    this.fd = fd;
    this.where = where;
  }

  at(name) {
    if (!plainName(name)) throw fail('EINVAL', `${this.where}/${name}`);
    return `${procFd(this.fd)}/${name}`;
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }

  sync() {
    try {
      fs.fsyncSync(this.fd);
    } catch {
      // Some file systems refuse to sync a folder; the rename has still happened.
    }
  }

  names() {
    return fs.readdirSync(procFd(this.fd));
  }

  // The folder at the relative path `rel` beneath this one: links on the way
  // are walked only while they stay inside this folder.
  openSub(rel, { create = false, mode = 0o700 } = {}) {
    const parts = rel === '' ? [] : rel.split('/');
    const { stack } = walk(this.where, parts, { create, mode, rootOpen: procFd(this.fd) });
    const fd = stack.pop();
    for (const other of stack) fs.closeSync(other);
    return new Folder(fd, path.join(this.where, ...parts));
  }

  // The entry `name` as a folder of its own, never through a link.
  openChild(name) {
    return new Folder(fs.openSync(this.at(name), DIR_FLAGS), path.join(this.where, name));
  }

  lstat(name) {
    try {
      return fs.lstatSync(this.at(name));
    } catch (err) {
      if (err.code === 'ENOENT') return null;
      throw err;
    }
  }
}

// Whether the entry at `p` is a folder or a link, what a swap trades.
function swappable(p) {
  try {
    const st = fs.lstatSync(p);
    return st.isDirectory() || st.isSymbolicLink();
  } catch {
    return false;
  }
}

// Walks `parts` beneath the folder `rootPath` (opened by `rootOpen`, its
// name unless given). Answers the stack of open folders, the last the one
// reached, and, with `openLast`, the descriptor that opened the last part (a
// link there is walked on when `followLast`).
function walk(rootPath, parts, { create = false, mode = 0o700, openLast = null, followLast = true, rootOpen = rootPath } = {}) {
  const rootFd = fs.openSync(rootOpen, O_RDONLY | O_DIRECTORY);
  const stack = [rootFd];
  const todo = parts.filter((p) => p !== '' && p !== '.');
  let links = 0;
  const closeAll = () => {
    for (const fd of stack) fs.closeSync(fd);
    stack.length = 0;
  };
  try {
    while (todo.length > 0) {
      const name = todo.shift();
      if (name === '..') {
        if (stack.length === 1) throw new OutsideError(path.join(rootPath, ...parts), rootPath);
        fs.closeSync(stack.pop());
        continue;
      }
      const here = `${procFd(stack[stack.length - 1])}/${name}`;
      const isLast = todo.length === 0;
      try {
        if (isLast && openLast) {
          const fd = openLast(here);
          return { fd, stack };
        }
        stack.push(fs.openSync(here, DIR_FLAGS));
        continue;
      } catch (err) {
        if (err.code === 'ENOENT' && create && !(isLast && openLast)) {
          try {
            fs.mkdirSync(here, { mode });
          } catch (mkErr) {
            if (mkErr.code !== 'EEXIST') throw mkErr;
          }
          todo.unshift(name);
          continue;
        }
        if (err.code !== 'ELOOP' && err.code !== 'ENOTDIR') throw err;
        if (isLast && openLast && !followLast) throw err;
        let target;
        try {
          target = fs.readlinkSync(here);
        } catch (linkErr) {
          if (linkErr.code !== 'EINVAL') throw linkErr;
          // Not a link now. When it was one at the open (ELOOP), or is a
          // folder or a link again now, the entry was swapped meanwhile: the
          // step is taken again, counted like a link so that a swap that
          // never ends cannot hold the walk. Else a file is where a folder
          // was expected.
          if (err.code !== 'ELOOP' && !swappable(here)) throw err;
          links += 1;
          if (links > MAX_LINKS) throw fail('ELOOP', here);
          todo.unshift(name);
          continue;
        }
        links += 1;
        if (links > MAX_LINKS) throw fail('ELOOP', here);
        const next = target.split('/');
        if (path.isAbsolute(target)) {
          const abs = path.resolve(target);
          if (!within(abs, rootPath)) throw new OutsideError(path.join(rootPath, ...parts), rootPath);
          while (stack.length > 1) fs.closeSync(stack.pop());
          todo.unshift(...path.relative(rootPath, abs).split('/').filter((p) => p !== ''));
        } else {
          todo.unshift(...next.filter((p) => p !== '' && p !== '.'));
        }
      }
    }
    return { fd: null, stack };
  } catch (err) {
    closeAll();
    throw err;
  }
}

function splitAbs(abs) {
  const { root, rest } = rootFor(abs);
  return { root, parts: rest === '' ? [] : rest.split(path.sep) };
}

// The folder at `dir` (made with its missing parents when `create`), walked
// beneath its root. Throws OutsideError when a link leads out of it.
function openFolder(dir, { create = false, mode = 0o700 } = {}) {
  const abs = path.resolve(dir);
  const { root, parts } = splitAbs(abs);
  const { stack } = walk(root, parts, { create, mode });
  const fd = stack.pop();
  for (const other of stack) fs.closeSync(other);
  return new Folder(fd, abs);
}

function withFolder(dir, opts, use) {
  const folder = openFolder(dir, opts);
  try {
    return use(folder);
  } finally {
    folder.close();
  }
}

// Opens the file at `file` with `flags` (O_NOFOLLOW is added), walked beneath
// its root; a link as the last name is followed only while it stays inside,
// and refused (ELOOP) without `followLast`.
function openBeneath(file, flags, mode = 0o600, { followLast = true } = {}) {
  const abs = path.resolve(file);
  const { root, parts } = splitAbs(abs);
  if (parts.length === 0) throw fail('EISDIR', abs);
  const { fd, stack } = walk(root, parts, { openLast: (p) => fs.openSync(p, flags | O_NOFOLLOW, mode), followLast });
  for (const other of stack) fs.closeSync(other);
  return fd;
}

// --- scratch files and the one durable write --------------------------------------------------

// Scratch files are named `.<target>.tmp-<pid>-<mark>`, as the native core
// names its own; the mark names the writing process beyond its id, so that
// either side can tell a dead writer's leftovers (see owner-id.js).
// A writer writes its scratch file until it renames it, so one whose owner
// cannot be judged (another process-id namespace, an older name) is a
// leftover once nothing touched it for this long.
const SCRATCH_IDLE_MS = 15 * 60 * 1000;

// Removes the scratch files of writers that are gone; a running writer's,
// this process's included, are left alone. Only a regular file is a scratch
// file: a folder or a link that happens to carry such a name is the user's.
// The sweep runs after a write has succeeded, so nothing it meets makes
// that write fail.
function sweepFolder(folder) {
  let names;
  try {
    names = folder.names();
  } catch {
    return;
  }
  for (const name of names) {
    const owner = scratchOwner(name);
    if (owner === null) continue;
    const state = ownerState(owner);
    if (state === 'alive' || state === 'self') continue;
    const st = folder.lstat(name);
    if (st === null || !st.isFile()) continue;
    if (state === 'unknown' && Date.now() - st.mtimeMs < SCRATCH_IDLE_MS) continue;
    try {
      fs.unlinkSync(folder.at(name));
    } catch {
      // Gone meanwhile, or not ours to remove: left for the next sweep.
    }
  }
}

// Writes all of `bytes` (a Buffer, or a text written as UTF-8) to `fd`, at
// `position` and on (the file's own offset when null). A write that takes
// fewer bytes is taken up again where it stopped; one that takes none at all
// is a full disk, and fails as one.
function writeAll(fd, bytes, position = null) {
  const buffer = typeof bytes === 'string' ? Buffer.from(bytes, 'utf8') : bytes;
  for (let off = 0; off < buffer.length;) {
    const n = fs.writeSync(fd, buffer, off, buffer.length - off, position === null ? null : position + off);
    if (n <= 0) throw fail('ENOSPC', 'the disk took no more bytes');
    off += n;
  }
  return buffer.length;
}

// A scratch file in `folder` for the target `name` with the bits `mode`,
// filled with `data` (bytes, or a function given the descriptor, which writes
// with writeAll), synced and closed. Answers its name. Any failure (a full
// disk mid-way, a failed sync) removes it and is thrown, the target untouched;
// the disk's own refusals in the user's words.
function writeScratch(folder, name, data, mode) {
  const scratch = scratchName(name);
  let fd;
  try {
    fd = fs.openSync(folder.at(scratch), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  } catch (err) {
    throw diskError(err, name, { writing: true });
  }
  try {
    try {
      // The bits asked for, whatever the creation mask.
      fs.fchmodSync(fd, mode);
      if (typeof data === 'function') data(fd);
      else writeAll(fd, data);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
  } catch (err) {
    fs.rmSync(folder.at(scratch), { force: true });
    throw diskError(err, name, { writing: true });
  }
  return scratch;
}

// Replaces `name` in `folder` whole (a link there is replaced, never followed).
function replaceIn(folder, name, data, mode = 0o600) {
  folder.at(name);
  putInPlace(folder, writeScratch(folder, name, data, mode), name);
}

// Renames the synced scratch file over `name`: it needs no room on the disk,
// so a replace that must land together with another change writes its
// scratch file first and puts it in place once the other is done.
function putInPlace(folder, scratch, name) {
  try {
    fs.renameSync(folder.at(scratch), folder.at(name));
  } catch (err) {
    fs.rmSync(folder.at(scratch), { force: true });
    throw diskError(err, name);
  }
  folder.sync();
  sweepFolder(folder);
}

// Puts `name` in `folder` only when nothing is there (a dangling link
// included): a hard link of the synced scratch file, which fails on any
// existing entry. Answers false when the name was taken.
function createIn(folder, name, data, mode = 0o600) {
  folder.at(name);
  const scratch = writeScratch(folder, name, data, mode);
  try {
    fs.linkSync(folder.at(scratch), folder.at(name));
  } catch (err) {
    if (err.code === 'EEXIST') return false;
    throw diskError(err, name);
  } finally {
    fs.rmSync(folder.at(scratch), { force: true });
  }
  folder.sync();
  sweepFolder(folder);
  return true;
}

// Puts a new file in `folder` under `name`, or when that is taken under the
// first free `<stem>-2<ext>`, `<stem>-3<ext>`...: never over anything.
// Answers the name used.
function createUniqueIn(folder, name, data, mode = 0o600) {
  const ext = path.extname(name);
  const stem = name.slice(0, name.length - ext.length) || 'file';
  for (let i = 1; i <= MAX_UNIQUE; i += 1) {
    const candidate = i === 1 ? name : `${stem}-${i}${ext}`;
    if (folder.lstat(candidate) !== null) continue;
    if (createIn(folder, candidate, data, mode)) return candidate;
  }
  throw fail('EEXIST', `${folder.where}/${name}`);
}

// The first `size` bytes of the open file `fd`, from its start (fewer when it
// ends sooner): the whole of a file whose size was just read from it.
function readFdWhole(fd, size) {
  return readFdRange(fd, 0, size);
}

// `length` bytes of the open file `fd` from `from` (fewer when it ends sooner).
function readFdRange(fd, from, length) {
  // Only the bytes read are answered, so the buffer need not be cleared first.
  const bytes = Buffer.allocUnsafe(length);
  let got = 0;
  while (got < length) {
    const n = fs.readSync(fd, bytes, got, length - got, from + got);
    if (n === 0) break;
    got += n;
  }
  return bytes.subarray(0, got);
}

// Copies the open file `fd` (from its start, at most `maxBytes`) into the
// descriptor `to`; throws EFBIG when it holds more.
function copyFd(fd, to, maxBytes) {
  const buffer = Buffer.alloc(1024 * 1024);
  let at = 0;
  for (;;) {
    const got = fs.readSync(fd, buffer, 0, buffer.length, at);
    if (got === 0) return at;
    at += got;
    if (at > maxBytes) throw fail('EFBIG', `the file is larger than ${maxBytes} bytes`);
    writeAll(to, buffer.subarray(0, got));
  }
}

// Removes the entry `name` of `folder` and, for a folder, everything in it,
// each step relative to a descriptor opened without following a link: a
// folder inside swapped for a link meanwhile is removed as a link, never
// walked. Folders deeper than `depth` are left where they are.
function removeTreeIn(folder, name, depth = 64) {
  const st = folder.lstat(name);
  if (st === null) return;
  if (st.isDirectory()) {
    if (depth <= 0) return;
    let child = null;
    try {
      child = folder.openChild(name);
    } catch (err) {
      // Swapped for a link or a file since the look: removed as that.
      if (err.code !== 'ELOOP' && err.code !== 'ENOTDIR') throw err;
    }
    if (child !== null) {
      try {
        for (const entry of child.names()) removeTreeIn(child, entry, depth - 1);
      } finally {
        child.close();
      }
      try {
        fs.rmdirSync(folder.at(name));
      } catch (err) {
        if (err.code !== 'ENOENT') throw err;
      }
      return;
    }
  }
  try {
    fs.unlinkSync(folder.at(name));
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
  }
}

module.exports = {
  OutsideError, Folder, openFolder, withFolder, openBeneath, plainName, rootFor, SCRATCH_RE, SCRATCH_IDLE_MS, scratchName, sweepFolder,
  writeAll, writeScratch, putInPlace, replaceIn, createIn, createUniqueIn, copyFd, readFdWhole, readFdRange, removeTreeIn,
};
