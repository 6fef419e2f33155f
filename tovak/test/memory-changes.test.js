'use strict';
// A build appends the notes it changed to memories.changes and writes
// memories.json whole only now and then: what any reader sees is the store
// the builder would have written whole, whatever a crash or another writer
// left behind.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { tempDir, readMemoryStoreIn } = require('./helpers');
const { MemoryMirror } = require('../lib/memory/memory-mirror');
const {
  loadMemories, updateMemoryStore, writeMemoryStore, updateMemories, activeCount, memoriesList, statusOf,
} = require('../lib/memory/memories');

const NOW = '2026-12-01T10:00:00.000Z';

function setup(t, seedMemories = 0) {
  const home = tempDir(t);
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir);
  const ctx = { home, dataDir, appVersion: null };
  const seed = Array.from({ length: seedMemories }, (_, i) => ({
    id: i + 1, text: `Seeded memory number ${i} about the harbour project`, status: 'active', sourcePath: `/seed/${i % 50}.md`, createdAt: NOW,
  }));
  // What the builder never touches: a memory of no note and an odd element.
  writeMemoryStore(ctx, { version: 3, memories: [{ id: 'loose', text: 'Kept by hand', status: 'active' }, 'odd', ...seed] });
  const storeFile = path.join(dataDir, 'memories.json');
  const changesFile = path.join(dataDir, 'memories.changes');
  return { ctx, dataDir, storeFile, changesFile, mirror: new MemoryMirror(ctx) };
}

const note = (title, ...texts) => ({ sourceTitle: title, noteDate: null, memories: texts.map((text) => ({ text, entities: [title] })) });
const textsOf = (memories, sourcePath) => memories.filter((m) => m && m.sourcePath === sourcePath).map((m) => m.text);
const inode = (file) => fs.statSync(file).ino;

test('a build appends the notes it changed; the store read back is the store it writes whole', async (t) => {
  const s = setup(t, 2000);
  const storeBytes = fs.readFileSync(s.storeFile);
  const storeInode = inode(s.storeFile);
  assert.equal(loadMemories(s.ctx).length, 2001);

  s.mirror.applyNote('/n/a.md', note('A', 'Alpha one', 'Alpha two', 'Alpha three'), NOW);
  s.mirror.applyNote('/n/b.md', note('B', 'Beta one'), NOW);
  s.mirror.applyNote('/seed/7.md', note('Seven', 'Seven is rewritten'), NOW);
  await s.mirror.flush();
  assert.equal(inode(s.storeFile), storeInode, 'the store itself is not written');
  assert.deepEqual(fs.readFileSync(s.storeFile), storeBytes);
  const firstChanges = fs.statSync(s.changesFile).size;
  assert.ok(firstChanges < 2000, `${firstChanges} bytes for five memories`);

  // A note changed again, one gone, one read again unchanged, one new.
  s.mirror.applyNote('/n/a.md', note('A', 'Alpha one', 'Alpha 2', 'Alpha three'), NOW);
  s.mirror.removeWhere((p) => p === '/n/b.md');
  s.mirror.applyNote('/seed/7.md', note('Seven', 'Seven is rewritten'), NOW);
  s.mirror.applyNote('/n/c.md', note('C', 'Gamma'), NOW);
  await s.mirror.flush();
  assert.equal(inode(s.storeFile), storeInode);

  // Every reader sees the changes: the shared cache of the memory screens too.
  const seen = readMemoryStoreIn(s.dataDir);
  assert.equal(seen.version, 3);
  assert.deepEqual(loadMemories(s.ctx).map((m) => m.id), seen.memories.filter((m) => typeof m === 'object').map((m) => m.id));
  assert.deepEqual(textsOf(seen.memories, '/n/a.md'), ['Alpha one', 'Alpha 2', 'Alpha three']);
  assert.deepEqual(textsOf(seen.memories, '/n/b.md'), []);
  assert.deepEqual(textsOf(seen.memories, '/n/c.md'), ['Gamma']);
  assert.deepEqual(textsOf(seen.memories, '/seed/7.md'), ['Seven is rewritten']);
  assert.deepEqual(seen.memories.slice(0, 2), [{ id: 'loose', text: 'Kept by hand', status: 'active' }, 'odd']);

  // Changes that leave more memories behind than the store keeps get it
  // written whole: in the order the changes were read in, the changes file gone.
  for (let i = 0; i < 50; i += 1) s.mirror.applyNote(`/seed/${i}.md`, note(`S${i}`, `Seed note ${i} now says one thing`), NOW);
  await s.mirror.flush();
  assert.notEqual(inode(s.storeFile), storeInode);
  assert.equal(fs.existsSync(s.changesFile), false);
  const whole = JSON.parse(fs.readFileSync(s.storeFile, 'utf8'));
  const unseeded = seen.memories.filter((m) => !(typeof m === 'object' && String(m.sourcePath).startsWith('/seed/')));
  assert.deepEqual(whole.memories.slice(0, unseeded.length), unseeded);
  assert.deepEqual(whole.memories.slice(unseeded.length).map((m) => m.text), Array.from({ length: 50 }, (_, i) => `Seed note ${i} now says one thing`));
  assert.deepEqual(loadMemories(s.ctx).map((m) => m.id), whole.memories.filter((m) => typeof m === 'object').map((m) => m.id));
});

