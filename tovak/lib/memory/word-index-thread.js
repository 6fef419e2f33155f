'use strict';
// The index of the active memories' words (word-index.js), made by threads
// of their own from the store's files while the server reads the same files
// for its list: at a million memories each takes seconds, which the first
// question would otherwise wait for one after the other, the index on the
// server's own thread in slices. One thread reads the files and hands the
// memories' searched texts and ids on in batches, keeping none of the
// memories; a second makes the index of the texts meanwhile, a third the
// places of the ids, and at the end lays the index out by stem while the
// second makes the tables of its words. What they hand back is taken
// only for the list of the files as they were read: a store changed
// meanwhile gets its index made as before.

const path = require('node:path');
const {
  Worker, MessageChannel, isMainThread, parentPort, workerData,
} = require('node:worker_threads');
const {
  IndexBuilder, UnitBatch, wordTables, frozenBuffers, PlaceBuilder, placeKey, layOut, entryBuffers,
} = require('./word-index');
const { readMemoryFileSteps } = require('./memory-read');
const {
  readChanges, storeMark, stampOfSeen, baseOf, statusOf: fileStatus,
} = require('./memory-changes');
const { changesBase } = require('./memory-file');
const { isMemory, statusOf } = require('./memory-fields');
const { runAtOnce } = require('../steps');

const READER = 'word-index-reader';
const INDEXER = 'word-index-indexer';
const PLACER = 'word-index-placer';
// Below this the threads cost more than they save: the first question of a
// store of 200,000 memories (95 MiB) came no sooner with them, its peak
// memory a fifth higher; at a million (476 MiB), in half the time.
const MIN_STORE_BYTES = 128 * 1024 * 1024;
// Every so many positions the id of the memory there is handed back with the
// index: the server's list must hold the same memories in the same places.
const SAMPLE_EVERY = 4096;
// Memories a batch handed from the reading thread to the indexing one, and
// the room first made for their texts.
const BATCH = 8192;
const BATCH_BYTES = 4 * 1024 * 1024;
// Batches the reading thread may hand on before the indexing one has taken
// them: it reads several times faster than the index is made, and the texts
// of a million memories waiting in between came to more than the store.
const AHEAD = 4;
// How long the reading thread waits for a batch to be taken before it looks
// again (a thread that ended takes none: the start then settles without it).
const WAIT_MS = 1000;

// The young generation of each thread, a third of the engine's default for
// one: what the threads make dies young or is handed over in typed arrays,
// and at a million memories the threads' defaults came to 50 to 90 MB more at
// the start's peak, when the server's own copy of the store is almost whole.
const YOUNG_MB = 16;

// The key a sample compares a memory by.
function sampleKey(m) {
  return m.id === undefined ? 'none' : JSON.stringify(m.id);
}

// Reads the active memories of the store at `storeFile` with its changes laid
// over it, in the order the server lists them (memories.js's
// activeMemories): the store's memories but those of the notes the changes
// name, then each changed note's, in the order the notes last changed. Each
// batch goes to `onBatch(units, ends, keys)`: the memories' searched texts
// as word-index.js's UnitBatch holds them, memory k ending at ends[k].
// `keys` are their ids (word-index.js's placeKey). Answers {stamp,
// samples, size}, or null when there is no store or the changes belong to
// another one.
function readActive(storeFile, onBatch) {

  // The changes first, by the store they name: the store's memories of the
  // notes they hold are left out as they are read.
  let head;
  try {
    head = changesBase(storeFile);
  } catch {
    head = { base: null };
  }
  const changes = readChanges(storeFile, head.base);
  const { notes } = changes;
  const samples = [];
  let size = 0;
  let keys = [];
  let batch = new UnitBatch(BATCH_BYTES);
  let ends = new Int32Array(BATCH);
  const flush = () => {
    if (keys.length === 0) return;
    onBatch(batch.units(), ends.subarray(0, keys.length), keys);
    keys = [];
    batch = new UnitBatch(BATCH_BYTES);
    ends = new Int32Array(BATCH);
  };
  const take = (m) => {
    if (size % SAMPLE_EVERY === 0) samples.push(sampleKey(m));
    size += 1;
    ends[keys.length] = batch.push(m);
    keys.push(placeKey(m));
    if (keys.length === BATCH) flush();
  };
  const onItems = (items) => {
    for (const m of items) {
      if (isMemory(m) && statusOf(m) === 'active' && !(typeof m.sourcePath === 'string' && notes.has(m.sourcePath))) take(m);
    }
  };
  const { value, stat } = runAtOnce(readMemoryFileSteps(storeFile, { memories: [] }, { onItems }));
  if (stat === null || !isMemory(value) || !Array.isArray(value.memories)) return null;
  // Changes read as another store's are none of this one's.
  if (notes.size > 0 && baseOf(value, storeMark(stat)) !== head.base) return null;
  for (const group of notes.values()) for (const m of group) if (statusOf(m) === 'active') take(m);
  flush();
  return { stamp: stampOfSeen({ store: storeMark(stat), changes: changes.mark }), samples, size };
}

