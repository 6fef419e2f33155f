'use strict';
// The memory operations on memories.json: statistics, the graph, memory-aid
// counts, duplicates and merging, forgetting, and the converted notes beside
// PDFs in the memory locations.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtureHome, startServer, writeJson } = require('./helpers');
const { mirrorOf } = require('../lib/handlers/memories');
const { similarPairs } = require('../lib/similar-sets');

// Texts that the entity commands read as "the brain is busy": a refusal must never hold one.
const BUSY_WORDS = ['timed out', 'timeout', 'error sending request', 'Connection refused', 'connection closed', 'channel closed'];

const MEMORIES = [
  { id: 1, text: 'Ann prefers green tea in the morning', kind: 'preference', entities: ['Ann', 'Tea'], updatedAt: 500 },
  { id: 2, fact: 'ann prefers green tea in the morning!', kind: 'preference', entities: ['Ann', 'Tea', ' Ann '], updatedAt: 400 },
  { id: 3, text: 'The old $30 per month pricing ends in June', kind: 'decision', entities: ['Pricing', 'Ann'], createdAt: 300 },
  { id: 4, text: 'Bob moved to Lisbon', status: 'replaced', entities: ['Bob', 'Ann'], updatedAt: 900 },
  { id: 5, text: 'Lisbon office opens in May', kind: 'event', entities: ['Lisbon', 7, ''], updatedAt: 200 },
  'not a memory',
];

async function withMemories(t, memories = MEMORIES, setup = () => {}) {
  const { home, dataDir } = fixtureHome(t);
  writeJson(path.join(dataDir, 'memories.json'), { memories, version: 3 });
  setup(home, dataDir);
  const s = await startServer(t, { home });
  s.stored = () => JSON.parse(fs.readFileSync(path.join(dataDir, 'memories.json'), 'utf8'));
  return s;
}

function assertRefused(reply, text) {
  assert.equal(reply.status, 200);
  assert.deepEqual(reply.json, { ok: false, error: text });
  for (const w of BUSY_WORDS) assert.equal(text.includes(w), false, text);
}

test('memory_stats counts active memories and memory_graph joins the names they share', async (t) => {
  const s = await withMemories(t);
  assert.deepEqual(await s.data('memory_stats'), { active: 4, byKind: { preference: 2, decision: 1, event: 1 } });
  const g = await s.data('memory_graph');
  assert.equal(g.totalMemories, 4);
  assert.deepEqual(g.nodes.map((n) => [n.label, n.weight]), [['Ann', 3], ['Tea', 2], ['Lisbon', 1], ['Pricing', 1]]);
  assert.deepEqual(g.nodes[0], { id: 'Ann', label: 'Ann', type: 'person', aliases: [], confidencePhrase: null, weight: 3 });
  // A name no memory says anything about is "other".
  assert.deepEqual(g.nodes.map((n) => n.type), ['person', 'other', 'other', 'other']);
  assert.deepEqual(g.edges.map((e) => [e.source, e.target, e.weight]), [['Ann', 'Tea', 2], ['Ann', 'Pricing', 1]]);
  assert.equal(g.edges[0].relation, 'related_to');
});

test('memory_aid_stats is all zeros without events and counts the recorded ones', async (t) => {
  const now = Date.now();
  const empty = { total: 0, last7d: 0, today: 0, byTool: {}, byAgent: {}, lastTs: null };
  const s = await withMemories(t);
  assert.deepEqual(await s.data('memory_aid_stats', { since: null }), empty);
  writeJson(path.join(s.dataDir, 'memory-aid.json'), {
    events: [
      { ts: now - 1000, tool: 'recall', agent: 'Claude' },
      { ts: now - 3 * 86400000, tool: 'recall', agent: 'Cursor' },
      { ts: now - 30 * 86400000, tool: 'search' },
      { ts: 'yesterday', tool: 'recall' },
      null,
    ],
  });
  const all = await s.data('memory_aid_stats', { since: null });
  assert.deepEqual({ ...all, today: undefined }, {
    total: 3, last7d: 2, today: undefined, byTool: { recall: 2, search: 1 }, byAgent: { Claude: 1, Cursor: 1, unknown: 1 }, lastTs: now - 1000,
  });
  assert.ok(all.today >= 0 && all.today <= 1);
  assert.equal((await s.data('memory_aid_stats', { since: now - 7 * 86400000 })).total, 2);
  assertRefused(await s.call('memory_aid_stats', { since: 'monday' }), 'Since must be a time in milliseconds.');
});

