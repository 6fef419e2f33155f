'use strict';
// The memory builder's copy of memories.json. A vault of a few thousand notes
// makes tens of thousands of memories, megabytes of JSON: reading and writing
// the whole file for every note would stall the server, so notes change this
// copy, and now and then the notes changed since are appended to the store's
// changes (memory-changes.js). Once those leave more memories behind than
// the store keeps, the copy is written out whole instead, in slices of a few
// milliseconds, while other requests keep being answered. This copy decides
// what is written and when; memory-file.js writes it.
//
// Other operations of this server write memories.json too. Before each use,
// each append and the final rename, the files' identity is compared with the
// one last read or written; when someone else changed them, they are read
// again and the changes not yet written are applied anew, so neither side
// loses the other's work.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { DIR_MODE, outsideToUser } = require('../store');
const { CHANGES } = require('./store-layout');
const {
  storeSlices, replaceInSlices, changesSlices, appendChangesInSlices, dropChanges, setChangesAside, storeCounts, writeCountsOfWritten,
} = require('./memory-file');
const {
  changesFileOf, statusOf, storeStamp, storeMark, changesMark, stampOfSeen, generationOf, withNewGeneration,
} = require('./memory-changes');
const { openFolder, sweepFolder } = require('../fs-beneath');
const { corrector } = require('../corrections');
const { ownString: own } = require('../own-string');
const {
  storeAsRead, storeAsReadSliced, keepWritten, keepAppended, changesSince,
} = require('./memories');
const { isMemory, textOf } = require('./memory-fields');
const { slicePacer } = require('../steps');

const FILE = 'memories.json';
// Changes are appended until the memories they left behind on disk (a note's
// earlier memories, in the store or an earlier line) outnumber this share of
// the memories that count; then the store is written whole. A build of new
// notes leaves nothing behind, so it writes each memory once; each whole write
// follows at least as many memories left behind as it keeps.
const LEFT_BEHIND_SHARE = 1;

// The same note and text always give the same id, so a note read again, or
// rebuilt, keeps the ids of the memories it still holds. Ids are whole numbers
// (the commands read them as integers): 48 bits of the hash, far below the
// largest safe integer, so ids handed out one by one after them stay exact.
function memoryId(sourcePath, text) {
  const hex = crypto.createHash('sha256').update(sourcePath).update('\0').update(text).digest('hex');
  return Number.parseInt(hex.slice(0, 12), 16) + 1;
}

function sameList(a, b) {
  return Array.isArray(a) && a.length === b.length && a.every((x, i) => x === b[i]);
}

// One write of a store at a time in this process: two copies' slices
// interleaved would each find the files changed by the other and start over.
const writing = new Map(); // store file -> the end of the last write queued

async function oneAtATime(file, write) {
  const before = writing.get(file) ?? Promise.resolve();
  let done;
  const mine = new Promise((resolve) => {
    done = resolve;
  });
  const tail = before.then(() => mine);
  writing.set(file, tail);
  try {
    await before;
    return await write();
  } finally {
    done();
    if (writing.get(file) === tail) writing.delete(file);
  }
}

// The copy is kept between builds: it shares its memories with the readers'
// parse, so it costs only its lists, while reading the store again for each
// build would cost the whole store's parse.
const SLICE_MS = 5;

// A copy of the store as read: `changed`: the notes whose memories changed
// since the last write, in the order they last changed, each with the
// change's number. `onDisk`: how many memories each note has in the files;
// `leftBehind`: how many memories the files hold that a note's later line
// replaced since this copy was read (what an earlier reading left is not
// known).
function copyOf(rest, list, seen) {
  return {
    rest: { ...rest }, list: list.slice(), removed: new Set(), byPath: new Map(), seen, changed: new Map(), onDisk: new Map(), leftBehind: 0,
  };
}

function groupIn(state, m) {
  if (!isMemory(m) || typeof m.sourcePath !== 'string') return;
  const group = state.byPath.get(m.sourcePath);
  if (group) group.push(m);
  else state.byPath.set(m.sourcePath, [m]);
}

