'use strict';
// The memories of a store by id, for a change that names memories by id (a
// forget, a rewording, a merge): once made, finding them costs what they are,
// never a walk over the store. Each id stands for one memory; a store where
// an id stands twice has none (only store order tells which is first there).

const { isMemory } = require('./memory-fields');

// Ids of these kinds are held; finding any other walks the store.
function indexedId(id) {
  return (typeof id === 'number' && !Number.isNaN(id)) || typeof id === 'string';
}

// The index of `list`'s memories but those of the notes `overlay` holds,
// then of the overlay's memories (the store as memories.js keeps it), a few
// thousand memories a step: a Map id -> memory, or null when an id repeats.
function* idsSteps(list, overlay) {
  const byId = new Map();
  for (let i = 0; i < list.length; i += 1) {
    const m = list[i];
    if (isMemory(m) && !(typeof m.sourcePath === 'string' && overlay.has(m.sourcePath)) && !put(byId, m)) return null;
    if ((i & 4095) === 4095) yield;
  }
  for (const group of overlay.values()) for (const m of group) if (!put(byId, m)) return null;
  return byId;
}

function put(byId, m) {
  if (!indexedId(m.id)) return true;
  if (byId.has(m.id)) return false;
  byId.set(m.id, m);
  return true;
}

// The index after a note's memories `was` became `now`: null once an id
// repeats.
function idsFollow(byId, was, now) {
  if (!(byId instanceof Map)) return byId;
  for (const m of was) if (byId.get(m.id) === m) byId.delete(m.id);
  for (const m of now) if (!put(byId, m)) return null;
  return byId;
}

module.exports = { indexedId, idsSteps, idsFollow };
