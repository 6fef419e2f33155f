'use strict';
// What changed in memories.json since it was last written whole. A build
// changes a few notes' memories every couple of seconds; writing the whole
// store for them would make a build of a large vault cost time in the square
// of its size. So the builder appends each changed note's memories, one line
// a note, to memories.changes beside the store, and writes the store whole
// only once the changes have grown as large as the store itself: the bytes
// written stay a small multiple of what the build made.
//
// The first line names the store the changes belong to: its device, inode,
// size and modification time, which only a new store changes (a store is
// replaced by rename, never rewritten in place). Changes left for another
// store, by a writer that replaced the store and ended before it removed
// them, are never read. Each further line is {"note": path, "memories":
// [...]}: that note's memories are now these. Read in order, a line takes
// every memory of its note out of the store and puts its own after the
// store's, in the order the notes last changed. A line cut short by a crash
// ends what is read; the next append writes over it.

const fs = require('node:fs');
const path = require('node:path');
const { MAX_STORE_DEPTH, nestingWithin, removeFile } = require('./store');
const { openToRead, readMemoryFileStat } = require('./memory-file');
const { UserError } = require('./errors');

const CHANGES = 'memories.changes';
const READ_CHUNK = 1024 * 1024;
const NEWLINE = 0x0a;

function changesFileOf(storeFile) {
  return path.join(path.dirname(storeFile), CHANGES);
}

function statusOf(file) {
  try {
    return fs.lstatSync(file, { bigint: true });
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return null;
    throw err;
  }
}

function storeMark(st) {
  return st === null ? 'missing' : `${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}`;
}

function changesMark(st) {
  return st === null ? 'missing' : `${st.ino}:${st.size}:${st.mtimeNs}`;
}

// Which state of the store and its changes a reading belongs to.
function storeStamp(storeFile) {
  return `${storeMark(statusOf(storeFile))}|${changesMark(statusOf(changesFileOf(storeFile)))}`;
}

function isMemory(m) {
  return m !== null && typeof m === 'object' && !Array.isArray(m);
}

// A line's change, or null for anything this file's writer never writes.
function changeOf(text) {
  if (!nestingWithin(text, MAX_STORE_DEPTH)) return null;
  let change;
  try {
    change = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isMemory(change) || typeof change.note !== 'string' || !Array.isArray(change.memories)) return null;
  if (!change.memories.every((m) => isMemory(m) && m.sourcePath === change.note)) return null;
  return change;
}

// The changes of the store read as `base`: {notes: Map note -> memories, in
// the order the notes last changed, valid: bytes of whole lines that belong
// to it (0 when none do), mark}.
function readChanges(storeFile, base) {
  const notes = new Map();
  const opened = openToRead(changesFileOf(storeFile));
  if (opened === null) return { notes, valid: 0, mark: 'missing' };
  const { fd, stat } = opened;
  try {
    const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
    let valid = 0;
    let read = 0;
    let headRead = false;
    let pending = [];
    const takeLine = (bytes) => {
      let text;
      try {
        text = decoder.decode(bytes);
      } catch {
        return false;
      }
      if (!headRead) {
        headRead = true;
        let head = null;
        try {
          head = JSON.parse(text);
        } catch {
          return false;
        }
        return isMemory(head) && head.base === base;
      }
      const change = changeOf(text);
      if (change === null) return false;
      notes.delete(change.note);
      notes.set(change.note, change.memories);
      return true;
    };
    reading: for (;;) {
      const buffer = Buffer.allocUnsafe(READ_CHUNK);
      const got = fs.readSync(fd, buffer, 0, READ_CHUNK, null);
      if (got === 0) break;
      const chunk = buffer.subarray(0, got);
      let from = 0;
      for (let at = chunk.indexOf(NEWLINE); at !== -1; at = chunk.indexOf(NEWLINE, from)) {
        pending.push(chunk.subarray(from, at));
        const line = pending.length === 1 ? pending[0] : Buffer.concat(pending);
        pending = [];
        if (!takeLine(line)) break reading;
        valid = read + at + 1;
        from = at + 1;
      }
      if (from < got) pending.push(chunk.subarray(from));
      read += got;
    }
    if (valid === 0) notes.clear();
    return { notes, valid, mark: changesMark(stat) };
  } finally {
    fs.closeSync(fd);
  }
}

// The store at `storeFile` with its changes applied, or `fallback` when no
// store is there, and what was read: {store, seen: {store, changes, valid,
// bytes}}. `seen` is what an append checks the files against.
function readStoreWithChanges(storeFile, fallback) {
  const { value, stat } = readMemoryFileStat(storeFile, fallback);
  const base = storeMark(stat);
  const bytes = stat === null ? 0 : Number(stat.size);
  if (stat === null || !isMemory(value) || !Array.isArray(value.memories)) {
    return { store: value, seen: { store: base, changes: changesMark(statusOf(changesFileOf(storeFile))), valid: 0, bytes } };
  }
  const { notes, valid, mark } = readChanges(storeFile, base);
  if (notes.size > 0) {
    const memories = value.memories.filter((m) => !(isMemory(m) && typeof m.sourcePath === 'string' && notes.has(m.sourcePath)));
    for (const group of notes.values()) for (const m of group) memories.push(m);
    value.memories = memories;
  }
  return { store: value, seen: { store: base, changes: mark, valid, bytes } };
}

// The memory store with its changes, for a caller that reads or changes it:
// {store, seen}; a missing file is an empty store. A file that is not a store
// is reported, never answered as empty: the next write would replace it.
function readMemoryStoreFile(storeFile) {
  const read = readStoreWithChanges(storeFile, { memories: [] });
  const { store } = read;
  if (!store || typeof store !== 'object' || !Array.isArray(store.memories)) {
    throw new UserError(`${path.basename(storeFile)} could not be read: it holds no memories list.`);
  }
  return read;
}

function stampOfSeen(seen) {
  return `${seen.store}|${seen.changes}`;
}

// The line that sets note `note`'s memories to `memories`.
function changeLine(note, memories) {
  const text = JSON.stringify({ note, memories });
  if (!nestingWithin(text, MAX_STORE_DEPTH)) {
    throw new UserError(`memories.json was not changed: the value is nested more than ${MAX_STORE_DEPTH} deep.`);
  }
  return `${text}\n`;
}

// The first line of the changes of the store read as `base`.
function headLine(base) {
  return `${JSON.stringify({ base })}\n`;
}

// Called once the store was written whole: every change is in it now.
function dropChanges(storeFile) {
  removeFile(changesFileOf(storeFile));
}

module.exports = {
  CHANGES, changesFileOf, statusOf, storeStamp, storeMark, changesMark, readStoreWithChanges, readMemoryStoreFile, stampOfSeen, headLine, changeLine, dropChanges,
};
