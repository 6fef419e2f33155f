'use strict';
// The index of the memories' words after an edit is the index before it
// with the edit's notes taken out and put in again: it must answer every
// question as an index made from scratch over the list after the edit.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const mem = require('../lib/memory/memories');
const {
  queryTerms, wordRows, rankByWords, rankMemories, indexShape,
} = require('../lib/memory/memory-match');
const { readMemoryStoreFile } = require('../lib/memory/memory-changes');
const { appendChanges } = require('../lib/memory/memory-file');
const { numbers, tempDir } = require('./helpers');

const WORDS = ['plan', 'planned', 'plane', 'planning', 'care', 'cares', 'car', 'café', 'Straße', '東京', '𝒳yz', 'seat', 'seats',
  'budget', 'review', 'garden', 'tulips', 'tulip', 'launch', 'June', '2024', 'x1'];
const QUERIES = ['plan', 'pla', 'plann', 'plan ', 'care', 'car?', 'café', 'strasse', '東京', '𝒳yz', 'seats', 'budget review',
  'tulip', 'tul', 'launch in June', '2024', 'x1', 'garden plan', 'nothing'];

function maker(seed) {
  const next = numbers(seed);
  const word = () => WORDS[Math.floor(next() * WORDS.length)];
  // Memories of one note, every other one made at the same time, so that
  // ties are common.
  return (id, n, extra = {}) => ({
    id,
    text: `${word()} ${word()} ${word()}.`,
    kind: 'fact',
    status: 'active',
    sourcePath: `/notes/n${n}.md`,
    sourceTitle: `${word()} ${n}`,
    entities: [word()],
    createdAt: 1000 + (id % 2),
    updatedAt: 1000 + (id % 2),
    ...extra,
  });
}

// The nearest by meaning: these ids, some repeated, some gone.
function meaningOf(keys) {
  return {
    nearest: async () => keys.map((key, i) => ({ key, score: 0.95 - i * 0.05 })),
    queryVector: async () => null,
    vectors: () => ({}),
  };
}

// What each question finds in `list`, by words and by meaning.
async function answers(list) {
  const out = [];
  const ids = list.filter((m) => m.id !== undefined && m.id !== null).map((m) => String(m.id));
  const meaning = meaningOf([ids[0], ids[ids.length - 1], ids[ids.length - 1], '3', 'gone', ids[Math.floor(ids.length / 2)]]);
  for (const q of QUERIES) {
    const terms = queryTerms(q);
    out.push([q, wordRows(list, terms).map((r) => [r.m.id, r.matched, r.hits]).sort((a, b) => a[0] - b[0])]);
    out.push([q, rankByWords(list, terms).map((r) => [r.m.id, r.matched, r.hits])]);
    const ranked = await rankMemories(list, q, { meaning, limit: 30 });
    out.push([q, ranked.total, ranked.rows.map((r) => [r.m.id, r.matched, r.hits, r.similarity])]);
  }
  return out;
}

test('after each edit the index made from the one before answers every question as one made from scratch', async (t) => {
  const memory = maker(17);
  const dataDir = tempDir(t);
  const ctx = { dataDir, home: dataDir };
  const file = path.join(dataDir, mem.FILE);
  const store = [];
  for (let i = 0; i < 400; i += 1) store.push(memory(i, i % 40, i % 9 === 4 ? { status: 'forgotten' } : {}));
  // A repeated id and a memory of no note.
  store.push(memory(3, 41), { ...memory(401, 0), sourcePath: null });
  mem.writeMemoryStore(ctx, { memories: store });
  let next = 1000;
  const group = (n, count, extra = {}) => Array.from({ length: count }, () => memory(next++, n, extra));
  const append = (notes) => appendChanges(file, readMemoryStoreFile(file).seen, new Map(notes));
  const edits = [
    ['a note changed', () => append([['/notes/n3.md', group(3, 4)]])],
    ['a memory forgotten', () => append([['/notes/n5.md', mem.loadMemories(ctx).filter((m) => m.sourcePath === '/notes/n5.md').map((m, i) => (i === 0 ? { ...m, status: 'forgotten' } : m))]])],
    ['a new note', () => append([['/notes/n90.md', group(90, 3)]])],
    ['a note emptied', () => append([['/notes/n7.md', []]])],
    ['the same note changed again', () => append([['/notes/n3.md', group(3, 2)]])],
    ['a note given ids it had', () => append([['/notes/n9.md', [memory(9, 9), memory(49, 9), memory(3, 9)]]])],
    ['many notes in one change', () => append(Array.from({ length: 12 }, (_, k) => [`/notes/n${k + 10}.md`, group(k + 10, 1 + (k % 3))]))],
    ...Array.from({ length: 10 }, (_, k) => [`one of many changes (${k})`, () => append([[`/notes/n${k % 4}.md`, group(k % 4, 2)]])]),
    ['most of the store changed', () => append(Array.from({ length: 40 }, (_, k) => [`/notes/n${k}.md`, group(k, 12)]))],
    ['the store written whole', () => mem.writeMemoryStore(ctx, { memories: [...mem.loadMemories(ctx)].reverse() })],
    ['a note changed after it', () => append([['/notes/n1.md', group(1, 3)]])],
  ];
  // The user has searched before the edits: both lists have their index.
  await answers(mem.activeMemories(ctx));
  await answers(mem.loadMemories(ctx));
  const shapes = [];
  for (const [what, edit] of edits) {
    edit();
    // The lists made from the ones before hold what the files hold.
    const onDisk = readMemoryStoreFile(file).store.memories.filter((m) => m !== null && typeof m === 'object' && !Array.isArray(m));
    assert.deepEqual(JSON.stringify(mem.activeMemories(ctx)), JSON.stringify(onDisk.filter((m) => mem.statusOf(m) === 'active')), what);
    assert.deepEqual(JSON.stringify(mem.loadMemories(ctx)), JSON.stringify(onDisk), what);
    for (const list of [mem.activeMemories(ctx), mem.loadMemories(ctx)]) {
      const followed = await answers(list);
      shapes.push(indexShape(list));
      // A copy of the list follows nothing: its index is made from scratch.
      assert.deepEqual(followed, await answers(list.slice()), what);
    }
  }
  // The edits were followed, not made again: a part each, folded into one
  // past a few, and made whole when most of the store changed.
  assert.deepEqual(shapes.slice(0, 4).map((s) => s.parts), [2, 2, 3, 3]);
  assert.ok(shapes.some((s) => s.parts === 8), JSON.stringify(shapes));
  assert.ok(shapes.slice(8, 32).some((s) => s.parts === 2 && s.gone > 0), JSON.stringify(shapes));
  assert.deepEqual(shapes.slice(-6).map((s) => s.parts), [1, 1, 1, 1, 2, 2]);
});
