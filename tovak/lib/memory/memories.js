'use strict';
// The memories the brain has built, kept in memories.json in the data folder
// as {"memories": [ ... ]}, with what a build changed since it was last
// written whole (memory-changes.js); a memory without `status` counts as active.
// Readers go through loadMemories, which keeps the parsed file until the file
// changes: the memory screens ask for the list and the counts at every step of
// a build, and parsing tens of thousands of memories each time would cost more
// than the answer. What it answers is shared and frozen; a writer reads its
// own copy of the whole store with readMemoryStore, changes it and hands it to
// writeMemoryStore, which replaces the file atomically; updateMemoryStore does
// the three as one step under the store's lock, which other processes writing
// memories.json take too.

const path = require('node:path');
const { writeMemoryFile, appendChanges, dropChanges } = require('./memory-file');
const {
  readMemoryStoreFile, readMemoryStoreFileSteps, readChanges, changesFileOf, changesMark, stampOfSeen, storeStamp, storeMark, statusOf: fileStatus, generationOf, withNewGeneration,
} = require('./memory-changes');
const { withStoreLock } = require('../store-lock');
const { countAtOnce, countSoon: countStoreSoon, countedInThread } = require('./memory-count');
const { UserError } = require('../errors');
const {
  isMemory, statusOf, textOf, timeOf, searchWords,
} = require('./memory-fields');
const { runAtOnce, runInSlices, slicePacer } = require('../steps');
const {
  newFamily, markList, markOf, changedBetween, noteSlotsSteps,
} = require('./memory-lineage');
const { FILE } = require('./store-layout');
const { indexedId, idsSteps, idsFollow } = require('./memory-ids');
const { keepNewest, keptRows, newestFollowing } = require('./memory-newest');

const DEFAULT_LIMIT = 1000;
const MAX_LIMIT = 2000;
// How long a walk over every memory runs before it lets other calls in.
const SLICE_MS = 5;

// The whole store as it lies on disk, every key and list element kept, for a
// caller that changes it; a missing file is an empty store. A file that is not
// a store is reported, never answered as empty: the next write would replace it.
function readMemoryStore(ctx) {
  return readMemoryStoreFile(path.join(ctx.dataDir, FILE)).store;
}

// The written store becomes what readers see, without parsing the file again:
// a memory build writes at every step while the screens reload the list. So
// the store is the module's once written (its memories are frozen); read a new
// copy to change it again.
function writeMemoryStore(ctx, store) {
  if (!store || typeof store !== 'object' || !Array.isArray(store.memories)) {
    throw new TypeError('a memory store is an object with a memories list');
  }
  const file = path.join(ctx.dataDir, FILE);
  withStoreLock(file, () => {
    // The changes the caller's reading took in name the store it read: by its
    // generation, or (a store from before generations) by its file's status.
    const read = [generationOf(store), storeMark(fileStatus(file))].filter((b) => b !== null);
    const written = withNewGeneration(store);
    writeMemoryFile(file, written);
    dropChanges(file, read);
    const { memories, ...rest } = written;
    keepParsed(file, wholeSeen(file, written), rest, memories.slice());
  });
}

// What a reader of the store just written whole has seen: the store, no changes.
function wholeSeen(file, written) {
  const st = fileStatus(file);
  return {
    store: storeMark(st), base: generationOf(written), changes: changesMark(fileStatus(changesFileOf(file))), valid: 0, bytes: st === null ? 0 : Number(st.size),
  };
}

// Reads the store, lets `change(store)` change it (answering whether it did)
// and writes it back, all under the store's lock; answers what `change` did.
function updateMemoryStore(ctx, change) {
  return withStoreLock(path.join(ctx.dataDir, FILE), () => {
    const store = readMemoryStore(ctx);
    const changed = change(store);
    if (changed) writeMemoryStore(ctx, store);
    return changed;
  });
}

// Lets `change(byId)` answer replacements (Map id -> the memory as it is
// now) for memories of the store (`byId`: the first memory of each of `ids`,
// never to be changed in place), and puts them in, all under the store's
// lock; answers whether there were any. When each belongs to a note, the
// notes' memories are appended to the store's changes, as a build appends its
// own: a few memories reworded or forgotten do not rewrite a store of
// hundreds of megabytes. Otherwise (a memory of no note, a store from before
// stores had a generation) the store is written whole.
function updateMemories(ctx, ids, change) {
  const file = path.join(ctx.dataDir, FILE);
  return withStoreLock(file, () => {
    const kept = cachedStore(ctx);
    const byId = firstOfKeptIds(kept, new Set(ids));
    const replacements = change(byId);
    if (replacements.size === 0) return false;
    const notes = noteGroups(kept, byId, replacements);
    if (notes === null || generationOf(kept.rest) === null) {
      const store = readMemoryStore(ctx);
      const first = firstOfIds({ list: store.memories, overlay: new Map() }, new Set(replacements.keys()));
      store.memories = store.memories.map((m) => (isMemory(m) && first.get(m.id) === m ? replacements.get(m.id) : m));
      writeMemoryStore(ctx, store);
    } else {
      appendChanges(file, kept.seen, notes);
    }
    return true;
  });
}

