'use strict';
// The memory store's layout on disk, which its writer (memory-file.js) and its
// readers (memory-read.js, memory-changes.js) both follow without knowing each
// other: the files beside one another in the data folder, the member that holds
// the list, how the list is laid out and in what runs it is read, and the
// marks (generation, counts format) that tie the files beside it to the store.

const path = require('node:path');

// The store itself, and the files beside it.
const FILE = 'memories.json';
// A build's changes since the store was last written whole, one line a note.
const CHANGES = 'memories.changes';
// Changes that did not belong to the store read, set aside under this prefix.
const ASIDE = `${CHANGES}.aside-`;
// A damaged line of the changes, and a torn last one, kept under these before
// anything writes past them.
const BAD = `${CHANGES}.bad-line-`;
const CUT = `${CHANGES}.cut-`;
// The store's counts, a copy its writer or a whole reading leaves.
const COUNTS = 'memories.counts';
const COUNTS_FORMAT = 1;

// The one member of the store's object that holds the memories.
const LIST_KEY = 'memories';
// The layout of that list: what JSON.stringify(store, null, 2) writes around
// and between its elements.
const LIST_OPEN = `{\n  "${LIST_KEY}": [\n    `;
const LIST_CLOSE = '\n  ]\n}';
const BETWEEN = ',\n    ';

// The bytes a reader of the store or its changes takes at a time.
const READ_CHUNK = 1024 * 1024;

// The text of a run of memories is kept below what the engine puts among its
// large objects: a large object lives until the next full collection, which
// marks every memory already read or still to write, so a store made of
// large runs costs time in the square of its size. Small ones die young.
const RUN_CHARS = 32 * 1024;

// The id a store carries inside it, new with each whole write: what its
// changes and counts name it by.
const GENERATION_RE = /^[0-9a-f]{16,64}$/;

// The generation a store read carries, or null (none, or not one of ours).
function generationOf(store) {
  return store !== null && typeof store === 'object' && typeof store.generation === 'string' && GENERATION_RE.test(store.generation) ? store.generation : null;
}

function changesFileOf(storeFile) {
  return path.join(path.dirname(storeFile), CHANGES);
}

function countsFileOf(storeFile) {
  return path.join(path.dirname(storeFile), COUNTS);
}

module.exports = {
  FILE, CHANGES, ASIDE, BAD, CUT, COUNTS, COUNTS_FORMAT, LIST_KEY, LIST_OPEN, LIST_CLOSE, BETWEEN, READ_CHUNK, RUN_CHARS,
  GENERATION_RE, generationOf, changesFileOf, countsFileOf,
};
