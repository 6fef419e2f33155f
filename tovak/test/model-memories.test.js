'use strict';
// Memories built, found and asked about with the local model server's models
// (a fake that speaks their API): typed memories with entities from the chat
// model and the fallback when it fails; recall and note search by meaning,
// blended with words; re-embedding after the embedding model changes; the
// vectors counted as done only once written; and questions answered from the
// notes with the notes cited.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, tempDir, until: waitUntil } = require('./helpers');
const { startFakeModelServer } = require('./fake-model-server');
const { Semantic } = require('../lib/memory/semantic');

const CHAT = 'llama3.2:3b';
const EMBED = 'nomic-embed-text:latest';

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

function vaultIn(home) {
  const v = path.join(home, 'vault');
  write(path.join(v, 'Ann.md'), '# Ann\nAnn likes window seats on long flights.\n\nAnn decided to learn Rust this year.\n');
  write(path.join(v, 'Trip.md'), '# Lisbon trip\nWe fly to Lisbon on 2024-05-03 with [[Ann]].\n\n```\nconst secret = "not a memory";\n```\n');
  write(path.join(v, 'Food.md'), '# Food\nBob loves spicy ramen for lunch on Fridays.\n');
  return v;
}

const until = (what, probe, ms = 20000) => waitUntil(what, probe, ms);

// A server on a vault, its model server a fake holding `models`; `prepare`
// is given the data folder before the server starts.
async function setUp(t, { models = [CHAT, EMBED], limits = {}, prepare = null } = {}) {
  const o = await startFakeModelServer({ models });
  t.after(() => o.close());
  const { home, dataDir } = fixtureHome(t);
  if (prepare) prepare(dataDir);
  const v = vaultIn(home);
  const hooks = path.join(home, 'hooks.json');
  write(hooks, '{}');
  const s = await startServer(t, {
    home,
    env: { OLLAMA_HOST: o.url, NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_MODEL_LIMITS: JSON.stringify({ freshMs: 0, saveMs: 0, ...limits }) },
  });
  return { o, s, v, home };
}

async function build(s, v) {
  await s.data('memories_build', { root: v });
  return until('the build', async () => {
    const p = await s.data('progress');
    return p.memories.phase === 'done' ? p : null;
  });
}

// Waits until every active memory and every note read has its vector.
async function embedded(s, notes) {
  const active = (await s.data('memory_stats')).active;
  return until('the vectors', async () => {
    const r = (await s.data('reembed_status')).data;
    return r.memories.done === active && r.notes.done === notes ? r : null;
  });
}

const row = (m) => [m.text, m.kind, m.entities];

test('with a chat model a build gives typed memories with entities, and vectors for memories and notes', async (t) => {
  const { o, s, v } = await setUp(t);
  const done = await build(s, v);
  assert.deepEqual([done.memories.model, done.memories.fallbacks, done.memories.fallback], [CHAT, 0, null]);
  // Every memory was built by the local model: a better one could make them all again.
  assert.deepEqual(await s.data('reextract_status'), { localCount: 4, total: 4 });
  const listed = (await s.data('memories_list', {})).memories.sort((a, b) => (a.text < b.text ? -1 : 1));
  assert.deepEqual(listed.map(row), [
    ['Ann decided to learn Rust this year.', 'decision', ['Ann', 'Rust']],
    ['Ann likes window seats on long flights.', 'preference', ['Ann']],
    ['Bob loves spicy ramen for lunch on Fridays.', 'preference', ['Bob', 'Fridays']],
    ['We fly to Lisbon on 2024-05-03 with Ann.', 'event', ['Ann', 'Lisbon']],
  ]);
  // The model read the notes without their code.
  const asked = o.requests('/api/chat').map((r) => r.body.messages.at(-1).content).join('\n');
  assert.ok(!asked.includes('not a memory'), asked);
  assert.equal((await s.data('build_coverage', { root: v })).engine.model, CHAT);

  const vectors = await embedded(s, 3);
  assert.deepEqual([vectors.running, vectors.model], [false, EMBED]);
  assert.ok(fs.statSync(path.join(s.dataDir, 'vectors.bin')).size > 0);
});

