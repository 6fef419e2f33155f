'use strict';
// The count of a store's active memories, made in a thread of its own while
// the server reads the store in slices (memories.js): the first `status`
// after a start answers from it.

const { countActive, storeStamp } = require('./memory-changes');

// {active, stamp}: the count (null when only a whole reading can tell) and
// the state of the files it was made from, taken before they were read.
function countFiles(_ctx, file) {
  const stamp = storeStamp(file);
  return { active: countActive(file), stamp };
}

module.exports = { countFiles };
