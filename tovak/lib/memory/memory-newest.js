'use strict';
// The newest active memories (the memories page's list without a query)
// after a change, made from those of a reading before it: a build or a
// forget changes a few notes, and the rows made again over every memory for
// each state of the store cost more than the change. The rows kept are the
// newest of the list they were made from, newest first, ties in store order,
// twice as many as are shown: after a change, those of the notes it changed
// are taken out, and those notes' active memories now, which come after
// every other in store order (memory-lineage.js), are put in by their time.
// What is left of the rows kept answers as long as it holds as many rows as
// are shown, or every active memory of the list they were made from.

const { changedBetween } = require('./memory-lineage');
const { statusOf, timeOf } = require('./memory-fields');

// How many times the rows shown the rows kept hold.
const DEPTH = 2;
// Changed notes' memories past this many times the rows shown: the rows are
// made again over every memory, and kept as the next to follow.
const MAX_TAIL = 4;

// Keeps `rows`, the newest active memories of the reading `family` had at
// `end` (as many as keptRows asks for, newest first), of `total`.
function keepNewest(family, end, rows, total) {
  family.newestBase = { end, rows, complete: rows.length === total };
}

// How many rows to make for keepNewest when `shown` are shown.
function keptRows(shown) {
  return shown * DEPTH;
}

// The `shown` newest active memories of the parse `kept` (memories.js) and
// how many active memories it holds, {top, total}, from the rows its
// family kept; null when none are at hand or what is left of them does not
// answer.
function newestFollowing(kept, shown) {
  const { family } = kept;
  const base = family.newestBase ?? null;
  if (base === null) return null;
  const notes = changedBetween({ family, end: base.end, kind: 'store' }, { family, end: kept.logEnd, kind: 'store' });
  if (notes === null) return null;
  const changed = new Set(notes);
  const left = base.rows.filter((m) => !(typeof m.sourcePath === 'string' && changed.has(m.sourcePath)));
  if (!base.complete && left.length < shown) return null;
  const tail = [];
  for (const note of notes) {
    for (const m of kept.byNote.get(note) ?? []) if (statusOf(m) === 'active') tail.push(m);
    if (tail.length > shown * MAX_TAIL) return null;
  }
  // Newest first, ties in store order; a row kept comes before a changed
  // note's of the same time: those follow every other in store order.
  const times = tail.map(timeOf);
  const order = Array.from(tail.keys()).sort((a, b) => times[b] - times[a] || a - b);
  const top = [];
  let i = 0;
  let j = 0;
  while (top.length < shown && (i < left.length || j < order.length)) {
    if (j >= order.length || (i < left.length && timeOf(left[i]) >= times[order[j]])) {
      top.push(left[i]);
      i += 1;
    } else {
      top.push(tail[order[j]]);
      j += 1;
    }
  }
  return { top, total: kept.activeTotal };
}

module.exports = { keepNewest, keptRows, newestFollowing };