test('recall by meaning: a paraphrased question ranks the right memory first; without the model, words alone', async (t) => {
  // The question's limit stays far from both the fake model's few milliseconds (a busy machine
  // must not push an answer past it) and the slow model's twenty seconds below.
  const { o, s, v } = await setUp(t, { limits: { queryMs: 3000 } });
  await build(s, v);
  await embedded(s, 3);
  // A question sharing no word with the memory it asks about.
  const question = 'What does she prefer on planes?';
  const found = await s.data('memories_list', { q: question });
  assert.equal(found.semantic, true);
  assert.deepEqual(found.memories.map((m) => m.text), ['Ann likes window seats on long flights.'], 'far memories are left out');
  // Word matches still count, and are lifted.
  const bob = await s.data('memories_list', { q: 'ramen' });
  assert.deepEqual([bob.semantic, bob.memories[0].text], [true, 'Bob loves spicy ramen for lunch on Fridays.']);
  // Filters hold for meaning too.
  const trip = path.join(v, 'Trip.md');
  assert.deepEqual((await s.data('memories_list', { q: 'What does Ann prefer when flying?', sourcePath: trip })).memories.map((m) => m.sourcePath), [trip]);

  const notes = await s.data('search_semantic', { root: v, q: 'what is good to eat for lunch', limit: 2 });
  assert.equal(notes.semantic, true);
  assert.deepEqual(Object.keys(notes.results[0]), ['path', 'title', 'rel', 'snippet', 'score', 'mtime', 'tags']);
  assert.deepEqual([notes.results[0].rel, notes.results[0].title], ['Food.md', 'Food']);

  // A model slower than the search's limit: words, without waiting for it. The bound sits above the
  // limit of 3 s and well below the model's twenty seconds.
  o.behave({ embed: { delayMs: 20000 } });
  const started = Date.now();
  const slow = await s.data('memories_list', { q: 'How does he feel about noodles?' });
  assert.ok(Date.now() - started < 10000);
  assert.deepEqual([slow.semantic, slow.total], [false, 0]);
  // No model server at all: words, and the question finds nothing by them.
  await o.close();
  assert.deepEqual(await s.data('memories_list', { q: 'What does she enjoy on planes?' }), { memories: [], total: 0, semantic: false, words: 0 });
  assert.deepEqual(await s.data('memories_list', { q: question }), { memories: [], total: 0, semantic: false, words: 0 });
  assert.equal((await s.data('search_semantic', { root: v, q: 'lunch' })).semantic, false);
});

test('a malformed answer is asked again once, then the note falls back and the progress says so', async (t) => {
  const { o, s, v } = await setUp(t, { models: [CHAT] });
  o.behave({ chat: { mode: 'malformed' } });
  const done = await build(s, v);
  assert.equal(done.memories.fallbacks, 3);
  assert.deepEqual(Object.keys(done.memories.fallback), ['path', 'reason']);
  assert.equal(done.memories.fallback.reason, "Read without the model: the model's answer was unusable twice (the answer is not JSON).");
  assert.equal(o.requests('/api/chat').length, 6, 'each note asked twice');
  // The simple reader made them: no build is lost.
  const texts = (await s.data('memories_list', {})).memories.map((m) => [m.text, m.kind]).sort();
  assert.deepEqual(texts, [
    ['Ann decided to learn Rust this year.', 'decision'],
    ['Ann likes window seats on long flights.', 'preference'],
    ['Bob loves spicy ramen for lunch on Fridays.', 'preference'],
    ['We fly to Lisbon on 2024-05-03 with Ann.', 'event'],
  ]);
  assert.deepEqual(await s.data('reextract_status'), { localCount: 0, total: 4 });
});

