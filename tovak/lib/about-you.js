'use strict';
// About you: the most defining facts about the user, lifted from the active
// memories the user wrote in the first person ("I ...", "I'm ...", "My ...").
// Kept in about-you.json as {facts: [{id, memory, fact, edited}], removed,
// nextId}: `memory` names the memory a fact came from, so that a fact keeps
// its id while its memory stays, an edited fact keeps its new text, and a
// removed one (its memory in `removed`) does not come back. The memory itself
// is never changed. The brain page IDENTITY.md is written from these facts
// and the facts the user confirmed in the core's about_me.json.

const fs = require('node:fs');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');
const { loadMemories, statusOf, textOf } = require('./memory').store;
const { writeTextAtomic } = require('./new-files');
const { factDef, readAboutMeStore, confirmedFacts } = require('./about-me');

const FILE = 'about-you.json';
const MAX_FACTS = 30;
const FIRST_PERSON_RE = /^(?:I |I'm |My )/i;
const NOT_FOUND = 'That fact was not found.';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The same memory across calls: its id when it has one, else its text.
function memoryKey(m) {
  if (Number.isSafeInteger(m.id) || typeof m.id === 'string') return `id:${JSON.stringify(m.id)}`;
  return `text:${textOf(m)}`;
}

function createdAtOf(m) {
  if (Number.isFinite(m.createdAt)) return m.createdAt;
  return Number.isFinite(m.updatedAt) ? m.updatedAt : 0;
}

function readStore(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  const facts = Array.isArray(raw.facts)
    ? raw.facts.filter((f) => isObject(f) && Number.isSafeInteger(f.id) && typeof f.memory === 'string' && typeof f.fact === 'string')
    : [];
  const removed = Array.isArray(raw.removed) ? raw.removed.filter((k) => typeof k === 'string') : [];
  let nextId = Number.isSafeInteger(raw.nextId) && raw.nextId > 0 ? raw.nextId : 1;
  for (const f of facts) if (f.id >= nextId) nextId = f.id + 1;
  return { facts, removed, nextId };
}

// The facts as the memories now stand: the oldest first-person active
// memories not removed, each keeping the id (and an edited text) it had.
function currentFacts(ctx, store) {
  const removed = new Set(store.removed);
  const byMemory = new Map(store.facts.map((f) => [f.memory, f]));
  const picked = loadMemories(ctx)
    .map((m, order) => ({ m, order, text: textOf(m) }))
    .filter(({ m, text }) => statusOf(m) === 'active' && FIRST_PERSON_RE.test(text) && !removed.has(memoryKey(m)))
    .sort((a, b) => createdAtOf(a.m) - createdAtOf(b.m) || a.order - b.order)
    .slice(0, MAX_FACTS);
  let { nextId } = store;
  const facts = [];
  const seen = new Set();
  for (const { m, text } of picked) {
    const memory = memoryKey(m);
    if (seen.has(memory)) continue;
    seen.add(memory);
    const kept = byMemory.get(memory);
    if (kept) facts.push(kept.edited === true ? kept : { ...kept, fact: text });
    else facts.push({ id: nextId++, memory, fact: text, edited: false });
  }
  return { facts, removed: store.removed, nextId };
}

// --- IDENTITY.md -------------------------------------------------------------

function identityPage(ctx, facts) {
  const lines = ['# About you', ''];
  if (facts.length === 0) {
    lines.push('Nothing here yet. As you write notes, Norva lifts the most defining facts about you into About you.');
  } else {
    for (const f of facts) lines.push(`- ${f.fact.replace(/\s+/g, ' ').trim()}`);
  }
  const confirmed = confirmedFacts(readAboutMeStore(ctx));
  if (confirmed.length > 0) {
    lines.push('', '## Profile facts', '');
    for (const f of confirmed) {
      const def = factDef(f.key);
      const label = def ? def.label : typeof f.label === 'string' && f.label !== '' ? f.label : f.key;
      lines.push(`- ${label}: ${f.value.replace(/\s+/g, ' ').trim()}`);
    }
  }
  return `${lines.join('\n')}\n`;
}

function identityFile(ctx) {
  return path.join(ctx.dataDir, 'brain', 'IDENTITY.md');
}

// Written only when its text changes, so that reading the list does not touch
// the page's time.
function writeIdentityPage(ctx, facts) {
  const file = identityFile(ctx);
  const text = identityPage(ctx, facts);
  let old = null;
  try {
    old = fs.readFileSync(file, 'utf8');
  } catch {
    old = null;
  }
  if (old !== text) writeTextAtomic(file, text);
}

// --- operations ----------------------------------------------------------------

function sync(ctx) {
  const store = readStore(ctx);
  const next = currentFacts(ctx, store);
  if (JSON.stringify(next) !== JSON.stringify(store)) writeJsonAtomic(path.join(ctx.dataDir, FILE), next);
  return next;
}

function answer(ctx, store) {
  writeIdentityPage(ctx, store.facts);
  return { facts: store.facts.map(({ id, fact }) => ({ id, fact })) };
}

function aboutYouList(ctx) {
  return answer(ctx, sync(ctx));
}

function change(ctx, id, edit) {
  const store = sync(ctx);
  const fact = Number.isSafeInteger(id) ? store.facts.find((f) => f.id === id) : undefined;
  if (!fact) throw new UserError(NOT_FOUND);
  edit(store, fact);
  writeJsonAtomic(path.join(ctx.dataDir, FILE), store);
  return { ok: true, ...answer(ctx, sync(ctx)) };
}

function aboutYouEdit(ctx, body) {
  const text = typeof body.fact === 'string' ? body.fact.trim() : '';
  if (text === '') throw new UserError('Give it some text first.');
  return change(ctx, body.id, (_store, fact) => {
    fact.fact = text;
    fact.edited = true;
  });
}

// The fact leaves About you; its memory stays.
function aboutYouRemove(ctx, body) {
  return change(ctx, body.id, (store, fact) => {
    store.facts = store.facts.filter((f) => f !== fact);
    store.removed = [...store.removed, fact.memory];
  });
}

module.exports = { aboutYouList, aboutYouEdit, aboutYouRemove, identityPage, writeIdentityPage, FIRST_PERSON_RE };
