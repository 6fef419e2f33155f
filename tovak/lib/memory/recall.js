'use strict';
// Finding memories and notes by meaning, blended with word matches. Memories
// go by the one matching rule of memory-match.js. For notes, what the query
// means (its embedding, near the stored vectors) ranks first, and a note that
// also holds every query word is lifted above one that only means something
// close. Without an embedding model, or when it does not answer in time, the
// word search answers alone and says so (`semantic` false).

const path = require('node:path');
const mem = require('./memories');
const { semantic } = require('./semantic');
const { checkRoot, within } = require('../locations');
const { scoreNote, snippet, searchText } = require('../notes');
const { UserError } = require('../errors');
const {
  queryTerms, rankMemories, closeEnough, indexReady, adoptIndex, adoptPlaces,
} = require('./memory-match');
const { storeStamp } = require('./memory-changes');
const { indexInThread, madeFor } = require('./word-index-thread');

const WORD_RE = /[\p{L}\p{N}]+/gu;
// How many nearest notes are looked at.
const NEAREST = 100;
// What holding every query word adds to a note's similarity (at most 1).
const WORD_BONUS = 0.25;

function queryWords(q) {
  return [...new Set((typeof q === 'string' ? q.trim().toLowerCase() : '').match(WORD_RE) || [])];
}

// `memories_list`: with a query, the memories the one matching rule finds
// (memory-match.js), by meaning too when it can, `words` of them first that
// hold the query's words and the rest found by meaning alone; else the newest.
async function memoriesList(ctx, body) {
  if (queryTerms(body.q).length === 0) {
    await mem.newestReady(ctx, body);
    return mem.memoriesList(ctx, body);
  }
  const limit = mem.limitOf(body);
  const status = typeof body.status === 'string' && body.status !== '' ? body.status : 'active';
  const sourcePath = typeof body.sourcePath === 'string' && body.sourcePath !== '' ? body.sourcePath : null;
  // A store not read yet is read in slices, never at once here; and its
  // words' index, while a thread makes it, is waited for rather than made
  // a second time.
  await mem.storeReady(ctx);
  if (threadIndex !== null && threadIndex.file === storeFileOf(ctx)) await threadIndex.taken;
  const source = status === 'active' ? mem.activeToSearch(ctx) : mem.loadMemories(ctx);
  const { rows, total, semantic: bySense } = await rankMemories(source, body.q, { meaning: semantic(ctx), keep: mem.listFilter(status, sourcePath), limit });
  return {
    memories: rows.map((r) => r.m), total, semantic: bySense, words: rows.filter((r) => r.matched > 0).length,
  };
}

function storeFileOf(ctx) {
  return path.join(ctx.dataDir, mem.FILE);
}

// The words' index a thread makes at the start, while it is made and until
// the server has taken it or found it made for other files: {file, taken}.
let threadIndex = null;

// What the first question needs, read once the server has answered its
// first call, before anyone asks: the vectors (by a worker) and the index
// of the memories' words (by a thread of its own from the store's files),
// both beside the server's own reading of the store. A large store's take
// seconds each, which the first question would otherwise wait for one
// after the other. An index made for files that changed meanwhile is not
// taken: the list's own is made on the server's thread, a slice at a time.
function warm(ctx) {
  const vectorsRead = semantic(ctx).warmUp();
  const file = storeFileOf(ctx);
  const made = indexInThread(file);
  const run = { file, taken: null };
  // The list of active memories made as soon as the store is read, while
  // the threads are still at work, rather than when they answer.
  const listed = mem.storeReady(ctx).then(() => mem.activeMemories(ctx)).catch(() => null);
  // And how this model's scores spread, which the first search learns from
  // the vectors otherwise, while the threads finish.
  if (vectorsRead !== null) Promise.all([vectorsRead, listed]).then(([vectors]) => vectors.scaleOf('memory')).catch(() => {});
  run.taken = Promise.all([made, listed])
    .then(([index]) => {
      if (index === null) return;
      const list = mem.activeMemories(ctx);
      if (!madeFor(index, list, storeStamp(file))) return;
      adoptIndex(list, index.idx);
      adoptPlaces(list, index.places);
    })
    .catch(() => {})
    .finally(() => {
      if (threadIndex === run) threadIndex = null;
    });
  threadIndex = run;
  run.taken.then(() => indexReady(mem.activeMemories(ctx))).catch(() => {});
}

// `search_semantic`: the notes of a root by meaning, as `search_notes` shows them.
async function searchNotes(ctx, index, body) {
  if (typeof body.q !== 'string') throw new UserError('Query required.');
  const limit = body.limit === undefined || body.limit === null ? 8 : body.limit;
  if (!Number.isInteger(limit) || limit < 0) throw new UserError('Limit must be a whole number of at least 0.');
  const root = checkRoot(ctx, body.root);
  const q = searchText(body.q);
  const words = queryWords(q);
  if (q.length < 2 || words.length === 0) return { results: [], count: 0, semantic: false };
  const notes = await index.notesOf(root);
  const byPath = new Map(notes.map((n) => [n.path, n]));
  const hits = await semantic(ctx).nearest('note', q, NEAREST, (key) => byPath.has(key));
  if (hits === null) return { ...(await index.searchNotes({ ...body, limit })), semantic: false };

  const rows = new Map();
  for (const h of closeEnough(hits)) rows.set(h.key, { note: byPath.get(h.key), similarity: h.score, words: false });
  for (const n of notes) {
    if (scoreNote(n, words) === null) continue;
    const row = rows.get(n.path);
    if (row) row.words = true;
    else rows.set(n.path, { note: n, similarity: null, words: true });
  }
  const unscored = [...rows.values()].filter((r) => r.similarity === null);
  if (unscored.length > 0) {
    const vector = await semantic(ctx).queryVector(q);
    const scores = vector ? semantic(ctx).vectors().scoreKeys('note', vector, unscored.map((r) => r.note.path)) : new Map();
    for (const r of unscored) r.similarity = scores.get(r.note.path) ?? 0;
  }
  const ranked = [...rows.values()]
    .map((r) => ({ ...r, score: r.similarity + (r.words ? WORD_BONUS : 0) }))
    .sort((a, b) => b.score - a.score)
    .slice(0, limit);
  const results = ranked.map(({ note, similarity }) => ({
    path: note.path,
    title: note.title,
    rel: within(note.path, root) ? note.rel : note.path,
    snippet: snippet(note.body, words),
    score: Math.round(Math.max(0, similarity) * 1000) / 1000,
    mtime: note.mtime,
    tags: note.tags,
  }));
  return { results, count: results.length, semantic: true };
}

module.exports = { memoriesList, searchNotes, closeEnough, warm };