// The first memory of each of `ids`, in store order, in one pass that makes
// no list.
function firstOfIds(kept, ids) {
  const byId = new Map();
  const take = (m) => {
    if (isMemory(m) && ids.has(m.id) && !byId.has(m.id)) byId.set(m.id, m);
  };
  for (const m of kept.list) if (!(isMemory(m) && typeof m.sourcePath === 'string' && kept.overlay.has(m.sourcePath))) take(m);
  for (const group of kept.overlay.values()) for (const m of group) take(m);
  return byId;
}

// firstOfIds of the kept store, through its index of ids when made and
// every id is of a kind it holds: a forget of a few memories does not walk
// the store. The first lookup after the store was read walks it and has the
// index made after it, a slice at a time.
function firstOfKeptIds(kept, ids) {
  const index = kept.byId;
  if (index === undefined) idsSoon(kept);
  if (!(index instanceof Map) || ![...ids].every(indexedId)) return firstOfIds(kept, ids);
  const byId = new Map();
  for (const id of ids) {
    const m = index.get(id);
    if (m !== undefined) byId.set(id, m);
  }
  return byId;
}

// The index of ids being made, while it is: {changes}, each change laid
// over the store meanwhile ([its note's memories before, after]).
let idsRun = null;

// Makes the kept store's index of ids (memory-ids.js) without holding the
// server, and brings it up to the changes laid over the store meanwhile;
// each later change keeps it up to date (layOver). A store read anew
// meanwhile has its own made at its first lookup.
function idsSoon(kept) {
  if (idsRun !== null) return;
  const { list, overlay } = overlayNow(kept);
  const { family } = kept;
  const run = { changes: [] };
  idsRun = run;
  runInSlices(idsSteps(list, overlay), SLICE_MS).then((index) => {
    if (parsed === null || parsed.family !== family || parsed.byId !== undefined) return;
    let byId = index;
    for (const [was, now] of run.changes) byId = idsFollow(byId, was, now);
    parsed.byId = byId;
  }).catch(() => {}).finally(() => {
    idsRun = null;
  });
}

// How many ids the kept store's index holds, or null while none is made
// (or ids repeat).
function idsIndexed(ctx) {
  const { byId } = cachedStore(ctx);
  return byId instanceof Map ? byId.size : null;
}

// The memories of each note a replacement touches, replacements put in, or
// null when one is of no note or moves to another.
function noteGroups(kept, byId, replacements) {
  const notes = new Map();
  for (const [id, next] of replacements) {
    const m = byId.get(id);
    if (typeof m.sourcePath !== 'string' || next.sourcePath !== m.sourcePath) return null;
    notes.set(m.sourcePath, null);
  }
  for (const note of notes.keys()) {
    notes.set(note, (kept.byNote.get(note) ?? []).map((m) => (byId.get(m.id) === m ? replacements.get(m.id) ?? m : m)));
  }
  return notes;
}

let parsed = null;

// The parsed store, kept until its files change. When only changes were
// appended to the ones read (a build's notes, an edit), just those lines are
// read and put in: a large store is parsed again only when it was written whole.
function cachedStore(ctx) {
  const file = path.join(ctx.dataDir, FILE);
  const state = storeStamp(file);
  if (parsed && parsed.file === file && parsed.state === state) return parsed;
  const grown = parsed && parsed.file === file ? withAppended(file, parsed) : null;
  if (grown !== null) return grown;
  const { store, seen } = readMemoryStoreFile(file);
  if (!store || typeof store !== 'object' || !Array.isArray(store.memories)) {
    throw new UserError(`${FILE} could not be read: it holds no memories list.`);
  }
  const { memories, ...rest } = store;
  return keepParsed(file, seen, rest, memories);
}

// The kept store with the lines appended since it was read, or null when
// more than that changed. The notes' new memories are laid over the list
// read, and folded into it only once a reader asks for the list: a count
// follows each change at the cost of that change.
function withAppended(file, kept) {
  const { seen } = kept;
  if (seen.base === null || storeMark(fileStatus(file)) !== seen.store) return null;
  const changes = fileStatus(changesFileOf(file));
  if (changes === null || (seen.valid > 0 && (changes.ino !== kept.changesIno || Number(changes.size) < seen.valid))) return null;
  const { notes, valid, mark } = readChanges(file, seen.base, seen.valid);
  if (valid < seen.valid || (valid === seen.valid && seen.valid === 0)) return null;
  return layOver(kept, { ...seen, changes: mark, valid }, changes.ino, notes);
}