test('an error the model server answers is that note\'s: asked once more, then read without the model, the build going on with it', async (t) => {
  const { o, s, v } = await setUp(t, { models: [CHAT], limits: { pauseMs: 60000 } });
  const note = (name) => (body) => body.messages.at(-1).content.includes(name);
  // The runner fails once on Ann's note and twice on the food note.
  let annFailures = 1;
  o.behave({ chat: { mode: 'fail', error: 'model runner has unexpectedly stopped', when: (body) => note('Bob loves')(body) || (note('Rust')(body) && annFailures-- > 0) } });
  const done = await build(s, v);
  assert.equal(done.memories.fallbacks, 1);
  assert.deepEqual(done.memories.fallback, { path: path.join(v, 'Food.md'), reason: 'Read without the model: model runner has unexpectedly stopped' });
  assert.equal(o.requests('/api/chat').length, 5, 'Ann twice, the food note twice, the trip once');
  const coverage = await s.data('build_coverage', { root: v });
  assert.deepEqual([coverage.engine.reason, coverage.engine.model], [null, CHAT], 'the model is not left alone');
  const byText = Object.fromEntries((await s.data('memories_list', {})).memories.map((m) => [m.text, m.entities]));
  assert.deepEqual(byText['Ann decided to learn Rust this year.'], ['Ann', 'Rust'], 'read by the model on its second try');
  assert.deepEqual(byText['Bob loves spicy ramen for lunch on Fridays.'], [], 'read without it');
});

test('a rebuild whose model stops answering keeps what the model read of a note unchanged since', async (t) => {
  const { o, s, v } = await setUp(t, { models: [CHAT], limits: { pauseMs: 60000 } });
  await build(s, v);
  const ann = async () => (await s.data('memories_list', {})).memories.filter((m) => m.sourcePath === path.join(v, 'Ann.md')).map(row).sort();
  const before = await ann();
  assert.ok(before.length >= 2 && before.some(([, , entities]) => entities.includes('Rust')));
  o.behave({ chat: { mode: 'fail', error: 'model runner has unexpectedly stopped' } });
  await s.data('build_rebuild_all', { root: v });
  await until('the rebuild', async () => {
    const p = await s.data('progress');
    return p.memories.phase === 'done' && p.memories.fallbacks > 0 ? p : null;
  });
  assert.deepEqual(await ann(), before);
});

test('a model server that does not answer is left alone; what was read meanwhile is read by it once it answers', async (t) => {
  const { o, s, v, home } = await setUp(t, { models: [CHAT], limits: { pauseMs: 1500 } });
  o.behave({ chat: { mode: 'drop' } });
  const done = await build(s, v);
  assert.equal(done.memories.fallbacks, 3, 'every note read without the model counts');
  assert.match(done.memories.fallback.reason, /^Read without the model: it did not answer \(The model server at 127\.0\.0\.1:\d+ closed the connection before it answered\.\); this note is read by it again once it answers\.$/);
  assert.equal(o.requests('/api/chat').length, 1, 'asked once, then left alone');
  const state = () => JSON.parse(fs.readFileSync(path.join(home, '.norva', 'build-state.json'), 'utf8'));
  await until('the build state', () => state().notes.every((r) => r.needsModel === true));
  // The model answers again: the notes are read by it, without a build being asked for.
  o.behave({ chat: {} });
  await until('the notes read by the model', async () => {
    const rust = (await s.data('memories_list', { q: 'Rust' })).memories[0];
    return rust && rust.entities.includes('Rust') && (await s.data('progress')).memories.phase === 'done';
  });
  assert.ok(state().notes.every((r) => r.needsModel === false && r.state === 'done'));
  assert.equal((await s.data('progress')).memories.fallbacks, 0);
});

