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
const os = require('node:os');
const { startServer, fixtureHome, writeJson } = require('./helpers');
const { connect, data } = require('./mcp-helpers');
const { startFakeModelServer, embedText } = require('./fake-model-server');
const { VectorStore, textHash } = require('../lib/memory/vector-store');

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
  // memory is nearer than the Porto one. A faint likeness is no match. Porto, the rarer word, comes first.
  ['Porto flights', [3, 1, 2], [3, 1, 2, 6]],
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
    // Word matches come first, and the reply says how many of them there are.
    assert.equal(listed.words, CASES.find(([q]) => q === query)[1].length, `${query}: words`);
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
  const { queryTerms, matchCount, wordRows } = require('../lib/memory/memory-match');
  const words = ['seat', 'seats', 'seating', 'decide', 'decided', 'Ann', 'Anna', 'café', 'Straße', 'plane', 'planes',
    'the', 'of', 'lunch', 'lunches', '2024', 'x1', 'ré', 'deciding', 'pricing', 'price', 'plan', 'planned', 'care', 'car'];
  let seed = 7;
  const pick = () => words[(seed = (seed * 1103515245 + 12345) & 0x7fffffff) % words.length];
  const list = Array.from({ length: 300 }, (_, i) => Object.freeze({
    id: i,
    ...(i % 5 === 0 ? { fact: `${pick()} ${pick()}` } : { text: Array.from({ length: i % 7 }, pick).join(' ') }),
    ...(i % 3 === 0 ? { sourceTitle: `${pick()} notes` } : {}),
    ...(i % 4 === 0 ? { entities: [pick(), 42, pick()] } : {}),
  }));
  const check = (of, queries) => {
    for (const query of queries) {
      const terms = queryTerms(query);
      const byIndex = new Map(wordRows(of, terms).map((r) => [r.pos, [r.matched, r.hits]]));
      const byScan = new Map();
      of.forEach((m, pos) => {
        const { matched, hits } = matchCount(m, terms);
        if (matched > 0) byScan.set(pos, [matched, hits]);
      });
      assert.deepEqual([...byIndex].sort((a, b) => a[0] - b[0]), [...byScan].sort((a, b) => a[0] - b[0]), `${of.length}: ${query}`);
    }
  };
  check(list, ['seat', 'decided', 'Ann', 'an', 'pric', 'café lunch', 'Straße', 'the of', '2024 planes', 'zzz',
    'pla', 'plann', 'plan ', 'car', 'car?', 'seat decidi', 'decidi seat', 'caf']);
  // More entries (a memory and a word it holds) than one piece of the
  // index holds, a little over a million: 30 words each of 40,000 memories.
  const many = Array.from({ length: 40000 }, (_, i) => Object.freeze({
    id: i, text: Array.from({ length: 30 }, (_, j) => `k${(i * 31 + j * 7) % 5000}`).join(' '),
  }));
  check(many, ['k7', 'k4999 k12', 'k49']);
});

test('words meet their own forms only, and only the word being typed meets the longer words it begins', () => {
  const { rankByWords, queryTerms } = require('../lib/memory/memory-match');
  const list = [
    [1, 'Mia looks after our cat Tigger when we travel'],
    [2, 'The family car is a grey Volvo estate'],
    [3, 'Car insurance renews in March'],
    [4, 'Ann cares about accessibility in every design review'],
    [5, 'The rat in the attic was caught on Tuesday'],
    [6, 'The tax rate for freelancers rises next year'],
    [7, 'Our plan for the launch is to ship on Monday'],
    [8, 'The plane to Oslo leaves at 9'],
    [9, 'Bo hopes to visit Kyoto in spring'],
    [10, 'The hop harvest festival is in September'],
    [11, 'The catalogue of plants is in the shared drive'],
  ].map(([id, text]) => Object.freeze({ id, text, kind: 'fact', createdAt: 1000 - id, updatedAt: 1000 - id }));
  const ranked = (query) => rankByWords(list, queryTerms(query)).map((r) => r.m.id);
  // [query, what it must find first, what it must not find at all]
  const cases = [
    ['Who cares for the cat?', [1], [2, 3, 11]],
    ['caring', [4], [2, 3]],
    ['my car?', [2, 3], [4]],
    ['What is the tax rate?', [6], [5]],
    ['rats', [5], [6]],
    ['When does the plane leave?', [8], [7]],
    ['planning the launch', [7], [8]],
    ['hoping', [9], [10]],
    ['hop harvest', [10], [9]],
    // The word being typed meets the words it begins; a finished one does not.
    ['catal', [11], [1]],
    ['cat ', [1], [11]],
    ['the cat', [1, 11], [2]],
  ];
  for (const [query, first, never] of cases) {
    const ids = ranked(query);
    assert.deepEqual(ids.slice(0, first.length).sort((a, b) => a - b), first, `${query}: ${ids}`);
    for (const id of never) assert.ok(!ids.includes(id), `${query} found ${id}: ${ids}`);
  }
  // No car in the top three for the cat question, however many cars a store holds.
  assert.ok(ranked('Who cares for the cat?').slice(0, 3).every((id) => id !== 2 && id !== 3));
});

