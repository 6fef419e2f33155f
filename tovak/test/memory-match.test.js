'use strict';
// The one rule by which a query finds memories, wherever it is typed: the
// memory screens (`memories_list`), a bot's memory panel (`bots_memory`) and
// an AI app's `recall_memories` answer alike. Words, stemmed, any of them;
// meaning too while an embedding model answers; a memory holding the query's
// words never below one found by meaning alone.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, writeJson } = require('./helpers');
const { connect, data } = require('./mcp-helpers');
const { startFakeModelServer, embedText } = require('./fake-model-server');
const { VectorStore, textHash } = require('../lib/vector-store');

const EMBED = 'nomic-embed-text:latest';
const MEMORIES = [
  [1, 'Ann prefers window seats on long flights'],
  [2, 'Ann booked the flight to Lisbon'],
  [3, 'The team decided to move the offsite to Porto'],
  [4, 'Bo is deciding between two offers'],
  [5, 'Zephyrine is the codename of the new pricing page'],
  [6, 'Ann loves travelling by plane'],
  [7, 'Lunch with Bob is every Friday'],
];

// [query, by words alone, with meaning too]
const CASES = [
  // An exact word, the only memory holding it.
  ['zephyrine', [5], [5]],
  // Forms of a word meet: "seats" finds "seat", "decided" finds "deciding"; a word typed half-way finds the longer one.
  ['seat', [1], [1, 6]],
  ['decided', [3, 4], [3, 4]],
  ['pric', [5], [5]],
  // A sentence: its little words left out, any word found, more words first.
  ['Which seats does Ann prefer on flights?', [1, 2, 6], [1, 2, 6]],
  ['what does Bob eat for lunch', [7], [7]],
  // A paraphrase shares no word: only meaning finds it.
  ['Who enjoys flying?', [], [6, 1]],
  // A word held beats a nearer meaning: the plane memory is nearer "seats" than the seats memory, yet second.
  ['seats', [1], [1, 6]],
  // Every memory holding a word first, then those found by meaning alone, however near: the plane
  // memory is nearer than the Porto one. A faint likeness is no match.
  ['Porto flights', [1, 2, 3], [1, 2, 3, 6]],
  ['nothing like this', [], []],
];

function setUpStore(dataDir) {
  const now = Date.now();
  writeJson(path.join(dataDir, 'memories.json'), {
    memories: MEMORIES.map(([id, text]) => ({ id, text, kind: 'fact', createdAt: now - id * 1000, updatedAt: now - id * 1000 })),
  });
  const store = new VectorStore(dataDir).load();
  for (const [id, text] of MEMORIES) store.put('memory', String(id), textHash(text), embedText(text), EMBED);
  store.save();
}

test('one rule finds memories for the memory screens, a bot\'s panel and AI apps, by words and by meaning', async (t) => {
  const models = await startFakeModelServer({ models: [EMBED] });
  t.after(() => models.close());
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  setUpStore(dataDir);
  const hooks = path.join(home, 'hooks.json');
  fs.writeFileSync(hooks, '{}');
  // Generous limits: the rule is under test here, not the time a loaded machine takes.
  const env = { OLLAMA_HOST: models.url, NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_MODEL_LIMITS: JSON.stringify({ probeMs: 20000, queryMs: 20000 }) };
  const s = await startServer(t, { home, env });
  const { id: bot } = await s.data('bots_create', { name: 'Scout', role: 'Finds things' });
  const { client } = await connect(t, home, { env });

  const ids = (list) => list.map((m) => Number(m.id));
  const everywhere = async (brain, app, query) => {
    const listed = await brain.data('memories_list', { q: query, limit: 40 });
    return {
      semantic: listed.semantic,
      screens: ids(listed.memories),
      panel: ids((await brain.data('bots_memory', { id: bot, q: query })).related),
      apps: ids((await data(app, 'recall_memories', { query })).memories),
    };
  };
  for (const [query, , withMeaning] of CASES) {
    assert.deepEqual(await everywhere(s, client, query), { semantic: true, screens: withMeaning, panel: withMeaning, apps: withMeaning }, query);
  }

  // Without a model server, words alone, the same everywhere.
  const offline = { OLLAMA_HOST: 'http://127.0.0.1:9' };
  s.child.kill('SIGKILL');
  await s.closed;
  const words = await startServer(t, { home, env: offline });
  const { client: wordsClient } = await connect(t, home, { env: offline });
  for (const [query, byWords] of CASES) {
    assert.deepEqual(await everywhere(words, wordsClient, query), { semantic: false, screens: byWords, panel: byWords, apps: byWords }, query);
  }
});

test('the word index finds what a word-by-word check of every memory finds', () => {
  const { queryTerms, matchCount, wordRows } = require('../lib/memory-match');
  const words = ['seat', 'seats', 'seating', 'decide', 'decided', 'Ann', 'Anna', 'café', 'Straße', 'plane', 'planes',
    'the', 'of', 'lunch', 'lunches', '2024', 'x1', 'ré', 'deciding', 'pricing', 'price'];
  let seed = 7;
  const pick = () => words[(seed = (seed * 1103515245 + 12345) & 0x7fffffff) % words.length];
  const list = Array.from({ length: 300 }, (_, i) => Object.freeze({
    id: i,
    ...(i % 5 === 0 ? { fact: `${pick()} ${pick()}` } : { text: Array.from({ length: i % 7 }, pick).join(' ') }),
    ...(i % 3 === 0 ? { sourceTitle: `${pick()} notes` } : {}),
    ...(i % 4 === 0 ? { entities: [pick(), 42, pick()] } : {}),
  }));
  for (const query of ['seat', 'decided', 'Ann', 'an', 'pric', 'café lunch', 'Straße', 'the of', '2024 planes', 'zzz']) {
    const terms = queryTerms(query);
    const byIndex = new Map(wordRows(list, terms).map((r) => [r.pos, [r.matched, r.hits]]));
    const byScan = new Map();
    list.forEach((m, pos) => {
      const { matched, hits } = matchCount(m, terms);
      if (matched > 0) byScan.set(pos, [matched, hits]);
    });
    assert.deepEqual([...byIndex].sort((a, b) => a[0] - b[0]), [...byScan].sort((a, b) => a[0] - b[0]), query);
  }
});

test('memories found by meaning are known by their ids as kept, numbers or text, the first of an id taken', async () => {
  const { rankMemories } = require('../lib/memory-match');
  const list = [
    { id: 5, text: 'Rowing on the lake at dawn' },
    { id: '7', text: 'A cabin by the water' },
    { id: 5, text: 'A later memory with the same id' },
    { id: 'x9', text: 'Boats and oars' },
    { id: 12, text: 'Nothing near the query' },
  ];
  const meaning = {
    nearest: async () => [{ key: '5', score: 0.9 }, { key: '7', score: 0.85 }, { key: 'x9', score: 0.8 }, { key: '99', score: 0.8 }],
    queryVector: async () => null,
    vectors: () => null,
  };
  const { rows, semantic } = await rankMemories(list, 'paddle', { meaning });
  assert.equal(semantic, true);
  assert.deepEqual(rows.map((r) => r.m), [list[0], list[1], list[3]]);
  const kept = await rankMemories(list, 'paddle', { meaning, keep: (m) => m.id !== '7' });
  assert.deepEqual(kept.rows.map((r) => r.m), [list[0], list[3]]);
});
