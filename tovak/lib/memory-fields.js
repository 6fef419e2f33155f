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

// The lower-cased words of a memory's text, source title and entities, kept
// beside the parsed store for as long as the memory object lives.
const wordsOf = new WeakMap();

function searchWords(m) {
  let words = wordsOf.get(m);
  if (words === undefined) {
    const hay = [textOf(m), typeof m.sourceTitle === 'string' ? m.sourceTitle : '',
      ...(Array.isArray(m.entities) ? m.entities.filter((e) => typeof e === 'string') : [])].join(' ').toLowerCase();
    words = hay.match(WORD_RE) || [];
    wordsOf.set(m, words);
  }
  return words;
}

module.exports = { statusOf, textOf, timeOf, searchWords };