class MemoryMirror {
  constructor(ctx) {
    this.ctx = ctx;
    this.file = path.join(ctx.dataDir, FILE);
    this.state = null;
    this.ops = []; // changes not yet on disk, in order: {seq, apply(state)}
    this.seq = 0;
    this.flushedSeq = 0;
    this.flushing = null;
    this.again = false;
    // Bytes of the store and its changes this copy has written, for a holder
    // that spaces its own writes by them.
    this.bytesWritten = 0;
    this.loading = null;
    // A holder that keeps the copy between its uses (the builder): a release
    // by another leaves it in place.
    this.kept = false;
  }

  dirty() {
    return this.seq !== this.flushedSeq;
  }

  load() {
    const { rest, list: memories, seen } = storeAsRead(this.ctx);
    const state = copyOf(rest, memories, seen);
    for (const m of state.list) groupIn(state, m);
    this.take(state);
  }

  // The changes not yet on disk laid over a copy just read, which becomes
  // this one.
  take(state) {
    for (const [p, group] of state.byPath) state.onDisk.set(p, group.length);
    for (const op of this.ops) op.apply(state, op.seq);
    this.state = state;
  }

  // Whether ensure would read the copy again: not when it follows what was
  // laid over the files since it read them.
  stale() {
    if (this.state === null) return true;
    return storeStamp(this.file) !== stampOfSeen(this.state.seen) && !this.follow();
  }

  // The copy brought up to the files when only changes were laid over them
  // since it read them (a memory forgotten or reworded, an edit of another
  // writer): each note changed takes its memories now, at the cost of those
  // notes, where reading the copy again walks the whole store. Not while
  // changes of its own wait to be written: those are laid over the files as
  // they are now (take). Answers whether it did.
  follow() {
    const { state } = this;
    if (this.dirty() || this.flushing !== null) return false;
    let since;
    try {
      since = changesSince(this.ctx, state.seen);
    } catch {
      return false;
    }
    if (since === null) return false;
    for (const [p, group] of since.notes) {
      for (const m of state.byPath.get(p) ?? []) state.removed.add(m);
      for (const m of group) state.list.push(m);
      if (group.length > 0) state.byPath.set(p, group);
      else state.byPath.delete(p);
      // The files' line for the note left behind what they held of it.
      state.leftBehind += state.onDisk.get(p) ?? 0;
      state.onDisk.set(p, group.length);
    }
    state.seen = since.seen;
    return true;
  }

  // load, a slice of a few milliseconds at a time with other calls answered
  // in between: at a million memories it holds the server for over a second.
  // Calls while one runs share it. The copy is taken only when the files are
  // still those it was read from and no reader that could not wait read
  // them meanwhile; else ensure reads them when next asked.
  loadSliced() {
    if (this.loading) return this.loading;
    this.loading = (async () => {
      const read = await storeAsReadSliced(this.ctx);
      if (read === null) return;
      const state = copyOf(read.rest, read.list, read.seen);
      const pause = slicePacer(SLICE_MS);
      for (let i = 0; i < state.list.length; i += 1) {
        groupIn(state, state.list[i]);
        if ((i & 4095) === 0) await pause();
      }
      if (this.stale() && storeStamp(this.file) === stampOfSeen(state.seen)) this.take(state);
    })().finally(() => {
      this.loading = null;
    });
    return this.loading;
  }

  // The copy, read first or again when the file changed underneath it.
  // Throws when memories.json cannot be read; nothing is then written.
  ensure() {
    if (this.stale()) this.load();
    return this.state;
  }

  // Whether `state` is still this copy's and the files still what it last saw.
  current(state) {
    return this.state === state && storeStamp(this.file) === stampOfSeen(state.seen);
  }

  record(apply) {
    const state = this.ensure();
    this.seq += 1;
    this.ops.push({ seq: this.seq, apply });
    return apply(state, this.seq);
  }

  // Sets the memories of one note to what its text gives now: a text still
  // there keeps its memory (and id), a new one is added, the rest go.
  applyNote(sourcePath, found, now) {
    const extraction = ownCopy(found);
    return this.record((state, seq) => {
      const corrected = corrector(this.ctx);
      return applyNoteTo(state, sourcePath, extraction, now, (text) => corrected(sourcePath, text), seq);
    });
  }

