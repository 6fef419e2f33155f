'use strict';
// Files of the data folder. Every write goes to a fresh temp file in the same
// folder, is synced and renamed over the target, and the folder is synced, so
// a crash leaves either the old file or the new one, never a torn mix. The
// native core reads some of these files (memory-scope.json, memory-store.json)
// while we may be writing them.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { UserError } = require('./errors');

const DIR_MODE = 0o700;
const FILE_MODE = 0o600;

function ensureDir(dir) {
  fs.mkdirSync(dir, { recursive: true, mode: DIR_MODE });
}

// The data folder holds secrets of other parts of the product (agent keys,
// the security log), so it is made private even when it already existed with
// looser bits.
function ensureDataDir(dataDir) {
  ensureDir(dataDir);
  try {
    const st = fs.statSync(dataDir);
    if ((st.mode & 0o777) !== DIR_MODE && st.uid === process.getuid()) fs.chmodSync(dataDir, DIR_MODE);
  } catch {
    // A folder we cannot inspect is left as it is; writes below report their own failure.
  }
}

// Missing file: `fallback`. A file that exists but does not parse is an error
// for the caller to report: answering the fallback would hide a broken store
// and let the next write replace it.
function readJson(file, fallback) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return fallback;
    throw err;
  }
  try {
    return JSON.parse(text);
  } catch {
    throw new UserError(`${path.basename(file)} could not be read: it is not valid JSON.`);
  }
}

function fsyncDir(dir) {
  let fd;
  try {
    fd = fs.openSync(dir, 'r');
    fs.fsyncSync(fd);
  } catch {
    // Some file systems refuse to sync a folder; the rename has still happened.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// Synchronous on purpose: a read-modify-write of one store then runs without
// another request interleaving, which is the per-file lock of this process.
function writeJsonAtomic(file, value) {
  const dir = path.dirname(file);
  ensureDir(dir);
  const text = JSON.stringify(value, null, 2) + '\n';
  const tmp = path.join(dir, `.${path.basename(file)}.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`);
  const fd = fs.openSync(tmp, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL, FILE_MODE);
  try {
    try {
      fs.writeSync(fd, text);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(tmp, file);
  } catch (err) {
    fs.rmSync(tmp, { force: true });
    throw err;
  }
  fsyncDir(dir);
}

module.exports = { DIR_MODE, FILE_MODE, ensureDir, ensureDataDir, readJson, writeJsonAtomic };