// The kept store with `notes` (note -> its memories now) laid over it, as
// read from the changes `seen` ends with. Only the latest parse is laid
// over, so its notes and its overlay are changed in place: a build lays a
// batch over every few notes, and a copy of the overlay per batch cost the
// build time in the square of its notes. A reader that walks the overlay
// across turns of the event loop walks a copy of its own (overlayNow).
function layOver(kept, seen, changesIno, notes) {
  const next = { ...kept, seen, newest: new Map() };
  next.state = stampOfSeen(next.seen);
  next.changesIno = changesIno;
  if (notes.size === 0) {
    parsed = next;
    return stateKept(next);
  }
  const { byNote, overlay } = kept;
  // The notes changed, in order, for what follows each list made (memory-lineage.js).
  const family = kept.logEnd === kept.family.log.length ? kept.family : newFamily();
  let active = kept.activeTotal;
  let { byId } = kept;
  for (const [note, group] of notes) {
    for (const m of group) Object.freeze(m);
    const was = byNote.get(note) ?? [];
    active += activeIn(group) - activeIn(was);
    byId = idsFollow(byId, was, group);
    if (idsRun !== null) idsRun.changes.push([was, group]);
    if (group.length > 0) byNote.set(note, group);
    else byNote.delete(note);
    overlay.delete(note);
    overlay.set(note, group);
    family.log.push(note);
  }
  Object.assign(next, {
    byNote, overlay, byId, activeTotal: active, memories: null, active: null, activeView: undefined, family, logEnd: family.log.length, laid: kept.laid + 1,
  });
  parsed = next;
  return stateKept(next);
}

// Where the parse's state of the files stands among its family's changes,
// for a copy read at that state to follow what changed since (changesSince).
function stateKept(kept) {
  if (kept.logEnd === kept.family.log.length) kept.family.states.set(kept.state, kept.logEnd);
  return kept;
}

// For a copy of the store read as `seen` (the builder's, memory-mirror.js):
// the notes changed since, in the order they last changed, each with its
// memories now (those readers hold), and what a reading of the files now
// has seen: {notes, seen}. Null when the files changed otherwise than by
// changes laid over that reading.
function changesSince(ctx, seen) {
  const kept = cachedStore(ctx);
  const from = kept.family.states.get(stampOfSeen(seen));
  const notes = from === undefined ? null : changedBetween({ family: kept.family, end: from, kind: 'store' }, changeMark(ctx));
  if (notes === null) return null;
  return { notes: new Map(notes.map((note) => [note, kept.byNote.get(note) ?? []])), seen: kept.seen };
}

function activeIn(group) {
  let n = 0;
  for (const m of group) if (isMemory(m) && statusOf(m) === 'active') n += 1;
  return n;
}

// The memories of each note in `list`.
function notesOf(list) {
  const byNote = new Map();
  for (const m of list) {
    if (!isMemory(m) || typeof m.sourcePath !== 'string') continue;
    const group = byNote.get(m.sourcePath);
    if (group) group.push(m);
    else byNote.set(m.sourcePath, [m]);
  }
  return byNote;
}

// Every element of the kept store's list, what was laid over it folded in:
// a note's memories taken out, and put after the rest in the order the notes
// last changed, as the changes read whole put them.
function listOf(kept) {
  if (kept.overlay.size === 0) return kept.list;
  return keepFolded(kept, kept.laid, runAtOnce(foldSteps(kept.list, kept.overlay)));
}

function* foldSteps(base, overlay) {
  const list = [];
  for (let i = 0; i < base.length; i += 1) {
    const m = base[i];
    if (!(isMemory(m) && typeof m.sourcePath === 'string' && overlay.has(m.sourcePath))) list.push(m);
    if ((i & 4095) === 0) yield;
  }
  for (const group of overlay.values()) for (const m of group) list.push(m);
  return list;
}

// The folded list kept as the parse's own, unless a reader that could not
// wait folded it meanwhile (into the same rows in the same order), or more
// was laid over it (`laid`: how many lays the fold began after).
function keepFolded(kept, laid, list) {
  if (kept.laid === laid && kept.overlay.size > 0) {
    kept.list = list;
    kept.overlay = new Map();
  }
  return list;
}

// The kept store's list and a copy of its overlay as they are now, for a
// reader that walks them across turns of the event loop while the overlay
// may change in place.
function overlayNow(kept) {
  return { list: kept.list, overlay: new Map(kept.overlay), laid: kept.laid };
}