  // Removes every memory whose note `hit` picks; answers how many went.
  removeWhere(hit) {
    return this.record((state, seq) => {
      let removed = 0;
      for (const [p, group] of state.byPath) {
        if (!hit(p)) continue;
        for (const m of group) state.removed.add(m);
        removed += group.length;
        state.byPath.delete(p);
        markChanged(state, p, seq);
      }
      return removed;
    });
  }

  // How many memories, from how many notes, `hit` picks.
  count(hit) {
    const state = this.ensure();
    let memories = 0;
    let files = 0;
    for (const [p, group] of state.byPath) {
      if (!hit(p) || group.length === 0) continue;
      memories += group.length;
      files += 1;
    }
    return { memories, files };
  }

  activeTotal() {
    const state = this.ensure();
    let n = 0;
    for (const m of state.list) {
      if (isMemory(m) && !state.removed.has(m) && (typeof m.status !== 'string' || m.status === 'active')) n += 1;
    }
    return n;
  }

  // Writes the changes made so far; resolves once they are on disk. Calls
  // made while a write runs are served by one more round of it.
  flush() {
    if (this.flushing) {
      this.again = true;
      return this.flushing;
    }
    this.flushing = (async () => {
      try {
        let written;
        do {
          this.again = false;
          written = await oneAtATime(this.file, () => this.flushOnce());
        } while (this.again || !written);
      } finally {
        this.flushing = null;
      }
    })();
    return this.flushing;
  }

  // Answers false when someone else changed the files meanwhile: the round
  // must be made again on what they wrote.
  async flushOnce() {
    if (!this.dirty()) return true;
    const state = this.ensure();
    const upto = this.seq;
    if (state.changed.size === 0) {
      this.settle(state, upto);
      return true;
    }
    // A store without a generation of its own (new, or written before
    // stores had one) is written whole first, without the notes changed
    // since, which its changes then hold: they must name it by it.
    if (generationOf(state.rest) === null) {
      if (!(await this.writeWhole(state, (p) => !state.changed.has(p)))) return false;
    } else if (leftBehindAfter(state) > LEFT_BEHIND_SHARE * liveCount(state)) {
      // Told from their count: laying out the changes only to find them
      // leaving too much behind would cost as much again as the whole write.
      if (!(await this.writeWhole(state, () => true))) return false;
      this.settle(state, upto);
      return true;
    }
    let folder;
    try {
      folder = openFolder(path.dirname(this.file));
    } catch (err) {
      throw outsideToUser(err, this.file);
    }
    try {
      const notes = [...state.changed.keys()];
      const written = state.seen.valid === 0 ? await this.startChanges(state, folder, notes) : await this.addChanges(state, folder, notes);
      if (!written) return false;
      for (const p of notes) {
        state.leftBehind += state.onDisk.get(p) ?? 0;
        state.onDisk.set(p, state.byPath.get(p)?.length ?? 0);
      }
    } finally {
      folder.close();
    }
    this.settle(state, upto);
    return true;
  }

  // The changes of a store that has none yet (or only another store's): a
  // scratch file filled in slices and renamed into place.
  startChanges(state, folder, notes) {
    // What lies there now was not read as this store's: kept aside, not replaced unread.
    if (statusOf(changesFileOf(this.file)) !== null) {
      setChangesAside(this.file);
      state.seen = { ...state.seen, changes: changesMark(statusOf(changesFileOf(this.file))) };
    }
    const pieces = changesSlices(state.seen.base, notes, (p) => state.byPath.get(p) || []);
    return this.replaceWhenCurrent(state, folder, CHANGES, pieces, (valid) => this.sawOwnChanges(state, valid, notes));
  }

  // Appends to the changes in slices. Between slices other requests run, and
  // this process's other writers may change the files: each slice is written
  // only when the files are still what this copy last saw, and what it wrote
  // is then taken as seen.
  addChanges(state, folder, notes) {
    let last = state.seen.valid;
    return appendChangesInSlices(folder, last, notes, (p) => state.byPath.get(p) || [], {
      stillOurs: (ino) => this.current(state) && statusOf(changesFileOf(this.file))?.ino === ino,
      wrote: (end, slice) => {
        this.bytesWritten += end - last;
        last = end;
        this.sawOwnChanges(state, end, slice);
      },
    });
  }

