'use strict';
// memories.json written in pieces (memory-read.js reads it), and the only
// module that writes it or the changes and counts beside it (memory-changes.js
// reads those): its layout,
// written whole at once or in slices of time, and a build's changes appended
// to memories.changes. A store built from a large vault
// holds hundreds of megabytes of memories: more than one string of the
// JavaScript engine can hold, and more than the cap the other stores keep
// against hostile files. So this store alone is never held as one text: it is
// read a megabyte at a time, the memories list parsed in runs of whole
// elements, and written element by element. The rules of the other stores
// stand: a regular file reached without following a link, one JSON value in
// UTF-8 without a byte-order mark, nested at most MAX_STORE_DEPTH deep; the
// write goes to a synced scratch file renamed over the store.

const fs = require('node:fs');
const path = require('node:path');
const beneath = require('../fs-beneath');
const {
  DIR_MODE, FILE_MODE, MAX_STORE_DEPTH, nestingWithin, openToRead, outsideToUser, removeFile,
} = require('../store');
const { UserError, diskError } = require('../errors');
const {
  CHANGES, ASIDE, BAD, CUT, COUNTS, COUNTS_FORMAT, LIST_KEY, LIST_OPEN, LIST_CLOSE, BETWEEN, RUN_CHARS, GENERATION_RE,
  generationOf, changesFileOf, countsFileOf,
} = require('./store-layout');
const { statusOf } = require('./memory-fields');

const WRITE_CHUNK = 1024 * 1024;
// How long a write in slices runs before it lets other requests in.
const SLICE_MS = 1;

function nestedTooDeep(file) {
  return new UserError(`${path.basename(file)} was not changed: the value is nested more than ${MAX_STORE_DEPTH} deep.`);
}

// Whether `value` surely stays within `max` levels of arrays and objects
// once written. Walking the values costs a small part of reading every
// character of their text. For plain data the walk counts exactly what the
// text nests; where it cannot tell (a toJSON method decides what is written)
// or finds too many levels (a boxed number counts as an object here, a
// number in the text), it answers false and the text decides.
function surelyWithin(value, max) {
  if (value === null || typeof value !== 'object') return true;
  if (max === 0 || typeof value.toJSON === 'function') return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) if (!surelyWithin(value[i], max - 1)) return false;
    return true;
  }
  for (const key of Object.keys(value)) if (!surelyWithin(value[key], max - 1)) return false;
  return true;
}

function elementsSurelyWithin(list, from, to, max) {
  for (let i = from; i < to; i += 1) if (!surelyWithin(list[i], max)) return false;
  return true;
}

// Elements `from` to `to` of `list` as JSON.stringify(store, null, 2) lays
// them out inside the store's memories list, joined by what stands between
// them there. The run is made by one call of the engine's own serialiser on
// a store holding only these elements, then cut out of it: element by
// element, the indenting and joining cost several times the serialising.
function elementsText(file, list, from = 0, to = list.length) {
  if (to <= from) return '';
  let text;
  try {
    text = JSON.stringify({ [LIST_KEY]: list.slice(from, to) }, null, 2);
  } catch (err) {
    if (!(err instanceof RangeError)) throw err;
    throw nestedTooDeep(file);
  }
  // The store object and its list take two of the levels.
  if (!elementsSurelyWithin(list, from, to, MAX_STORE_DEPTH - 2) && !nestingWithin(text, MAX_STORE_DEPTH)) throw nestedTooDeep(file);
  return text.slice(LIST_OPEN.length, text.length - LIST_CLOSE.length);
}

// How many elements the next run takes so that its text comes near `target`
// characters, from what the last run of `count` elements gave.
function nextRunLength(count, chars, target) {
  if (chars <= 0) return Math.min(count * 2, 1 << 16);
  return Math.max(1, Math.min(Math.round((count * target) / chars), count * 4, 1 << 16));
}