function memoriesOf(kept) {
  if (kept.memories === null) {
    kept.memories = Object.freeze(listOf(kept).filter(isMemory));
    markList(kept.memories, kept.family, kept.logEnd, 'all');
  }
  return kept.memories;
}

function activeOf(kept) {
  if (kept.active === null) {
    const { family } = kept;
    let active = activeFollowing(kept);
    if (active === null) {
      active = activeOfList(kept.memories ?? listOf(kept));
      family.activeBase = null;
    }
    kept.active = Object.freeze(active);
    markList(kept.active, family, kept.logEnd, 'active');
    if (family.activeBase === null) {
      family.activeBase = {
        list: kept.active, dead: new Uint8Array(kept.active.length), deadCount: 0, gone: new Set(), upTo: kept.logEnd,
      };
      // Where each note's memories lie in it, laid out a slice at a time
      // now rather than at once by the next change.
      runInSlices(noteSlotsSteps(kept.active), SLICE_MS).catch(() => {});
    }
  }
  return kept.active;
}

function activeOfList(source) {
  const active = [];
  for (let i = 0; i < source.length; i += 1) if (isMemory(source[i]) && statusOf(source[i]) === 'active') active.push(source[i]);
  return active;
}

// The active memories of the latest parse made from a list of them made
// from the same reading (the family's `activeBase`): that list without the
// memories of the notes changed since, then those notes' active memories
// now, in the order they last changed, as the changes folded in put them.
// Once those are a good share of the base, the list made is the next
// base. Null when no base is at hand.
function activeFollowing(kept) {
  const since = sinceActiveBase(kept);
  if (since === null) return null;
  const { base: { list, dead, deadCount }, tail } = since;
  // Laid into a list of its length at once: pushed one by one, the copy cost
  // several times as much.
  const active = new Array(list.length - deadCount);
  let n = 0;
  for (let i = 0; i < list.length; i += 1) if (dead[i] === 0) active[n++] = list[i];
  for (const m of tail) active.push(m);
  if (since.rebase) kept.family.activeBase = null;
  return active;
}

// Past this share of the base changed, the list made is the next base.
const REBASE_SHARE = 1 / 8;

// The family's base list of active memories with the memories of the notes
// changed since marked gone, and those notes' active memories now:
// {base, tail, rebase}, `rebase` when they are a good share of the base.
// The base's memories of a changed note are marked once, found by where
// each note's lie in it (memory-lineage.js): never a look at every memory.
function sinceActiveBase(kept) {
  const { family } = kept;
  const base = family.activeBase ?? null;
  // Memories marked gone for a later place among the changes stay so.
  if (base === null || kept.logEnd < base.upTo) return null;
  const notes = changedBetween(markOf(base.list), { family, end: kept.logEnd, kind: 'active' });
  if (notes === null) return null;
  base.upTo = kept.logEnd;
  const { list, dead } = base;
  const slots = runAtOnce(noteSlotsSteps(list));
  for (const note of notes) {
    if (base.gone.has(note)) continue;
    base.gone.add(note);
    for (const s of slots.get(note) ?? []) {
      dead[s] = 1;
      base.deadCount += 1;
    }
  }
  const tail = [];
  for (const note of notes) for (const m of kept.byNote.get(note) ?? []) if (statusOf(m) === 'active') tail.push(m);
  return { base, tail, rebase: base.deadCount + tail.length > list.length * REBASE_SHARE };
}

// The active memories of the store read now, for a question: the list
// itself once made, else what a words' index follows from the index of a
// list before it (memory-match.js) without the list being copied, the
// list made only when the index is made whole: {length, slice(from),
// whole()}, the list's last memories (those of the notes changed since the
// base) at hand.
function activeToSearch(ctx) {
  const kept = cachedStore(ctx);
  if (kept.active !== null) return kept.active;
  if (kept.activeView === undefined) {
    const since = sinceActiveBase(kept);
    if (since === null || since.rebase) return activeOf(kept);
    const { base, tail } = since;
    const length = base.list.length - base.deadCount + tail.length;
    kept.activeView = Object.freeze({
      length,
      slice: (from) => (from >= length - tail.length ? tail.slice(from - (length - tail.length)) : activeOf(kept).slice(from)),
      whole: () => activeOf(kept),
    });
    markList(kept.activeView, kept.family, kept.logEnd, 'active');
  }
  return kept.activeView;
}

// What changed among the active memories since `list`, a list of them
// made from the reading now (activeMemories): {gone, come}, the memories of
// `list` of the notes changed since and those notes' active memories now,
// found by where each note's memories lie in `list` (laid out once a list,
// a slice at a time); null when `list` is of another reading.
async function activeChangedSince(ctx, list) {
  await runInSlices(noteSlotsSteps(list), SLICE_MS);
  const kept = cachedStore(ctx);
  const notes = changedBetween(markOf(list), { family: kept.family, end: kept.logEnd, kind: 'active' });
  if (notes === null) return null;
  const slots = runAtOnce(noteSlotsSteps(list));
  const gone = [];
  const come = [];
  for (const note of notes) {
    for (const s of slots.get(note) ?? []) gone.push(list[s]);
    for (const m of kept.byNote.get(note) ?? []) if (statusOf(m) === 'active') come.push(m);
  }
  return { gone, come };
}