// Feeds the texts of batches (readActive's) to an index being made.
function textFeeder(builder) {
  return (units, ends) => {
    let from = 0;
    for (let k = 0; k < ends.length; k += 1) {
      builder.addUnits(units, from, ends[k]);
      from = ends[k];
    }
  };
}

// Feeds the ids of batches, as the reading thread hands them on, to a
// table of places being made.
function keyFeeder(builder) {
  return (keys, keyEnds) => {
    let from = 0;
    for (let i = 0; i < keyEnds.length; i += 1) {
      if (keyEnds[i] < 0) {
        builder.add(null);
      } else {
        builder.add(keys.slice(from, keyEnds[i]));
        from = keyEnds[i];
      }
    }
  };
}

// What the server takes of an index being made, but its layout by stem
// (made by the placing thread from the builder's entries): its words as
// sorted tables, with the state of the files it was made from and the samples.
function wordsHandedOver(builder, read) {
  return {
    idx: { forms: builder.forms(), size: builder.size, words: wordTables({ words: builder.words }) },
    stamp: read.stamp,
    samples: read.samples,
  };
}

// Every buffer of the index's words, handed over rather than copied.
function wordBuffers(idx) {
  const { words } = idx;
  return [...[idx.forms, words.wordEnds, words.wordStems].map((a) => a.buffer), ...frozenBuffers(words.stems)];
}

// The places of the ids and the index laid out by stem, as the placing
// thread hands them over.
function placesHandedOver(builder, laid) {
  return { size: builder.size, table: builder.table(), laid };
}

function placeBuffers(made) {
  const { table, laid } = made;
  return [...frozenBuffers(table.keys), table.places.buffer, laid.offsets.buffer, laid.positions.buffer, laid.counts.buffer];
}

// Resolves to the index of the active memories of the store at `storeFile`
// as readActive reads them, made by threads: {idx, places (word-index.js's
// PlaceBuilder table), stamp, samples}; or null when they could not make it,
// or a store below `minBytes` is not worth them.
function indexInThread(storeFile, { minBytes = MIN_STORE_BYTES } = {}) {
  let st;
  try {
    st = fileStatus(storeFile);
  } catch {
    return Promise.resolve(null);
  }
  if (st === null || Number(st.size) < minBytes) return Promise.resolve(null);
  return new Promise((resolve) => {
    const workers = [];
    let settled = false;
    let index;
    let places;
    const settle = (made) => {
      if (settled) return;
      settled = true;
      resolve(made);
      for (const w of workers) w.terminate().catch(() => {});
    };
    // `onAnswer(made)`: what the thread posts, once.
    const start = (data, ports, onAnswer = null) => {
      const worker = new Worker(__filename, { workerData: data, transferList: ports, resourceLimits: { maxYoungGenerationSizeMb: YOUNG_MB } });
      workers.push(worker);
      let answered = false;
      if (onAnswer !== null) {
        worker.once('message', (made) => {
          answered = true;
          onAnswer(made);
        });
      }
      worker.once('error', () => settle(null));
      // A thread that ends without answering leaves the others waiting.
      worker.once('exit', (code) => {
        if (code !== 0 || (onAnswer !== null && !answered)) settle(null);
      });
    };
    const both = () => {
      if (index === undefined || places === undefined) return;
      if (index === null || places === null || places.size !== index.idx.size || places.laid.size !== index.idx.size) {
        settle(null);
        return;
      }
      const { offsets, positions, counts } = places.laid;
      settle({ ...index, idx: { ...index.idx, offsets, positions, counts }, places: places.table });
    };
    try {
      const texts = new MessageChannel();
      const keys = new MessageChannel();
      const entries = new MessageChannel();
      // The batches the indexing thread has taken, which the reading one waits on.
      const taken = new Int32Array(new SharedArrayBuffer(4));
      start({
        role: INDEXER, port: texts.port1, taken, entries: entries.port1,
      }, [texts.port1, entries.port1], (made) => {
        index = made;
        both();
      });
      start({ role: PLACER, port: keys.port1, entries: entries.port2 }, [keys.port1, entries.port2], (made) => {
        places = made;
        both();
      });
      start({
        role: READER, storeFile: path.resolve(storeFile), texts: texts.port2, keys: keys.port2, taken,
      }, [texts.port2, keys.port2]);
    } catch {
      settle(null);
    }
  });
}

