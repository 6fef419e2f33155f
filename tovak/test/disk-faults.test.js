'use strict';
// What a disk that fills up, fails or loses part of a file does to the stores:
// every whole-file write fails whole and leaves the old file, a change of
// several memories lands whole or not at all, the failure is said in words,
// and a change log with a line that cannot be read still gives every memory
// of the lines around it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir, fixtureHome, startServer, readMemoryStoreIn, sleep, until } = require('./helpers');
const { UserError } = require('../lib/errors');
const { writeJsonAtomic } = require('../lib/store');
const { writeMemoryFile } = require('../lib/memory/memory-file');
const { editConfig } = require('../lib/config-edit');
const { MemoryMirror } = require('../lib/memory/memory-mirror');
const { writeMemoryStore, updateMemories, loadMemories } = require('../lib/memory/memories');
const { forgetApply } = require('../lib/handlers/memories');

const NOW = '2026-12-01T10:00:00.000Z';
const NO_ROOM = /^There is no room left on the disk.*Free some space and try again\.$/;

// Puts a disk that fails in place of fs's writes until the answer is called:
// `room` bytes are taken (the write that reaches it stops short), then every
// write fails with `code`, or takes nothing at all for "zero". With `sync`,
// the writes pass and the sync fails with it.
function failingDisk(fault) {
  const { writeSync, fsyncSync, fdatasyncSync, fdatasync, openSync } = fs;
  // A folder that may be read but not written in: its scratch files cannot be made.
  if (fault.open) {
    fs.openSync = (p, ...rest) => {
      if (/\.tmp-\d+-/.test(String(p))) throw Object.assign(new Error(`${fault.code}: injected`), { code: fault.code, syscall: 'open' });
      return openSync(p, ...rest);
    };
  }
  let left = fault.room ?? 0;
  const refuse = (syscall) => Object.assign(new Error(`${fault.code}: injected`), { code: fault.code, syscall });
  fs.writeSync = (fd, buffer, offset, length, position) => {
    if (typeof buffer === 'string') return fs.writeSync(fd, Buffer.from(buffer, 'utf8'), 0, Buffer.byteLength(buffer), offset ?? null);
    const off = offset ?? 0;
    const len = length ?? buffer.length - off;
    if (fault.sync) return writeSync(fd, buffer, off, len, position);
    if (left === 0) {
      if (fault.code === 'zero') return 0;
      throw refuse('write');
    }
    const n = Math.min(len, left);
    left -= n;
    return writeSync(fd, buffer, off, n, position);
  };
  fs.fsyncSync = (fd) => {
    if (fault.sync) throw refuse('fsync');
    return fsyncSync(fd);
  };
  fs.fdatasyncSync = (fd) => {
    if (fault.sync) throw refuse('fdatasync');
    return fdatasyncSync(fd);
  };
  fs.fdatasync = (fd, done) => (fault.sync ? process.nextTick(done, refuse('fdatasync')) : fdatasync(fd, done));
  return () => Object.assign(fs, {
    writeSync, fsyncSync, fdatasyncSync, fdatasync, openSync,
  });
}

// `run` with the disk failing as `fault` says.
function onFailingDisk(fault, run) {
  const undo = failingDisk(fault);
  try {
    return run();
  } finally {
    undo();
  }
}

const FAULTS = [
  { name: 'a full disk at once', code: 'ENOSPC', room: 0, words: NO_ROOM },
  { name: 'a full disk after a short write', code: 'ENOSPC', room: 700, words: NO_ROOM },
  { name: 'a write that takes nothing', code: 'zero', room: 300, words: NO_ROOM },
  { name: 'a quota reached', code: 'EDQUOT', room: 100, words: /^There is no room left on the disk for your files/ },
  { name: 'a disk that fails', code: 'EIO', room: 1000, words: /^The disk failed while Norva was saving .*, so the earlier copy was kept\.$/ },
  { name: 'a sync that fails', code: 'EIO', sync: true, words: /^The disk failed while Norva was saving/ },
  { name: 'a folder that may not be written in', code: 'EACCES', open: true, room: Infinity, words: /^Norva may not write in the folder of .+, so it could not save it\.$/ },
];

const files = (dir) => fs.readdirSync(dir).sort();

function seeded(t, notes = 10, perNote = 3) {
  const home = tempDir(t);
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir);
  const ctx = { home, dataDir, appVersion: null };
  const memories = [];
  for (let n = 0; n < notes; n += 1) {
    for (let i = 0; i < perNote; i += 1) {
      memories.push({
        id: n * 100 + i + 1, text: `Note ${n} says the harbour plan step ${i} is settled`, status: 'active', sourcePath: `/n/${n}.md`, createdAt: NOW,
      });
    }
  }
  writeMemoryStore(ctx, { memories });
  return { ctx, dataDir, ids: memories.map((m) => m.id) };
}