// The store's text, the same as JSON.stringify(store, null, 2) and a line
// end, in pieces of about RUN_CHARS characters. Pieces are handed on as they
// are made: joined into larger strings, they would each outlive the young
// generation and leave the whole store's size of garbage in the old one at
// every write.
function* storeTexts(file, store) {
  const { memories: list } = store;
  const head = JSON.stringify({ ...store, memories: [] }, null, 2);
  if (!nestingWithin(head, MAX_STORE_DEPTH)) throw nestedTooDeep(file);
  const empty = `\n  "${LIST_KEY}": []`;
  const at = head.indexOf(empty);
  if (list.length === 0) {
    yield `${head}\n`;
    return;
  }
  let before = `${head.slice(0, at)}\n  "${LIST_KEY}": [\n    `;
  let count = 64;
  for (let i = 0; i < list.length;) {
    const end = Math.min(list.length, i + count);
    const text = elementsText(file, list, i, end);
    yield before;
    yield text;
    before = BETWEEN;
    count = nextRunLength(end - i, text.length, RUN_CHARS);
    i = end;
  }
  yield `\n  ]${head.slice(at + empty.length)}\n`;
}

// The same, with a turn for other requests whenever a slice of `sliceMs`
// milliseconds has passed.
async function* inSlices(pieces, sliceMs) {
  let sliceStart = performance.now();
  for (const piece of pieces) {
    yield piece;
    if (performance.now() - sliceStart > sliceMs) {
      await yieldToRequests();
      sliceStart = performance.now();
    }
  }
}

function storeSlices(file, store, sliceMs = SLICE_MS) {
  return inSlices(storeTexts(file, store), sliceMs);
}

// The store's bytes whole, for a copy of it sent elsewhere.
function storeBytes(file, store) {
  return Buffer.from([...storeTexts(file, store)].join(''), 'utf8');
}

function yieldToRequests() {
  return new Promise((resolve) => {
    setImmediate(resolve);
  });
}

// Texts gathered, encoded into one buffer used again and again, and written
// to `fd` a buffer at a time: a fresh buffer for each piece costs more in
// allocating and clearing its pages than the writing.
class BufferedWriter {
  constructor(fd, size = 4 * WRITE_CHUNK) {
    this.fd = fd;
    this.buffer = Buffer.allocUnsafe(size);
    this.used = 0;
  }

  add(text) {
    const most = text.length * 3; // UTF-8 bytes of a UTF-16 unit, at most
    if (this.used + most > this.buffer.length) {
      this.flush();
      if (most > this.buffer.length) this.buffer = Buffer.allocUnsafe(most);
    }
    this.used += this.buffer.write(text, this.used, 'utf8');
  }

  flush() {
    beneath.writeAll(this.fd, this.buffer.subarray(0, this.used));
    this.used = 0;
  }
}

// Replaces the store whole: a scratch file beside it, filled piece by piece,
// synced and renamed over it, then the folder synced, and its counts put
// beside it. Synchronous, so that a read-modify-write of the store runs
// without another request between.
function writeMemoryFile(file, store) {
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(file), { create: true, mode: DIR_MODE });
  } catch (err) {
    throw outsideToUser(err, file);
  }
  try {
    let written = null;
    beneath.replaceIn(folder, path.basename(file), (fd) => {
      const out = new BufferedWriter(fd);
      for (const text of storeTexts(file, store)) out.add(text);
      out.flush();
      written = fs.fstatSync(fd, { bigint: true });
    }, FILE_MODE);
    writeCountsOfWritten(folder, path.basename(file), written, generationOf(store), storeCounts(store.memories));
  } finally {
    folder.close();
  }
}

// --- the store's counts, beside it ------------------------------------------
//
// The first `status` after a start must not wait for every memory of a large
// store to be parsed. So whoever knows what the store holds (its writer, or a
// reading that counted it whole) leaves its counts beside it in
// memories.counts: how many of its memories are active, and how many of them
// each note has, so that the notes its changes replace can be taken out. The
// counts are only ever a copy: they name the store's file by everything its
// status tells (device, inode, size, and the times of its last change,
// content or status, and of its birth), and they hold while the store is that
// very file. A store written again, edited by hand, touched, or copied back
// from a backup changes at least its change time, which the system sets
// and no program chooses: its counts are then ignored and the store is
// counted whole. A check over
// the text catches counts that were cut short or edited.
//
// The layout: `<check> <head>` on the first line, the head a JSON object
// naming the store and holding the total and the check of the second line;
// the second line the notes' counts, [[note, active], ...], parsed only when
// there are changes to lay over the store.

