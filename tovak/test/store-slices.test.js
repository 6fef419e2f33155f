'use strict';
// Passes over every memory of a large store are made a slice at a time: the
// newest rows of a list without a query, the builder's copy of the store.
// Each must give what the whole pass gives, and the store as it is when it
// answers.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, readMemoryStoreIn } = require('./helpers');
const { MemoryMirror } = require('../lib/memory/memory-mirror');
const {
  memoriesList, newestReady, loadMemories, writeMemoryStore, readMemoryStore, statusOf,
} = require('../lib/memory/memories');

const isMemory = (m) => m !== null && typeof m === 'object' && !Array.isArray(m);
const timeOf = (m) => (Number.isFinite(m.updatedAt) ? m.updatedAt : Number.isFinite(m.createdAt) ? m.createdAt : 0);

function folder(t) {
  const dataDir = path.join(tempDir(t), '.norva');
  fs.mkdirSync(dataDir);
  return { home: path.dirname(dataDir), dataDir, appVersion: null };
}

// Every memory of the status, newest first, ties in store order, as read whole.
function expected(ctx, status, limit) {
  const rows = readMemoryStoreIn(ctx.dataDir).memories.filter((m) => isMemory(m) && (status === 'all' || statusOf(m) === status));
  const sorted = rows.map((m, i) => ({ m, i })).sort((a, b) => timeOf(b.m) - timeOf(a.m) || a.i - b.i).map((r) => r.m.id);
  return { ids: sorted.slice(0, limit), total: rows.length };
}

test('the newest rows made in slices are those of the whole pass, ties and notes laid over included', async (t) => {
  const ctx = folder(t);
  // Few distinct times, so that the cut at the limit falls among ties.
  const seed = Array.from({ length: 9000 }, (_, i) => ({
    id: `s${i}`, text: `Seeded ${i}`, status: i % 5 === 0 ? 'forgotten' : 'active', sourcePath: `/seed/${i % 90}.md`, createdAt: 1000 + (i % 7), ...(i % 13 === 0 ? { updatedAt: 5000 + (i % 3) } : {}),
  }));
  writeMemoryStore(ctx, { version: 3, memories: ['odd', { id: 'loose', text: 'By hand', createdAt: 9999 }, ...seed] });
  const mirror = new MemoryMirror(ctx);
  mirror.applyNote('/seed/4.md', { sourceTitle: 'Four', noteDate: null, memories: [{ text: 'Four anew', entities: [] }] }, '2026-12-01T10:00:00.000Z');
  mirror.removeWhere((p) => p === '/seed/5.md');
  await mirror.flush();
  for (const [status, limit] of [['active', 2000], ['active', 7], ['all', 2000], ['all', 1]]) {
    await newestReady(ctx, { status: status === 'active' ? undefined : status, limit });
    const listed = memoriesList(ctx, { status, limit });
    const want = expected(ctx, status, limit);
    assert.equal(listed.total, want.total, `${status} total`);
    assert.deepEqual(listed.memories.map((m) => m.id), want.ids, `${status} ${limit}`);
  }
});

test('a store written while the rows are made in slices answers by the new store', async (t) => {
  const ctx = folder(t);
  const seed = Array.from({ length: 200000 }, (_, i) => ({ id: `s${i}`, text: `m${i}`, status: 'active', createdAt: 1000 + (i % 50000) }));
  writeMemoryStore(ctx, { version: 3, memories: seed });
  fs.rmSync(path.join(ctx.dataDir, 'memories.counts'), { force: true });
  loadMemories(ctx);
  let edited = false;
  // Runs at the first pause of the pass: a reader of this process writes.
  setImmediate(() => {
    const store = readMemoryStore(ctx);
    store.memories.push({ id: 'newest', text: 'Written meanwhile', status: 'active', createdAt: 999999 });
    store.memories.find((m) => m.id === 's49999').status = 'forgotten';
    writeMemoryStore(ctx, store);
    edited = true;
  });
  await newestReady(ctx, { limit: 3 });
  assert.ok(edited, 'the pass paused before it was done');
  const listed = memoriesList(ctx, { limit: 3 });
  assert.equal(listed.total, 200000);
  assert.deepEqual(listed.memories.map((m) => m.id), ['newest', 's99999', 's149999']);
});

// What of the builder's copy a reader of it sees.
function copyShape(mirror) {
  const { state } = mirror;
  return {
    list: state.list.map((m) => (isMemory(m) ? `${m.id}:${m.text}` : m)),
    byPath: [...state.byPath].map(([p, group]) => [p, group.map((m) => m.text)]),
    onDisk: [...state.onDisk],
    changed: [...state.changed.keys()],
    rest: state.rest,
  };
}