  // The changes file as this copy's own writes left it, `valid` bytes long,
  // the last of them the lines of `notes`: readers are handed their memories.
  sawOwnChanges(state, valid, notes) {
    const from = state.seen;
    state.seen = { ...state.seen, changes: changesMark(statusOf(changesFileOf(this.file))), valid };
    keepAppended(this.ctx, from, state.seen, new Map(notes.map((p) => [p, state.byPath.get(p) || []])));
  }

  // Writes the store whole, with the memories of the notes `keep` picks (and
  // those of no note); answers false when someone else changed the files.
  async writeWhole(state, keep) {
    const live = state.list.filter((m) => !state.removed.has(m));
    state.list = live;
    state.removed = new Set();
    const kept = live.filter((m) => !isMemory(m) || typeof m.sourcePath !== 'string' || keep(m.sourcePath));
    // The changes this copy read, by the names they may give the store.
    const read = [state.seen.base, state.seen.store].filter((b) => typeof b === 'string');
    const rest = withNewGeneration(state.rest);
    // The folder is opened once; the scratch file is made, renamed and synced
    // relative to it, so a link swapped in for it meanwhile changes nothing.
    let folder;
    try {
      folder = openFolder(path.dirname(this.file), { create: true, mode: DIR_MODE });
    } catch (err) {
      throw outsideToUser(err, this.file);
    }
    try {
      const replaced = await this.replaceWhenCurrent(state, folder, FILE, storeSlices(FILE, { ...rest, memories: kept }), (size, written) => {
        dropChanges(this.file, read);
        writeCountsOfWritten(folder, FILE, written, rest.generation, storeCounts(kept));
        state.rest = rest;
        state.seen = {
          store: storeMark(fs.lstatSync(folder.at(FILE), { bigint: true })), base: rest.generation, changes: changesMark(statusOf(changesFileOf(this.file))), valid: 0, bytes: size,
        };
        state.onDisk = new Map();
        for (const [p, group] of state.byPath) if (keep(p)) state.onDisk.set(p, group.length);
        state.leftBehind = 0;
        keepWritten(this.ctx, state.seen, rest, kept);
      });
      if (!replaced) return false;
      sweepFolder(folder);
    } finally {
      folder.close();
    }
    return true;
  }

  // Writes `pieces` to a scratch file in `folder` and, when the files are
  // still what this copy last saw once they are on disk, renames it to
  // `name` and calls `then(bytes)` at once, before anything else of this
  // process runs. Answers whether it did.
  async replaceWhenCurrent(state, folder, name, pieces, then) {
    const { replaced, bytes } = await replaceInSlices(folder, name, pieces, { current: () => this.current(state), then });
    this.bytesWritten += bytes;
    return replaced;
  }

  // Drops the copy when everything is on disk, for a holder done with it:
  // the builder keeps its own between builds.
  release() {
    if (!this.kept && !this.dirty() && !this.flushing) this.state = null;
  }

  // Everything up to change `upto` is on disk.
  settle(state, upto) {
    for (const [p, seq] of state.changed) if (seq <= upto) state.changed.delete(p);
    this.ops = this.ops.filter((op) => op.seq > upto);
    this.flushedSeq = upto;
  }

}

// What a note gave, with strings of their own: the note's text is let go
// once it is read, however long its memories are kept.
function ownCopy(extraction) {
  // A name the note's memories share is copied once.
  const names = new Map();
  const ownOnce = (name) => {
    let copy = names.get(name);
    if (copy === undefined) {
      copy = own(name);
      names.set(name, copy);
    }
    return copy;
  };
  return {
    ...extraction,
    sourceTitle: own(extraction.sourceTitle),
    noteDate: own(extraction.noteDate),
    memories: extraction.memories.map((m) => ({
      ...m,
      text: own(m.text),
      entities: Array.isArray(m.entities) ? m.entities.map(ownOnce) : m.entities,
    })),
  };
}

