'use strict';
// The words' index (and the places of the ids) that threads make from the
// store's files, beside the server's own reading of them: taken only for the
// list the server holds of those files, and then answering every question
// exactly as the index the server makes of that list.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const mem = require('../lib/memory/memories');
const {
  queryTerms, matchCount, wordRows, rankMemories, adoptIndex, adoptPlaces,
} = require('../lib/memory/memory-match');
const { readMemoryStoreFile, storeStamp, changesFileOf } = require('../lib/memory/memory-changes');
const { appendChanges } = require('../lib/memory/memory-file');
const { indexInThread, madeFor } = require('../lib/memory/word-index-thread');
const { numbers, tempDir } = require('./helpers');

// Words a tokenizer gets wrong at its edges: letters beyond ASCII and beyond
// the first 65,536 characters, digits of other scripts, marks that are no
// part of a word, a lone half of a two-unit character, upper case whose
// lower case grows.
const TRICKY = [
  'café', 'CAFÉ', 'Straße', 'STRASSE', 'İstanbul', '𝒳yz', '𝒳', '😀smile', 'naïve', 'nai\u0308ve', '٣٤٥', '½', 'x1', '2024',
  'e-mail', "don't", '東京', 'über', 'plan', 'planned', 'planning', 'plane', 'care', 'cares', 'car', 'seat', 'seats',
  '\ud800lone', 'tail\udc00', 'ﬁle', 'Σίσυφος', 'ΣΊΣΥΦΟΣ',
];

function picker(seed) {
  const next = numbers(seed);
  return () => TRICKY[Math.floor(next() * TRICKY.length)];
}

// A memory of note `n`, as the builder stores them, with tricky words.
function memory(id, n, pick, extra = {}) {
  return {
    id,
    text: `${pick()} ${pick()} ${pick()} (${id}).`,
    kind: 'fact',
    status: 'active',
    sourcePath: `/notes/n${n}.md`,
    sourceTitle: `${pick()} ${n}`,
    entities: [pick(), 7, pick()],
    createdAt: 1000 + id,
    updatedAt: 1000 + id,
    ...extra,
  };
}

const QUERIES = ['café', 'cafe', 'strasse', 'straße', 'istanbul', 'i̇stanbul', '𝒳yz', '𝒳', 'smile', 'naïve', 'nai', '٣٤٥', '½',
  'x1', 'mail', 'don', '東京', 'über', 'pla', 'plann', 'plan ', 'planning', 'car?', 'cares', 'seat', 'lone', 'tail', 'ﬁle',
  'file', 'σίσυφος', 'σίσυφοσ', '7', '42 plan', 'zzz', 'ca'];

// The stores the threads read, each as the builder and the screens leave them.
const STORES = {
  // Plain memories, every word tricky.
  tricky(ctx) {
    const pick = picker(3);
    mem.writeMemoryStore(ctx, { memories: Array.from({ length: 300 }, (_, i) => memory(i, i % 17, pick)) });
  },
  // Memories of other statuses, elements that are not memories, ids that
  // repeat or are missing, the older `fact`, a title that is no string.
  mixed(ctx) {
    const pick = picker(5);
    const list = [];
    for (let i = 0; i < 240; i += 1) {
      const extra = {};
      if (i % 5 === 1) extra.status = 'forgotten';
      if (i % 7 === 2) extra.status = 'pending';
      if (i % 11 === 3) delete extra.status;
      if (i % 13 === 4) extra.id = 17;
      if (i % 19 === 5) extra.id = null;
      if (i % 23 === 6) extra.sourceTitle = 12;
      const m = memory(i, i % 9, pick, extra);
      if (i % 29 === 7) {
        delete m.text;
        m.fact = `${pick()} old ${pick()}`;
      }
      if (i % 31 === 8) delete m.status;
      list.push(m);
      if (i % 37 === 0) list.push(null, 5, 'text', [memory(9999, 1, pick)]);
    }
    mem.writeMemoryStore(ctx, { memories: list });
  },
  // Changes laid over the store: a note's memories replaced (and so moved to
  // the end), a note emptied, a note changed twice, a new note, a memory
  // forgotten in a change.
  changed(ctx) {
    const pick = picker(7);
    const file = path.join(ctx.dataDir, mem.FILE);
    mem.writeMemoryStore(ctx, { memories: Array.from({ length: 200 }, (_, i) => memory(i, i % 10, pick)) });
    const append = (notes) => appendChanges(file, readMemoryStoreFile(file).seen, notes);
    append(new Map([
      ['/notes/n2.md', [memory(500, 2, pick), memory(501, 2, pick, { status: 'forgotten' })]],
      ['/notes/n3.md', []],
      ['/notes/n4.md', [memory(502, 4, pick)]],
    ]));
    append(new Map([
      ['/notes/n20.md', [memory(503, 20, pick), memory(504, 20, pick)]],
      ['/notes/n2.md', [memory(505, 2, pick), memory(500, 2, pick)]],
    ]));
  },
};

// A question by meaning whose nearest are these ids, with ids that repeat
// and ids the list does not hold.
function meaningOf(keys) {
  return {
    nearest: async () => keys.map((key, i) => ({ key, score: 0.95 - i * 0.05 })),
    queryVector: async () => null,
    vectors: () => ({}),
  };
}

