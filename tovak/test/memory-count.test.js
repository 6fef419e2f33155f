'use strict';
// The first count after a start comes from the counts left beside the store:
// they must give what one whole reading of the store and its changes gives,
// and be ignored whenever the store is not the very file they were made of.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { tempDir, readMemoryStoreIn, until } = require('./helpers');
const { MemoryMirror } = require('../lib/memory/memory-mirror');
const { countActive, countFromCounts, storeMark } = require('../lib/memory/memory-changes');
const { countAtOnce } = require('../lib/memory/memory-count');
const {
  writeMemoryStore, updateMemoryStore, statusOf, countSoon, activeCountReady,
} = require('../lib/memory/memories');

const NOW = '2026-12-01T10:00:00.000Z';
const note = (title, ...texts) => ({ sourceTitle: title, noteDate: null, memories: texts.map((text) => ({ text, entities: [title] })) });
// Written escaped or as UTF-8 in the store, the changes and the counts alike.
const UNICODE_NOTE = '/n/ü ☃ \ud800 "q" \n.md';
const isMemory = (m) => m !== null && typeof m === 'object' && !Array.isArray(m);

function folder(t) {
  const home = tempDir(t);
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir);
  return { home, dataDir, appVersion: null, storeFile: path.join(dataDir, 'memories.json'), countsFile: path.join(dataDir, 'memories.counts') };
}

function wholeCount(ctx) {
  return readMemoryStoreIn(ctx.dataDir).memories.filter((m) => isMemory(m) && statusOf(m) === 'active').length;
}

// Memories whose text looks like the store's own layout, of every status.
function seeded(n) {
  const statuses = [{ status: 'active' }, { status: 'forgotten' }, { status: 'archived' }, {}, { status: 'merged' }];
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    text: `Memory ${i}: {"status": "active"} }, { "sourcePath": "/x.md" ] \\" \\\\ \n\t "quoted" ☃`,
    ...statuses[i % statuses.length],
    ...(i % 13 === 0 ? {} : { sourcePath: i % 17 === 0 ? null : `/seed/${i % 40}.md` }),
    entities: ['{', '"]'],
    createdAt: NOW,
  }));
}

test('the counts beside the store give the whole reading\'s count, the changes appended since laid over them', async (t) => {
  const ctx = folder(t);
  // A store of an older layout: written by another program, without a generation.
  fs.writeFileSync(ctx.storeFile, JSON.stringify({ version: 3, memories: [{ id: 'loose', text: 'Kept by hand' }, 'odd', null, [1], { id: 'u', text: 'Of a note named oddly', sourcePath: UNICODE_NOTE }, ...seeded(600)] }));
  const mirror = new MemoryMirror(ctx);
  const states = [
    ['the older store, counted whole once', async () => {}],
    ['written whole by the builder, new notes in its changes', async () => {
      mirror.applyNote('/n/a.md', note('A', 'Alpha one', 'Alpha two'), NOW);
      await mirror.flush();
    }],
    ['notes appended: one rewritten, one emptied, one of a forgotten memory', async () => {
      mirror.applyNote('/seed/3.md', note('Three', 'Three anew'), NOW);
      mirror.removeWhere((p) => p === '/seed/4.md');
      mirror.applyNote('/seed/5.md', note('Five', 'Five anew', 'Five again'), NOW);
      mirror.applyNote(UNICODE_NOTE, note('Odd', 'Odd anew', 'Odd again'), NOW);
      await mirror.flush();
    }],
    ['a memory of an appended note forgotten by a whole write', async () => {
      updateMemoryStore(ctx, (store) => {
        store.memories.find((m) => isMemory(m) && m.text === 'Three anew').status = 'forgotten';
        return true;
      });
    }],
    ['a note appended again after the whole write', async () => {
      mirror.applyNote('/seed/6.md', note('Six', 'Six anew'), NOW);
      await mirror.flush();
    }],
  ];
  for (const [i, [why, change]] of states.entries()) {
    await change();
    const active = wholeCount(ctx);
    // The older store has none until it is counted whole; every writer
    // since left them with what it wrote.
    if (i === 0) assert.equal(countFromCounts(ctx.storeFile), null, why);
    else assert.deepEqual(countFromCounts(ctx.storeFile), { active }, why);
    assert.equal(countActive(ctx.storeFile), active, why);
    assert.deepEqual(countFromCounts(ctx.storeFile), { active }, why);
    assert.equal(countAtOnce(ctx.storeFile), active, why);
  }
});