// Beyond this the counts cost about as much as counting: never written.
const MAX_COUNTS_BYTES = 64 * 1024 * 1024;
// Everything a file's status tells of which file, in which state, it is.
function fileIdentity(st) {
  return `${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}:${st.ctimeNs}:${st.birthtimeNs}`;
}

// The crypto module loads at the first hash or name made: a start with no
// store beside it needs neither, and its first answer would wait for it.
function crypto() {
  return require('node:crypto');
}

function sha256(text) {
  return crypto().createHash('sha256').update(text).digest('hex');
}

// Adds what `items` (elements of a store's list, as parsed) hold to `counts`
// ({active, notes: Map note -> active}): each active memory, and under its
// note when it names one. The same rule as the readers' count.
function tally(counts, items) {
  for (const m of items) {
    if (m === null || typeof m !== 'object' || Array.isArray(m) || statusOf(m) !== 'active') continue;
    counts.active += 1;
    if (typeof m.sourcePath === 'string') counts.notes.set(m.sourcePath, (counts.notes.get(m.sourcePath) ?? 0) + 1);
  }
}

// Whether `m`, written and read back, is counted as it is counted now: plain
// data is; a value whose text another method decides (toJSON), or whose
// status or note is a boxed string, may not be.
function readsBackAsIs(m) {
  if (m === null || typeof m !== 'object') return true;
  if (typeof m.toJSON === 'function') return false;
  if (Array.isArray(m)) return true;
  const proto = Object.getPrototypeOf(m);
  if (proto !== Object.prototype && proto !== null) return false;
  return !((typeof m.status === 'object' && m.status !== null) || (typeof m.sourcePath === 'object' && m.sourcePath !== null));
}

// The counts of a list about to be written, or null when only reading it
// back could tell them.
function storeCounts(list) {
  for (const m of list) if (!readsBackAsIs(m)) return null;
  const counts = { active: 0, notes: new Map() };
  tally(counts, list);
  return counts;
}

// Puts the counts of the store `name` in `folder` beside it, the store being
// the file `counted` (its status as it was written, before its rename, or
// as it was opened to be read): only while that file is still there
// unchanged, named by its status now. Written after the store, never
// before: counts whose store is not there yet would name a file that is not
// it. A store read names itself exactly: nothing of its status may have
// changed since it was opened.
function writeCountsOfWritten(folder, name, counted, generation, counts, { read = false } = {}) {
  if (counts === null || counted === null) return;
  try {
    const now = fs.lstatSync(folder.at(name), { bigint: true });
    if (!now.isFile() || now.ino !== counted.ino || now.size !== counted.size || now.mtimeNs !== counted.mtimeNs) return;
    if (read && fileIdentity(now) !== fileIdentity(counted)) return;
    const notes = JSON.stringify([...counts.notes]);
    const head = JSON.stringify({
      format: COUNTS_FORMAT, store: fileIdentity(now), generation, active: counts.active, notes: sha256(notes),
    });
    const text = `${sha256(head)} ${head}\n${notes}\n`;
    if (text.length > MAX_COUNTS_BYTES) return;
    beneath.replaceIn(folder, COUNTS, Buffer.from(text, 'utf8'), FILE_MODE);
  } catch {
    // Only a copy: a store without its counts is counted whole.
  }
}

// The same, for a reader that counted the store whole.
function writeCountsOf(storeFile, counted, generation, counts) {
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(storeFile));
  } catch {
    return;
  }
  try {
    writeCountsOfWritten(folder, path.basename(storeFile), counted, generation, counts, { read: true });
  } finally {
    folder.close();
  }
}

