'use strict';
// The count of a store's active memories for the first `status` after a
// start, while the server reads the store in slices (memories.js): at once
// from the counts left beside the store when they hold and little is to be
// laid over them, else in a thread of its own. The application's first call
// asks for it, so a large store whose counts do not hold is counted from the
// server's start rather than from that call: the thread's start is then off
// the time the user waits.

const fs = require('node:fs');
const path = require('node:path');
const {
  countActiveLeaving, countFromCounts, storeStamp, statusOf, changesFileOf,
} = require('./memory-changes');
const { countsFileOf } = require('./store-layout');
const { runBounded } = require('../off-loop');

// Counts and changes this small are read and laid over one another in a few
// milliseconds: less than a thread takes to start.
const AT_ONCE_BYTES = 2 * 1024 * 1024;
// A store smaller than this is counted in less time than a thread takes to
// start and load what it counts with: its count is left to the first call.
const SOON_BYTES = 8 * 1024 * 1024;

// {active, stamp}: the count (null when only a whole reading can tell) and
// the state of the files it was made from, taken before they were read.
function countFiles(_ctx, file) {
  const stamp = storeStamp(file);
  const { active, leave } = countActiveLeaving(file);
  // The counts for the next start are written once this count is answered.
  setImmediate(leave);
  return { active, stamp };
}

// The count from the store's counts, when they hold and the changes to lay
// over them are few, or none when there is no store (the first start); else
// null (the count is made in a thread).
function countAtOnce(file) {
  if (statusOf(file) === null) return 0;
  const counts = statusOf(countsFileOf(file));
  if (counts === null) return null;
  const changed = statusOf(changesFileOf(file));
  if (changed !== null && Number(changed.size) + Number(counts.size) > AT_ONCE_BYTES) return null;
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

// The thread is handed none of the server's context: reading all of it
// (`ctx.operations`) would load every handler first, on the server's own
// thread, before the thread could start.
function countInThread(file) {
  return runBounded({}, __filename, 'countFiles', {}, file);
}

// The count begun at the server's start: {file, counted}, until it is taken.
let begun = null;

// At the server's start: the store at `file` counted in a thread now when it
// is large and its counts do not hold.
function countSoon(file) {
  if (begun !== null) return;
  let st;
  try {
    st = fs.lstatSync(file);
  } catch {
    return;
  }
  if (!st.isFile() || st.size < SOON_BYTES || countAtOnce(file) !== null) return;
  begun = { file: path.resolve(file), counted: countInThread(file) };
  // Taken or not, it leaves the store's counts for the next start.
  begun.counted.catch(() => {});
}

// The active memories of `file` as a thread counts them: the count begun at
// the start when it counts that file, taken once; else a new one. Null when
// the files changed since the thread began, or it could not count them.
async function countedInThread(file) {
  let counted;
  if (begun !== null && begun.file === path.resolve(file)) {
    ({ counted } = begun);
    begun = null;
  } else {
    counted = countInThread(file);
  }
  try {
    counted = await counted;
  } catch {
    return null;
  }
  if (counted === null || counted.active === null || counted.stamp !== storeStamp(file)) return null;
  return counted.active;
}

module.exports = { countFiles, countAtOnce, countSoon, countedInThread };
