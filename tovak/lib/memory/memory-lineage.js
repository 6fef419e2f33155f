'use strict';
// How two lists of memories made from one reading of the store relate. An
// edit or a build changes a few notes; the list made after it is the list
// made before with those notes' memories taken out and their memories now
// put at the end, in the order the notes last changed (memories.js lays the
// changes over the store that way). What is kept for a list (the index of
// its words, the catch-up of its vectors) is then brought up to date by what
// those notes changed, never made again over every memory.

// A reading's notes, one entry a change, in the order they changed: {log,
// states, activeBase}, `states` where in the log each state of the files
// read stands (memories.js's stamp of them -> the log's length then),
// `activeBase` the list of active memories the next are made from
// (memories.js), null until one is made.
function newFamily() {
  return { log: [], states: new Map(), activeBase: null };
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

// How many memories a step of noteSlotsSteps looks at.
const SLOTS_STEP = 8000;
// Each list's noteSlots, once made: the words' index and the list of
// active memories that follows it both take out what changed by them.
const slotsOf = new WeakMap();

// Where each note's memories are in `list`: {get(note)}, places by note laid
// end to end, never an array per note. Made once a list.
function* noteSlotsSteps(list) {
  const had = slotsOf.get(list);
  if (had !== undefined) return had;
  const ids = new Map();
  const noteOf = new Int32Array(list.length);
  const sizes = [];
  for (let s = 0; s < list.length; s += 1) {
    const note = list[s].sourcePath;
    if (typeof note === 'string') {
      let id = ids.get(note);
      if (id === undefined) {
        id = ids.size;
        ids.set(note, id);
        sizes.push(0);
      }
      noteOf[s] = id;
      sizes[id] += 1;
    } else {
      noteOf[s] = -1;
    }
    if ((s + 1) % SLOTS_STEP === 0) yield;
  }
  const offsets = new Int32Array(sizes.length + 1);
  for (let id = 0; id < sizes.length; id += 1) offsets[id + 1] = offsets[id] + sizes[id];
  const next = offsets.slice(0, sizes.length);
  const slots = new Int32Array(offsets[sizes.length]);
  for (let s = 0; s < list.length; s += 1) {
    if (noteOf[s] >= 0) {
      slots[next[noteOf[s]]] = s;
      next[noteOf[s]] += 1;
    }
  }
  const made = {
    get(note) {
      const id = ids.get(note);
      return id === undefined ? undefined : slots.subarray(offsets[id], offsets[id + 1]);
    },
  };
  slotsOf.set(list, made);
  return made;
}

module.exports = {
  newFamily, markList, markOf, changedBetween, noteSlotsSteps,
};
