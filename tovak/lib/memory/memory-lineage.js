'use strict';
// How two lists of memories made from one reading of the store relate. An
// edit or a build changes a few notes; the list made after it is the list
// made before with those notes' memories taken out and their memories now
// put at the end, in the order the notes last changed (memories.js lays the
// changes over the store that way). What is kept for a list (the index of
// its words, the catch-up of its vectors) is then brought up to date by what
// those notes changed, never made again over every memory.

// A reading's notes, one entry a change, in the order they changed: {log,
// states}, `states` where in the log each state of the files read stands
// (memories.js's stamp of them -> the log's length then).
function newFamily() {
  return { log: [], states: new Map() };
}

// Where each list made stands: {family, end, kind}.
const marks = new WeakMap();

function markList(list, family, end, kind) {
  marks.set(list, { family, end, kind });
}

function markOf(list) {
  return marks.get(list) ?? null;
}

// The notes changed from mark `from` to mark `to`, each once, in the order
// they last changed; null when the two are not of one reading (or one
// kind of list), or `to` is not later.
function changedBetween(from, to) {
  if (from === null || to === null || from.family !== to.family || from.kind !== to.kind || from.end > to.end) return null;
  const { log } = from.family;
  const seen = new Set();
  const notes = [];
  for (let i = to.end - 1; i >= from.end; i -= 1) {
    if (!seen.has(log[i])) {
      seen.add(log[i]);
      notes.push(log[i]);
    }
  }
  return notes.reverse();
}

module.exports = {
  newFamily, markList, markOf, changedBetween,
};