test('every whole-file writer fails whole on a disk that fails part-way, leaves the old file and says why', (t) => {
  const dir = tempDir(t);
  const settings = path.join(dir, 'settings.json');
  const config = path.join(dir, 'config.json');
  const store = path.join(dir, 'memories.json');
  const big = { text: 'x'.repeat(5000) };
  const writers = [
    { name: 'a store', file: settings, write: () => writeJsonAtomic(settings, big) },
    { name: 'the memory store', file: store, write: () => writeMemoryFile(store, { memories: Array.from({ length: 40 }, (_, i) => ({ id: i, text: `memory ${i} `.repeat(20) })) }) },
    {
      name: 'an edit of a settings file',
      file: config,
      write: () => editConfig(config, () => [{ path: ['big'], value: big.text }], { home: dir }),
    },
  ];
  for (const w of writers) {
    fs.writeFileSync(w.file, '{"a":1}\n');
    for (const fault of FAULTS) {
      const before = files(dir);
      let failure = null;
      try {
        onFailingDisk(fault, w.write);
      } catch (err) {
        failure = err;
      }
      const label = `${w.name}, ${fault.name}`;
      assert.ok(failure instanceof UserError, `${label}: ${failure && failure.stack}`);
      assert.match(failure.message, fault.words, label);
      assert.equal(fs.readFileSync(w.file, 'utf8'), '{"a":1}\n', label);
      assert.deepEqual(files(dir), before, `${label}: no scratch file is left`);
    }
    w.write();
    assert.notEqual(fs.readFileSync(w.file, 'utf8'), '{"a":1}\n', `${w.name}: written once the disk works`);
  }
});

// The bytes `run` writes on a disk that works.
function bytesWritten(run) {
  const { writeSync } = fs;
  let total = 0;
  fs.writeSync = (fd, buffer, ...rest) => {
    const n = writeSync(fd, buffer, ...rest);
    total += n;
    return n;
  };
  try {
    run();
  } finally {
    fs.writeSync = writeSync;
  }
  return total;
}

test('a forget or a correction of memories of several notes lands whole or not at all', (t) => {
  const s = seeded(t);
  const corrections = path.join(s.dataDir, 'memory-corrections.json');
  const picked = s.ids.filter((id) => id % 100 !== 3);
  const cases = [
    { mode: 'forget', memories: picked.map((id) => ({ id, action: 'delete' })) },
    { mode: 'update', memories: picked.map((id) => ({ id, action: 'update', newText: `Reworded memory ${id}` })) },
  ];
  const apply = (ctx, c) => forgetApply(ctx, { topic: 'harbour', mode: c.mode, memories: c.memories, files: [] });
  for (const c of cases) {
    // The disk fills up at points all through the change: the corrections
    // are written first, the memories' lines last.
    const twin = seeded(t);
    const whole = bytesWritten(() => apply(twin.ctx, c));
    const faults = [
      ...[0.1, 0.5, 0.8, 0.95].map((share) => ({ name: `full after ${share} of the bytes`, code: 'ENOSPC', room: Math.floor(whole * share), words: NO_ROOM })),
      { ...FAULTS[2], room: Math.floor(whole * 0.9) },
      { ...FAULTS[4], room: Math.floor(whole * 0.7) },
      FAULTS[5],
    ];
    for (const fault of faults) {
      const before = loadMemories(s.ctx).map((m) => `${m.id}:${m.status}:${m.text}`);
      const hadCorrections = fs.existsSync(corrections) ? fs.readFileSync(corrections, 'utf8') : null;
      const label = `${c.mode}, ${fault.name}`;
      let failure = null;
      try {
        onFailingDisk(fault, () => apply(s.ctx, c));
      } catch (err) {
        failure = err;
      }
      assert.ok(failure instanceof UserError, `${label}: ${failure && failure.stack}`);
      // Where the disk fails before the store's lock is taken, the lock says so.
      assert.ok(fault.words.test(failure.message) || /^memories\.json could not be changed: Norva could not lock it, as the disk/.test(failure.message), failure.message);
      assert.deepEqual(loadMemories(s.ctx).map((m) => `${m.id}:${m.status}:${m.text}`), before, `${label}: no memory changed`);
      assert.equal(fs.existsSync(corrections) ? fs.readFileSync(corrections, 'utf8') : null, hadCorrections, `${label}: no correction recorded`);
      assert.equal(readMemoryStoreIn(s.dataDir).memories.length, 30, label);
    }
    const out = apply(s.ctx, c);
    assert.equal(out.deleted + out.updated, picked.length);
  }
  const after = readMemoryStoreIn(s.dataDir).memories;
  assert.equal(after.filter((m) => m.status === 'forgotten').length, picked.length);
  const kept = JSON.parse(fs.readFileSync(corrections, 'utf8'));
  assert.equal(kept.forgotten.length, picked.length);
});

