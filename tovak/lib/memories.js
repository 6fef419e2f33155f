'use strict';
// The memories the brain has built, kept in memories.json in the data folder
// as {"memories": [ ... ]}. Building memories needs a language model, so this
// server only reads the file; a memory without `status` counts as active.

const path = require('node:path');
const { readJson } = require('./store');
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