test('duplicates are clusters of active memories with near-identical word sets', async (t) => {
  const s = await withMemories(t);
  const d = await s.data('memories_find_duplicates', {});
  assert.equal(d.scanned, 4);
  assert.equal(d.withoutEmbeddings, 0);
  assert.deepEqual(d.clusters.map((c) => c.map((m) => m.id)), [[1, 2]]);
  assert.equal(d.clusters[0][0].fact, 'Ann prefers green tea in the morning', 'the dialog shows `fact`');
  assert.equal(d.clusters[0][1].fact, 'ann prefers green tea in the morning!');
  assert.equal(d.clusters[0][1].text, undefined, 'otherwise answered as stored');
  assert.deepEqual((await s.data('memories_find_duplicates', { threshold: 0.05 })).clusters.map((c) => c.map((m) => m.id).sort()), [[1, 2, 3, 5]]);
  for (const threshold of [0, -1, 1.5, '0.9']) {
    assertRefused(await s.call('memories_find_duplicates', { threshold }), 'Threshold must be a number above 0 and at most 1.');
  }
});

test('the prefix filter finds exactly the pairs that a comparison of every pair finds', () => {
  let seed = 7;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const sets = [];
  for (let i = 0; i < 300; i += 1) {
    const s = new Set();
    const size = 1 + rand(12);
    while (s.size < size) s.add(`w${rand(25)}`);
    sets.push([...s]);
  }
  sets.push([], [], ['w1'], ['w1']);
  const jaccard = (a, b) => {
    const shared = a.filter((w) => b.includes(w)).length;
    return shared / (a.length + b.length - shared);
  };
  for (const t of [1, 0.9, 0.75, 0.6, 0.5, 1 / 3, 0.2]) {
    const want = [];
    for (let i = 0; i < sets.length; i += 1) {
      for (let j = i + 1; j < sets.length; j += 1) {
        if (sets[i].length && sets[j].length && jaccard(sets[i], sets[j]) >= t - 1e-9) want.push(`${i},${j}`);
      }
    }
    const got = similarPairs(sets, t).map(([a, b]) => `${Math.min(a, b)},${Math.max(a, b)}`);
    assert.deepEqual(got.sort(), want.sort(), `threshold ${t}`);
  }
});

test('a merge replaces the other memories with the kept one, or changes nothing', async (t) => {
  const s = await withMemories(t);
  const before = fs.readFileSync(path.join(s.dataDir, 'memories.json'), 'utf8');
  const refusals = [
    [{ keepId: 9, discardIds: [1] }, 'Memory 9 was not found.'],
    [{ keepId: 4, discardIds: [1] }, 'Memory 4 is not active, so it cannot be kept.'],
    [{ keepId: 1, discardIds: [2, 99] }, 'Memory 99 was not found.'],
    [{ keepId: 1.5, discardIds: [2] }, 'The memory to keep must be a whole number.'],
    [{ keepId: 1, discardIds: ['2'] }, 'The memories to merge must be a list of whole numbers.'],
    [{ keepId: 1 }, 'The memories to merge must be a list of whole numbers.'],
  ];
  for (const [body, text] of refusals) assertRefused(await s.call('memories_merge', body), text);
  assert.equal(fs.readFileSync(path.join(s.dataDir, 'memories.json'), 'utf8'), before);

  assert.deepEqual(await s.data('memories_merge', { keepId: 1, discardIds: [2, 1, 2, 5] }), { keepId: 1, replaced: [2, 5] });
  const stored = s.stored();
  assert.equal(stored.version, 3, 'other keys of the store are kept');
  assert.equal(stored.memories[5], 'not a memory', 'and so is every element');
  assert.deepEqual([stored.memories[1].status, stored.memories[1].replacedBy], ['replaced', 1]);
  assert.deepEqual([stored.memories[4].status, stored.memories[4].replacedBy], ['replaced', 1]);
  assert.equal(stored.memories[0].status, undefined);
  assert.equal(fs.statSync(path.join(s.dataDir, 'memories.json')).mode & 0o777, 0o600);
  assert.deepEqual((await s.data('memories_list', {})).memories.map((m) => m.id), [1, 3]);
  assert.deepEqual(await s.data('memory_stats'), { active: 2, byKind: { preference: 1, decision: 1 } });
});

