'use strict';
// Finding memories and notes by meaning, blended with word matches: what the
// query means (its embedding, near the stored vectors) ranks first, and a
// result that also holds every query word is lifted above one that only means
// something close. Without an embedding model, or when it does not answer in
// time, the word search answers alone and says so (`semantic` false).

const mem = require('./memories');
const { semantic } = require('./semantic');
const { checkRoot, within } = require('./locations');
const { scoreNote, snippet } = require('./notes');
const { UserError } = require('./errors');

const WORD_RE = /[\p{L}\p{N}]+/gu;
// How many nearest vectors are looked at, and how near one must be to count:
// at least MIN_SIMILARITY, and within RELATIVE of the nearest.
const NEAREST = 200;
const MIN_SIMILARITY = 0.3;
const RELATIVE = 0.75;
// What holding every query word adds to a similarity (at most 1).
const WORD_BONUS = 0.25;

function queryWords(q) {
  return [...new Set((typeof q === 'string' ? q.trim().toLowerCase() : '').match(WORD_RE) || [])];
}

// The nearest that count: near enough in themselves and to the best.
function closeEnough(hits) {
  if (hits.length === 0) return hits;
  const floor = Math.max(MIN_SIMILARITY, hits[0].score * RELATIVE);
  return hits.filter((h) => h.score >= floor);
}

// `memories_list` with a query: by meaning when it can, else by words.
async function memoriesList(ctx, body) {
  const words = queryWords(body.q);
  if (words.length === 0) return mem.memoriesList(ctx, body);
  if (body.limit !== undefined && body.limit !== null && !Number.isInteger(body.limit)) throw new UserError('Limit must be a whole number.');
  const hits = await semantic(ctx).nearest('memory', body.q.trim(), NEAREST);
  if (hits === null) return mem.memoriesList(ctx, body);
  const status = typeof body.status === 'string' && body.status !== '' ? body.status : 'active';
  const limit = body.limit === undefined || body.limit === null ? 1000 : Math.min(2000, Math.max(1, body.limit));
  const sourcePath = typeof body.sourcePath === 'string' && body.sourcePath !== '' ? body.sourcePath : null;
  const source = status === 'active' ? mem.activeMemories(ctx) : mem.loadMemories(ctx);
  const fits = (m) => (status === 'all' || mem.statusOf(m) === status) && (sourcePath === null || m.sourcePath === sourcePath);

  const rows = new Map();
  const byId = new Map();
  for (const m of source) {
    if (!fits(m)) continue;
    if (m.id !== undefined && m.id !== null) byId.set(String(m.id), m);
    if (mem.queryScore(m, words) !== null) rows.set(m, { m, similarity: null, words: true });
  }
  for (const h of closeEnough(hits)) {
    const m = byId.get(h.key);
    if (!m) continue;
    const row = rows.get(m);
    if (row) row.similarity = h.score;
    else rows.set(m, { m, similarity: h.score, words: false });
  }
  // Word matches the nearest did not reach still get their similarity.
  const unscored = [...rows.values()].filter((r) => r.similarity === null && r.m.id !== undefined && r.m.id !== null);
  if (unscored.length > 0) {
    const vector = await semantic(ctx).queryVector(body.q.trim());
    const scores = vector ? semantic(ctx).vectors().scoreKeys('memory', vector, unscored.map((r) => r.m.id)) : new Map();
    for (const r of unscored) r.similarity = scores.get(String(r.m.id)) ?? 0;
  }
  const ranked = [...rows.values()].map((r) => ({ ...r, score: (r.similarity ?? 0) + (r.words ? WORD_BONUS : 0), time: mem.timeOf(r.m) }));
  ranked.sort((a, b) => b.score - a.score || b.time - a.time);
  return { memories: ranked.slice(0, limit).map((r) => r.m), total: ranked.length, semantic: true };
}

// `search_semantic`: the notes of a root by meaning, as `search_notes` shows them.
async function searchNotes(ctx, index, body) {
  if (typeof body.q !== 'string') throw new UserError('Query required.');
  const limit = body.limit === undefined || body.limit === null ? 8 : body.limit;
  if (!Number.isInteger(limit) || limit < 0) throw new UserError('Limit must be a whole number of at least 0.');
  const root = checkRoot(ctx, body.root);
  const q = body.q.trim();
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

module.exports = { memoriesList, searchNotes, closeEnough, WORD_BONUS };