test('a build on a disk that fills up keeps what it wrote whole, says why, and writes the rest once there is room', async (t) => {
  const s = seeded(t, 4);
  const mirror = new MemoryMirror(s.ctx);
  const note = (n) => ({ sourceTitle: `B${n}`, noteDate: null, memories: [{ text: `Built memory of note ${n} `.repeat(8), entities: [] }] });
  for (const fault of FAULTS) {
    for (let n = 0; n < 30; n += 1) mirror.applyNote(`/b/${n}.md`, note(n), NOW);
    // The fault stays on until the flush is over: its writes are in slices of time.
    let failure = null;
    const undo = failingDisk(fault);
    try {
      await mirror.flush();
    } catch (err) {
      failure = err;
    } finally {
      undo();
    }
    if (failure !== null) assert.match(failure.message, fault.words, fault.name);
    const lines = fs.existsSync(path.join(s.dataDir, 'memories.changes')) ? fs.readFileSync(path.join(s.dataDir, 'memories.changes'), 'utf8') : '';
    assert.ok(lines === '' || lines.endsWith('\n'), `${fault.name}: no part of a line is left`);
  }
  await mirror.flush();
  const built = readMemoryStoreIn(s.dataDir).memories.filter((m) => m.sourcePath.startsWith('/b/'));
  assert.equal(built.length, 30);
  assert.equal(readMemoryStoreIn(s.dataDir).memories.length, 42);
});

// A vault of `count` notes, each giving its own memories.
function vault(home, count) {
  const v = path.join(home, 'vault');
  fs.mkdirSync(v, { recursive: true });
  for (let n = 0; n < count; n += 1) {
    fs.writeFileSync(path.join(v, `note-${n}.md`), `# Note ${n}\nThe harbour crane ${n} is painted blue this spring.\n\nThe ferry ${n} leaves the north pier at nine.\n`);
  }
  return v;
}

async function built(s, root) {
  const started = await s.data('memories_build', { root });
  await until('the build to end', async () => ['done', 'error'].includes((await s.data('progress')).memories.phase));
  return started;
}

const notesOf = (memories) => [...new Set(memories.filter((m) => m.status !== 'forgotten').map((m) => path.basename(m.sourcePath)))].sort();

test('a change log with a line that cannot be read shows every memory of the lines around it, keeps the line, and the next build reads its note again', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = vault(home, 6);
  const s = await startServer(t, { home });
  await built(s, v);
  const all = notesOf(readMemoryStoreIn(dataDir).memories);
  assert.equal(all.length, 6);
  const changes = path.join(dataDir, 'memories.changes');
  const lines = fs.readFileSync(changes, 'utf8').split('\n');
  assert.ok(lines.length >= 8, 'a head line and a line a note');

  // A block of the middle line lost: its note is named, its memories are not readable.
  const bad = 3;
  const badNote = path.basename(JSON.parse(lines[bad]).note);
  const half = Math.floor(lines[bad].length / 2);
  lines[bad] = `${lines[bad].slice(0, half)}\u0000\u0000\u0000${lines[bad].slice(half + 20)}`;
  // And a last line a crash cut short.
  const torn = '{"note":"/n/torn.md","memories":[{"id":1,"te';
  // As a copy back from a backup puts it: a file of its own.
  fs.writeFileSync(`${changes}.restored`, `${lines.join('\n')}${torn}`);
  fs.renameSync(`${changes}.restored`, changes);
  const size = fs.statSync(changes).size;

  const shown = async () => notesOf((await s.data('memories_list', { limit: 2000 })).memories);
  assert.deepEqual(notesOf(readMemoryStoreIn(dataDir).memories), all.filter((n) => n !== badNote), 'every other note is read past the bad line');
  assert.deepEqual(await shown(), all.filter((n) => n !== badNote));
  // The line is kept beside the log and said in the server's log.
  const kept = fs.readdirSync(dataDir).filter((n) => n.startsWith('memories.changes.bad-line-'));
  assert.equal(kept.length, 1);
  assert.equal(fs.readFileSync(path.join(dataDir, kept[0]), 'utf8'), lines[bad]);
  await until('the bad line said in the log', () => s.out.stderr.includes(`could not be read and was passed over; it is kept as ${kept[0]}.`));

  // The next build reads the note of the lost line again and cuts nothing.
  const again = await built(s, v);
  assert.equal(again.queued, 1);
  assert.ok(fs.statSync(changes).size >= size - torn.length, 'nothing of the log but the torn end was cut');
  const cut = fs.readdirSync(dataDir).filter((n) => n.startsWith('memories.changes.cut-'));
  assert.deepEqual(cut.map((n) => fs.readFileSync(path.join(dataDir, n), 'utf8')), [torn], 'the torn end is kept before it is written over');
  assert.deepEqual(notesOf(readMemoryStoreIn(dataDir).memories), all);
  assert.deepEqual(await shown(), all);
});