function notesFixture(home) {
  const notes = path.join(home, 'Notes');
  fs.mkdirSync(path.join(notes, 'deep'), { recursive: true });
  fs.writeFileSync(path.join(notes, 'pricing.md'), 'Our old $30 PER MONTH pricing, and again: the old $30 per month pricing.\n');
  fs.writeFileSync(path.join(notes, 'deep', 'other.md'), 'Nothing about money here.\n');
  fs.writeFileSync(path.join(notes, 'deep', 'plan.markdown'), 'Drop the old $30 per month pricing.\n');
  return notes;
}

test('a forget plan names the memories and the notes that mention the topic, and changes nothing', async (t) => {
  let notes;
  const s = await withMemories(t, MEMORIES, (home) => { notes = notesFixture(home); });
  const before = fs.readFileSync(path.join(notes, 'pricing.md'), 'utf8');
  const plan = await s.data('forget_plan', { topic: ' old $30 per MONTH ', mode: 'update', replacement: 'new $50 per month', root: notes, includeFiles: true });
  assert.deepEqual(plan.memories, [{ id: 3, text: 'The old $30 per month pricing ends in June', newText: 'The new $50 per month pricing ends in June' }]);
  assert.deepEqual(plan.files.map(({ stamp, ...f }) => f), [
    { path: path.join(notes, 'deep', 'plan.markdown'), name: 'plan.markdown', matches: 1 },
    { path: path.join(notes, 'pricing.md'), name: 'pricing.md', matches: 2 },
  ]);
  for (const f of plan.files) assert.match(f.stamp, /^sha256:[0-9a-f]{64}$/);
  // Every character of the topic is itself, pattern syntax included.
  for (const topic of ['e-mail', 'a/b', '(tea)', '[x]', 'tea.*', '\\d+', 'a|b', '^$', '{2}']) {
    const odd = await s.data('forget_plan', { topic, mode: 'update', replacement: '$&$1', root: notes, includeFiles: true });
    assert.deepEqual([odd.memories, odd.files], [[], []], topic);
  }
  const dollar = await s.data('forget_plan', { topic: '$30', mode: 'update', replacement: '$& and $1', root: notes, includeFiles: true });
  assert.deepEqual(dollar.memories.map((m) => m.newText), ['The old $& and $1 per month pricing ends in June']);
  const forget = await s.data('forget_plan', { topic: 'GREEN TEA', mode: 'forget', root: notes, includeFiles: true });
  assert.deepEqual(forget.memories, [
    { id: 1, text: 'Ann prefers green tea in the morning' },
    { id: 2, text: 'ann prefers green tea in the morning!' },
  ]);
  assert.deepEqual(forget.files, []);
  // The memory locations: the home folder as a whole while no folder is chosen.
  assert.equal((await s.data('forget_plan', { topic: 'old $30', mode: 'forget', includeFiles: true })).files.length, 2);
  assert.equal(fs.readFileSync(path.join(notes, 'pricing.md'), 'utf8'), before);

  const refusals = [
    [{ topic: '  ', mode: 'forget' }, 'Topic required.'],
    [{ topic: 'tea', mode: 'erase' }, 'Mode must be "forget" or "update".'],
    [{ topic: 'tea', mode: 'update' }, 'Replacement required.'],
    [{ topic: 'tea', mode: 'forget', root: '/etc' }, 'Path is outside your home folder and your memory locations.'],
    [{ topic: 'tea', mode: 'forget', root: 'Notes' }, 'Root must be an absolute path.'],
  ];
  for (const [body, text] of refusals) assertRefused(await s.call('forget_plan', body), text);
});