test('a build of new notes writes each memory once, and readers share the builder\'s memories', async (t) => {
  const home = tempDir(t);
  const dataDir = path.join(home, '.norva');
  const ctx = { home, dataDir, appVersion: null };
  const mirror = new MemoryMirror(ctx);
  const files = ['memories.json', 'memories.changes'].map((f) => path.join(dataDir, f));
  for (let i = 0; i < 300; i += 1) {
    mirror.applyNote(`/n/${i}.md`, note(`N${i}`, `Note ${i} says one thing`, `Note ${i} says another`), NOW);
    if (i % 30 === 29) {
      await mirror.flush();
      // A reader between the flushes, as the screens poll during a build.
      assert.equal(activeCount(ctx), 2 * (i + 1));
    }
  }
  await mirror.flush();
  const stored = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  assert.ok(mirror.bytesWritten <= 1.05 * stored, `${mirror.bytesWritten} bytes written for ${stored} stored`);
  // The store was new: written once, without the notes, which its changes hold.
  assert.equal(JSON.parse(fs.readFileSync(files[0], 'utf8')).memories.length, 0);
  const read = readMemoryStoreIn(dataDir).memories;
  assert.equal(read.length, 600);
  assert.deepEqual(loadMemories(ctx).map((m) => m.text), read.map((m) => m.text));
  // One copy of each memory, not a second parsed from the changes.
  const mine = new Set(mirror.ensure().list);
  assert.ok(loadMemories(ctx).every((m) => mine.has(m)));
});

test('a build of many notes writes the store whole only a few times', async (t) => {
  const s = setup(t);
  const inodes = new Set([inode(s.storeFile)]);
  for (let i = 0; i < 300; i += 1) {
    s.mirror.applyNote(`/n/${i}.md`, note(`N${i}`, `Note ${i} says one thing`, `Note ${i} says another`), NOW);
    await s.mirror.flush();
    inodes.add(inode(s.storeFile));
  }
  // Each whole write follows at least its own size in changes: about log2 of
  // the growth, where writing at every flush would make 300.
  assert.ok(inodes.size <= 12, `${inodes.size} whole writes`);
  assert.equal(readMemoryStoreIn(s.dataDir).memories.length, 602);
});

