'use strict';
// The memories the brain has built, kept in memories.json in the data folder
// as {"memories": [ ... ]}; a memory without `status` counts as active.
// Readers go through loadMemories, which keeps the parsed file until the file
// changes: the memory screens ask for the list and the counts at every step of
// a build, and parsing tens of thousands of memories each time would cost more
// than the answer. What it answers is shared and frozen; a writer reads its
// own copy of the whole store with readMemoryStore, changes it and hands it to
// writeMemoryStore, which replaces the file atomically. Both are synchronous,
// so one request's read-change-write never interleaves with another's.

const fs = require('node:fs');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');

const FILE = 'memories.json';
const DEFAULT_LIMIT = 1000;
const MAX_LIMIT = 2000;
const WORD_RE = /[\p{L}\p{N}]+/gu;

// The whole store as it lies on disk, every key and list element kept, for a
// caller that changes it; a missing file is an empty store. A file that is not
// a store is reported, never answered as empty: the next write would replace it.
function readMemoryStore(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), { memories: [] });
  if (!raw || typeof raw !== 'object' || !Array.isArray(raw.memories)) {
    throw new UserError(`${FILE} could not be read: it holds no memories list.`);
  }
  return raw;
}

function writeMemoryStore(ctx, store) {
  if (!store || typeof store !== 'object' || !Array.isArray(store.memories)) {
    throw new TypeError('a memory store is an object with a memories list');
  }
  writeJsonAtomic(path.join(ctx.dataDir, FILE), store);
}

function isMemory(m) {
  return m !== null && typeof m === 'object' && !Array.isArray(m);
}

// Which file state a parse belongs to. A store is replaced by rename, so a
// write gives a new inode; a fixture edited in place changes size or times.
function fileState(file) {
  try {
    const st = fs.statSync(file, { bigint: true });
    return `${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}:${st.ctimeNs}`;
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return 'missing';
    throw err;
  }
}

let parsed = null;

function cachedStore(ctx) {
  const file = path.join(ctx.dataDir, FILE);
  const state = fileState(file);
  if (parsed && parsed.file === file && parsed.state === state) return parsed;
  const memories = readMemoryStore(ctx).memories.filter(isMemory).map(Object.freeze);
  parsed = { file, state, memories: Object.freeze(memories), active: null, newest: new Map() };
  return parsed;
}

// Every memory of the store (list elements that are not objects left out).
// Shared between requests: never change what it answers.
function loadMemories(ctx) {
  return cachedStore(ctx).memories;
}

function activeMemories(ctx) {
  const store = cachedStore(ctx);
  if (store.active === null) store.active = Object.freeze(store.memories.filter((m) => statusOf(m) === 'active'));
  return store.active;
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
  return activeMemories(ctx).length;
}

// The memories of one status ("all" for every one), newest first; ties keep
// the order of the store. Kept with the parse: a list without a query is just
// its first rows.
function newestFirst(ctx, status) {
  const store = cachedStore(ctx);
  let rows = store.newest.get(status);
  if (rows === undefined) {
    const source = status === 'active' ? activeMemories(ctx) : store.memories;
    rows = source.filter((m) => status === 'all' || statusOf(m) === status).map((m) => ({ m, time: timeOf(m) }));
    rows.sort((a, b) => b.time - a.time);
    rows = Object.freeze(rows.map((r) => r.m));
    // Statuses are whatever text a caller sends; only the usual ones are kept.
    if (status === 'active' || status === 'all') store.newest.set(status, rows);
  }
  return rows;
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

// Without an embedding model the query is matched word by word: every query
// word must start a word of the memory's text, source title or entities.
function queryScore(m, words) {
  const memWords = searchWords(m);
  let score = 0;
  for (const w of words) {
    let hits = 0;
    for (const x of memWords) if (x.startsWith(w)) hits += 1;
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

  if (words.length === 0) {
    let matching = newestFirst(ctx, status);
    if (sourcePath !== null) matching = matching.filter((m) => m.sourcePath === sourcePath);
    return { memories: matching.slice(0, limit), total: matching.length, semantic: false };
  }
  let rows = [];
  for (const m of status === 'active' ? activeMemories(ctx) : loadMemories(ctx)) {
    if (status !== 'all' && statusOf(m) !== status) continue;
    if (sourcePath !== null && m.sourcePath !== sourcePath) continue;
    const score = queryScore(m, words);
    if (score !== null) rows.push({ m, score, time: timeOf(m) });
  }
  rows.sort((a, b) => b.score - a.score || b.time - a.time);
  const total = rows.length;
  rows = rows.slice(0, limit);
  return { memories: rows.map((r) => r.m), total, semantic: false };
}

module.exports = {
  FILE, memoriesList, activeCount, loadMemories, activeMemories, readMemoryStore, writeMemoryStore,
  isMemory, statusOf, textOf, timeOf,
};