// Where the store read now stands among its changes (memory-lineage.js):
// the notes changed since are those changedBetween names.
function changeMark(ctx) {
  const kept = cachedStore(ctx);
  return { family: kept.family, end: kept.logEnd, kind: 'store' };
}

// `list`: every element of the store's list; `rest`: its other keys; `seen`:
// which files it was read from. Its memories are frozen: shared by every
// reader. `prepared`: its memories already frozen, with {byNote, activeTotal}.
function keepParsed(file, seen, rest, list, prepared = null) {
  if (prepared === null) for (const m of list) if (isMemory(m)) Object.freeze(m);
  const changes = fileStatus(changesFileOf(file));
  parsed = {
    file,
    state: stampOfSeen(seen),
    seen,
    changesIno: changes === null ? null : changes.ino,
    rest,
    list,
    overlay: new Map(),
    // Made with the parse, whose cost it shares, rather than at the first
    // change, which a count would then wait for.
    byNote: prepared === null ? notesOf(list) : prepared.byNote,
    activeTotal: prepared === null ? activeIn(list) : prepared.activeTotal,
    // Made after the first lookup by id (idsSoon).
    byId: undefined,
    memories: null,
    active: null,
    // What a question searches before the list is made (activeToSearch).
    activeView: undefined,
    newest: new Map(),
    family: newFamily(),
    logEnd: 0,
    laid: 0,
  };
  return stateKept(parsed);
}

// --- the store read without holding the server ------------------------------

// The read of the store in slices while one runs: {file, promise, count}.
let loading = null;

// Resolves once the kept store is that of the files as they are now, having
// read them, when they changed, a slice of a few milliseconds at a time with
// other calls answered in between: a store of hundreds of thousands of
// memories takes seconds to read. Never rejects: a store that cannot be read
// is left to the reader that asks next, which says why.
function storeReady(ctx) {
  const file = path.join(ctx.dataDir, FILE);
  if (loading !== null && loading.file === file) return loading.promise;
  try {
    if (parsed && parsed.file === file && (parsed.state === storeStamp(file) || withAppended(file, parsed) !== null)) return Promise.resolve();
  } catch {
    return Promise.resolve();
  }
  const run = { file, promise: null, count: null };
  run.promise = readSliced(file).catch(() => {}).finally(() => {
    if (loading === run) loading = null;
  });
  loading = run;
  return run.promise;
}

// The parse makes a string of its own for every copy of a text: the fields
// that a note's memories share hold one, which a million memories of a
// hundred thousand notes held over fifty megabytes apart.
const NOTE_FIELDS = ['sourcePath', 'sourceTitle', 'noteDate'];

function shareNoteFields(m, first) {
  for (const key of NOTE_FIELDS) {
    const text = m[key];
    if (typeof text === 'string' && text === first[key]) m[key] = first[key];
  }
}

// The few words a memory's kind and status take, each held once.
const SHORT_FIELDS = ['kind', 'status'];
const MAX_SHARED_WORDS = 256;
const MAX_SHARED_LENGTH = 32;

class SharedWords {
  constructor() {
    this.held = new Map();
  }

  share(m) {
    for (const key of SHORT_FIELDS) {
      const text = m[key];
      if (typeof text !== 'string' || text.length > MAX_SHARED_LENGTH) continue;
      const had = this.held.get(text);
      if (had !== undefined) m[key] = had;
      else if (this.held.size < MAX_SHARED_WORDS) this.held.set(text, text);
    }
  }
}

// Shares the texts of each run of memories as the reader parses it, and of
// each note the changes lay over it: a copy made one at once dies young and
// costs the collector nothing, where copies kept until the whole store was
// read were each moved twice by it (half a second of the server's thread at
// a million memories).
function sharingAsParsed() {
  const words = new SharedWords();
  const firstOfNote = new Map();
  return (items) => {
    for (let i = 0; i < items.length; i += 1) {
      const m = items[i];
      if (!isMemory(m)) continue;
      if (typeof m.sourcePath === 'string') {
        const first = firstOfNote.get(m.sourcePath);
        if (first === undefined) firstOfNote.set(m.sourcePath, m);
        else shareNoteFields(m, first);
      }
      words.share(m);
    }
  };
}

