'use strict';
// The memories the brain has built, kept in memories.json in the data folder
// as {"memories": [ ... ]}. Building memories needs a language model, so this
// server only reads the file; a memory without `status` counts as active.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');

const FILE = 'memories.json';
const DEFAULT_LIMIT = 1000;
const MAX_LIMIT = 2000;
const WORD_RE = /[\p{L}\p{N}]+/gu;

function loadMemories(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), { memories: [] });
  if (!raw || typeof raw !== 'object' || !Array.isArray(raw.memories)) {
    throw new UserError(`${FILE} could not be read: it holds no memories list.`);
  }
  return raw.memories.filter((m) => m && typeof m === 'object' && !Array.isArray(m));
}

function statusOf(m) {
  return typeof m.status === 'string' ? m.status : 'active';
}

function textOf(m) {
  if (typeof m.text === 'string') return m.text;
  return typeof m.fact === 'string' ? m.fact : '';
}

function timeOf(m) {
  for (const k of ['updatedAt', 'createdAt']) if (Number.isFinite(m[k])) return m[k];
  return 0;
}

function activeCount(ctx) {
  return loadMemories(ctx).filter((m) => statusOf(m) === 'active').length;
}

// Without an embedding model the query is matched word by word: every query
// word must start a word of the memory's text, source title or entities.
function queryScore(m, words) {
  const hay = [textOf(m), typeof m.sourceTitle === 'string' ? m.sourceTitle : '',
    ...(Array.isArray(m.entities) ? m.entities.filter((e) => typeof e === 'string') : [])].join(' ').toLowerCase();
  const memWords = hay.match(WORD_RE) || [];
  let score = 0;
  for (const w of words) {
    const hits = memWords.filter((x) => x.startsWith(w)).length;
    if (hits === 0) return null;
    score += 1 + Math.min(hits, 4) * 0.25;
  }
  return score;
}

function memoriesList(ctx, body) {
  const q = typeof body.q === 'string' ? body.q.trim().toLowerCase() : '';
  const status = typeof body.status === 'string' && body.status !== '' ? body.status : 'active';
  let limit = DEFAULT_LIMIT;
  if (body.limit !== undefined && body.limit !== null) {
    if (!Number.isInteger(body.limit)) throw new UserError('Limit must be a whole number.');
    limit = Math.min(MAX_LIMIT, Math.max(1, body.limit));
  }
  const sourcePath = typeof body.sourcePath === 'string' && body.sourcePath !== '' ? body.sourcePath : null;
  const words = q.match(WORD_RE) || [];

  let rows = loadMemories(ctx)
    .filter((m) => status === 'all' || statusOf(m) === status)
    .filter((m) => sourcePath === null || m.sourcePath === sourcePath)
    .map((m) => ({ m, score: words.length ? queryScore(m, words) : 0 }))
    .filter((r) => r.score !== null);
  rows.sort((a, b) => b.score - a.score || timeOf(b.m) - timeOf(a.m));
  const total = rows.length;
  rows = rows.slice(0, limit);
  return { memories: rows.map((r) => r.m), total, semantic: false };
}

module.exports = { memoriesList, activeCount };

// --- memories the Library, discover and fork stances add --------------------

// Appends new active memories, each with the next free whole-number id, and
// answers them as stored. `entries`: {text, kind, entities, sourcePath,
// sourceTitle, confidence}. A file that is not a memory store is reported,
// never replaced.
function addMemories(ctx, entries) {
  const file = path.join(ctx.dataDir, FILE);
  const raw = readJson(file, { memories: [] });
  if (!raw || typeof raw !== 'object' || Array.isArray(raw) || !Array.isArray(raw.memories)) {
    throw new UserError(`${FILE} could not be read: it holds no memories list.`);
  }
  let next = 1;
  for (const m of raw.memories) if (m && Number.isSafeInteger(m.id) && m.id >= next) next = m.id + 1;
  const now = Date.now();
  const added = entries.map((e) => ({
    id: next++,
    text: e.text,
    kind: e.kind,
    status: 'active',
    entities: Array.isArray(e.entities) ? e.entities : [],
    ...(Number.isFinite(e.confidence) ? { confidence: e.confidence } : {}),
    sourcePath: e.sourcePath ?? null,
    sourceTitle: e.sourceTitle ?? null,
    createdAt: now,
    updatedAt: now,
  }));
  if (added.length > 0) {
    raw.memories.push(...added);
    writeJsonAtomic(file, raw);
  }
  return added;
}

module.exports.addMemories = addMemories;
module.exports.loadMemories = loadMemories;
module.exports.statusOf = statusOf;
module.exports.textOf = textOf;
