'use strict';
// The memory wing's front: the store of memories (memories.json, its layout,
// its reader and writer, the change log beside it), the build that fills it
// from the user's notes and sources, and the recall that answers from it.
// Everything outside this folder enters here; the files behind it are its own.
// Each part loads at its first use, so a caller pays at the start only for
// what its first answer needs.

module.exports = {
  /** The store: listing, adding, changing and counting memories (memories.js). */
  get store() {
    return require('./memories');
  },
  /** The store's files and their layout, as its reader and writer follow it. */
  get layout() {
    return require('./store-layout');
  },
  /** The store's writer, for what its bytes are (memory-file.js). */
  get file() {
    return require('./memory-file');
  },
  /** The one copy of the store that the builder and the sources' imports change. */
  get mirror() {
    return require('./memory-mirror');
  },
  /** The memory builder. */
  get build() {
    return require('./build-worker');
  },
  /** Recall: a question's memories and notes, by words and by meaning. */
  get recall() {
    return require('./recall');
  },
  /** The vectors of notes and memories, and the search by meaning over them. */
  get semantic() {
    return require('./semantic');
  },
  /** The words' match and ranking of memories for a query. */
  get match() {
    return require('./memory-match');
  },
};