// The counts beside the store at `storeFile` when they are those of the file
// `st` (its status now) and intact: {generation, active, notes()}, notes()
// answering the Map note -> active, or null when it is not to be trusted.
// `withNotes`: the notes' line is read and checked too, else left unread.
function readCounts(storeFile, st, withNotes) {
  let opened;
  try {
    opened = openToRead(countsFileOf(storeFile));
  } catch {
    return null;
  }
  if (opened === null) return null;
  const { fd, stat } = opened;
  try {
    const size = Number(stat.size);
    if (size > MAX_COUNTS_BYTES) return null;
    const readFrom = (from, length) => beneath.readFdRange(fd, from, length);
    // The head first: the notes' line is read only for counts that hold.
    const first = readFrom(0, Math.min(size, 4096));
    const lineEnd = first.indexOf(0x0a);
    const space = first.indexOf(0x20);
    if (lineEnd === -1 || space === -1 || space > lineEnd) return null;
    const headText = first.subarray(space + 1, lineEnd).toString('utf8');
    if (sha256(headText) !== first.subarray(0, space).toString('latin1')) return null;
    const head = JSON.parse(headText);
    if (head === null || typeof head !== 'object' || head.format !== COUNTS_FORMAT || head.store !== fileIdentity(st)) return null;
    if (!Number.isSafeInteger(head.active) || head.active < 0 || !(head.generation === null || (typeof head.generation === 'string' && GENERATION_RE.test(head.generation)))) return null;
    let notes = null;
    if (withNotes) {
      const rest = readFrom(lineEnd + 1, size - lineEnd - 1);
      const notesText = rest.subarray(0, rest.length > 0 && rest[rest.length - 1] === 0x0a ? rest.length - 1 : rest.length).toString('utf8');
      if (sha256(notesText) !== head.notes) return null;
      const pairs = JSON.parse(notesText);
      if (!Array.isArray(pairs)) return null;
      notes = new Map();
      for (const pair of pairs) {
        if (!Array.isArray(pair) || typeof pair[0] !== 'string' || !Number.isSafeInteger(pair[1]) || pair[1] < 0) return null;
        notes.set(pair[0], pair[1]);
      }
    }
    return { generation: head.generation, active: head.active, notes };
  } catch {
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

// --- written in slices, and the changes beside the store --------------------

async function writeAll(fh, buf, length) {
  let off = 0;
  while (off < length) {
    const { bytesWritten } = await fh.write(buf, off, length - off);
    if (bytesWritten <= 0) throw Object.assign(new Error('ENOSPC: the disk took no more bytes'), { code: 'ENOSPC' });
    off += bytesWritten;
  }
}

// Writes `pieces` (texts, sync or async) to `fh` through one buffer used
// again and again; answers how many bytes.
async function writePieces(fh, pieces) {
  let total = 0;
  let buffer = Buffer.allocUnsafe(WRITE_CHUNK);
  let used = 0;
  for await (const text of pieces) {
    const most = text.length * 3; // UTF-8 bytes of a UTF-16 unit, at most
    if (used + most > buffer.length) {
      await writeAll(fh, buffer, used);
      total += used;
      used = 0;
      if (most > buffer.length) buffer = Buffer.allocUnsafe(most);
    }
    used += buffer.write(text, used, 'utf8');
  }
  await writeAll(fh, buffer, used);
  return total + used;
}

// Writes `pieces` to a scratch file in `folder` (opened with fs-beneath) and,
// when `current()` still holds once they are on disk, renames it to `name`
// and calls `then(bytes, written)` at once, before anything else of this
// process runs (`written`: the status of the file as written).
// Answers {replaced, bytes}: whether it did, and how many bytes it wrote.
async function replaceInSlices(folder, name, pieces, { current, then }) {
  const tmp = beneath.scratchName(name);
  // Loaded at the first write in slices: the stand-in's first answer would wait for it.
  const fsp = require('node:fs/promises');
  const fh = await fsp.open(folder.at(tmp), fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, FILE_MODE);
  let bytes = 0;
  let written = null;
  try {
    try {
      bytes = await writePieces(fh, pieces);
      await fh.sync();
      written = await fh.stat({ bigint: true });
    } finally {
      await fh.close();
    }
    if (!current()) {
      fs.rmSync(folder.at(tmp), { force: true });
      return { replaced: false, bytes };
    }
    fs.renameSync(folder.at(tmp), folder.at(name));
    folder.sync();
    then(bytes, written);
    return { replaced: true, bytes };
  } catch (err) {
    fs.rmSync(folder.at(tmp), { force: true });
    throw diskError(err, name);
  }
}

const NEWLINE = 0x0a;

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

// The changes of a store that has none yet: the head line naming it by
// `base`, then a line for each of `notes` with what `memoriesOf(note)`
// answers then, in slices of time.
function changesSlices(base, notes, memoriesOf, sliceMs = SLICE_MS) {
  function* lines() {
    yield headLine(base);
    for (const p of notes) yield changeLine(p, memoriesOf(p));
  }
  return inSlices(lines(), sliceMs);
}

function openChanges(folder, create) {
  // Read too: what an append is about to write over is kept first.
  const flags = fs.constants.O_RDWR | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK | (create ? fs.constants.O_CREAT : 0);
  const fd = fs.openSync(folder.at(CHANGES), flags, FILE_MODE);
  try {
    const opened = fs.fstatSync(fd, { bigint: true });
    if (!opened.isFile()) throw new UserError(`${CHANGES} could not be written: it is not a regular file.`);
    return { fd, opened };
  } catch (err) {
    fs.closeSync(fd);
    throw err;
  }
}

// Appends a line for each of `notes` (Map note -> its memories now) to the
// changes of the store at `file` read as `seen`, after their `seen.valid`
// bytes of whole lines (what a crash cut short goes), or starts them.
function appendChanges(file, seen, notes) {
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(file));
  } catch (err) {
    throw outsideToUser(err, file);
  }
  try {
    if (seen.valid === 0 && folder.lstat(CHANGES) !== null) setChangesAside(file);
    let text = seen.valid === 0 ? headLine(seen.base) : '';
    for (const [note, memories] of notes) text += changeLine(note, memories);
    const bytes = Buffer.from(text, 'utf8');
    const { fd, opened } = openChanges(folder, true);
    try {
      keepCut(folder, fd, opened, seen.valid);
      fs.ftruncateSync(fd, seen.valid);
      try {
        beneath.writeAll(fd, bytes, seen.valid);
        fs.fdatasyncSync(fd);
      } catch (err) {
        // All the notes' lines or none: a part of them would apply some of
        // one change (a forget of several memories) and not the rest.
        untorn(fd, seen.valid);
        // Changes begun by this append (what was there was set aside) go whole.
        if (seen.valid === 0) fs.rmSync(folder.at(CHANGES), { force: true });
        throw diskError(err, 'the change to your memories');
      }
    } finally {
      fs.closeSync(fd);
    }
    if (seen.valid === 0) folder.sync();
  } finally {
    folder.close();
  }
}