async function readSliced(file) {
  const before = parsed;
  const { store, seen } = await runInSlices(readMemoryStoreFileSteps(file, { onParsed: sharingAsParsed() }), SLICE_MS);
  const pause = slicePacer(SLICE_MS);
  const { memories: list, ...rest } = store;
  const byNote = new Map();
  let activeTotal = 0;
  for (let i = 0; i < list.length; i += 1) {
    const m = list[i];
    if (isMemory(m)) {
      if (typeof m.sourcePath === 'string') {
        const group = byNote.get(m.sourcePath);
        if (group) group.push(m);
        else byNote.set(m.sourcePath, [m]);
      }
      Object.freeze(m);
      if (statusOf(m) === 'active') activeTotal += 1;
    }
    if ((i & 1023) === 0) await pause();
  }
  // A reader or a writer of this process that could not wait put in a store
  // meanwhile: as new as this one, or newer.
  if (parsed !== before) return;
  keepParsed(file, seen, rest, list, { byNote, activeTotal });
}

// How many active memories the store holds, without holding the server
// while it is read: while the store is read in slices, the count comes from
// the counts left beside it when they hold, else a thread of its own counts
// them, which a reading that keeps nothing does in a fraction of the time;
// whichever answers first answers.
async function activeCountReady(ctx) {
  const ready = storeReady(ctx);
  const run = loading;
  if (run === null || run.file !== path.join(ctx.dataDir, FILE)) return activeCount(ctx);
  if (run.count === null) {
    const now = countAtOnce(run.file);
    if (now !== null) return now;
    run.count = countedInThread(run.file);
  }
  const loaded = ready.then(() => null);
  const counted = await Promise.race([loaded, run.count]);
  if (counted !== null) return counted;
  await ready;
  return activeCount(ctx);
}

// At the server's start: a large store whose counts do not hold is counted
// from now, in a thread, for the first `status` (memory-count.js).
function countSoon(ctx) {
  countStoreSoon(path.join(ctx.dataDir, FILE));
}

// The store as read now, for the memory builder's copy: its other keys, every
// element of its list (memories frozen: replaced, never changed in place) and
// what it was read from. One parse serves both.
function storeAsRead(ctx) {
  const kept = cachedStore(ctx);
  return { rest: kept.rest, list: listOf(kept), seen: kept.seen };
}

// storeAsRead without holding the server: the store read in slices when it
// changed, and what was laid over it folded in a slice at a time. Null when
// the store cannot be read; its reader says why.
async function storeAsReadSliced(ctx) {
  await storeReady(ctx);
  let kept;
  try {
    kept = cachedStore(ctx);
  } catch {
    return null;
  }
  if (kept.overlay.size === 0) return { rest: kept.rest, list: kept.list, seen: kept.seen };
  const { list: base, overlay, laid } = overlayNow(kept);
  const { seen } = kept;
  const list = keepFolded(kept, laid, await runInSlices(foldSteps(base, overlay), SLICE_MS));
  return { rest: kept.rest, list, seen };
}

// The builder wrote the store whole from its copy: readers take that copy
// rather than parse what it wrote.
function keepWritten(ctx, seen, rest, list) {
  keepParsed(path.join(ctx.dataDir, FILE), seen, rest, list);
}

// The builder appended `notes` (note -> its memories now) to the changes of
// the store read as `from`, which now read as `to`: readers that hold `from`
// lay the builder's own memories over it rather than parse a second copy of
// them. Readers holding anything else read the files when next asked.
function keepAppended(ctx, from, to, notes) {
  const file = path.join(ctx.dataDir, FILE);
  if (!parsed || parsed.file !== file || parsed.state !== stampOfSeen(from) || parsed.seen.valid !== from.valid) return;
  const changes = fileStatus(changesFileOf(file));
  if (changes === null || changesMark(changes) !== to.changes) return;
  layOver(parsed, to, changes.ino, notes);
}

// Every memory of the store (list elements that are not objects left out).
// Shared between requests: never change what it answers.
function loadMemories(ctx) {
  return memoriesOf(cachedStore(ctx));
}

function activeMemories(ctx) {
  return activeOf(cachedStore(ctx));
}

// Calls `visit` with each active memory, in store order, in slices of a few
// milliseconds between which other calls are answered; the store as it was
// when called, however it changes meanwhile.
async function eachActiveMemory(ctx, visit) {
  const { list, overlay } = overlayNow(cachedStore(ctx));
  const pause = slicePacer(SLICE_MS);
  for (let i = 0; i < list.length; i += 1) {
    const m = list[i];
    if (isMemory(m) && statusOf(m) === 'active' && !(typeof m.sourcePath === 'string' && overlay.has(m.sourcePath))) visit(m);
    if ((i & 1023) === 0) await pause();
  }
  for (const group of overlay.values()) {
    for (const m of group) if (statusOf(m) === 'active') visit(m);
    await pause();
  }
}