// Whether what the threads made is the index of `list`, the server's active
// memories of the files in state `stamp` now: made from those files, of the
// same length, the same memory at each place sampled.
function madeFor(made, list, stamp) {
  if (made === null || made.stamp !== stamp || made.idx.size !== list.length) return false;
  for (let i = 0; i < made.samples.length; i += 1) {
    const pos = i * SAMPLE_EVERY;
    if (pos >= list.length || sampleKey(list[pos]) !== made.samples[i]) return false;
  }
  return true;
}

function runReader({
  storeFile, texts, keys, taken,
}) {
  let read = null;
  let handed = 0;
  try {
    read = readActive(storeFile, (units, ends, ids) => {
      for (let seen = Atomics.load(taken, 0); handed - seen >= AHEAD; seen = Atomics.load(taken, 0)) {
        if (Atomics.wait(taken, 0, seen, WAIT_MS) === 'timed-out') break;
      }
      texts.postMessage({ units, ends }, [units.buffer, ends.buffer]);
      handed += 1;
      // One string and where each id ends (-1 for none): a list of
      // thousands of strings is copied string by string.
      const keyEnds = new Int32Array(ids.length);
      let end = 0;
      for (let i = 0; i < ids.length; i += 1) {
        if (ids[i] === null) {
          keyEnds[i] = -1;
        } else {
          end += ids[i].length;
          keyEnds[i] = end;
        }
      }
      keys.postMessage({ keys: ids.filter((id) => id !== null).join(''), keyEnds }, [keyEnds.buffer]);
    });
  } catch {
    read = null;
  }
  texts.postMessage({ read });
  keys.postMessage({ read: read === null ? null : { size: read.size } });
  texts.close();
  keys.close();
}

function runIndexer({ port, taken, entries }) {
  const builder = new IndexBuilder();
  const feed = textFeeder(builder);
  port.on('message', (message) => {
    if (message.units !== undefined) {
      Atomics.add(taken, 0, 1);
      Atomics.notify(taken, 0);
      feed(message.units, message.ends);
      return;
    }
    port.close();
    let made = null;
    try {
      if (message.read !== null) {
        // Laid out by the placing thread meanwhile.
        const held = builder.entries();
        entries.postMessage(held, entryBuffers(held));
        made = wordsHandedOver(builder, message.read);
      }
    } catch {
      made = null;
    }
    if (made === null) entries.postMessage(null);
    entries.close();
    parentPort.postMessage(made, made === null ? [] : wordBuffers(made.idx));
  });
}

// Answers once the reading thread has handed on every id and the indexing
// one its entries.
function runPlacer({ port, entries }) {
  const builder = new PlaceBuilder();
  const feed = keyFeeder(builder);
  let read;
  let held;
  const answer = () => {
    if (read === undefined || held === undefined) return;
    let made = null;
    try {
      made = read === null || held === null ? null : placesHandedOver(builder, runAtOnce(layOut(held)));
    } catch {
      made = null;
    }
    parentPort.postMessage(made, made === null ? [] : placeBuffers(made));
  };
  entries.once('message', (message) => {
    held = message;
    entries.close();
    answer();
  });
  port.on('message', (message) => {
    if (message.keys !== undefined) {
      feed(message.keys, message.keyEnds);
      return;
    }
    port.close();
    read = message.read;
    answer();
  });
}

if (!isMainThread && workerData !== null && typeof workerData === 'object') {
  if (workerData.role === READER) runReader(workerData);
  else if (workerData.role === INDEXER) runIndexer(workerData);
  else if (workerData.role === PLACER) runPlacer(workerData);
}

module.exports = { indexInThread, madeFor };