// Whether this test may give a server a small disk of its own: a tmpfs
// mounted in a mount namespace of the server's process alone (root only).
const SMALL_DISKS = (() => {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) return false;
  return spawnSync('unshare', ['-m', 'sh', '-c', 'mount -t tmpfs -o size=64k tmpfs /mnt && umount /mnt'], { stdio: 'ignore' }).status === 0;
})();

// Fills the disk at `dir` (a path this process can reach) but for about
// `spare` bytes; answers the filler's path.
function fillBut(dir, spare) {
  const filler = path.join(dir, 'filler');
  const kept = path.join(dir, 'spare');
  fs.writeFileSync(kept, Buffer.alloc(spare, 1));
  const fd = fs.openSync(filler, 'w');
  const block = Buffer.alloc(64 * 1024, 1);
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (err) {
    if (err.code !== 'ENOSPC') throw err;
  } finally {
    fs.closeSync(fd);
  }
  fs.unlinkSync(kept);
  return filler;
}

test('on a nearly full data folder a build, a correction and a forget fail in words; with room again every store parses and nothing is lost', { skip: !SMALL_DISKS && 'no mount namespace for a small disk here' }, async (t) => {
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { mode: 0o700 });
  const v = vault(home, 12);
  const s = await startServer(t, {
    home,
    via: ['unshare', '-m', 'sh', '-c', 'mount -t tmpfs -o size=1m,mode=0700 tmpfs "$0" && exec "$@"', dataDir],
  });
  // The data folder as the server sees it: its own small disk.
  const disk = `/proc/${s.child.pid}/root${dataDir}`;
  assert.equal(fs.statfsSync(disk).blocks * fs.statfsSync(disk).bsize, 1024 * 1024);
  await built(s, v);
  const listed = async () => (await s.data('memories_list', { limit: 2000 })).memories;
  const first = await listed();
  assert.equal(notesOf(first).length, 12);
  const reworded = first[0];
  await s.data('forget_apply', { topic: 'crane', mode: 'update', memories: [{ id: reworded.id, action: 'update', newText: 'The crane is painted green.' }], files: [] });

  const filler = fillBut(disk, 6 * 1024);
  for (let n = 12; n < 24; n += 1) fs.writeFileSync(path.join(v, `note-${n}.md`), `# Note ${n}\nThe harbour crane ${n} is painted red this autumn.\n`);
  const build = await s.call('memories_build', { root: v });
  let buildWords;
  if (build.json.ok) {
    await until('the build to end', async () => ['done', 'error'].includes((await s.data('progress')).memories.phase));
    buildWords = (await s.data('build_coverage', { root: v })).worker.error;
  } else {
    buildWords = build.json.error;
  }
  assert.match(String(buildWords), NO_ROOM, 'the build');
  const others = first.filter((m) => m.id !== reworded.id).slice(0, 16);
  for (const [what, body] of [
    ['a forget', { topic: 'harbour', mode: 'forget', memories: others.map((m) => ({ id: m.id, action: 'delete' })), files: [] }],
    ['a correction', { topic: 'ferry', mode: 'update', memories: others.map((m) => ({ id: m.id, action: 'update', newText: `Reworded: ${m.text}` })), files: [] }],
  ]) {
    const r = await s.call('forget_apply', body);
    assert.equal(r.json.ok, false, what);
    assert.match(r.json.error, /^There is no room left on the disk|could not lock it, as the disk is full/, what);
  }

  fs.unlinkSync(filler);
  for (const name of fs.readdirSync(disk)) {
    if (name.endsWith('.json')) JSON.parse(fs.readFileSync(path.join(disk, name), 'utf8'));
  }
  const copy = path.join(tempDir(t), 'data');
  fs.cpSync(disk, copy, { recursive: true });
  const kept = readMemoryStoreIn(copy).memories;
  // Every memory there before is there as it was (the build may have added
  // the notes it wrote whole before the disk filled).
  const keptById = new Map(kept.map((m) => [m.id, m]));
  for (const m of first) assert.equal(keptById.get(m.id)?.status, 'active', `memory ${m.id} is kept as it was`);
  assert.equal(kept.find((m) => m.id === reworded.id).text, 'The crane is painted green.');
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(copy, 'memory-corrections.json'), 'utf8')).reworded.map((c) => c.newText), ['The crane is painted green.']);

  // With room again the build reads the rest, and the forget goes through.
  await built(s, v);
  assert.equal(notesOf(await listed()).length, 24);
  const done = await s.data('forget_apply', { topic: 'harbour', mode: 'forget', memories: others.map((m) => ({ id: m.id, action: 'delete' })), files: [] });
  assert.equal(done.deleted, others.length);
});