test('the threads\' index of a store answers every question as the server\'s own index of its list', async (t) => {
  for (const [name, make] of Object.entries(STORES)) {
    const dataDir = tempDir(t);
    const ctx = { dataDir, home: dataDir };
    make(ctx);
    const file = path.join(dataDir, mem.FILE);
    const made = await indexInThread(file, { minBytes: 0 });
    const list = mem.activeMemories(ctx);
    assert.ok(madeFor(made, list, storeStamp(file)), name);
    // The server's own index is of another list of the same memories.
    const own = list.slice();
    assert.equal(adoptIndex(list, made.idx), true, name);
    adoptPlaces(list, made.places);
    for (const query of QUERIES) {
      const terms = queryTerms(query);
      const rows = (of) => wordRows(of, terms).map(({ pos, matched, hits }) => [pos, matched, hits]);
      const byThreads = rows(list);
      assert.deepEqual(byThreads, rows(own), `${name}: ${query}`);
      // And what matching every memory word by word finds.
      const byScan = [];
      list.forEach((m, pos) => {
        const { matched, hits } = matchCount(m, terms);
        if (matched > 0) byScan.push([pos, matched, hits]);
      });
      assert.deepEqual([...byThreads].sort((a, b) => a[0] - b[0]), byScan, `${name}: ${query}`);
      const ids = list.map((m) => (m.id === undefined || m.id === null ? null : String(m.id))).filter((k) => k !== null);
      const meaning = meaningOf([ids[3], ids[3], '17', 'not-there', ids[ids.length - 1], ids[40]]);
      const ranked = async (of) => (await rankMemories(of, query, { meaning, limit: 50 })).rows.map((r) => [list.indexOf(r.m), r.matched, r.hits, r.similarity]);
      assert.deepEqual(await ranked(list), await ranked(own), `${name}: ${query}, by meaning`);
    }
  }
});

test('an index the threads made for other files than the list the server holds is not taken', async (t) => {
  const pick = picker(11);
  const dataDir = tempDir(t);
  const ctx = { dataDir, home: dataDir };
  const file = path.join(dataDir, mem.FILE);
  const memories = Array.from({ length: 120 }, (_, i) => memory(i, i % 6, pick));
  mem.writeMemoryStore(ctx, { memories });
  const append = (notes) => appendChanges(file, readMemoryStoreFile(file).seen, notes);
  const cases = [
    // A build appended a note's memories meanwhile: as many memories, other files.
    ['a change appended', () => append(new Map([['/notes/n1.md', [memory(700, 1, pick)]]]))],
    // The store written whole again, the same memories in another order.
    ['the store rewritten', () => mem.writeMemoryStore(ctx, { memories: [...memories].reverse() })],
  ];
  for (const [what, change] of cases) {
    const made = await indexInThread(file, { minBytes: 0 });
    assert.ok(madeFor(made, mem.activeMemories(ctx), storeStamp(file)), what);
    change();
    const list = mem.activeMemories(ctx);
    assert.equal(madeFor(made, list, storeStamp(file)), false, what);
  }
  // The same files, a list that is not theirs: of another length, or the
  // same memories in other places.
  const made = await indexInThread(file, { minBytes: 0 });
  const list = mem.activeMemories(ctx);
  const stamp = storeStamp(file);
  assert.ok(madeFor(made, list, stamp));
  assert.equal(madeFor(made, list.slice(1), stamp), false);
  assert.equal(madeFor(made, [...list].reverse(), stamp), false);
  // An index of another length is refused however it is offered.
  assert.equal(adoptIndex(list.slice(1), made.idx), false);
});

test('changes that belong to another store give no index; nor does a missing store, or one that is not a store', async (t) => {
  const pick = picker(13);
  const dataDir = tempDir(t);
  const ctx = { dataDir, home: dataDir };
  const file = path.join(dataDir, mem.FILE);
  assert.equal(await indexInThread(file, { minBytes: 0 }), null);
  for (const text of ['{"memories": [{"id": 1, "text": "cut sh', '[1, 2]', '{"memories": 5}']) {
    fs.writeFileSync(file, text);
    assert.equal(await indexInThread(file, { minBytes: 0 }), null, text);
  }
  mem.writeMemoryStore(ctx, { memories: Array.from({ length: 50 }, (_, i) => memory(i, i % 5, pick)) });
  appendChanges(file, readMemoryStoreFile(file).seen, new Map([['/notes/n1.md', [memory(800, 1, pick)]]]));
  const aside = path.join(dataDir, 'changes-aside');
  fs.copyFileSync(changesFileOf(file), aside);
  // A new store; the old store's changes put back beside it, as a restore might.
  mem.writeMemoryStore(ctx, { memories: Array.from({ length: 50 }, (_, i) => memory(i, i % 5, pick)) });
  fs.copyFileSync(aside, changesFileOf(file));
  const list = mem.activeMemories(ctx);
  assert.equal(list.length, 50);
  const made = await indexInThread(file, { minBytes: 0 });
  assert.equal(madeFor(made, list, storeStamp(file)), false);
});
