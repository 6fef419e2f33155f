'use strict';
// A list without a query is made a slice at a time on a large store: it must
// give the rows the whole pass gives, and the store as it is when it answers.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, readMemoryStoreIn } = require('./helpers');
const { MemoryMirror } = require('../lib/memory-mirror');
const {
  memoriesList, newestReady, loadMemories, writeMemoryStore, readMemoryStore, statusOf,
} = require('../lib/memories');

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
