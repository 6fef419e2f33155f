'use strict';
// What one memory record says, read the same way by the store
// (memories.js), the matching rule (memory-match.js) and search by meaning
// (semantic.js): its status, its text, its time and its words. Records come
// from files of several ages (`fact` before `text`, no `status` for an active
// memory), so every reader goes through these.

const WORD_RE = /[\p{L}\p{N}]+/gu;
// One character of a word, as WORD_RE reads them.
const WORD_CHAR_RE = /^[\p{L}\p{N}]$/u;

// Whether an element of the store's list is a memory at all: the list may
// hold anything a hand edit put there, and only objects count.
function isMemory(m) {
  return m !== null && typeof m === 'object' && !Array.isArray(m);
}

function statusOf(m) {
  return typeof m.status === 'string' ? m.status : 'active';
}

function textOf(m) {
  if (typeof m.text === 'string') return m.text;
  return typeof m.fact === 'string' ? m.fact : '';
}

function timeOf(m) {
  if (Number.isFinite(m.updatedAt)) return m.updatedAt;
  return Number.isFinite(m.createdAt) ? m.createdAt : 0;
}

// The lower-cased words of a memory's text, source title and entities. Not
// kept: the matching rule's index holds what it needs of them, and a store's
// worth of word lists (each holding its whole text alive) doubled its memory.
function searchWords(m) {
  return searchParts(m).join(' ').match(WORD_RE) || [];
}

// The lower-cased texts whose words (runs of WORD_CHAR_RE) are a memory's,
// each read on its own: a word never runs from one into the next.
function searchParts(m) {
  const parts = [textOf(m).toLowerCase()];
  if (typeof m.sourceTitle === 'string') parts.push(m.sourceTitle.toLowerCase());
  if (Array.isArray(m.entities)) {
    for (const e of m.entities) if (typeof e === 'string') parts.push(e.toLowerCase());
  }
  return parts;
}

module.exports = {
  isMemory, statusOf, textOf, timeOf, searchWords, searchParts, WORD_CHAR_RE,
};
