'use strict';
// Files written outside the stores: whole-text replacements (the brain pages)
// and new files that must never land on anything already there (a playbook
// installed among the user's notes).

const fs = require('node:fs');
const path = require('node:path');
const { DIR_MODE, FILE_MODE, fsyncDir, outsideToUser } = require('./store');
const { openFolder, createIn, replaceIn } = require('./fs-beneath');
const { UserError } = require('./errors');

const MAX_FREE_NAMES = 999;

function folderOf(file, create) {
  try {
    return openFolder(path.dirname(file), { create, mode: DIR_MODE });
  } catch (err) {
    throw outsideToUser(err, file);
  }
}

// Replaces `file` whole: a reader sees the old text or the new, never a mix.
// The folder is opened once and written relative to its descriptor.
function writeTextAtomic(file, text) {
  const folder = folderOf(file, true);
  try {
    replaceIn(folder, path.basename(file), text, FILE_MODE);
  } finally {
    folder.close();
  }
}

// Writes `file` only when nothing is there: the text goes to a synced temp
// file that is hard-linked to the name, which fails on any existing entry (a
// dangling link included) instead of replacing it. False when the name is taken.
function writeNew(file, text) {
  const folder = folderOf(file, false);
  try {
    return createIn(folder, path.basename(file), text, FILE_MODE);
  } finally {
    folder.close();
  }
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