// The memories of one note, in store order: a note's list is asked for as
// its build goes, and is not worth a pass over every memory.
function noteMemories(ctx, sourcePath) {
  return cachedStore(ctx).byNote.get(sourcePath) ?? [];
}

// Kept up with each change as it is read, without the list made again.
function activeCount(ctx) {
  const store = cachedStore(ctx);
  return store.activeTotal;
}

// The `k`-th largest of `values` (1-based), by selection in linear time.
function kthLargest(values, k) {
  const a = Float64Array.from(values);
  let lo = 0;
  let hi = a.length - 1;
  const want = k - 1;
  while (lo < hi) {
    const pivot = a[(lo + hi) >> 1];
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (a[i] > pivot) i += 1;
      while (a[j] < pivot) j -= 1;
      if (i <= j) {
        [a[i], a[j]] = [a[j], a[i]];
        i += 1;
        j -= 1;
      }
    }
    if (want <= j) hi = j;
    else if (want >= i) lo = i;
    else break;
  }
  return a[want];
}

// Rows newest first, ties in store order, cut to `limit`: the first `limit`
// rows of a stable sort of them all, without sorting them all. Only the rows
// at least as new as the limit-th newest are sorted.
function newestRows(rows, limit) {
  return runAtOnce(newestRowsSteps(rows, limit));
}

function* newestRowsSteps(rows, limit) {
  const times = new Float64Array(rows.length);
  for (let i = 0; i < rows.length; i += 1) {
    times[i] = timeOf(rows[i]);
    if ((i & 4095) === 0) yield;
  }
  let picked;
  if (rows.length > limit) {
    const edge = kthLargest(times, limit);
    yield;
    const newer = [];
    const level = [];
    for (let i = 0; i < rows.length; i += 1) {
      if (times[i] > edge) newer.push(i);
      else if (times[i] === edge && level.length < limit) level.push(i);
      if ((i & 4095) === 0) yield;
    }
    picked = [...newer, ...level.slice(0, limit - newer.length)];
  } else {
    picked = Array.from(rows.keys());
  }
  picked.sort((a, b) => times[b] - times[a]);
  return picked.map((i) => rows[i]);
}

// The newest memories of one status ("all" for every one) and how many there
// are. Kept with the parse for the usual statuses: a list without a query is
// the first of these rows.
function newestFirst(ctx, status) {
  const store = cachedStore(ctx);
  let found = store.newest.get(status) ?? newestKept(store, status);
  if (found === undefined) {
    const source = status === 'active' ? activeOf(store) : memoriesOf(store);
    const rows = status === 'active' || status === 'all' ? source : source.filter((m) => statusOf(m) === status);
    found = newestMade(store, status, rows, newestRows(rows, status === 'active' ? keptRows(MAX_LIMIT) : MAX_LIMIT));
    if (status === 'active' || status === 'all') store.newest.set(status, found);
  }
  return found;
}

// The newest active rows of the parse, made from those of a reading before
// it (memory-newest.js) and kept with it, when they can be.
function newestKept(kept, status) {
  const found = status === 'active' ? newestFollowing(kept, MAX_LIMIT) : null;
  if (found === null) return undefined;
  found.top = Object.freeze(found.top);
  kept.newest.set(status, found);
  return found;
}

// The newest rows of `status` made over every row of the parse as it was at
// `kept`'s place among its changes: `rows` that many, newest first. The
// active ones are kept for the rows after the next changes.
function newestMade(kept, status, rows, newest) {
  if (status === 'active') keepNewest(kept.family, kept.logEnd, newest, rows.length);
  return { top: Object.freeze(newest.slice(0, MAX_LIMIT)), total: rows.length };
}

// The newest rows of the usual statuses, made as newestFirst makes them but
// a slice of a few milliseconds at a time: at a million memories the passes
// over every row hold the server for more than a second. One run per parse
// and status, shared by every caller that waits for it.
// Keyed by the parse itself: a parse made from another (layOver copies its
// keys) runs its own.
const newestRuns = new WeakMap();

function newestSliced(kept, status) {
  let runs = newestRuns.get(kept);
  if (runs === undefined) {
    runs = new Map();
    newestRuns.set(kept, runs);
  }
  let run = runs.get(status);
  if (run === undefined) {
    run = newestInSlices(kept, status).finally(() => {
      runs.delete(status);
    });
    runs.set(status, run);
  }
  return run;
}

