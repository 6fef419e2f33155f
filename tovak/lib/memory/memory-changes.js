'use strict';
// What changed in memories.json since it was last written whole, as it is
// read (memory-file.js writes it). A build
// changes a few notes' memories every couple of seconds; writing the whole
// store for them would make a build of a large vault cost time in the square
// of its size. So the builder appends each changed note's memories, one line
// a note, to memories.changes beside the store, and writes the store whole
// only once the changes have grown as large as the store itself: the bytes
// written stay a small multiple of what the build made.
//
// The first line names the store the changes belong to by its generation:
// an id the store carries inside it (`generation`), new with each whole
// write. A copy of the data folder, a restore from a backup, a `touch` or
// another disk keep it, as they keep the store's bytes; only a new store
// changes it. Changes left for another store, by a writer that replaced the
// store and ended before it removed them, are never read, and are set aside
// (renamed beside it) rather than deleted unread. Each further line is
// {"note": path, "memories": [...]}: that note's memories are now these. Read
// in order, a line takes every memory of its note out of the store and puts
// its own after the store's, in the order the notes last changed. A whole
// line that cannot be read (a disk that lost a block, a hand edit) is passed
// over, kept beside the changes and said, and the note it named is told as
// lost so that a build reads it again; the lines after it still count. A line
// cut short by a crash, or longer than any note's memories can be, ends what
// is read; the next append keeps it aside and writes over it. Something other
// than a regular file in the changes' place is refused and said, and the
// store is read without it.
//
// A store written before stores carried a generation is named by what its
// writer named it by, its file's status, until it is next written whole.

const fs = require('node:fs');
const path = require('node:path');
const { MAX_STORE_DEPTH, nestingWithin, openToRead } = require('../store');
const { CHANGES, READ_CHUNK, changesFileOf, generationOf } = require('./store-layout');
const { changesBase, readCounts, writeCountsOf, keepBadLine } = require('./memory-file');
const { readMemoryFileStat, readMemoryFileSteps } = require('./memory-read');
const { ListCounter } = require('./memory-list-count');
const { UserError } = require('../errors');
const { runAtOnce } = require('../steps');
const { isMemory, statusOf: memoryStatus } = require('./memory-fields');

const NEWLINE = 0x0a;
// A line holds one note's memories, and a note is read only up to 1.5 MiB:
// a line far longer was never written here.
const MAX_LINE_BYTES = 64 * 1024 * 1024;

// A new store's name for its changes. The crypto module loads at the first
// one made: the stand-in's first answer would wait for it.
function newGeneration() {
  return require('node:crypto').randomBytes(16).toString('hex');
}

// The store with a new generation, as it is written whole: the key is kept
// where it stood, else put first, and the store's other keys are kept.
function withNewGeneration(store) {
  const generation = newGeneration();
  if (Object.hasOwn(store, 'generation')) return { ...store, generation };
  return { generation, ...store };
}