test('a rare word of a question weighs more than a common one, by words and with meaning', async () => {
  const { rankByWords, rankMemories, queryTerms } = require('../lib/memory/memory-match');
  // The cat memory is the oldest; many newer ones say what someone cares for.
  const list = [
    [1, 'Mia is our cat sitter when we travel', 100],
    [2, 'Ann cares about accessibility in design reviews', 500],
    [3, 'Bo takes care of the garden in summer', 400],
    [4, 'Dana cares for her grandmother on Sundays', 300],
    [5, 'The passport expires in March', 200],
    [6, 'Ed takes care of the invoices', 400],
    [7, 'Flo takes care of the plants', 400],
  ].map(([id, text, at]) => Object.freeze({ id, text, kind: 'fact', createdAt: at, updatedAt: at }));
  // Near nothing: the ranking is the words' alone, through the meaning path.
  const meaning = { nearest: async () => [], queryVector: async () => null, vectors: () => ({}) };
  const byMeaning = async (q) => (await rankMemories(list, q, { meaning })).rows.map((r) => r.m.id);
  const byWords = (q) => rankByWords(list, queryTerms(q)).map((r) => r.m.id);
  // [question, the order it must give]; equal weight, hits and time keep the list's order.
  for (const [q, order] of [
    ['Who cares for the cat?', [1, 2, 3, 6, 7, 4]],
    ['When does the passport expire?', [5]],
    ['cat care', [1, 2, 3, 6, 7, 4]],
    ['who takes care', [3, 6, 7, 2, 4]],
  ]) {
    assert.deepEqual(byWords(q), order, q);
    assert.deepEqual(await byMeaning(q), order, `${q} (with meaning)`);
  }
});

test('the stem of a word is the published English stemmer\'s, word for word', () => {
  const { stem } = require('../lib/memory/stem');
  const published = require('wink-porter2-stemmer');
  const root = path.join(__dirname, '..', '..');
  const words = new Set(['care', 'cares', 'caring', 'cared', 'car', 'cars', 'rate', 'rates', 'rated', 'rat', 'rats',
    'plane', 'planes', 'plan', 'planned', 'planning', 'hope', 'hoped', 'hoping', 'hop', 'hopped', 'hopping',
    'generously', 'communities', 'skies', 'dying', 'news', 'succeeded', 'proceeding', 'cry', 'by', 'say',
    'happily', 'relational', 'conditional', 'rational', 'valency', 'hesitancy', 'digitizer', 'conformability',
    'radically', 'differently', 'vilely', 'analogously', 'vietnamization', 'predication', 'operator',
    'feudalism', 'decisiveness', 'hopefulness', 'callousness', 'formality', 'sensitivity', 'sensibility',
    'triplicate', 'formative', 'formalize', 'electricity', 'electrical', 'hopeful', 'goodness', 'revival',
    'allowance', 'inference', 'airliner', 'gyroscopic', 'adjustable', 'defensible', 'irritant', 'replacement',
    'adjustment', 'dependent', 'adoption', 'communism', 'activate', 'angularity', 'homologous', 'effective',
    'bowdlerize', 'probate', 'rate', 'cease', 'controll', 'roll', 'yelling', 'saying', 'eyes', 'youth']);
  // And every word of this project's own prose: thousands of ordinary English words.
  for (const file of ['README.md', 'tovak/lib/memory/memory-match.js', 'tovak/lib/memory/semantic.js', 'tovak/server.js']) {
    for (const w of fs.readFileSync(path.join(root, file), 'utf8').toLowerCase().match(/[a-z]+/g) || []) words.add(w);
  }
  const differ = [...words].filter((w) => stem(w) !== published(w)).map((w) => `${w}: ${stem(w)} != ${published(w)}`);
  assert.deepEqual(differ, []);
  assert.ok(words.size > 1000);
  // Words of other scripts and with digits are left whole.
  for (const w of ['straße', 'café', 'x1', '2024', 'ré']) assert.equal(stem(w), w);
});

