'use strict';
// After a start the store is read in slices while `status` counts it apart:
// both must give what one whole reading of the store and its changes gives.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, readMemoryStoreIn } = require('./helpers');
const { MemoryMirror } = require('../lib/memory/memory-mirror');
const { countActive } = require('../lib/memory/memory-changes');
const {
  loadMemories, writeMemoryStore, activeCount, activeCountReady, storeReady, statusOf, updateMemoryStore,
} = require('../lib/memory/memories');

const NOW = '2026-12-01T10:00:00.000Z';
const note = (title, ...texts) => ({ sourceTitle: title, noteDate: null, memories: texts.map((text) => ({ text, entities: [title] })) });
const isMemory = (m) => m !== null && typeof m === 'object' && !Array.isArray(m);

function folder(t) {
  const home = tempDir(t);
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir);
  return { home, dataDir, appVersion: null };
}

// The data folder's files as another process left them, in a folder of its own: this
// process has read nothing of them.
function copied(t, from) {
  const ctx = folder(t);
  for (const name of fs.readdirSync(from.dataDir)) fs.copyFileSync(path.join(from.dataDir, name), path.join(ctx.dataDir, name));
  return ctx;
}

test('the count made apart and the store read in slices give what a whole reading gives', async (t) => {
  const ctx = folder(t);
  const seed = Array.from({ length: 3000 }, (_, i) => ({
    id: i + 1, text: `Seeded memory ${i} about the harbour`, ...(i % 7 === 0 ? { status: 'forgotten' } : i % 11 === 0 ? {} : { status: 'active' }), sourcePath: `/seed/${i % 60}.md`, createdAt: NOW,
  }));
  writeMemoryStore(ctx, { version: 3, memories: [{ id: 'loose', text: 'Kept by hand' }, 'odd', ...seed] });
  const mirror = new MemoryMirror(ctx);
  const storeFile = path.join(ctx.dataDir, 'memories.json');
  const states = [
    ['the store alone', () => {}],
    ['notes appended: one new, one rewritten, one emptied', async () => {
      mirror.applyNote('/n/a.md', note('A', 'Alpha one', 'Alpha two'), NOW);
      mirror.applyNote('/seed/3.md', note('Three', 'Three anew'), NOW);
      mirror.removeWhere((p) => p === '/seed/4.md');
      await mirror.flush();
    }],
    ['a memory of a rewritten note forgotten by a whole write', async () => {
      updateMemoryStore(ctx, (store) => {
        store.memories.find((m) => m.text === 'Three anew').status = 'forgotten';
        return true;
      });
    }],
  ];
  for (const [why, change] of states) {
    await change();
    const whole = readMemoryStoreIn(ctx.dataDir).memories.filter(isMemory);
    const active = whole.filter((m) => statusOf(m) === 'active').length;
    assert.equal(countActive(storeFile), active, why);
    const fresh = copied(t, ctx);
    assert.equal(await activeCountReady(fresh), active, why);
    await storeReady(fresh);
    assert.deepEqual(loadMemories(fresh), whole, why);
    assert.equal(activeCount(fresh), active, why);
  }
});

test('a count apart that cannot tell, or a file that is no store, leaves the answer to the whole reading', async (t) => {
  const ctx = folder(t);
  const others = Array.from({ length: 500 }, (_, i) => ({ id: 10 + i, text: `Other ${i}`, status: 'forgotten', sourcePath: `/other/${i}.md` }));
  writeMemoryStore(ctx, { memories: [{ id: 1, text: 'One', sourcePath: '/n/a.md' }, { id: 2, text: 'Two', sourcePath: '/n/b.md' }, ...others] });
  const mirror = new MemoryMirror(ctx);
  mirror.applyNote('/n/a.md', note('A', 'Alpha one', 'Alpha two'), NOW);
  await mirror.flush();
  const storeFile = path.join(ctx.dataDir, 'memories.json');
  const changes = fs.readFileSync(path.join(ctx.dataDir, 'memories.changes'));
  assert.equal(countActive(storeFile), 3);
  // The store replaced whole by another writer, its old changes put back as a crash leaves them.
  writeMemoryStore(ctx, { memories: [{ id: 1, text: 'One', sourcePath: '/n/a.md' }, { id: 2, text: 'Two', sourcePath: '/n/b.md', status: 'forgotten' }, ...others] });
  fs.writeFileSync(path.join(ctx.dataDir, 'memories.changes'), changes);
  assert.equal(countActive(storeFile), null);
  assert.equal(await activeCountReady(copied(t, ctx)), 1);

  const broken = folder(t);
  fs.writeFileSync(path.join(broken.dataDir, 'memories.json'), '{"memories": [{"id": 1,');
  assert.throws(() => countActive(path.join(broken.dataDir, 'memories.json')), /memories.json could not be read: it is not valid JSON/);
  await assert.rejects(activeCountReady(broken), /memories.json could not be read: it is not valid JSON/);
  assert.equal(await activeCountReady(folder(t)), 0);
});