test('a line cut short by a crash and the changes of a store since replaced are never read', async (t) => {
  const s = setup(t, 500);
  s.mirror.applyNote('/n/a.md', note('A', 'Alpha'), NOW);
  await s.mirror.flush();
  const afterA = fs.readFileSync(s.changesFile);

  // A crash in the middle of the next append.
  fs.appendFileSync(s.changesFile, '{"note":"/n/b.md","memories":[{"id":1,"text":"Be');
  assert.deepEqual(textsOf(readMemoryStoreIn(s.dataDir).memories, '/n/b.md'), []);
  assert.deepEqual(textsOf(readMemoryStoreIn(s.dataDir).memories, '/n/a.md'), ['Alpha']);
  // The next append writes over what the crash left.
  s.mirror.applyNote('/n/c.md', note('C', 'Gamma'), NOW);
  await s.mirror.flush();
  const lines = fs.readFileSync(s.changesFile, 'utf8').split('\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, 3);
  for (const line of lines) JSON.parse(line);
  assert.deepEqual(textsOf(readMemoryStoreIn(s.dataDir).memories, '/n/c.md'), ['Gamma']);

  // Another writer replaces the store with the changes in it, and the changes
  // come back as a crash between its rename and their removal would leave them.
  updateMemoryStore(s.ctx, (store) => {
    const alpha = store.memories.find((m) => m.text === 'Alpha');
    alpha.status = 'forgotten';
    return true;
  });
  assert.equal(fs.existsSync(s.changesFile), false);
  fs.writeFileSync(s.changesFile, afterA);
  const read = readMemoryStoreIn(s.dataDir).memories;
  assert.equal(read.find((m) => m.text === 'Alpha').status, 'forgotten', 'old changes never undo a later write');
  assert.deepEqual(textsOf(read, '/n/c.md'), ['Gamma']);
  assert.equal(loadMemories(s.ctx).find((m) => m.text === 'Alpha').status, 'forgotten');

  // The builder, holding a change not yet written, reads the new store again
  // and appends its change to it: the other writer's change and its own both hold.
  s.mirror.applyNote('/n/d.md', note('D', 'Delta'), NOW);
  updateMemoryStore(s.ctx, (store) => {
    store.memories.find((m) => m.text === 'Gamma').status = 'forgotten';
    return true;
  });
  await s.mirror.flush();
  const both = readMemoryStoreIn(s.dataDir).memories;
  assert.equal(both.find((m) => m.text === 'Gamma').status, 'forgotten');
  assert.equal(both.find((m) => m.text === 'Alpha').status, 'forgotten');
  assert.deepEqual(textsOf(both, '/n/d.md'), ['Delta']);
  // The changes name the store by the generation it carries.
  const { generation } = JSON.parse(fs.readFileSync(s.storeFile, 'utf8'));
  assert.match(generation, /^[0-9a-f]{32}$/);
  assert.equal(JSON.parse(fs.readFileSync(s.changesFile, 'utf8').split('\n')[0]).base, generation);
});

test('a link or a FIFO in place of the changes is refused and never followed; the store is still read and the build still writes', async (t) => {
  for (const kind of ['link', 'fifo']) {
    const s = setup(t, 500);
    const elsewhere = path.join(s.ctx.home, 'elsewhere.txt');
    fs.writeFileSync(elsewhere, 'not yours');
    if (kind === 'link') fs.symlinkSync(elsewhere, s.changesFile);
    else execFileSync('mkfifo', [s.changesFile]);
    assert.equal(readMemoryStoreIn(s.dataDir).memories.length, 502, kind);
    assert.equal(loadMemories(s.ctx).length, 501);
    s.mirror.applyNote('/n/a.md', note('A', 'Alpha'), NOW);
    await s.mirror.flush();
    assert.deepEqual(textsOf(readMemoryStoreIn(s.dataDir).memories, '/n/a.md'), ['Alpha']);
    assert.equal(fs.readFileSync(elsewhere, 'utf8'), 'not yours');
    // What stood there was moved aside, not removed.
    const aside = fs.readdirSync(s.dataDir).filter((n) => n.startsWith('memories.changes.aside-'));
    assert.equal(aside.length, 1);
    const st = fs.lstatSync(path.join(s.dataDir, aside[0]));
    assert.ok(kind === 'link' ? st.isSymbolicLink() : st.isFIFO());
  }
});

test('writers of one process meeting a write in slices all keep what they wrote', async (t) => {
  const s = setup(t, 20000);
  const other = new MemoryMirror(s.ctx);
  const many = (tag) => Array.from({ length: 40 }, (_, k) => `${tag} line ${k} ${'y'.repeat(80)}`);
  for (let round = 0; round < 3; round += 1) {
    for (let i = 0; i < 150; i += 1) s.mirror.applyNote(`/a/${round}-${i}.md`, note('A', ...many(`a${round}-${i}`)), NOW);
    for (let i = 0; i < 150; i += 1) other.applyNote(`/b/${round}-${i}.md`, note('B', ...many(`b${round}-${i}`)), NOW);
    // Each flush is laid out in slices, so the two meet in the middle, and a
    // writer of the whole store (forgetting a memory) comes between slices.
    const forget = new Promise((resolve) => {
      setImmediate(() => resolve(updateMemoryStore(s.ctx, (store) => {
        store.memories.find((m) => m.id === round + 1).status = 'forgotten';
        return true;
      })));
    });
    await Promise.all([s.mirror.flush(), other.flush(), forget]);
  }
  const memories = readMemoryStoreIn(s.dataDir).memories;
  for (let round = 0; round < 3; round += 1) assert.equal(memories.find((m) => m.id === round + 1).status, 'forgotten');
  for (const side of ['a', 'b']) {
    for (let round = 0; round < 3; round += 1) {
      for (const i of [0, 77, 149]) assert.deepEqual(textsOf(memories, `/${side}/${round}-${i}.md`), many(`${side}${round}-${i}`), `${side}/${round}-${i}`);
    }
  }
  assert.equal(memories.length, 20002 + 2 * 3 * 150 * 40);
});

test('a data folder copied, restored from a tar or touched reads the same memories, and its next edit keeps them', async (t) => {
  const s = setup(t, 2000);
  for (let i = 0; i < 40; i += 1) s.mirror.applyNote(`/n/${i}.md`, note(`N${i}`, `Note ${i} holds its first memory`, `Note ${i} holds a second one`), NOW);
  await s.mirror.flush();
  assert.ok(fs.statSync(s.changesFile).size > 0, 'the notes\' memories are in the changes');
  const texts = (dataDir) => readMemoryStoreIn(dataDir).memories.filter((m) => m && typeof m === 'object').map((m) => `${m.id} ${m.text} ${m.status}`).sort();
  const before = texts(s.dataDir);
  assert.equal(before.length, 2001 + 80);

  const restored = {
    'cp -a': (to) => execFileSync('cp', ['-a', s.dataDir, to]),
    'tar and untar': (to) => {
      const tarball = path.join(tempDir(t), 'data.tar');
      execFileSync('tar', ['-C', path.dirname(s.dataDir), '-cf', tarball, path.basename(s.dataDir)]);
      fs.mkdirSync(path.dirname(to), { recursive: true });
      execFileSync('tar', ['-C', path.dirname(to), '-xf', tarball]);
    },
    touch: (to) => {
      execFileSync('cp', ['-a', s.dataDir, to]);
      const later = new Date(Date.now() + 60000);
      for (const name of ['memories.json', 'memories.changes']) fs.utimesSync(path.join(to, name), later, later);
    },
  };
  for (const [how, make] of Object.entries(restored)) {
    const home = tempDir(t);
    const dataDir = path.join(home, '.norva');
    make(dataDir);
    assert.deepEqual(texts(dataDir), before, how);
    const ctx = { home, dataDir, appVersion: null };
    assert.equal(loadMemories(ctx).length, 2001 + 80, how);
    // The next edit writes the store whole with the changes in it.
    updateMemoryStore(ctx, (store) => {
      store.memories.find((m) => m.text === 'Note 3 holds a second one').status = 'forgotten';
      return true;
    });
    const after = texts(dataDir);
    assert.equal(after.length, before.length, how);
    assert.ok(after.some((x) => x.endsWith('Note 3 holds a second one forgotten')), how);
    assert.ok(after.some((x) => x.endsWith('Note 39 holds its first memory active')), how);
    assert.equal(fs.existsSync(path.join(dataDir, 'memories.changes')), false, how);
  }
});

test('changes that belong to another store are set aside by the next whole write, never deleted unread', async (t) => {
  const s = setup(t, 100);
  s.mirror.applyNote('/n/a.md', note('A', 'Alpha'), NOW);
  await s.mirror.flush();
  const changes = fs.readFileSync(s.changesFile);
  // The store replaced by another writer that ended before it removed the
  // changes, and then written whole again by someone who never read them.
  writeMemoryStore(s.ctx, { memories: [{ id: 1, text: 'Only this', status: 'active' }] });
  const asideNow = () => fs.readdirSync(s.dataDir).filter((n) => n.startsWith('memories.changes.aside-'));
  assert.equal(asideNow().length, 1, 'a writer that did not read them sets them aside');
  fs.writeFileSync(s.changesFile, changes);
  assert.deepEqual(readMemoryStoreIn(s.dataDir).memories.map((m) => m.text), ['Only this']);
  updateMemoryStore(s.ctx, (store) => {
    store.memories[0].status = 'forgotten';
    return true;
  });
  const aside = asideNow();
  assert.equal(aside.length, 2);
  for (const name of aside) assert.deepEqual(fs.readFileSync(path.join(s.dataDir, name)), changes);
  assert.equal(fs.existsSync(s.changesFile), false);
});

test('a line longer than any note\'s memories ends what is read', async (t) => {
  const s = setup(t, 10);
  s.mirror.applyNote('/n/a.md', note('A', 'Alpha'), NOW);
  await s.mirror.flush();
  // A line of 70 MB that never ends: read up to the bound, not held whole.
  const fd = fs.openSync(s.changesFile, 'a');
  const block = Buffer.alloc(1024 * 1024, 0x61);
  for (let i = 0; i < 70; i += 1) fs.writeSync(fd, block);
  fs.closeSync(fd);
  assert.deepEqual(textsOf(readMemoryStoreIn(s.dataDir).memories, '/n/a.md'), ['Alpha']);
});

test('a store from before stores carried a generation still reads the changes named by its file, and its next write takes them in', async (t) => {
  const home = tempDir(t);
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir);
  const ctx = { home, dataDir, appVersion: null };
  const storeFile = path.join(dataDir, 'memories.json');
  const changesFile = path.join(dataDir, 'memories.changes');
  fs.writeFileSync(storeFile, `${JSON.stringify({ memories: [{ id: 1, text: 'Old and kept', status: 'active', sourcePath: '/n/old.md' }] }, null, 2)}\n`);
  const st = fs.lstatSync(storeFile, { bigint: true });
  const line = { note: '/n/new.md', memories: [{ id: 2, text: 'Only in the changes', status: 'active', sourcePath: '/n/new.md' }] };
  fs.writeFileSync(changesFile, `${JSON.stringify({ base: `${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}` })}\n${JSON.stringify(line)}\n`);
  const texts = () => readMemoryStoreIn(dataDir).memories.map((m) => m.text).sort();
  assert.deepEqual(texts(), ['Old and kept', 'Only in the changes']);
  updateMemoryStore(ctx, (store) => {
    store.memories[0].status = 'forgotten';
    return true;
  });
  assert.deepEqual(texts(), ['Old and kept', 'Only in the changes']);
  assert.equal(fs.existsSync(changesFile), false);
  assert.deepEqual(fs.readdirSync(dataDir).filter((n) => n.includes('aside')), []);
  assert.match(JSON.parse(fs.readFileSync(storeFile, 'utf8')).generation, /^[0-9a-f]{32}$/);
});