test('the builder\'s copy read in slices is the copy read at once, its own changes not yet written laid over', async (t) => {
  const ctx = folder(t);
  const seed = Array.from({ length: 20000 }, (_, i) => ({ id: `s${i}`, text: `Seeded ${i}`, status: 'active', sourcePath: `/seed/${i % 300}.md`, createdAt: 1000 + i }));
  writeMemoryStore(ctx, { version: 3, memories: ['odd', ...seed] });
  const at = '2026-12-01T10:00:00.000Z';
  const other = new MemoryMirror(ctx);
  other.applyNote('/seed/7.md', { sourceTitle: 'Seven', noteDate: null, memories: [{ text: 'Seven anew', entities: [] }] }, at);
  await other.flush();
  const mirror = new MemoryMirror(ctx);
  mirror.applyNote('/n/own.md', { sourceTitle: 'Own', noteDate: null, memories: [{ text: 'Not yet written', entities: [] }] }, at);
  // Another writer appends: the copy is read again, the change above laid over it.
  other.applyNote('/seed/8.md', { sourceTitle: 'Eight', noteDate: null, memories: [{ text: 'Eight anew', entities: [] }] }, at);
  other.removeWhere((p) => p === '/seed/9.md');
  await other.flush();
  assert.ok(mirror.stale());
  await mirror.loadSliced();
  assert.ok(!mirror.stale());
  const sliced = copyShape(mirror);
  mirror.load();
  assert.deepEqual(sliced, copyShape(mirror));
  assert.ok(sliced.byPath.some(([p, texts]) => p === '/n/own.md' && texts[0] === 'Not yet written'));
  assert.ok(!sliced.byPath.some(([p]) => p === '/seed/9.md'));
});

test('a builder\'s copy whose store is written while it is read in slices is not taken', async (t) => {
  const ctx = folder(t);
  const seed = Array.from({ length: 200000 }, (_, i) => ({ id: `s${i}`, text: `m${i}`, status: 'active', sourcePath: `/seed/${i % 5000}.md`, createdAt: 1000 + i }));
  writeMemoryStore(ctx, { version: 3, memories: seed });
  const mirror = new MemoryMirror(ctx);
  let edited = false;
  setImmediate(() => {
    const store = readMemoryStore(ctx);
    store.memories.push({ id: 'late', text: 'Written meanwhile', status: 'active', sourcePath: '/late.md', createdAt: 5 });
    writeMemoryStore(ctx, store);
    edited = true;
  });
  const reading = mirror.loadSliced();
  assert.equal(mirror.loadSliced(), reading, 'calls meanwhile share one reading');
  await reading;
  assert.ok(edited, 'the reading paused before it was done');
  assert.ok(mirror.stale(), 'the copy of the store before the write was not taken');
  assert.deepEqual(mirror.ensure().byPath.get('/late.md').map((m) => m.text), ['Written meanwhile']);
});

test('a re-embed queues a large store\'s memories a slice at a time and makes every one, a build\'s memory queued meanwhile', async (t) => {
  const { Semantic } = require('../lib/memory/semantic');
  const ctx = folder(t);
  const seed = Array.from({ length: 150000 }, (_, i) => ({ id: `s${i}`, text: `Memory ${i}`, status: i % 10 === 0 ? 'forgotten' : 'active', createdAt: 1000 + i }));
  writeMemoryStore(ctx, { version: 3, memories: seed });
  const target = { model: 'embed-a', base: 'fake', client: { embed: async (base, model, texts) => texts.map((x) => [x.length, 1, 2]) } };
  const ai = { limits: { embedBatch: 5000, embedMs: 1000, saveMs: 0, freshMs: 0 }, embedTarget: async () => target };
  const sem = new Semantic(ctx, {}, ai);
  const started = await sem.startReembed();
  assert.deepEqual([started.running, started.memories], [true, { total: 135000, done: 0 }]);
  // A build's memory queued while the store's are: the run it starts must
  // not end once the queue is empty before they are all queued.
  sem.queueMemories([{ id: 'built', text: 'Built meanwhile' }]);
  await waitFor(() => !sem.reembedStatus().running);
  const done = sem.reembedStatus();
  assert.deepEqual([done.error, done.memories], [null, { total: 135001, done: 135001 }]);
  assert.equal(sem.store.count('memory'), 135001);
});

async function waitFor(done) {
  const end = Date.now() + 60000;
  while (!done()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((resolve) => { setImmediate(resolve); });
  }
}