async function newestInSlices(kept, status) {
  // What the parse held when the run began: listOf may fold the overlay into
  // the parse's list meanwhile, into the same rows in the same order.
  const { list, overlay } = overlayNow(kept);
  const at = { family: kept.family, logEnd: kept.logEnd };
  const pause = slicePacer(SLICE_MS);
  const wanted = (m) => isMemory(m) && (status === 'all' || statusOf(m) === status);
  const rows = [];
  for (let i = 0; i < list.length; i += 1) {
    const m = list[i];
    if (wanted(m) && !(typeof m.sourcePath === 'string' && overlay.has(m.sourcePath))) rows.push(m);
    if ((i & 4095) === 0) await pause();
  }
  for (const group of overlay.values()) {
    for (const m of group) if (wanted(m)) rows.push(m);
    await pause();
  }
  const newest = await runInSlices(newestRowsSteps(rows, status === 'active' ? keptRows(MAX_LIMIT) : MAX_LIMIT), SLICE_MS);
  const found = newestMade(at, status, rows, newest);
  if (!kept.newest.has(status)) kept.newest.set(status, found);
}

// Resolves once a list of the newest rows without a query can be answered
// from what is kept, made in slices when it is not: the store as it is once
// ready, made again when it changed while the rows were made.
async function newestReady(ctx, body) {
  const status = typeof body.status === 'string' && body.status !== '' ? body.status : 'active';
  if (typeof body.sourcePath === 'string' && body.sourcePath !== '') return;
  if (status !== 'active' && status !== 'all') return;
  for (let tries = 0; tries < 3; tries += 1) {
    await storeReady(ctx);
    const kept = cachedStore(ctx);
    if (kept.newest.has(status) || newestKept(kept, status) !== undefined) return;
    await newestSliced(kept, status);
    if (cachedStore(ctx) === kept) return;
  }
}

// The memories of one status ("active" by default, "all" for every one),
// of one note when `sourcePath` is given, newest first. A list with a query
// is recall.js's (memory-match.js's words and meaning): the matching rule is
// not loaded with the store, whose count the stand-in's first answer reads.
function memoriesList(ctx, body) {
  const status = typeof body.status === 'string' && body.status !== '' ? body.status : 'active';
  const limit = limitOf(body);
  const sourcePath = typeof body.sourcePath === 'string' && body.sourcePath !== '' ? body.sourcePath : null;
  if (sourcePath === null) {
    const { top, total } = newestFirst(ctx, status);
    return { memories: top.slice(0, limit), total, semantic: false };
  }
  const rows = noteMemories(ctx, sourcePath).filter((m) => status === 'all' || statusOf(m) === status);
  return { memories: newestRows(rows, limit), total: rows.length, semantic: false };
}

function limitOf(body) {
  if (body.limit === undefined || body.limit === null) return DEFAULT_LIMIT;
  if (!Number.isInteger(body.limit)) throw new UserError('Limit must be a whole number.');
  return Math.min(MAX_LIMIT, Math.max(1, body.limit));
}

// Which memories of the read list a listing keeps: of the status asked for
// (every one for "all") and, when given, of that note.
function listFilter(status, sourcePath) {
  return (m) => (status === 'all' || statusOf(m) === status) && (sourcePath === null || m.sourcePath === sourcePath);
}

// --- memories the Library, discover and fork stances add --------------------

// Appends new active memories, each with the next free whole-number id, and
// answers them as stored. `entries`: {text, kind, entities, sourcePath,
// sourceTitle, confidence}. A file that is not a memory store is reported,
// never replaced.
function addMemories(ctx, entries) {
  return withStoreLock(path.join(ctx.dataDir, FILE), () => addLocked(ctx, entries));
}

function addLocked(ctx, entries) {
  const raw = readMemoryStore(ctx);
  let next = 1;
  for (const m of raw.memories) if (m && Number.isSafeInteger(m.id) && m.id >= next) next = m.id + 1;
  const now = Date.now();
  const added = entries.map((e) => ({
    id: next++,
    text: e.text,
    kind: e.kind,
    status: 'active',
    entities: Array.isArray(e.entities) ? e.entities : [],
    ...(Number.isFinite(e.confidence) ? { confidence: e.confidence } : {}),
    sourcePath: e.sourcePath ?? null,
    sourceTitle: e.sourceTitle ?? null,
    createdAt: now,
    updatedAt: now,
  }));
  if (added.length > 0) {
    writeMemoryStore(ctx, { ...raw, memories: [...raw.memories, ...added] });
  }
  return added;
}

module.exports = {
  FILE, memoriesList, newestReady, changeMark, changesSince, activeChangedSince, activeToSearch, idsIndexed, noteMemories, activeCount, activeCountReady, countSoon, storeReady, loadMemories, activeMemories, readMemoryStore, writeMemoryStore, updateMemoryStore, updateMemories, eachActiveMemory, storeAsRead, storeAsReadSliced, keepWritten, keepAppended,
  addMemories, isMemory, statusOf, textOf, timeOf, searchWords, limitOf, listFilter,
};