// Said once a state, not at every read: a reader of the screens asks often.
let lastRefusal = null;
function sayRefused(file, why) {
  const said = `${file}: ${why}`;
  if (said === lastRefusal) return;
  lastRefusal = said;
  process.stderr.write(`tovak: ${CHANGES} not read (${why}); the memories are read without it.\n`);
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

// The note a line that cannot be read was written for, when its start still
// says it, else null.
function noteOfBadLine(bytes) {
  const m = /^\{"note":("(?:[^"\\]|\\.)*")/.exec(bytes.subarray(0, 65536).toString('utf8'));
  if (m === null) return null;
  try {
    return JSON.parse(m[1]);
  } catch {
    return null;
  }
}

// The lines passed over that were kept already, by this process: kept once.
const keptBad = new Set();

// Keeps the lines passed over beside the changes (file `ino`), and answers
// the notes whose latest memories they held: those no later line gives.
function lostNotes(storeFile, ino, bad, notes, lineOf) {
  const lost = new Set();
  for (const { at, bytes, note } of bad) {
    const mark = `${storeFile}:${ino}:${at}`;
    if (!keptBad.has(mark)) {
      keptBad.add(mark);
      const kept = keepBadLine(storeFile, ino, at, bytes);
      const where = kept === null ? 'it could not be kept aside' : `it is kept as ${kept}`;
      process.stderr.write(`tovak: a line of ${CHANGES} at byte ${at} could not be read and was passed over; ${where}.\n`);
    }
    if (note !== null && !(notes.has(note) && lineOf.get(note) > at)) lost.add(note);
  }
  return [...lost];
}

// The changes of the store read as `base`: {notes: Map note -> memories, in
// the order the notes last changed, valid: bytes of whole lines that belong
// to it (0 when none do), mark, lost: the notes whose last line was passed
// over}. From `from`, the end of the whole lines read
// before, only the lines added since: a reader that holds the store does not
// read it again for what a build or an edit appended.
function readChanges(storeFile, base, from = 0) {
  const notes = new Map();
  let opened;
  try {
    opened = openToRead(changesFileOf(storeFile));
  } catch (err) {
    if (!(err instanceof UserError)) throw err;
    sayRefused(storeFile, err.message);
    return { notes, valid: 0, mark: changesMark(statusOf(changesFileOf(storeFile))), lost: [] };
  }
  if (opened === null) return { notes, valid: 0, mark: 'missing', lost: [] };
  const { fd, stat } = opened;
  try {
    const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
    let valid = from;
    let read = from;
    let headRead = from > 0;
    let pending = [];
    let pendingBytes = 0;
    const bad = [];
    const lineOf = new Map();
    const takeLine = (bytes, at) => {
      const passOver = () => {
        bad.push({ at, bytes: Buffer.from(bytes), note: noteOfBadLine(bytes) });
        return true;
      };
      let text;
      try {
        text = decoder.decode(bytes);
      } catch {
        return headRead ? passOver() : false;
      }
      if (!headRead) {
        headRead = true;
        let head = null;
        try {
          head = JSON.parse(text);
        } catch {
          return false;
        }
        return isMemory(head) && typeof head.base === 'string' && head.base === base;
      }
      const change = changeOf(text);
      if (change === null) return passOver();
      notes.delete(change.note);
      notes.set(change.note, change.memories);
      lineOf.set(change.note, at);
      return true;
    };
    reading: for (;;) {
      const buffer = Buffer.allocUnsafe(READ_CHUNK);
      const got = fs.readSync(fd, buffer, 0, READ_CHUNK, read);
      if (got === 0) break;
      const chunk = buffer.subarray(0, got);
      let from = 0;
      for (let at = chunk.indexOf(NEWLINE); at !== -1; at = chunk.indexOf(NEWLINE, from)) {
        pending.push(chunk.subarray(from, at));
        const line = pending.length === 1 ? pending[0] : Buffer.concat(pending);
        pending = [];
        pendingBytes = 0;
        if (!takeLine(line, valid)) break reading;
        valid = read + at + 1;
        from = at + 1;
      }
      if (from < got) {
        pending.push(chunk.subarray(from));
        pendingBytes += got - from;
        if (pendingBytes > MAX_LINE_BYTES) break;
      }
      read += got;
    }
    if (valid === 0) {
      notes.clear();
      return { notes, valid, mark: changesMark(stat), lost: [] };
    }
    return { notes, valid, mark: changesMark(stat), lost: bad.length === 0 ? [] : lostNotes(storeFile, stat.ino, bad, notes, lineOf) };
  } finally {
    fs.closeSync(fd);
  }
}

// The store at `storeFile` with its changes applied, or `fallback` when no
// store is there, and what was read: {store, seen: {store, changes, valid,
// bytes}}. `seen` is what an append checks the files against.
function readStoreWithChanges(storeFile, fallback) {
  return withChanges(storeFile, readMemoryFileStat(storeFile, fallback));
}

// The store read from `storeFile` ({value, stat}) with its changes applied.
// `onParsed(memories)`, when given, is shown each changed note's memories.
function withChanges(storeFile, { value, stat }, onParsed = null) {
  const mark = storeMark(stat);
  const bytes = stat === null ? 0 : Number(stat.size);
  if (stat === null || !isMemory(value) || !Array.isArray(value.memories)) {
    return { store: value, seen: { store: mark, base: null, changes: changesMark(statusOf(changesFileOf(storeFile))), valid: 0, bytes } };
  }
  const base = baseOf(value, mark);
  const { notes, valid, mark: changes, lost } = readChanges(storeFile, base);
  if (notes.size > 0) {
    const memories = value.memories.filter((m) => !(isMemory(m) && typeof m.sourcePath === 'string' && notes.has(m.sourcePath)));
    for (const group of notes.values()) {
      if (onParsed !== null) onParsed(group);
      for (const m of group) memories.push(m);
    }
    value.memories = memories;
  }
  return { store: value, seen: { store: mark, base, changes, valid, bytes, lost } };
}

// What the changes of a store name it by: its generation, else (a store
// written before there were generations) its file's status.
function baseOf(store, mark) {
  return generationOf(store) ?? mark;
}

// The memory store with its changes, for a caller that reads or changes it:
// {store, seen}; a missing file is an empty store. A file that is not a store
// is reported, never answered as empty: the next write would replace it.
function readMemoryStoreFile(storeFile) {
  return storeChecked(storeFile, readStoreWithChanges(storeFile, { memories: [] }));
}

// The same as steps (memory-read.js's readMemoryFileSteps), for a reader
// that lets other calls in between.
function* readMemoryStoreFileSteps(storeFile, { onParsed = null } = {}) {
  const read = yield* readMemoryFileSteps(storeFile, { memories: [] }, { onParsed });
  return storeChecked(storeFile, withChanges(storeFile, read, onParsed));
}

function storeChecked(storeFile, read) {
  const { store } = read;
  if (!store || typeof store !== 'object' || !Array.isArray(store.memories)) {
    throw new UserError(`${path.basename(storeFile)} could not be read: it holds no memories list.`);
  }
  return read;
}

// The changes at hand, as a count lays them over the store: {base, notes,
// lost} (lost: see lostInChanges).
function changesToCount(storeFile) {
  let head;
  try {
    head = changesBase(storeFile);
  } catch (err) {
    if (!(err instanceof UserError)) throw err;
    head = { there: false, base: null };
  }
  if (head.base === null) return { base: null, notes: new Map(), lost: [] };
  const { notes, lost } = readChanges(storeFile, head.base);
  return { base: head.base, notes, lost };
}

// The notes whose latest memories stood on a line of the changes that cannot
// be read: a build reads them again, whatever its records say.
function lostInChanges(storeFile) {
  return changesToCount(storeFile).lost;
}

// How many active memories a store whose own counts are `counts` ({active,
// notes: Map note -> active}) holds with `changes` laid over it, or null
// when they are another store's (only a whole reading tells then).
function activeWithChanges(counts, storeBase, changes) {
  const { notes } = changes;
  if (notes.size === 0) return counts.active;
  if (storeBase !== changes.base) return null;
  let active = counts.active;
  for (const [note, group] of notes) {
    active -= counts.notes.get(note) ?? 0;
    for (const m of group) if (memoryStatus(m) === 'active') active += 1;
  }
  return active;
}

// The count from the counts left beside the store (memory-file.js), when they
// are the store's as it is now: {active}, or null when they are not.
function countFromCounts(storeFile, changes = changesToCount(storeFile)) {
  const st = statusOf(storeFile);
  if (st === null || !st.isFile()) return null;
  const counts = readCounts(storeFile, st, changes.notes.size > 0);
  if (counts === null) return null;
  return { active: activeWithChanges(counts, baseOf(counts, storeMark(st)), changes) };
}

// How many active memories the store and its changes hold, or null when the
// changes at hand belong to another store (then only a whole reading tells).
// From the store's counts when they hold; else the store is read without
// keeping any memory, and its counts are left beside it for the next time.
function countActive(storeFile) {
  const { active, leave } = countActiveLeaving(storeFile);
  leave();
  return active;
}

// The same, for a caller that answers before it leaves the counts (their
// write is synced): {active, leave()}.
function countActiveLeaving(storeFile) {
  const changes = changesToCount(storeFile);
  const known = countFromCounts(storeFile, changes);
  const none = () => {};
  if (known !== null) return { active: known.active, leave: none };
  const counter = new ListCounter();
  const { value, stat } = runAtOnce(readMemoryFileSteps(storeFile, { memories: [] }, { counter }));
  storeChecked(storeFile, { store: value });
  if (stat === null) return { active: 0, leave: none };
  const { counts } = counter;
  return {
    active: activeWithChanges(counts, baseOf(value, storeMark(stat)), changes),
    leave: () => writeCountsOf(storeFile, stat, generationOf(value), counts),
  };
}

function stampOfSeen(seen) {
  return `${seen.store}|${seen.changes}`;
}

module.exports = {
  changesFileOf,
  statusOf,
  storeStamp,
  storeMark,
  changesMark,
  readStoreWithChanges,
  readMemoryStoreFile,
  readMemoryStoreFileSteps,
  countActive,
  countActiveLeaving,
  countFromCounts,
  readChanges,
  lostInChanges,
  stampOfSeen,
  generationOf,
  baseOf,
  withNewGeneration,
};