// A memory as a build first writes it. Two whole literals rather than one
// with a spread in it: the engine lays out each literal's fields inside the
// object, where a spread leaves them in a table of their own.
function newMemory(id, c, kind, sourcePath, extraction, entities, now) {
  const status = c.forgotten ? 'forgotten' : 'active';
  const { sourceTitle, noteDate } = extraction;
  if (c.originalText === null) {
    return { id, text: c.text, kind, status, sourcePath, sourceTitle, noteDate, entities, createdAt: now, updatedAt: now };
  }
  return { id, text: c.text, originalText: c.originalText, kind, status, sourcePath, sourceTitle, noteDate, entities, createdAt: now, updatedAt: now };
}

function markChanged(state, sourcePath, seq) {
  state.changed.delete(sourcePath);
  state.changed.set(sourcePath, seq);
}

// How many memories the files would hold that a later line replaced, once
// the notes changed since are appended.
function leftBehindAfter(state) {
  let count = state.leftBehind;
  for (const p of state.changed.keys()) count += state.onDisk.get(p) ?? 0;
  return count;
}

function liveCount(state) {
  return state.list.length - state.removed.size;
}

function applyNoteTo(state, sourcePath, extraction, now, corrected, seq) {
  const old = state.byPath.get(sourcePath) || [];
  // A memory is known by the note's own words, also once the user reworded it.
  const byText = new Map();
  for (const m of old) {
    const t = typeof m.originalText === 'string' ? m.originalText : textOf(m);
    if (!byText.has(t)) byText.set(t, m);
  }
  const next = [];
  let added = 0;
  // Two readings the user's correction turned into the same words are one memory.
  const said = new Set();
  for (const { text: noteText, entities, kind = 'fact' } of extraction.memories) {
    const c = corrected(noteText);
    if (c.originalText !== null) {
      if (said.has(c.text)) continue;
      said.add(c.text);
    }
    const prev = byText.get(noteText);
    if (prev !== undefined) {
      byText.delete(noteText);
      // A status the user gave (forgotten, merged away) is never undone by reading the note again.
      const status = c.forgotten ? 'forgotten' : prev.status;
      if (prev.sourceTitle === extraction.sourceTitle && prev.noteDate === extraction.noteDate && sameList(prev.entities, entities)
        && prev.kind === kind && textOf(prev) === c.text && (prev.originalText ?? null) === c.originalText && prev.status === status) {
        next.push(prev);
        continue;
      }
      // Memories are replaced, never changed in place: a write in progress
      // may still be reading the old object.
      const updated = { ...prev, text: c.text, kind, sourceTitle: extraction.sourceTitle, noteDate: extraction.noteDate, entities, updatedAt: now };
      if (Object.hasOwn(prev, 'fact')) updated.fact = c.text;
      if (c.originalText === null) delete updated.originalText;
      else updated.originalText = c.originalText;
      if (status === undefined) delete updated.status;
      else updated.status = status;
      next.push(updated);
      continue;
    }
    next.push(newMemory(memoryId(sourcePath, noteText), c, kind, sourcePath, extraction, entities, now));
    if (!c.forgotten) added += 1;
  }
  if (next.length !== old.length || next.some((m, i) => m !== old[i])) {
    // A note whose memories changed at all has them all moved to the end of
    // the store, where its line in the changes puts them: the store read
    // back from its changes is the store written whole.
    const olds = new Set(old);
    for (const m of old) state.removed.add(m);
    for (let i = 0; i < next.length; i += 1) {
      if (olds.has(next[i])) next[i] = { ...next[i] };
      state.list.push(next[i]);
    }
    if (next.length > 0) state.byPath.set(sourcePath, next);
    else state.byPath.delete(sourcePath);
    markChanged(state, sourcePath, seq);
  }
  const active = next.filter((m) => typeof m.status !== 'string' || m.status === 'active');
  return { added, count: active.length, memories: active };
}

// The one copy of a server's store that all its writers change (the builder
// and each source's import): none of them works on a copy another has made
// stale, and the store's lists are held once.
const mirrors = new WeakMap(); // ctx -> its MemoryMirror

function memoryMirror(ctx) {
  let mirror = mirrors.get(ctx);
  if (!mirror) {
    mirror = new MemoryMirror(ctx);
    mirrors.set(ctx, mirror);
  }
  return mirror;
}

module.exports = { MemoryMirror, memoryMirror, memoryId };