test('counts that are not those of the store as it is now are never trusted', async (t) => {
  const other = folder(t);
  writeMemoryStore(other, { memories: seeded(50).map((m) => ({ ...m, status: 'active' })) });
  const cases = [
    ['the store edited by hand, its size and times kept', (ctx) => {
      const st = fs.statSync(ctx.storeFile);
      const text = fs.readFileSync(ctx.storeFile, 'utf8');
      const at = text.indexOf('"status": "active"');
      fs.writeFileSync(ctx.storeFile, `${text.slice(0, at)}"status": "forgot"${text.slice(at + 18)}`);
      fs.utimesSync(ctx.storeFile, st.atime, st.mtime);
      assert.equal(fs.statSync(ctx.storeFile).size, st.size);
    }],
    ['the data folder copied back from a backup, times kept', (ctx) => {
      const backup = path.join(ctx.home, 'backup');
      fs.cpSync(ctx.dataDir, backup, { recursive: true, preserveTimestamps: true });
      updateMemoryStore(ctx, (store) => {
        for (const m of store.memories.slice(0, 10)) m.status = 'forgotten';
        return true;
      });
      fs.rmSync(ctx.dataDir, { recursive: true });
      fs.cpSync(backup, ctx.dataDir, { recursive: true, preserveTimestamps: true });
    }],
    ['the store alone copied back from a backup', (ctx) => {
      const backup = path.join(ctx.home, 'memories.json.bak');
      fs.copyFileSync(ctx.storeFile, backup);
      updateMemoryStore(ctx, (store) => {
        store.memories.push({ id: 'new', text: 'Added since', status: 'active' });
        return true;
      });
      fs.copyFileSync(backup, ctx.storeFile);
    }],
    ['the counts edited by hand', (ctx) => {
      const text = fs.readFileSync(ctx.countsFile, 'utf8');
      fs.writeFileSync(ctx.countsFile, text.replace(/"active":(\d+)/, (_, n) => `"active":${Number(n) + 1}`));
    }],
    ['the counts cut short', (ctx) => {
      fs.truncateSync(ctx.countsFile, Math.floor(fs.statSync(ctx.countsFile).size / 2));
    }],
    ['the counts of another folder\'s store', (ctx) => {
      fs.copyFileSync(other.countsFile, ctx.countsFile);
    }],
    ['a FIFO in the counts\' place', (ctx) => {
      fs.rmSync(ctx.countsFile);
      execFileSync('mkfifo', [ctx.countsFile]);
    }],
  ];
  for (const [why, tamper] of cases) {
    const ctx = folder(t);
    writeMemoryStore(ctx, { memories: seeded(300) });
    const mirror = new MemoryMirror(ctx);
    mirror.applyNote('/seed/7.md', note('Seven', 'Seven anew'), NOW);
    await mirror.flush();
    assert.ok(fs.existsSync(path.join(ctx.dataDir, 'memories.changes')), why);
    assert.notEqual(countFromCounts(ctx.storeFile), null, why);
    tamper(ctx);
    assert.equal(countFromCounts(ctx.storeFile), null, why);
    assert.equal(countAtOnce(ctx.storeFile), null, why);
    const active = wholeCount(ctx);
    assert.equal(countActive(ctx.storeFile), active, why);
    // The whole count left the store's own counts in their place.
    assert.deepEqual(countFromCounts(ctx.storeFile), { active }, why);
  }
});

test('a store whose memories would read back otherwise than held is counted whole', (t) => {
  const ctx = folder(t);
  /* eslint-disable no-new-wrappers */
  const held = [
    { id: 1, text: 'Boxed status', status: new String('forgotten'), sourcePath: '/a.md' },
    { id: 2, text: 'Boxed note', sourcePath: new String('/b.md') },
    { id: 3, text: 'Written as another', toJSON: () => ({ id: 3, status: 'forgotten' }) },
    new Date(0),
    { id: 4, text: 'Plain', status: 'active', sourcePath: '/c.md' },
  ];
  /* eslint-enable no-new-wrappers */
  writeMemoryStore(ctx, { memories: held });
  assert.equal(countFromCounts(ctx.storeFile), null);
  const active = wholeCount(ctx);
  assert.equal(active, 2);
  assert.equal(countActive(ctx.storeFile), active);
  assert.deepEqual(countFromCounts(ctx.storeFile), { active });
});

test('changes named by the older store\'s file status are laid over its counts', (t) => {
  const ctx = folder(t);
  fs.writeFileSync(ctx.storeFile, JSON.stringify({ memories: seeded(100) }));
  const lines = [
    { base: storeMark(fs.lstatSync(ctx.storeFile, { bigint: true })) },
    { note: '/seed/1.md', memories: [{ id: 'x', text: 'Anew', status: 'active', sourcePath: '/seed/1.md' }] },
    { note: '/seed/2.md', memories: [] },
  ];
  fs.writeFileSync(path.join(ctx.dataDir, 'memories.changes'), lines.map((l) => `${JSON.stringify(l)}\n`).join(''));
  const active = wholeCount(ctx);
  assert.equal(countActive(ctx.storeFile), active);
  assert.deepEqual(countFromCounts(ctx.storeFile), { active });
});

// A store above the size a count is begun at the start for, without its
// counts (as after a restore from a backup): `active` of its memories active.
function largeStore(ctx, active, tag) {
  const text = `${tag} `.repeat(1200);
  const memories = Array.from({ length: 2200 }, (_, i) => ({ id: i + 1, text, status: i < active ? 'active' : 'forgotten', sourcePath: `/large/${i % 30}.md` }));
  fs.writeFileSync(ctx.storeFile, JSON.stringify({ memories }, null, 2));
  fs.rmSync(ctx.countsFile, { force: true });
  assert.ok(fs.statSync(ctx.storeFile).size > 8 * 1024 * 1024);
}

test('a large store counted from the start answers the first status as the whole reading does, even once it changed', async (t) => {
  const ctx = folder(t);
  largeStore(ctx, 1500, 'first');
  countSoon(ctx);
  assert.equal(await activeCountReady(ctx), 1500);
  await until('the counts left by the count', () => countFromCounts(ctx.storeFile) !== null, 60000);
  assert.deepEqual(countFromCounts(ctx.storeFile), { active: 1500 });

  // Counted from the start, then replaced before the first status: the
  // count of the store that was is not the answer.
  const changed = folder(t);
  largeStore(changed, 1700, 'before');
  countSoon(changed);
  await until('the count begun at the start', () => fs.existsSync(changed.countsFile), 60000);
  largeStore(changed, 400, 'after');
  assert.equal(await activeCountReady(changed), 400);
  assert.equal(wholeCount(changed), 400);
});