// Appends a line for each of `notes`, with what `memoriesOf(note)` answers,
// to the changes in `folder` after their `valid` bytes of whole lines, in
// slices of time between which other requests run. Before the first line and
// after each slice `stillOurs(inode)` is asked whether the files are still
// what the caller last saw (false ends it: answers false); after each slice
// `wrote(end, notes)` is told where the lines written end and whose they
// are. Answers true once every line is on disk.
async function appendChangesInSlices(folder, valid, notes, memoriesOf, { stillOurs, wrote, sliceMs = SLICE_MS }) {
  const { fd, opened } = openChanges(folder, false);
  try {
    if (!stillOurs(opened.ino)) return false;
    keepCut(folder, fd, opened, valid);
    fs.ftruncateSync(fd, valid);
    let at = valid;
    // The end of the lines readers were told of: a failure cuts back to it.
    let told = valid;
    let sliceStart = performance.now();
    let slice = [];
    try {
      for (const p of notes) {
        at += beneath.writeAll(fd, changeLine(p, memoriesOf(p)), at);
        slice.push(p);
        if (performance.now() - sliceStart > sliceMs) {
          wrote(at, slice);
          told = at;
          slice = [];
          await yieldToRequests();
          if (!stillOurs(opened.ino)) return false;
          sliceStart = performance.now();
        }
      }
    } catch (err) {
      untorn(fd, told);
      throw diskError(err, 'the memories built');
    }
    wrote(at, slice);
    await new Promise((resolve, reject) => {
      fs.fdatasync(fd, (err) => (err ? reject(diskError(err, 'the memories built')) : resolve()));
    });
    return stillOurs(opened.ino);
  } finally {
    fs.closeSync(fd);
  }
}

// Cuts the changes back to `valid` bytes after a failed append, so that no
// part of a line is left for a reader to take for a whole one. A cut that
// fails too leaves a line without its end, which readers never take.
function untorn(fd, valid) {
  try {
    fs.ftruncateSync(fd, valid);
  } catch {
    // See above.
  }
}