test('reembed_start makes the vectors anew after the embedding model changes, with progress', async (t) => {
  const { o, s, v } = await setUp(t, { models: [CHAT, EMBED, 'all-minilm:latest'], limits: { embedBatch: 2 } });
  await build(s, v);
  await embedded(s, 3);
  await s.data('local_models_set', { settings: { embedModel: 'all-minilm' } });
  // Vectors of the old model are not compared with a query of the new one.
  assert.equal((await s.data('memories_list', { q: 'Ann flying' })).semantic, false);

  o.behave({ embed: { delayMs: 150 } });
  const start = (await s.data('reembed_start')).data;
  assert.deepEqual([start.running, start.total, start.model], [true, 7, 'all-minilm:latest']);
  const midway = await until('progress', async () => {
    const r = (await s.data('reembed_status')).data;
    return r.running && r.done > 0 && r.done < r.total ? r : null;
  });
  assert.equal(midway.done, midway.notes.done + midway.memories.done);
  const done = await until('the end', async () => {
    const r = (await s.data('reembed_status')).data;
    return r.running ? null : r;
  });
  assert.deepEqual([done.total, done.done, done.model, done.error], [7, 7, 'all-minilm:latest', null]);
  assert.ok(o.requests('/api/embed').slice(-1)[0].body.model === 'all-minilm:latest');
  const found = await s.data('memories_list', { q: 'What does she prefer on planes?' });
  assert.deepEqual([found.semantic, found.memories[0].text], [true, 'Ann likes window seats on long flights.']);
});

test('a re-embed that fails keeps the vectors it was to replace, and the status says why', async (t) => {
  const { o, s, v } = await setUp(t, { limits: { embedBatch: 1, embedMs: 1500 } });
  await build(s, v);
  const before = await embedded(s, 3);
  const file = path.join(s.dataDir, 'vectors.bin');
  const bytes = fs.readFileSync(file);
  const where = `127.0.0.1:${o.port}`;
  const cases = [
    ['fails', { mode: 'fail', status: 500, error: 'model runner has unexpectedly stopped' }, 'model runner has unexpectedly stopped'],
    ['answers what is not JSON', { mode: 'garbage' }, `The model server at ${where} sent an answer that is not JSON.`],
    ['nests its answer without end', { mode: 'raw', body: `{"embeddings":${'['.repeat(100000)}${']'.repeat(100000)}}` },
      `The model server at ${where} sent an answer that is not JSON.`],
    ['sends a vector without length', { mode: 'raw', body: '{"embeddings":[[0,0,0,0]]}' },
      `The model server at ${where} sent an embedding this brain cannot use, so the vectors were left as they were.`],
    ['sends numbers that are not numbers', { mode: 'raw', body: '{"embeddings":[["a","b"]]}' },
      `The model server at ${where} sent embeddings this brain cannot use.`],
    ['stops answering', { mode: 'hang' }, `The model server at ${where} did not answer within 1.5 seconds.`],
  ];
  for (const [what, behaviour, error] of cases) {
    // The first vectors are made, then the server goes wrong part way.
    o.behave({ embed: { ...behaviour, after: 2 } });
    await s.data('reembed_start');
    const done = await until('the re-embed to stop', async () => {
      const r = (await s.data('reembed_status')).data;
      return r.running ? null : r;
    });
    assert.equal(done.error, error, what);
    assert.ok(fs.readFileSync(file).equals(bytes), `${what}: vectors.bin is as it was`);
    assert.deepEqual([done.total, done.done, done.model], [before.total, before.done, EMBED], what);
    o.behave({ embed: {} });
    assert.equal((await s.data('memories_list', { q: 'What does Ann prefer when flying?' })).semantic, true, `${what}: searches still use the vectors`);
  }
});

