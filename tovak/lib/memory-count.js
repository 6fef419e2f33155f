'use strict';
// The count of a store's active memories for the first `status` after a
// start, while the server reads the store in slices (memories.js): at once
// from the counts left beside the store when they hold and little is to be
// laid over them, else in a thread of its own.

const { countActive, countFromCounts, storeStamp, statusOf, changesFileOf } = require('./memory-changes');
const { countsFileOf } = require('./memory-file');

// Counts and changes this small are read and laid over one another in a few
// milliseconds: less than a thread takes to start.
const AT_ONCE_BYTES = 2 * 1024 * 1024;

// {active, stamp}: the count (null when only a whole reading can tell) and
// the state of the files it was made from, taken before they were read.
function countFiles(_ctx, file) {
  const stamp = storeStamp(file);
  return { active: countActive(file), stamp };
}

// The count from the store's counts, when they hold and the changes to lay
// over them are few; else null (the count is made in a thread).
function countAtOnce(file) {
  const counts = statusOf(countsFileOf(file));
  if (counts === null) return null;
  const changes = statusOf(changesFileOf(file));
  if (changes !== null && Number(changes.size) + Number(counts.size) > AT_ONCE_BYTES) return null;
  const stamp = storeStamp(file);
  let known;
  try {
    known = countFromCounts(file);
  } catch {
    return null;
  }
  if (known === null || known.active === null || storeStamp(file) !== stamp) return null;
  return known.active;
}

module.exports = { countFiles, countAtOnce };