// Bytes past `valid` (a line cut short by a crash) are about to be written
// over: kept beside the changes first, under a name that tells where they
// stood, so nothing is dropped without a copy.
function keepCut(folder, fd, opened, valid) {
  const size = Number(opened.size);
  if (size <= valid) return;
  const name = `${CUT}${opened.ino}-${valid}`;
  const bytes = beneath.readFdRange(fd, valid, size - valid);
  if (folder.lstat(name) === null && beneath.createIn(folder, name, bytes, FILE_MODE)) {
    process.stderr.write(`tovak: the end of ${CHANGES} after byte ${valid} was not a whole line; kept as ${name}.\n`);
  }
}

// Keeps a line of the changes that cannot be read (`bytes`, at byte `at` of
// the changes file numbered `ino`) beside them, once: it is passed over by
// every reading, and kept for whoever can mend it. Answers the name it is
// kept under, or null when it could not be kept (a read-only folder).
function keepBadLine(storeFile, ino, at, bytes) {
  const name = `${BAD}${ino}-${at}`;
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(storeFile));
  } catch {
    return null;
  }
  try {
    if (folder.lstat(name) === null) beneath.createIn(folder, name, bytes, FILE_MODE);
    return name;
  } catch {
    return null;
  } finally {
    folder.close();
  }
}

// The base the changes at hand name in their first line, or null when the
// first line names none; throws UserError for something that is not a file.
function changesBase(storeFile) {
  const opened = openToRead(changesFileOf(storeFile));
  if (opened === null) return { there: false, base: null };
  const { fd } = opened;
  try {
    const buffer = Buffer.allocUnsafe(4096);
    const got = fs.readSync(fd, buffer, 0, buffer.length, 0);
    const end = buffer.subarray(0, got).indexOf(NEWLINE);
    if (end === -1) return { there: true, base: null };
    try {
      const head = JSON.parse(buffer.subarray(0, end).toString('utf8'));
      return { there: true, base: head !== null && typeof head === 'object' && typeof head.base === 'string' ? head.base : null };
    } catch {
      return { there: true, base: null };
    }
  } finally {
    fs.closeSync(fd);
  }
}

// Moves whatever is at the changes' name aside, under a name of its own
// beside it: changes that belong to no store read now are kept for whoever
// wants them, never deleted unread, and a link or a FIFO there is moved, not
// followed. Answers the name it got, or null when nothing was there.
function setChangesAside(storeFile) {
  let folder;
  try {
    folder = beneath.openFolder(path.dirname(storeFile));
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return null;
    throw err;
  }
  try {
    if (folder.lstat(CHANGES) === null) return null;
    const name = `${ASIDE}${Date.now()}-${crypto().randomBytes(4).toString('hex')}`;
    // A hard link then an unlink: never over anything already at that name.
    try {
      fs.linkSync(folder.at(CHANGES), folder.at(name));
    } catch (err) {
      if (err.code === 'ENOENT') return null;
      throw err;
    }
    fs.unlinkSync(folder.at(CHANGES));
    folder.sync();
    process.stderr.write(`tovak: ${CHANGES} did not belong to the memories read; set aside as ${name}.\n`);
    return name;
  } finally {
    folder.close();
  }
}

// Called once the store was written whole from a reading that took in the
// changes named by one of `bases`: every change is in it now, and they go.
// Anything else there was not read, and is set aside.
function dropChanges(storeFile, bases) {
  let head;
  try {
    head = changesBase(storeFile);
  } catch (err) {
    if (!(err instanceof UserError)) throw err;
    setChangesAside(storeFile);
    return;
  }
  if (!head.there) return;
  if (head.base !== null && bases.includes(head.base)) removeFile(changesFileOf(storeFile));
  else setChangesAside(storeFile);
}

module.exports = {
  fileIdentity, tally, storeCounts, writeCountsOfWritten, writeCountsOf, readCounts,
  writeMemoryFile, storeTexts, storeSlices, storeBytes, elementsText, nextRunLength,
  replaceInSlices, changeLine, headLine, changesSlices, appendChanges, appendChangesInSlices, changesBase, setChangesAside, dropChanges, keepBadLine,
};
