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
const { writeMemoryFile } = require('./memory-file');
const {
  readMemoryStoreFile, dropChanges, storeStamp, storeMark, statusOf: fileStatus, generationOf, withNewGeneration,
} = require('./memory-changes');
const { withStoreLock } = require('./store-lock');
const { UserError } = require('./errors');
const { statusOf, textOf, timeOf, searchWords } = require('./memory-fields');
const { queryTerms, rankByWords } = require('./memory-match');

const FILE = 'memories.json';
const DEFAULT_LIMIT = 1000;
const MAX_LIMIT = 2000;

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
    keepParsed(file, storeStamp(file), written.memories);
  });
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

function isMemory(m) {
  return m !== null && typeof m === 'object' && !Array.isArray(m);
}

let parsed = null;

function cachedStore(ctx) {
  const file = path.join(ctx.dataDir, FILE);
  const state = storeStamp(file);
  if (parsed && parsed.file === file && parsed.state === state) return parsed;
  return keepParsed(file, state, readMemoryStore(ctx).memories);
}

function keepParsed(file, state, list) {
  const memories = Object.freeze(list.filter(isMemory).map(Object.freeze));
  parsed = { file, state, memories, active: null, newest: new Map() };
  return parsed;
}

// Every memory of the store (list elements that are not objects left out).
// Shared between requests: never change what it answers.
function loadMemories(ctx) {
  return cachedStore(ctx).memories;
}

function activeMemories(ctx) {
  const store = cachedStore(ctx);
  if (store.active === null) store.active = Object.freeze(store.memories.filter((m) => statusOf(m) === 'active'));
  return store.active;
}

function activeCount(ctx) {
  return activeMemories(ctx).length;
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
  const times = rows.map(timeOf);
  let picked = rows.map((m, i) => ({ m, time: times[i] }));
  if (rows.length > limit) {
    const edge = kthLargest(times, limit);
    const newer = picked.filter((r) => r.time > edge);
    const level = picked.filter((r) => r.time === edge).slice(0, limit - newer.length);
    picked = [...newer, ...level];
  }
  picked.sort((a, b) => b.time - a.time);
  return picked.map((r) => r.m);
}

// The newest memories of one status ("all" for every one) and how many there
// are. Kept with the parse for the usual statuses: a list without a query is
// the first of these rows.
function newestFirst(ctx, status) {
  const store = cachedStore(ctx);
  let found = store.newest.get(status);
  if (found === undefined) {
    const source = status === 'active' ? activeMemories(ctx) : store.memories;
    const rows = status === 'active' || status === 'all' ? source : source.filter((m) => statusOf(m) === status);
    found = { top: Object.freeze(newestRows(rows, MAX_LIMIT)), total: rows.length };
    if (status === 'active' || status === 'all') store.newest.set(status, found);
  }
  return found;
}

// The memories of one status ("active" by default, "all" for every one),
// of one note when `sourcePath` is given: newest first, or, with a query,
// those its words find, best first (memory-match.js; search by meaning is
// recall.js's, on top of this).
function memoriesList(ctx, body) {
  const q = typeof body.q === 'string' ? body.q : '';
  const status = typeof body.status === 'string' && body.status !== '' ? body.status : 'active';
  const limit = limitOf(body);
  const sourcePath = typeof body.sourcePath === 'string' && body.sourcePath !== '' ? body.sourcePath : null;
  const terms = queryTerms(q);

  if (terms.length === 0) {
    if (sourcePath === null) {
      const { top, total } = newestFirst(ctx, status);
      return { memories: top.slice(0, limit), total, semantic: false };
    }
    const source = status === 'active' ? activeMemories(ctx) : loadMemories(ctx);
    const rows = source.filter((m) => m.sourcePath === sourcePath && (status === 'all' || statusOf(m) === status));
    return { memories: newestRows(rows, limit), total: rows.length, semantic: false };
  }
  const source = status === 'active' ? activeMemories(ctx) : loadMemories(ctx);
  const rows = rankByWords(source, terms, listFilter(status, sourcePath));
  return { memories: rows.slice(0, limit).map((r) => r.m), total: rows.length, semantic: false };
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
  FILE, memoriesList, activeCount, loadMemories, activeMemories, readMemoryStore, writeMemoryStore, updateMemoryStore,
  addMemories, isMemory, statusOf, textOf, timeOf, searchWords, limitOf, listFilter,
};
