'use strict';
// The memory wing's front: the store of memories (memories.json, its layout,
// its reader and writer, the change log beside it), the build that fills it
// from the user's notes and sources, and the recall that answers from it.
// Everything outside this folder enters here; the files behind it are its own.
// Each part loads at its first use, so a caller pays at the start only for
// what its first answer needs.

// Each part by the name callers know it by, and the module behind it.
const PARTS = {
  // The store: listing, adding, changing and counting memories.
  store: () => require('./memories'),
  // The store's files and their layout, as its reader and writer follow it.
  layout: () => require('./store-layout'),
  // The store's writer, for what its bytes are.
  file: () => require('./memory-file'),
  // The one copy of the store that the builder and the sources' imports change.
  mirror: () => require('./memory-mirror'),
  // The memory builder.
  build: () => require('./build-worker'),
  // Recall: a question's memories and notes, by words and by meaning.
  recall: () => require('./recall'),
  // The vectors of notes and memories, and the search by meaning over them.
  semantic: () => require('./semantic'),
  // The words' match and ranking of memories for a query.
  match: () => require('./memory-match'),
};

module.exports = Object.defineProperties({}, Object.fromEntries(
  Object.entries(PARTS).map(([name, load]) => [name, { get: load, enumerable: true }]),
));