test('applying a plan forgets or rewrites memories; notes named without a plan are left and said so', async (t) => {
  let notes;
  const s = await withMemories(t, MEMORIES, (home) => { notes = notesFixture(home); });
  const note = path.join(notes, 'pricing.md');
  const before = fs.readFileSync(note, 'utf8');
  const forgot = await s.data('forget_apply', {
    topic: 'green tea', mode: 'forget', memories: [{ id: 1, text: 'x' }, { id: 2, action: 'delete' }, { id: 77 }, { id: '3' }, null], files: [{ path: note }, '/elsewhere.md', 5],
  });
  assert.deepEqual(forgot, {
    applied: true, deleted: 2, updated: 0, missing: [77], filesChanged: 0,
    filesLeft: [
      { path: note, reason: 'It was not in the plan, so it was not checked.' },
      { path: '/elsewhere.md', reason: 'It is outside the folders Norva reads.' },
    ],
  });
  assert.deepEqual(s.stored().memories.slice(0, 2).map((m) => m.status), ['forgotten', 'forgotten']);

  const updated = await s.data('forget_apply', {
    topic: 'edit', mode: 'update', memories: [{ id: 3, action: 'update', newFact: 'Pricing is $50 per month' }, { id: 5, newText: '   ' }], files: [],
  });
  assert.deepEqual(updated, { applied: true, deleted: 0, updated: 1, missing: [], filesChanged: 0, filesLeft: [] });
  const stored = s.stored().memories;
  assert.equal(stored[2].text, 'Pricing is $50 per month');
  assert.equal(stored[4].text, 'Lisbon office opens in May');
  assert.deepEqual((await s.data('memories_list', {})).memories.map((m) => m.id), [3, 5]);
  assert.equal(fs.readFileSync(note, 'utf8'), before);

  const gone = await s.data('forget_apply', { topic: 'x', mode: 'update', memories: [{ id: 3, action: 'delete' }], files: [] });
  assert.equal(gone.deleted, 1);
  assertRefused(await s.call('forget_apply', { topic: 'x', mode: 'forget', memories: {}, files: [] }), 'Memories and files must be lists.');
});

test('rewriting the source notes changes exactly the sentence, once, and leaves the notes it cannot rewrite', async (t) => {
  const sentence = 'The offsite is in Lisbon this year.';
  const memories = [
    { id: 1, text: sentence, sourcePath: 'set below', status: 'active' },
    { id: 2, text: 'Lisbon tickets are booked twice.', status: 'active' },
  ];
  let notes;
  const s = await withMemories(t, memories, (home, dataDir) => {
    notes = path.join(home, 'Notes');
    fs.mkdirSync(notes);
    // CRLF line ends, a byte-order mark and trailing bytes: all of them stay.
    fs.writeFileSync(path.join(notes, 'trip.md'), `\ufeff# Trip\r\n${sentence} Flights on Monday.\r\n\r\nLisbon again.  \r\n`);
    fs.writeFileSync(path.join(notes, 'twice.md'), 'Lisbon tickets are booked twice.\nLisbon tickets are booked twice.\n');
    fs.writeFileSync(path.join(notes, 'edited.md'), `${sentence}\n`);
    fs.writeFileSync(path.join(notes, 'other.md'), 'We like Lisbon in spring.\n');
    fs.chmodSync(path.join(notes, 'trip.md'), 0o640);
    memories[0].sourcePath = path.join(notes, 'trip.md');
    writeJson(path.join(dataDir, 'memories.json'), { memories });
  });
  const file = (name) => path.join(notes, name);
  const plan = await s.data('forget_plan', { topic: 'Lisbon', mode: 'update', replacement: 'Madrid', root: notes, includeFiles: true });
  assert.deepEqual(plan.files.map((f) => f.name), ['edited.md', 'other.md', 'trip.md', 'twice.md']);
  // The user edits one note between the plan and its application.
  fs.writeFileSync(file('edited.md'), `${sentence}\nA line the user just typed.\n`);
  const applied = await s.data('forget_apply', { topic: 'Lisbon', mode: 'update', memories: plan.memories, files: plan.files });
  assert.deepEqual(applied, {
    applied: true, deleted: 0, updated: 2, missing: [], filesChanged: 1,
    filesLeft: [
      { path: file('edited.md'), reason: 'It changed since the plan was made, so it was left as it is.' },
      { path: file('other.md'), reason: 'The sentence was not found in it as written.' },
      { path: file('twice.md'), reason: 'The sentence stands more than once in it, so it was left as it is.' },
    ],
  });
  assert.equal(fs.readFileSync(file('trip.md'), 'utf8'), '\ufeff# Trip\r\nThe offsite is in Madrid this year. Flights on Monday.\r\n\r\nLisbon again.  \r\n');
  assert.equal(fs.statSync(file('trip.md')).mode & 0o777, 0o640, 'the note keeps its mode');
  assert.equal(fs.readFileSync(file('twice.md'), 'utf8'), 'Lisbon tickets are booked twice.\nLisbon tickets are booked twice.\n');
  assert.equal(fs.readFileSync(file('other.md'), 'utf8'), 'We like Lisbon in spring.\n');
  const snapshots = fs.readdirSync(path.join(s.dataDir, 'snapshots'));
  assert.equal(snapshots.length, 1);
  assert.match(fs.readFileSync(path.join(s.dataDir, 'snapshots', snapshots[0]), 'utf8'), /in Lisbon this year/);

  // Forgetting takes the sentence out of the note, with the blank after it.
  const again = await s.data('forget_plan', { topic: 'Madrid', mode: 'forget', root: notes, includeFiles: true });
  const forgot = await s.data('forget_apply', { topic: 'Madrid', mode: 'forget', memories: again.memories, files: again.files });
  assert.deepEqual([forgot.deleted, forgot.filesChanged, forgot.filesLeft], [2, 1, []]);
  assert.equal(fs.readFileSync(file('trip.md'), 'utf8'), '\ufeff# Trip\r\nFlights on Monday.\r\n\r\nLisbon again.  \r\n');
});

