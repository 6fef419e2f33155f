'use strict';
// What one memory record says, read the same way by the store
// (memories.js), the matching rule (memory-match.js) and search by meaning
// (semantic.js): its status, its text, its time and its words. Records come
// from files of several ages (`fact` before `text`, no `status` for an active
// memory), so every reader goes through these.

const WORD_RE = /[\p{L}\p{N}]+/gu;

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
  let hay = textOf(m).toLowerCase();
  if (typeof m.sourceTitle === 'string') hay += ` ${m.sourceTitle.toLowerCase()}`;
  if (Array.isArray(m.entities)) {
    for (const e of m.entities) if (typeof e === 'string') hay += ` ${e.toLowerCase()}`;
  }
  return hay.match(WORD_RE) || [];
}

module.exports = { statusOf, textOf, timeOf, searchWords };