test('a vector made but not yet written to the file is not counted as done', async (t) => {
  const dir = tempDir(t);
  // The embedder's second look for the model is held, so the first vector is
  // made while the second waits; then both are made and the run ends.
  let asked = 0;
  let reached;
  let release;
  const waiting = new Promise((r) => { reached = r; });
  const held = new Promise((r) => { release = r; });
  const target = { model: 'embed-a', base: 'fake', client: { embed: async (base, model, texts) => texts.map((x) => [x.length, 1, 2]) } };
  const ai = {
    limits: { embedBatch: 1, embedMs: 1000, saveMs: 0 },
    embedTarget: () => {
      asked += 1;
      if (asked !== 2) return Promise.resolve(target);
      reached();
      return held.then(() => target);
    },
  };
  const sem = new Semantic({ dataDir: dir }, {}, ai);
  sem.queueMemories([{ id: 1, text: 'first' }, { id: 2, text: 'second' }]);
  await waiting;
  const file = path.join(dir, 'vectors.bin');
  assert.deepEqual([sem.reembedStatus().memories, fs.existsSync(file)], [{ total: 1, done: 0 }, false]);
  release();
  await sem.pumping;
  const done = sem.reembedStatus();
  assert.deepEqual([done.running, done.memories, done.error], [false, { total: 2, done: 2 }, null]);
  assert.ok(fs.statSync(file).size > 0);
});

test('vectors that cannot be written are not done: the status says why until a write succeeds', async (t) => {
  // A folder where the file goes: every write of it fails.
  const blocked = (dataDir) => fs.mkdirSync(path.join(dataDir, 'vectors.bin'), { recursive: true, mode: 0o700 });
  const { s, v } = await setUp(t, { prepare: blocked });
  await build(s, v);
  const active = (await s.data('memory_stats')).active;
  const failed = await until('the failed write', async () => {
    const r = (await s.data('reembed_status')).data;
    return r.error && r.memories.total === active && r.notes.total === 3 ? r : null;
  });
  assert.match(failed.error, /^The vectors could not be written: /);
  assert.deepEqual([failed.running, failed.done, failed.memories.done, failed.notes.done], [false, 0, 0, 0]);

  // Once the way is clear a re-embed writes them all, and the error is gone.
  fs.rmSync(path.join(s.dataDir, 'vectors.bin'), { recursive: true });
  await s.data('reembed_start');
  const done = await until('the re-embed', async () => {
    const r = (await s.data('reembed_status')).data;
    return r.running ? null : r;
  });
  assert.deepEqual([done.error, done.done, done.total], [null, active + 3, active + 3]);
  assert.ok(fs.statSync(path.join(s.dataDir, 'vectors.bin')).size > 0);
});

test('ask answers from the notes with the chat model and names the notes it used', async (t) => {
  const { o, s, v } = await setUp(t);
  await build(s, v);
  await embedded(s, 3);
  const a = await s.data('ask', { question: 'What does Ann prefer when flying?', root: v });
  assert.deepEqual(a, {
    empty: false,
    answer: 'Ann likes window seats on long flights. [1]',
    sources: [{ path: path.join(v, 'Ann.md'), title: 'Ann', rel: 'Ann.md' }],
    model: CHAT,
  });
  const prompt = o.requests('/api/chat').at(-1).body.messages.at(-1).content;
  assert.match(prompt, /^Passages from my notes:\n\n\[1\] Ann\n/);
  assert.match(prompt, /Question: What does Ann prefer when flying\?$/);

  const refused = [
    [{ question: '  ' }, 'Question required.'],
    [{ question: 'Anything?', root: '/etc' }, 'Path is outside your home folder and your memory locations.'],
  ];
  for (const [body, error] of refused) assert.deepEqual((await s.call('ask', body)).json, { ok: false, error }, JSON.stringify(body));
  o.behave({ chat: { mode: 'fail', error: 'out of memory' } });
  assert.deepEqual((await s.call('ask', { question: 'Where do we fly?', root: v })).json, { ok: false, error: 'out of memory' });
  o.setModels([EMBED]);
  assert.deepEqual((await s.call('ask', { question: 'Where do we fly?', root: v })).json,
    { ok: false, error: 'no chat model is running on this computer' });
});