test('a reader that holds the store takes in what is appended after as a whole reading gives it; edits of memories append their notes', async (t) => {
  const s = setup(t, 300);
  const storeInode = inode(s.storeFile);
  const same = (why) => {
    const whole = readMemoryStoreIn(s.dataDir).memories.filter((m) => m !== null && typeof m === 'object' && !Array.isArray(m));
    assert.deepEqual(loadMemories(s.ctx), whole, why);
    assert.equal(activeCount(s.ctx), whole.filter((m) => statusOf(m) === 'active').length, why);
    for (const p of ['/seed/3.md', '/n/a.md', '/n/b.md']) {
      const listed = memoriesList(s.ctx, { sourcePath: p, status: 'all' }).memories.map((m) => m.text).sort();
      assert.deepEqual(listed, textsOf(whole, p).sort(), `${why}: ${p}`);
    }
  };
  same('read whole');
  const steps = [
    ['a note added and another changed', () => {
      s.mirror.applyNote('/n/a.md', note('A', 'Alpha one', 'Alpha two'), NOW);
      s.mirror.applyNote('/seed/3.md', note('Three', 'Three anew'), NOW);
    }],
    ['a note gone, another read again', () => {
      s.mirror.removeWhere((p) => p === '/n/a.md');
      s.mirror.applyNote('/n/b.md', note('B', 'Beta one'), NOW);
    }],
    ['a memory forgotten and another reworded', () => {
      const [beta] = loadMemories(s.ctx).filter((m) => m.sourcePath === '/n/b.md');
      const seeded = loadMemories(s.ctx).find((m) => m.sourcePath === '/seed/9.md');
      assert.equal(updateMemories(s.ctx, [beta.id, seeded.id], (byId) => new Map([
        [beta.id, { ...byId.get(beta.id), status: 'forgotten' }],
        [seeded.id, { ...byId.get(seeded.id), text: 'Reworded by the user' }],
      ])), true);
    }],
    ['nothing named changes nothing', () => {
      assert.equal(updateMemories(s.ctx, [123456789], () => new Map()), false);
    }],
  ];
  for (const [why, step] of steps) {
    step();
    await s.mirror.flush();
    same(why);
    assert.equal(inode(s.storeFile), storeInode, `${why}: the store itself is not written`);
  }
  assert.equal(readMemoryStoreIn(s.dataDir).memories.find((m) => m.sourcePath === '/seed/9.md').text, 'Reworded by the user');

  // A memory of no note has no line of its own: the store is written whole.
  updateMemories(s.ctx, ['loose'], (byId) => new Map([['loose', { ...byId.get('loose'), status: 'forgotten' }]]));
  assert.notEqual(inode(s.storeFile), storeInode);
  assert.equal(readMemoryStoreIn(s.dataDir).memories[0].status, 'forgotten');
  same('written whole');
});
