'use strict';
// Files written outside the stores: whole-text replacements (the brain pages)
// and new files that must never land on anything already there (a playbook
// installed among the user's notes).

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { DIR_MODE, FILE_MODE } = require('./store');
const { UserError } = require('./errors');

const MAX_FREE_NAMES = 999;

function fsyncDir(dir) {
  let fd;
  try {
    fd = fs.openSync(dir, 'r');
    fs.fsyncSync(fd);
  } catch {
    // Some file systems refuse to sync a folder; the rename or link has still happened.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function writeTemp(dir, name, text) {
  const tmp = path.join(dir, `.${name.slice(0, 64)}.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`);
  const fd = fs.openSync(tmp, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, FILE_MODE);
  try {
    fs.writeSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  return tmp;
}

// Replaces `file` whole: a reader sees the old text or the new, never a mix.
function writeTextAtomic(file, text) {
  const dir = path.dirname(file);
  fs.mkdirSync(dir, { recursive: true, mode: DIR_MODE });
  const tmp = writeTemp(dir, path.basename(file), text);
  try {
    fs.renameSync(tmp, file);
  } catch (err) {
    fs.rmSync(tmp, { force: true });
    throw err;
  }
  fsyncDir(dir);
}

// Writes `file` only when nothing is there: the text goes to a synced temp
// file that is hard-linked to the name, which fails on any existing entry (a
// dangling link included) instead of replacing it. False when the name is taken.
function writeNew(file, text) {
  const dir = path.dirname(file);
  const tmp = writeTemp(dir, path.basename(file), text);
  try {
    fs.linkSync(tmp, file);
  } catch (err) {
    if (err.code === 'EEXIST') return false;
    throw err;
  } finally {
    fs.rmSync(tmp, { force: true });
  }
  fsyncDir(dir);
  return true;
}

// "name.ext", then "name (2).ext", "name (3).ext"...
function freeName(file, n) {
  if (n === 1) return file;
  const base = path.basename(file);
  const dot = base.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [base.slice(0, dot), base.slice(dot)] : [base, ''];
  return path.join(path.dirname(file), `${stem} (${n})${ext}`);
}

// The first free name of `file`, written; answers the path used.
function writeNewWithFreeName(file, text) {
  for (let n = 1; n <= MAX_FREE_NAMES; n += 1) {
    const candidate = freeName(file, n);
    if (writeNew(candidate, text)) return candidate;
  }
  throw new UserError(`No free name is left beside ${path.basename(file)}.`);
}

// A file this server is about to replace although it cannot use it (not
// JSON, or JSON of another kind) is kept beside it as "<name>.corrupt-<ms>",
// as the native core keeps its own stores: replaced, never lost.
function keepAside(file) {
  const base = `${file}.corrupt-${Date.now()}`;
  for (let n = 0; n < 100; n += 1) {
    const target = n === 0 ? base : `${base}-${n}`;
    try {
      fs.linkSync(file, target);
    } catch (err) {
      if (err.code === 'EEXIST') continue;
      if (err.code === 'ENOENT') return;
      throw err;
    }
    fs.unlinkSync(file);
    fsyncDir(path.dirname(file));
    return;
  }
}

// `read` answers the file's value or throws when it cannot be read; when it
// throws, or `usable` says no, the file is kept aside.
function keepAsideUnless(file, read, usable) {
  if (!fs.existsSync(file)) return;
  let value;
  try {
    value = read(file);
  } catch {
    keepAside(file);
    return;
  }
  if (!usable(value)) keepAside(file);
}

module.exports = { writeTextAtomic, writeNew, writeNewWithFreeName, freeName, keepAside, keepAsideUnless };