test('with a dull embedding model, whose paraphrases sit at 0.3 to 0.5, each paraphrase finds its nearest memory', async (t) => {
  const contrast = 0.7;
  const dim = 256;
  const memories = [
    [1, 'Ann prefers window seats on long flights'], [2, 'Lunch with Bob is every Friday'], [3, 'Bo works at a bakery in town'],
    [4, 'Standup is at nine on weekdays'], [5, 'The garden needs watering twice a week'], [6, 'Kyoto temples are best in spring'],
    [7, 'The family car is grey'], [8, 'Invoice 42 was paid in March'], [9, 'Piano lessons are on Tuesday evenings'],
    [10, 'The router password is on the fridge'], [11, 'Tax returns are due in April'],
  ];
  // [a paraphrase sharing no word with its memory, the memory]
  const paraphrases = [
    ['Who enjoys flying?', 1], ['favourite airline', 1], ['When does he eat?', 2], ['Who is her employer?', 3],
    ['the office job', 3], ['When is the daily sync?', 4],
  ];
  const models = await startFakeModelServer({ models: [EMBED], dim, contrast });
  t.after(() => models.close());
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  const now = Date.now();
  writeJson(path.join(dataDir, 'memories.json'), {
    memories: memories.map(([id, text]) => ({ id, text, kind: 'fact', createdAt: now - id, updatedAt: now - id })),
  });
  const store = new VectorStore(dataDir).load();
  for (const [id, text] of memories) store.put('memory', String(id), textHash(text), embedText(text, dim, contrast), EMBED);
  store.save();
  // The model's scale: every nearest at 0.3 to 0.5, below what an absolute cut of 0.5 would take.
  for (const [query, id] of paraphrases) {
    const [nearest] = store.search('memory', embedText(query, dim, contrast), 1);
    assert.equal(nearest.key, String(id), query);
    assert.ok(nearest.score >= 0.3 && nearest.score < 0.5, `${query}: ${nearest.score}`);
  }
  const env = { OLLAMA_HOST: models.url, NORVA_TOVAK_TEST_MODEL_LIMITS: JSON.stringify({ probeMs: 20000, queryMs: 20000 }) };
  const s = await startServer(t, { home, env });
  for (const [query, id] of paraphrases) {
    const listed = await s.data('memories_list', { q: query, limit: 40 });
    assert.equal(listed.semantic, true, query);
    assert.deepEqual(listed.memories.map((m) => Number(m.id)), [id], query);
  }
});

test('by meaning alone, a memory is shown when it stands out on the model\'s scale, seldom by chance', () => {
  const { closeEnough } = require('../lib/memory/memory-match');
  let seed = 5;
  const next = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 2 ** 32 - 0.5;
  };
  const random = () => Array.from({ length: 256 }, next);
  // And a model whose unrelated texts sit near 0.6, by a direction all its vectors share.
  const shared = random();
  const dull = (v) => v.map((x, i) => 0.45 * x + 0.55 * shared[i]);
  for (const look of [(v) => v, dull]) {
    const store = new VectorStore(os.tmpdir(), { empty: true });
    const vectors = Array.from({ length: 2000 }, random);
    vectors.forEach((v, i) => store.put('memory', i, 0, look(v), 'm'));
    let byChance = 0;
    for (let q = 0; q < 50; q += 1) if (closeEnough(store.search('memory', look(random()), 200)).some((h) => h.near)) byChance += 1;
    assert.ok(byChance <= 15, `${byChance} of 50 unrelated queries showed a memory`);
    // A query half its memory's meaning, half noise, finds that memory.
    for (let q = 0; q < 20; q += 1) {
      const target = q * 97;
      const query = vectors[target].map((x) => x + 1.2 * next());
      const near = closeEnough(store.search('memory', look(query), 200)).filter((h) => h.near).map((h) => h.key);
      assert.equal(near[0], String(target));
    }
  }
});