test('converted notes beside their PDFs are counted and moved into the store mirror, never over a file', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const docs = path.join(home, 'Docs');
  const outside = fs.mkdtempSync(path.join(path.dirname(home), 'tovak-outside-'));
  t.after(() => fs.rmSync(outside, { recursive: true, force: true }));
  fs.mkdirSync(path.join(docs, 'sub'), { recursive: true });
  for (const [file, text] of [
    [path.join(docs, 'a.pdf'), '%PDF'], [path.join(docs, 'a.md'), 'A'],
    [path.join(docs, 'sub', 'B.PDF'), '%PDF'], [path.join(docs, 'sub', 'b.md'), 'B'],
    [path.join(docs, 'lonely.md'), 'L'], [path.join(docs, 'c.pdf'), '%PDF'],
    [path.join(outside, 'x.pdf'), '%PDF'], [path.join(outside, 'x.md'), 'X'],
  ]) fs.writeFileSync(file, text);
  writeJson(path.join(dataDir, 'memory-scope.json'), { confirmed: true, folders: [docs, outside] });
  const store = path.join(dataDir, 'memory-files');
  fs.mkdirSync(path.join(store, 'Home', 'Docs', 'sub'), { recursive: true });
  fs.writeFileSync(path.join(store, 'Home', 'Docs', 'sub', 'B.md'), 'already here');
  const s = await startServer(t, { home });

  const scan = await s.data('converted_legacy_scan');
  assert.deepEqual(scan, { count: 3, notes: [path.join(docs, 'a.md'), path.join(docs, 'sub', 'b.md'), path.join(outside, 'x.md')].sort(), capped: false });
  const move = await s.data('converted_legacy_move');
  assert.deepEqual([move.moved, move.skipped, move.failed], [2, 1, 0]);
  assert.equal(fs.readFileSync(path.join(store, 'Home', 'Docs', 'a.md'), 'utf8'), 'A');
  assert.equal(fs.readFileSync(path.join(store, 'Other', ...outside.split(path.sep).filter(Boolean), 'x.md'), 'utf8'), 'X');
  assert.equal(fs.readFileSync(path.join(store, 'Home', 'Docs', 'sub', 'B.md'), 'utf8'), 'already here');
  assert.equal(fs.readFileSync(path.join(docs, 'sub', 'b.md'), 'utf8'), 'B', 'a skipped note stays where it was');
  assert.equal(fs.existsSync(path.join(docs, 'a.md')), false);
  assert.equal(fs.existsSync(path.join(docs, 'a.pdf')), true);
  assert.deepEqual(await s.data('converted_legacy_scan'), { count: 1, notes: [path.join(docs, 'sub', 'b.md')], capped: false });
});

