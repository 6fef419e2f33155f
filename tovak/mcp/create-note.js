'use strict';
// `create_note`: a new note in the memory store folder (or a folder below
// it), written whole to a temp file, synced, and then linked to its name. A
// link fails on any existing entry, so a note is never written over another
// file, whatever happens between choosing the name and writing it.

const fs = require('node:fs');
const path = require('node:path');
const { readStore } = require('../lib/locations');
const { DIR_MODE, FILE_MODE } = require('../lib/store');
const { OutsideError, openFolder, createIn } = require('../lib/fs-beneath');
const { WITHHELD } = require('../lib/policy');
const { ToolError } = require('./tool-error');

const FOLDER_UNAVAILABLE = 'That folder is not available to AI apps.';
const BAD_FOLDER = 'Invalid arguments: folder must be a relative path that stays inside the notes folder, '
  + 'without hidden folders.';
const BAD_TITLE = 'Invalid arguments: title has no characters that can name a file.';
// Room for " 9999.md" within the usual 255-byte limit of a file name.
const NAME_MAX_BYTES = 200;
const MAX_TRIES = 10000;
// Control characters, and the direction overrides that make a name read
// differently from what it is.
const UNSAFE_RE = /[\p{Cc}\u202A-\u202E\u2066-\u2069]/gu;
const UNSAFE_ONE_RE = /[\p{Cc}\u202A-\u202E\u2066-\u2069]/u;

function cutToBytes(text, max) {
  let bytes = 0;
  let out = '';
  for (const ch of text) {
    bytes += Buffer.byteLength(ch);
    if (bytes > max) break;
    out += ch;
  }
  return out;
}

// The file name for a title: separators become spaces, control characters go,
// white space runs become one space, and a leading dot goes (a hidden file is
// not a note). Empty when nothing usable is left.
function cleanName(title) {
  let s = title.normalize('NFC').replace(/[/\\\s]+/gu, ' ').replace(UNSAFE_RE, '');
  s = s.replace(/\s+/gu, ' ').trim().replace(/^[.\s]+/u, '');
  return cutToBytes(s, NAME_MAX_BYTES).trim();
}

function folderParts(folder) {
  if (folder === null) return [];
  if (folder.includes('\0') || path.isAbsolute(folder)) throw new ToolError(BAD_FOLDER);
  const parts = folder.split(/[/\\]+/).filter((p) => p !== '' && p !== '.');
  for (const p of parts) {
    if (p.startsWith('.') || UNSAFE_ONE_RE.test(p) || Buffer.byteLength(p) > 255) throw new ToolError(BAD_FOLDER);
  }
  return parts;
}

function storeDir(ctx) {
  try {
    return readStore(ctx).dir;
  } catch {
    return path.join(ctx.dataDir, 'memory-files');
  }
}

// Each folder below the store made (0700) or entered, never through a link,
// each from its parent's descriptor. Answers the last one open.
function enterFolders(store, parts) {
  let dir;
  try {
    dir = openFolder(store, { create: true, mode: DIR_MODE });
  } catch (err) {
    if (err instanceof OutsideError) throw new ToolError(BAD_FOLDER);
    throw err;
  }
  try {
    for (const part of parts) {
      try {
        fs.mkdirSync(dir.at(part), { mode: DIR_MODE });
      } catch (err) {
        if (err.code !== 'EEXIST') throw err;
      }
      let next;
      try {
        next = dir.openChild(part);
      } catch (err) {
        if (err.code === 'ELOOP' || err.code === 'ENOTDIR') throw new ToolError(BAD_FOLDER);
        throw err;
      }
      dir.close();
      dir = next;
    }
    return dir;
  } catch (err) {
    dir.close();
    throw err;
  }
}

// Puts the note at "<name>.md", else "<name> 2.md", "<name> 3.md", ...
function writeFree(folder, name, content) {
  for (let n = 1; n <= MAX_TRIES; n += 1) {
    const title = n === 1 ? name : `${name} ${n}`;
    if (createIn(folder, `${title}.md`, Buffer.from(content, 'utf8'), FILE_MODE)) return { path: path.join(folder.where, `${title}.md`), title };
  }
  throw new ToolError('There is no free name left for that note.');
}

function createNote(ctx, policy, { title, content, folder }) {
  const name = cleanName(title);
  if (name === '') throw new ToolError(BAD_TITLE);
  const parts = folderParts(folder);
  const store = storeDir(ctx);
  const planned = path.join(store, ...parts);
  if (policy.isPrivate(planned)) throw new ToolError(FOLDER_UNAVAILABLE);
  // The answer names the note; one that would be withheld is not written.
  if (policy.mentionsBlocked(name) || policy.mentionsBlocked(path.join(planned, `${name}.md`))) {
    throw new ToolError(WITHHELD);
  }
  const dir = enterFolders(store, parts);
  try {
    if (policy.isPrivate(dir.where)) throw new ToolError(FOLDER_UNAVAILABLE);
    return writeFree(dir, name, content);
  } finally {
    dir.close();
  }
}

module.exports = { createNote, cleanName, FOLDER_UNAVAILABLE, BAD_FOLDER, BAD_TITLE };
