'use strict';
// The index of the active memories' words (memory-match.js), made by threads
// of their own from the store's files while the server reads the same files
// for its list: at a million memories each takes seconds, which the first
// question would otherwise wait for one after the other, the index on the
// server's own thread in slices. One thread reads the files and hands the
// memories' searched texts on in batches, keeping none of the memories; a
// second makes the index of them meanwhile. What they hand back is taken
// only for the list of the files as they were read: a store changed
// meanwhile gets its index made as before.

const path = require('node:path');
const {
  Worker, MessageChannel, isMainThread, parentPort, workerData,
} = require('node:worker_threads');

const READER = 'word-index-reader';
const INDEXER = 'word-index-indexer';
// Below this a store's index takes the server a few slices, less than two
// threads cost to start.
const MIN_STORE_BYTES = 4 * 1024 * 1024;
// Every so many positions the id of the memory there is handed back with the
// index: the server's list must hold the same memories in the same places.
const SAMPLE_EVERY = 4096;
// Memories a batch handed from the reading thread to the indexing one.
const BATCH = 8192;

function isMemory(m) {
  return m !== null && typeof m === 'object' && !Array.isArray(m);
}

// The key a sample compares a memory by.
function sampleKey(m) {
  return m.id === undefined ? 'none' : JSON.stringify(m.id);
}

// Reads the active memories of the store at `storeFile` with its changes laid
// over it, in the order the server lists them (memories.js's
// activeMemories): the store's memories but those of the notes the changes
// name, then each changed note's, in the order the notes last changed. Each
// batch goes to `onBatch(texts, ends)`: the memories' searched texts
// (memory-match.js's addText) end to end, memory k ending at ends[k].
// Answers {stamp, samples, size}, or null when there is no store or the
// changes belong to another one.
function readActive(storeFile, onBatch) {
  const { PART_BREAK } = require('./memory-match');
  const { readMemoryFileSteps } = require('./memory-read');
  const {
    readChanges, storeMark, stampOfSeen, generationOf,
  } = require('./memory-changes');
  const { changesBase } = require('./memory-file');
  const { statusOf, searchParts } = require('./memory-fields');
  const { runAtOnce } = require('./steps');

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
  let texts = [];
  let ends = new Int32Array(BATCH);
  let at = 0;
  const flush = () => {
    if (texts.length === 0) return;
    onBatch(texts.join(''), ends.subarray(0, texts.length));
    texts = [];
    ends = new Int32Array(BATCH);
    at = 0;
  };
  const take = (m) => {
    if (size % SAMPLE_EVERY === 0) samples.push(sampleKey(m));
    size += 1;
    const text = searchParts(m).join(PART_BREAK);
    at += text.length;
    ends[texts.length] = at;
    texts.push(text);
    if (texts.length === BATCH) flush();
  };
  const onItems = (items) => {
    for (const m of items) {
      if (isMemory(m) && statusOf(m) === 'active' && !(typeof m.sourcePath === 'string' && notes.has(m.sourcePath))) take(m);
    }
  };
  const { value, stat } = runAtOnce(readMemoryFileSteps(storeFile, { memories: [] }, onItems));
  if (stat === null || !isMemory(value) || !Array.isArray(value.memories)) return null;
  // Changes read as another store's are none of this one's.
  if (notes.size > 0 && (generationOf(value) ?? storeMark(stat)) !== head.base) return null;
  for (const group of notes.values()) for (const m of group) if (statusOf(m) === 'active') take(m);
  flush();
  return { stamp: stampOfSeen({ store: storeMark(stat), changes: changes.mark }), samples, size };
}

// Feeds batches (readActive's) to an index being made.
function batchFeeder(builder) {
  return (texts, ends) => {
    let from = 0;
    for (let k = 0; k < ends.length; k += 1) {
      builder.addText(texts, from, ends[k]);
      from = ends[k];
    }
  };
}

// What the server takes: the index (its words as sorted tables), with the
// state of the files it was made from and the samples.
function handedOver(builder, read) {
  const { runAtOnce } = require('./steps');
  const { wordTables } = require('./memory-match');
  const idx = runAtOnce(builder.laidOut());
  return {
    idx: {
      offsets: idx.offsets, positions: idx.positions, counts: idx.counts, forms: idx.forms, size: idx.size, words: wordTables(idx),
    },
    stamp: read.stamp,
    samples: read.samples,
  };
}

// The same as the threads make it, on the caller's own thread.
function indexOfFiles(storeFile) {
  const { IndexBuilder } = require('./memory-match');
  const builder = new IndexBuilder();
  const read = readActive(storeFile, batchFeeder(builder));
  return read === null ? null : handedOver(builder, read);
}

// Every buffer of the index, handed over rather than copied.
function buffersOf(idx) {
  const { words } = idx;
  return [idx.offsets, idx.positions, idx.counts, idx.forms, words.wordEnds, words.wordStems, words.stemEnds, words.stemIds].map((a) => a.buffer);
}

// Resolves to what indexOfFiles answers for `storeFile`, made by two
// threads, or null when they could not make it (or a store this small is
// not worth them).
function indexInThread(storeFile) {
  const { statusOf } = require('./memory-changes');
  let st;
  try {
    st = statusOf(storeFile);
  } catch {
    return Promise.resolve(null);
  }
  if (st === null || Number(st.size) < MIN_STORE_BYTES) return Promise.resolve(null);
  return new Promise((resolve) => {
    const workers = [];
    let settled = false;
    const settle = (made) => {
      if (settled) return;
      settled = true;
      resolve(made);
      for (const w of workers) w.terminate().catch(() => {});
    };
    try {
      const { port1, port2 } = new MessageChannel();
      const indexer = new Worker(__filename, { workerData: { role: INDEXER, port: port1 }, transferList: [port1] });
      workers.push(indexer);
      indexer.once('message', settle);
      indexer.once('error', () => settle(null));
      indexer.once('exit', () => settle(null));
      const reader = new Worker(__filename, { workerData: { role: READER, storeFile: path.resolve(storeFile), port: port2 }, transferList: [port2] });
      workers.push(reader);
      // A reader that ends without saying so leaves the indexer waiting.
      reader.once('error', () => settle(null));
      reader.once('exit', (code) => {
        if (code !== 0) settle(null);
      });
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

function runReader({ storeFile, port }) {
  let read = null;
  try {
    read = readActive(storeFile, (texts, ends) => port.postMessage({ texts, ends }, [ends.buffer]));
  } catch {
    read = null;
  }
  port.postMessage({ read });
  port.close();
}

function runIndexer({ port }) {
  const { IndexBuilder } = require('./memory-match');
  const builder = new IndexBuilder();
  const feed = batchFeeder(builder);
  port.on('message', (message) => {
    if (message.texts !== undefined) {
      feed(message.texts, message.ends);
      return;
    }
    port.close();
    let made = null;
    try {
      made = message.read === null ? null : handedOver(builder, message.read);
    } catch {
      made = null;
    }
    parentPort.postMessage(made, made === null ? [] : buffersOf(made.idx));
  });
}

if (!isMainThread && workerData !== null && typeof workerData === 'object') {
  if (workerData.role === READER) runReader(workerData);
  else if (workerData.role === INDEXER) runIndexer(workerData);
}

module.exports = { indexOfFiles, indexInThread, madeFor };
