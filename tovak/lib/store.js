'use strict';
// Files of the data folder. Every write goes to a fresh temp file in the same
// folder, is synced and renamed over the target, and the folder is synced, so
// a crash leaves either the old file or the new one, never a torn mix. The
// native core reads some of these files (memory-scope.json, memory-store.json)
// while we may be writing them.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('./errors');
const beneath = require('./fs-beneath');

const { SCRATCH_RE } = beneath;

const DIR_MODE = 0o700;
const FILE_MODE = 0o600;

// The rule the native core's store reader follows too: a store is a regular
// file of at most 64 MiB, reached without following a link, holding exactly one
// JSON value in UTF-8 with no byte-order mark, nested at most 128 deep.
const MAX_STORE_BYTES = 64 * 1024 * 1024;
const MAX_STORE_DEPTH = 128;

// Non-blocking, so that a FIFO or a device put in a file's place answers at
// once instead of holding the server on a read that never ends.
const READ_FLAGS = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;

// Makes the folder and its missing parents, each step beneath the home
// folder (or the root of the file system for a folder outside it).
function ensureDir(dir) {
  try {
    beneath.openFolder(dir, { create: true, mode: DIR_MODE }).close();
  } catch (err) {
    throw outsideToUser(err, dir);
  }
}

// The data folder holds secrets of other parts of the product (agent keys,
// the security log), so it is made private even when it already existed with
// looser bits.
function ensureDataDir(dataDir) {
  ensureDir(dataDir);
  // On the folder opened beneath the home folder, never by its name: a name
  // swapped for a link meanwhile would hand the bits to a folder elsewhere.
  let folder = null;
  try {
    folder = beneath.openFolder(dataDir);
    const st = fs.fstatSync(folder.fd);
    if ((st.mode & 0o777) !== DIR_MODE && st.uid === process.getuid()) fs.fchmodSync(folder.fd, DIR_MODE);
  } catch {
    // A folder we cannot inspect is left as it is; writes below report their own failure.
  } finally {
    if (folder !== null) folder.close();
  }
}

// The regular file at `file`, opened to read without following a link: {fd,
// stat}, or null when nothing is there. Anything else is refused with a
// UserError naming the file.
function openToRead(file) {
  const name = path.basename(file);
  let fd;
  try {
    fd = beneath.openBeneath(file, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return null;
    if (err.code === 'ELOOP') throw new UserError(`${name} could not be read: it is not a regular file.`);
    if (err instanceof beneath.OutsideError) throw new UserError(`${name} could not be read: its folder leads outside your home folder.`);
    throw err;
  }
  try {
    const stat = fs.fstatSync(fd, { bigint: true });
    if (!stat.isFile()) throw new UserError(`${name} could not be read: it is not a regular file.`);
    return { fd, stat };
  } catch (err) {
    fs.closeSync(fd);
    throw err;
  }
}

// The bytes of a regular file of at most `maxBytes`, or null when nothing is
// there. A link in its place, a folder, a FIFO or a file too large is refused
// with a UserError naming the file; nothing is followed or waited on.
function readFileBytes(file, maxBytes) {
  const name = path.basename(file);
  const opened = openToRead(file);
  if (opened === null) return null;
  const { fd, stat } = opened;
  try {
    if (stat.size > BigInt(maxBytes)) throw new UserError(`${name} could not be read: it is too large.`);
    const chunks = [];
    let total = 0;
    const buffer = Buffer.alloc(65536);
    for (;;) {
      const got = fs.readSync(fd, buffer, 0, buffer.length, null);
      if (got === 0) break;
      total += got;
      if (total > maxBytes) throw new UserError(`${name} could not be read: it is too large.`);
      chunks.push(Buffer.from(buffer.subarray(0, got)));
    }
    return Buffer.concat(chunks, total);
  } finally {
    fs.closeSync(fd);
  }
}

// True when no array or object opens more than `max` deep, strings skipped.
function nestingWithin(text, max) {
  let depth = 0;
  let inString = false;
  let escaped = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (escaped) escaped = false;
      else if (c === 0x5c) escaped = true;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      depth += 1;
      if (depth > max) return false;
    } else if (c === 0x5d || c === 0x7d) {
      depth -= 1;
    }
  }
  return true;
}

// The value of store text, or undefined when the bytes are not a store.
function parseStoreText(bytes) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return undefined;
  }
  if (text.charCodeAt(0) === 0xfeff || !nestingWithin(text, MAX_STORE_DEPTH)) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Missing file: `fallback`. A file that exists but is not a store is an error
// for the caller to report: answering the fallback would hide a broken store
// and let the next write replace it.
function readJson(file, fallback) {
  const bytes = readFileBytes(file, MAX_STORE_BYTES);
  if (bytes === null) return fallback;
  const value = parseStoreText(bytes);
  if (value === undefined) throw new UserError(`${path.basename(file)} could not be read: it is not valid JSON.`);
  return value;
}