test('the store mirror of a PDF follows the file browser', () => {
  const ctx = { home: '/home/ann' };
  assert.equal(mirrorOf(ctx, '/s', '/home/ann/Docs/a.pdf'), '/s/Home/Docs/a.md');
  assert.equal(mirrorOf(ctx, '/s', '/home/ann/a.b.PDF'), '/s/Home/a.b.md');
  assert.equal(mirrorOf(ctx, '/s', '/Volumes/X/b.pdf'), '/s/Other/Volumes/X/b.md');
  assert.equal(mirrorOf(ctx, '/s', '/home/annex/c.pdf'), '/s/Other/home/annex/c.md');
});

test('a store that is not a memories list is reported and never overwritten', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'memories.json'), '{"memories": {"1": "tea"}}');
  const s = await startServer(t, { home });
  for (const [op, body] of [['memories_merge', { keepId: 1, discardIds: [2] }], ['forget_apply', { topic: 't', mode: 'forget', memories: [{ id: 1 }], files: [] }], ['memory_graph', {}]]) {
    assertRefused(await s.call(op, body), 'memories.json could not be read: it holds no memories list.');
  }
  assert.equal(fs.readFileSync(path.join(dataDir, 'memories.json'), 'utf8'), '{"memories": {"1": "tea"}}');
});

test('the parsed store is kept only while the file stays the same', async (t) => {
  const s = await withMemories(t);
  assert.deepEqual((await s.data('memories_list', {})).memories.map((m) => m.id), [1, 2, 3, 5]);
  assert.deepEqual((await s.data('memories_list', { q: 'lisbon', status: 'all' })).memories.map((m) => m.id), [5, 4]);
  assert.deepEqual(await s.data('memories_list', { q: 'LISBON lisbon '.repeat(5000), status: 'all' }),
    await s.data('memories_list', { q: 'lisbon', status: 'all' }), 'a repeated word counts once');
  // Rewritten in place, as a test fixture or another program would: same inode, new content.
  const file = path.join(s.dataDir, 'memories.json');
  fs.writeFileSync(file, JSON.stringify({ memories: [{ id: 8, text: 'Lisbon again', updatedAt: 1 }, { id: 9, text: 'x', status: 'replaced' }] }));
  assert.deepEqual((await s.data('memories_list', {})).memories.map((m) => m.id), [8]);
  assert.deepEqual((await s.data('memories_list', { q: 'lisbon', status: 'all' })).memories.map((m) => m.id), [8]);
  assert.deepEqual(await s.data('memory_stats'), { active: 1, byKind: { fact: 1 } });
  fs.rmSync(file);
  assert.deepEqual(await s.data('memories_list', {}), { memories: [], total: 0, semantic: false });
});

test('a written store is what readers see next; a writer changes its own fresh copy', (t) => {
  const mem = require('../lib/memory/memories');
  const { dataDir } = fixtureHome(t);
  const ctx = { dataDir };
  assert.deepEqual(mem.loadMemories(ctx), []);
  const store = { memories: [{ id: 1, text: 'a' }, 'kept on disk'], extra: true };
  mem.writeMemoryStore(ctx, store);
  assert.deepEqual(mem.loadMemories(ctx), [{ id: 1, text: 'a' }]);
  assert.equal(Object.isFrozen(mem.loadMemories(ctx)[0]), true, 'shared with every reader');
  assert.throws(() => { store.memories[0].text = 'changed after writing'; }, TypeError);

  const copy = mem.readMemoryStore(ctx);
  // Each whole write names the store anew, beside what the writer gave.
  const { generation, ...given } = copy;
  assert.match(generation, /^[0-9a-f]{32}$/);
  assert.deepEqual(given, { memories: [{ id: 1, text: 'a' }, 'kept on disk'], extra: true });
  copy.memories[0].status = 'forgotten';
  assert.deepEqual(mem.activeMemories(ctx).map((m) => m.id), [1], 'not seen until written');
  mem.writeMemoryStore(ctx, copy);
  assert.deepEqual(mem.activeMemories(ctx), []);
  assert.equal(JSON.parse(fs.readFileSync(path.join(dataDir, 'memories.json'), 'utf8')).memories[0].status, 'forgotten');
  assert.throws(() => mem.writeMemoryStore(ctx, { memories: {} }), TypeError);
});