function fsyncDir(dir) {
  let folder;
  try {
    folder = beneath.openFolder(dir);
    folder.sync();
  } catch {
    // Some file systems refuse to sync a folder; the rename has still happened.
  } finally {
    if (folder) folder.close();
  }
}

// A write refused because a folder on the way leads outside: the user's
// wording, not the walk's.
function outsideToUser(err, file) {
  if (err instanceof beneath.OutsideError) {
    return new UserError(`${file} leads outside your home folder, so Norva will not write there.`);
  }
  return err;
}

// Scratch files left by writers that are gone (a crash between creating the
// file and renaming it) are nobody's: removed. A running writer's, ours
// included, are left alone.
function sweepDeadScratch(dir) {
  let folder;
  try {
    folder = beneath.openFolder(dir);
  } catch {
    return;
  }
  try {
    beneath.sweepFolder(folder);
  } finally {
    folder.close();
  }
}

// Replaces a file whole: a private scratch file beside it, synced, renamed
// over it, then the folder synced, all relative to the folder opened once
// (a link swapped in anywhere on the way changes nothing). A reader sees the
// old bytes or the new, never part of either. `create` makes missing
// folders; `mode` is the new file's bits.
function replaceFile(file, data, { create = false, mode = FILE_MODE } = {}) {
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(file), { create, mode: DIR_MODE });
  } catch (err) {
    throw outsideToUser(err, file);
  }
  try {
    beneath.replaceIn(folder, path.basename(file), data, mode);
  } finally {
    folder.close();
  }
}

// Writes `data` at `file` only when nothing is there; answers false when the
// name was taken.
function createFile(file, data, { create = false, mode = FILE_MODE } = {}) {
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(file), { create, mode: DIR_MODE });
  } catch (err) {
    throw outsideToUser(err, file);
  }
  try {
    return beneath.createIn(folder, path.basename(file), data, mode);
  } finally {
    folder.close();
  }
}

// A value the store reader would refuse is refused here instead: written, it
// would make the whole store unreadable until it was edited by hand.
function storeText(file, value) {
  let text;
  try {
    text = JSON.stringify(value, null, 2);
  } catch (err) {
    if (!(err instanceof RangeError)) throw err;
    text = null;
  }
  if (text === undefined) throw new UserError(`${path.basename(file)} was not changed: there is no value to write.`);
  if (text === null || !nestingWithin(text, MAX_STORE_DEPTH)) {
    throw new UserError(`${path.basename(file)} was not changed: the value is nested more than ${MAX_STORE_DEPTH} deep.`);
  }
  return text + '\n';
}

// Removes the file at `file` (a link there is removed, never followed),
// through its folder opened beneath the home folder. Answers whether
// something was there.
function removeFile(file) {
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(file));
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return false;
    throw outsideToUser(err, file);
  }
  try {
    fs.unlinkSync(folder.at(path.basename(file)));
    folder.sync();
    return true;
  } catch (err) {
    if (err.code === 'ENOENT') return false;
    throw err;
  } finally {
    folder.close();
  }
}

// Whether `p` is a folder (through links); anything that cannot be looked at is not.
function isFolder(p) {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

// Synchronous on purpose: a read-modify-write of one store then runs without
// another request interleaving, which is the per-file lock of this process.
function writeJsonAtomic(file, value) {
  replaceFile(file, storeText(file, value), { create: true });
}

// The same in two steps, for a store that must change together with another
// or not at all: the text is written and synced beside the file now (a full
// disk fails here, the file untouched), and `commit()` puts it in place, a
// rename that needs no room; `abandon()` drops it.
function prepareJson(file, value) {
  const text = storeText(file, value);
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(file), { create: true, mode: DIR_MODE });
  } catch (err) {
    throw outsideToUser(err, file);
  }
  let scratch;
  try {
    scratch = beneath.writeScratch(folder, path.basename(file), text, FILE_MODE);
  } catch (err) {
    folder.close();
    throw err;
  }
  return {
    commit() {
      try {
        beneath.putInPlace(folder, scratch, path.basename(file));
      } finally {
        folder.close();
      }
    },
    abandon() {
      try {
        fs.rmSync(folder.at(scratch), { force: true });
      } finally {
        folder.close();
      }
    },
  };
}

module.exports = {
  DIR_MODE, FILE_MODE, MAX_STORE_BYTES, MAX_STORE_DEPTH, READ_FLAGS, ensureDir, ensureDataDir, openToRead, readFileBytes, parseStoreText, readJson,
  writeJsonAtomic, prepareJson, replaceFile, createFile, removeFile, sweepDeadScratch, fsyncDir, nestingWithin, outsideToUser, SCRATCH_RE, isFolder,
};
