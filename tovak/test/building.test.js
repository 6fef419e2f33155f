'use strict';
// Memory building: the worker's queue, phases and records, the memories it
// keeps in memories.json, and the operations on top of it, through the real
// server and, where timing matters, on a worker driven directly.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtureHome, readMemoryStoreIn, startServer, tempDir, writeJson, sleep } = require('./helpers');
const { BuildWorker } = require('../lib/memory/build-worker');
const { notePaths, MAX_NOTES } = require('../lib/notes');
const { memoryId } = require('../lib/memory/memory-mirror');
const { youngGenerationHeld } = require('../lib/memory/young-generation');

const OUTSIDE = 'Path is outside your home folder and your memory locations.';

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// A vault with good notes, notes that fail, and notes the walk leaves out.
function vaultIn(home) {
  const v = path.join(home, 'vault');
  write(path.join(v, 'Plan.md'), '---\ntitle: ignored for the title\ndate: 2024-05-01\n---\n# Launch plan\nThe launch moves to June, says [[Ann]].\n\nShort.\n\nBudget review with [[Bob|Robert]] on Friday.\n');
  write(path.join(v, 'journal/2024-01-02.md'), 'Walked the dog along the river today.\n');
  write(path.join(v, 'journal/empty.md'), '# Only a heading here\n');
  // 20 MB, and never read: the size alone fails it.
  write(path.join(v, 'big.md'), '');
  fs.truncateSync(path.join(v, 'big.md'), 20 * 1024 * 1024);
  write(path.join(v, 'latin1.md'), Buffer.from('Caf\xe9 notes in the old encoding here.\n', 'latin1'));
  write(path.join(v, 'node_modules/pkg/README.md'), 'A readme the walk never reads at all.\n');
  write(path.join(v, '.hidden/secret.md'), 'A hidden note the walk never reads.\n');
  write(path.join(v, 'photo.png'), 'not a note');
  return v;
}

async function untilPhase(read, phases, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const p = await read();
    if (phases.includes(p.memories.phase)) return p;
    if (Date.now() > end) throw new Error(`phase stayed ${p.memories.phase}`);
    await sleep(5);
  }
}

const readStore = readMemoryStoreIn;
const byPath = (memories) => {
  const out = {};
  for (const m of memories) (out[m.sourcePath] ||= []).push(m.text);
  return out;
};

test('a build turns the notes of a folder into memories and counts them', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = vaultIn(home);
  writeJson(path.join(dataDir, 'memories.json'), { memories: [{ id: 7, text: 'Kept from elsewhere', sourcePath: '/n/x.md' }], version: 3 });
  const s = await startServer(t, { home });

  const started = await s.data('memories_build', { root: `${v}/` });
  assert.deepEqual(started, { root: v, started: true, pending: 5, queued: 5, capped: false });
  const done = await untilPhase(() => s.data('progress'), ['done']);
  assert.deepEqual(done.memories, { phase: 'done', done: 5, total: 5, added: 3, currentFile: null, model: null, fallbacks: 0, fallback: null });
  assert.deepEqual(done.build, { pending: 0, pausedByUser: false, approval: { needed: false, mode: 'auto' } });

  const store = readStore(dataDir);
  assert.equal(store.version, 3, 'other keys of the store are kept');
  assert.deepEqual(store.memories[0], { id: 7, text: 'Kept from elsewhere', sourcePath: '/n/x.md' });
  const plan = path.join(v, 'Plan.md');
  const listed = (await s.data('memories_list', { sourcePath: plan })).memories;
  const launch = listed.find((m) => m.text.startsWith('The launch'));
  assert.deepEqual(Object.keys(launch), ['id', 'text', 'kind', 'status', 'sourcePath', 'sourceTitle', 'noteDate', 'entities', 'createdAt', 'updatedAt']);
  assert.equal(launch.id, memoryId(plan, launch.text));
  assert.equal(launch.kind, 'fact');
  assert.equal(launch.status, 'active');
  assert.equal(launch.sourceTitle, 'Launch plan');
  assert.equal(launch.noteDate, '2024-05-01');
  assert.deepEqual(launch.entities, ['Ann']);
  assert.deepEqual(byPath(store.memories.slice(1)), {
    [plan]: ['The launch moves to June, says Ann.', 'Budget review with Robert on Friday.'],
    [path.join(v, 'journal/2024-01-02.md')]: ['Walked the dog along the river today.'],
  });

  const coverage = await s.data('build_coverage', { root: v });
  assert.deepEqual(coverage, {
    root: v,
    coverage: { total: 5, pending: 0, done: 3, memoriesActive: 3, estimatedRemaining: 0, failures: { failed: 2, transientFailed: 0 } },
    worker: { phase: 'done', error: null, capped: false },
    engine: { usable: true, mode: 'local', reason: null, model: null },
  });
  assert.equal((await s.data('build_coverage', { root: path.join(v, 'journal') })).coverage.total, 2);
  assert.equal((await s.data('build_coverage', { root: null })).coverage.total, 5);
  const files = await s.data('files_status', { root: null });
  assert.deepEqual({ ...files, lastMemoryAt: typeof files.lastMemoryAt },
    { ok: true, filesIndexed: 5, filesWithMemories: 2, filesPending: 0, memories: 3, lastMemoryAt: 'number' });
  assert.deepEqual(await s.data('source_states', { folder: path.join(v, 'journal') }), {
    folder: path.join(v, 'journal'),
    states: { [path.join(v, 'journal/2024-01-02.md')]: 1, [path.join(v, 'journal/empty.md')]: 0 },
  });
  assert.deepEqual(await s.data('reextract_status'), { localCount: 0, total: 4 });
  const status = await s.data('status');
  assert.equal(status.memory.active, 4);

  // The records are kept: a new server answers the same counts without a build.
  const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'build-state.json'), 'utf8'));
  const big = state.notes.find((r) => r.path.endsWith('big.md'));
  assert.deepEqual({ state: big.state, transient: big.transient, error: big.error },
    { state: 'failed', transient: false, error: 'The note is larger than 1.5 MiB.' });
  assert.equal(state.notes.find((r) => r.path.endsWith('latin1.md')).error, 'The note is not valid UTF-8 text.');
  s.child.kill();
  const again = await startServer(t, { home });
  assert.deepEqual(await again.data('build_coverage', { root: v }), coverage);
});

test('reading a note again keeps unchanged memories, adds new ones and drops the rest', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = vaultIn(home);
  const s = await startServer(t, { home });
  await s.data('memories_build', { root: v });
  await untilPhase(() => s.data('progress'), ['done']);
  const plan = path.join(v, 'Plan.md');
  const before = readStore(dataDir).memories.find((m) => m.text.startsWith('The launch'));

  write(plan, '# Launch plan\nThe launch moves to June, says [[Ann]].\n\nA brand new paragraph about the venue.\n');
  fs.rmSync(path.join(v, 'journal/2024-01-02.md'));
  const rescan = await s.data('memories_build', { root: v });
  assert.equal(rescan.queued, 1, 'only the changed note is read again');
  await untilPhase(() => s.data('progress'), ['done']);
  const memories = readStore(dataDir).memories;
  assert.deepEqual(byPath(memories), {
    [plan]: ['The launch moves to June, says Ann.', 'A brand new paragraph about the venue.'],
  });
  const kept = memories.find((m) => m.text.startsWith('The launch'));
  assert.equal(kept.id, before.id);
  assert.equal(kept.createdAt, before.createdAt);
  assert.equal((await s.data('progress')).memories.added, 1);
  assert.equal((await s.data('build_coverage', { root: v })).coverage.total, 4, 'the deleted note is forgotten');

  // Unchanged notes are not queued again; a rebuild queues them all and
  // makes the same memories afresh, the old ones kept until then.
  assert.deepEqual((await s.data('build_scan_new', { root: v })).found, 0);
  const rebuilt = await s.data('build_rebuild_all', { root: v });
  assert.equal(rebuilt.queued, 4);
  assert.equal(rebuilt.removedMemories, 0);
  await untilPhase(() => s.data('progress'), ['done']);
  assert.deepEqual(readStore(dataDir).memories.map((m) => m.id).sort(), memories.map((m) => m.id).sort());
});

test('roots are refused unless they are existing folders in the home folder or a memory location', async (t) => {
  const { home } = fixtureHome(t);
  const v = vaultIn(home);
  const outside = tempDir(t);
  fs.symlinkSync(outside, path.join(home, 'out-link'));
  fs.symlinkSync(path.join(home, 'loop-a'), path.join(home, 'loop-b'));
  fs.symlinkSync(path.join(home, 'loop-b'), path.join(home, 'loop-a'));
  const s = await startServer(t, { home });
  const cases = [
    [{ root: outside }, OUTSIDE],
    [{ root: `${v}/../..` }, OUTSIDE],
    [{ root: path.join(home, 'out-link') }, OUTSIDE],
    [{ root: path.join(home, 'loop-a') }, 'Folder not found.'],
    [{ root: path.join(home, 'missing') }, 'Folder not found.'],
    [{ root: path.join(v, 'Plan.md') }, 'Folder not found.'],
    [{ root: 'vault' }, 'Root must be an absolute path.'],
    [{ root: `${v}\0x` }, 'Root is not a valid path.'],
    [{ root: '' }, 'Root required.'],
    [{ root: 5 }, 'Root required.'],
    [{}, 'Root required.'],
  ];
  for (const op of ['memories_build', 'build_rebuild_all', 'build_scan_new']) {
    for (const [body, error] of cases) {
      const r = await s.call(op, body);
      assert.deepEqual(r.json, { ok: false, error }, `${op} ${JSON.stringify(body)}`);
      assert.doesNotMatch(error, /model|ollama|busy|timed out|timeout|connection|channel|error sending/i);
    }
  }
  assert.deepEqual((await s.call('build_retry_failed', { root: outside, transientOnly: true })).json, { ok: false, error: OUTSIDE });
  assert.deepEqual((await s.call('build_coverage', { root: 'rel' })).json, { ok: false, error: 'Root must be an absolute path.' });
  assert.deepEqual((await s.call('source_states', {})).json, { ok: false, error: 'Folder required.' });
  assert.equal((await s.data('progress')).memories.phase, 'idle', 'nothing was queued');
});

test('a vault larger than the notes index holds is built whole', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'v');
  const notes = 6000;
  for (let i = 0; i < notes; i += 1) write(path.join(v, `f${i % 7}`, `n${i}.md`), `Paragraph number ${i} of this little note.\n`);
  const w = new BuildWorker({ home, dataDir, appVersion: null });

  const started = await w.build({ root: v });
  assert.deepEqual({ queued: started.queued, capped: started.capped }, { queued: notes, capped: false });
  await untilPhase(async () => w.progress(), ['done'], 50000);
  const sources = new Set(readStore(dataDir).memories.map((m) => m.sourcePath));
  assert.equal(sources.size, notes);
  const { coverage, worker } = w.coverage({ root: v });
  assert.deepEqual({ total: coverage.total, done: coverage.done, memories: coverage.memoriesActive, capped: worker.capped },
    { total: notes, done: notes, memories: notes, capped: false });

  // The notes index keeps its own cap, which it shares with the native one.
  assert.equal((await notePaths({ home, dataDir }, v)).length, MAX_NOTES);

  // A folder brought back from the ignore list is read whole too.
  const back = await w.requeuePath(v, 'folder');
  assert.equal(back.requeued, notes);
  await untilPhase(async () => w.progress(), ['done'], 50000);
});

test('a build writes each memory once and its records only now and then, never ahead of its memories', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'v');
  const notes = 400;
  for (let i = 0; i < notes; i += 1) write(path.join(v, `n${i}.md`), `Paragraph number ${i} of this little note, long enough to be kept.\n`);
  // The memories written at every step of the build.
  const w = new BuildWorker({ home, dataDir, appVersion: null }, { flushEveryMs: 0 });
  let flushes = 0;
  let saves = 0;
  const flush = w.mirror.flush.bind(w.mirror);
  w.mirror.flush = () => {
    flushes += 1;
    return flush();
  };
  const save = w.saving.save.bind(w.saving);
  w.saving.save = () => {
    saves += 1;
    // Whatever the records count as read is on disk.
    if (fs.existsSync(path.join(dataDir, 'memories.json'))) {
      const onDisk = new Set(readStore(dataDir).memories.map((m) => m.sourcePath));
      for (const [p, r] of w.records) if (r.state === 'done' && !w.unflushed.has(p)) assert.ok(onDisk.has(p), p);
    }
    save();
  };
  await w.build({ root: v });
  await untilPhase(async () => w.progress(), ['done'], 50000);
  assert.ok(flushes > 4, `${flushes} writes of the memories`);
  // The records are some hundred bytes a note, the memories fewer here: they
  // wait for the build's end rather than follow every write of the memories.
  assert.ok(saves <= 3, `${saves} writes of the records`);
  const stored = ['memories.json', 'memories.changes'].reduce((n, f) => n + fs.statSync(path.join(dataDir, f)).size, 0);
  assert.ok(w.mirror.bytesWritten <= 1.05 * stored, `${w.mirror.bytesWritten} bytes written for ${stored} stored`);
  const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'build-state.json'), 'utf8'));
  assert.equal(state.notes.filter((r) => r.state === 'done').length, notes);
  assert.equal(new Set(readStore(dataDir).memories.map((m) => m.sourcePath)).size, notes);
});

test('pause, resume, cancel and status steer the worker', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'v');
  for (let i = 0; i < 30; i += 1) write(path.join(v, `n${i}.md`), `Paragraph number ${i} of this little note.\n`);
  const w = new BuildWorker({ home, dataDir, appVersion: null });

  await w.build({ root: v });
  assert.equal(youngGenerationHeld(), true, 'a running build holds the young generation');
  // No batch has run yet: the worker yields before every batch.
  const paused = await w.control('pause');
  assert.deepEqual(paused, { status: { phase: 'paused', currentFile: null, done: 0, total: 30 }, approvalMode: 'auto', mode: 'auto' });
  assert.equal(youngGenerationHeld(), false, 'let go when paused');
  await sleep(30);
  assert.equal(w.progress().memories.done, 0);
  assert.equal(w.progress().build.pausedByUser, true);

  await w.control('resume');
  await untilPhase(async () => w.progress(), ['done']);
  assert.equal(youngGenerationHeld(), false, 'let go when done');
  assert.equal(readStore(dataDir).memories.length, 30);
  assert.deepEqual((await w.control('status')).status, { phase: 'done', currentFile: null, done: 30, total: 30 });

  // Controls while nothing runs change nothing but the mode.
  for (const op of ['pause', 'resume', 'approve']) assert.equal((await w.control(op)).status.phase, 'done', op);

  for (let i = 0; i < 30; i += 1) write(path.join(v, `n${i}.md`), `Changed paragraph number ${i} of the note.\n`);
  await w.build({ root: v });
  const cancelled = await w.control('cancel');
  assert.deepEqual(cancelled.status, { phase: 'idle', currentFile: null, done: 0, total: 0 });
  assert.equal(youngGenerationHeld(), false, 'let go when cancelled');
  await sleep(30);
  assert.equal(w.progress().memories.phase, 'idle');
  assert.equal(w.coverage({ root: v }).coverage.pending, 30, 'cancelled notes are still unread');
  assert.equal((await w.build({ root: v })).queued, 30, 'and the next build takes them up');
  await untilPhase(async () => w.progress(), ['done']);
});

test('held, the young generation stays at its size however much is made; let go, it grows again', async () => {
  // In a fresh engine of its own, so nothing of this process's past has grown it already.
  const probe = `
    const v8 = require('node:v8');
    const { holdYoungGeneration, releaseYoungGeneration } = require(${JSON.stringify(require.resolve('../lib/memory/young-generation'))});
    const largestAfterChurn = () => {
      let keep = [];
      let largest = 0;
      for (let i = 0; i < 150000; i += 1) {
        keep.push('note text '.repeat(20) + i);
        if (keep.length > 20000) keep = keep.slice(10000);
        if (i % 1000 === 0) largest = Math.max(largest, v8.getHeapSpaceStatistics().find((s) => s.space_name === 'new_space').space_size);
      }
      return largest;
    };
    holdYoungGeneration();
    holdYoungGeneration();
    releaseYoungGeneration();
    const held = largestAfterChurn();
    releaseYoungGeneration();
    const free = largestAfterChurn();
    process.stdout.write(JSON.stringify({ held, free }));
  `;
  const { execFileSync } = require('node:child_process');
  const { held, free } = JSON.parse(execFileSync(process.execPath, ['-e', probe], { encoding: 'utf8' }));
  const MiB = 1024 * 1024;
  assert.ok(held <= 4 * MiB, `held by one holder of two: ${held / MiB} MiB`);
  assert.ok(free >= 4 * held, `let go: ${free / MiB} MiB against ${held / MiB} MiB held`);
});

test('snooze pauses for a while, then the build resumes by itself', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'v');
  for (let i = 0; i < 5; i += 1) write(path.join(v, `n${i}.md`), `Paragraph number ${i} of this little note.\n`);
  const w = new BuildWorker({ home, dataDir, appVersion: null }, { snoozeMs: 1500 });
  await w.build({ root: v });
  assert.equal((await w.control('snooze')).status.phase, 'paused');
  assert.equal(w.progress().build.pausedByUser, false);
  await sleep(50);
  assert.equal(w.progress().memories.phase, 'paused');
  await untilPhase(async () => w.progress(), ['done'], 5000);
});

test('"ask" mode holds scanned notes until approved, and is kept across restarts', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = vaultIn(home);
  const s = await startServer(t, { home });
  await s.data('memories_build', { root: v });
  await untilPhase(() => s.data('progress'), ['done']);
  assert.deepEqual(await s.data('memories_build_mode_ask'), {
    status: { phase: 'done', currentFile: null, done: 5, total: 5 }, approvalMode: 'ask', mode: 'ask',
  });
  s.child.kill();
  const s2 = await startServer(t, { home });
  assert.equal((await s2.data('memories_build_status')).approvalMode, 'ask');

  const fresh = path.join(v, 'fresh.md');
  write(fresh, 'A note written after the first build.\n');
  assert.deepEqual(await s2.data('build_scan_new', { root: v }), { root: v, found: 1, pending: 1, started: false });
  await sleep(50);
  const waiting = await s2.data('progress');
  assert.equal(waiting.memories.phase, 'done');
  assert.deepEqual(waiting.build, {
    pending: 1,
    pausedByUser: false,
    approval: { needed: true, pending: 1, imports: [], resumable: false, mode: 'ask', estimate: null, scope: { needsChoice: false, folders: [] } },
  });
  assert.deepEqual((await s2.data('memories_list', { sourcePath: fresh })).memories, []);

  await s2.data('memories_build_approve');
  await untilPhase(() => s2.data('progress'), ['done']);
  assert.equal((await s2.data('memories_list', { sourcePath: fresh })).memories.length, 1);
  assert.equal((await s2.data('progress')).build.approval.needed, false);

  // A build the user asks for runs in "ask" mode too.
  write(fresh, 'The note was changed by its writer.\n');
  assert.equal((await s2.data('memories_build', { root: v })).started, true);
  await untilPhase(() => s2.data('progress'), ['done']);
  assert.deepEqual((await s2.data('memories_list', { sourcePath: fresh })).memories.map((m) => m.text), ['The note was changed by its writer.']);
  assert.equal(JSON.parse(fs.readFileSync(path.join(dataDir, 'build-state.json'), 'utf8')).mode, 'ask');
});

test('a read error fails a note until a retry; the build goes on past it', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = vaultIn(home);
  const flaky = path.join(v, 'flaky.md');
  write(flaky, 'This note cannot be read the first time.\n');
  const realOpen = fs.openSync;
  let refuse = true;
  t.mock.method(fs, 'openSync', (p, ...rest) => {
    // The note is opened by its name beneath its folder's descriptor.
    if (String(p).endsWith(`/${path.basename(flaky)}`) && refuse) throw Object.assign(new Error('EIO: i/o error'), { code: 'EIO' });
    return realOpen(p, ...rest);
  });
  const w = new BuildWorker({ home, dataDir, appVersion: null });
  await w.build({ root: v });
  await untilPhase(async () => w.progress(), ['done']);
  assert.deepEqual(w.coverage({ root: v }).coverage.failures, { failed: 3, transientFailed: 1 });
  assert.equal(w.records.get(flaky).error, 'The note could not be read: the disk could not be read or written.');

  refuse = false;
  assert.deepEqual(await w.retryFailed({ root: null, transientOnly: true }), { started: true, pending: 1, requeued: 1 });
  await untilPhase(async () => w.progress(), ['done']);
  assert.deepEqual(w.coverage({ root: v }).coverage.failures, { failed: 2, transientFailed: 0 });
  assert.equal(byPath(readStore(dataDir).memories)[flaky].length, 1);
  // Without transientOnly the notes that failed for good are tried again too.
  assert.equal((await w.retryFailed({ root: v })).requeued, 2);
  await untilPhase(async () => w.progress(), ['done']);
});

test('a note or folder whose name is not UTF-8 is reported among the failures, with why', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'vault');
  write(path.join(v, 'good.md'), 'Walked the dog along the river today.\n');
  const bytes = (rel) => Buffer.concat([Buffer.from(`${v}/`), Buffer.from(rel, 'latin1')]);
  fs.writeFileSync(bytes('caf\xe9.md'), 'A note in a name of the old encoding.\n');
  fs.mkdirSync(bytes('d\xe9j\xe0'));
  fs.writeFileSync(Buffer.concat([bytes('d\xe9j\xe0'), Buffer.from('/inside.md')]), 'A note in a folder of the old encoding.\n');
  const w = new BuildWorker({ home, dataDir, appVersion: null });
  await w.build({ root: v });
  await untilPhase(async () => w.progress(), ['done']);
  const { coverage } = w.coverage({ root: v });
  assert.deepEqual([coverage.total, coverage.done, coverage.failures], [3, 1, { failed: 2, transientFailed: 0 }]);
  const failed = [...w.records.values()].filter((r) => r.state === 'failed');
  assert.deepEqual(failed.map((r) => r.error), Array(2).fill('Its name is not valid UTF-8 text, so Norva cannot read it. Rename it to have it read.'));
  // Walked again, they stay reported, once each.
  await w.scanNew({ root: v });
  assert.deepEqual(w.coverage({ root: v }).coverage.failures, { failed: 2, transientFailed: 0 });
});

test('a note deleted during the build is forgotten; a vanished root stops it with an error', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'v');
  for (let i = 0; i < 10; i += 1) write(path.join(v, `n${i}.md`), `Paragraph number ${i} of this little note.\n`);
  const w = new BuildWorker({ home, dataDir, appVersion: null });
  await w.build({ root: v });
  fs.rmSync(path.join(v, 'n3.md'));
  await untilPhase(async () => w.progress(), ['done']);
  assert.equal(w.records.has(path.join(v, 'n3.md')), false);
  assert.equal(readStore(dataDir).memories.length, 9);

  for (let i = 0; i < 10; i += 1) write(path.join(v, `n${i}.md`), `Changed paragraph ${i} of this little note.\n`);
  await w.build({ root: v });
  fs.rmSync(v, { recursive: true });
  const stopped = await untilPhase(async () => w.progress(), ['error']);
  assert.equal(stopped.memories.phase, 'error');
  assert.equal(w.coverage({ root: null }).worker.error, `The folder ${v} is no longer there.`);
});

test('the memories file is never overwritten when it cannot be read', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = vaultIn(home);
  write(path.join(dataDir, 'memories.json'), '{"memories": [');
  const s = await startServer(t, { home });
  await s.data('memories_build', { root: v });
  const p = await untilPhase(() => s.data('progress'), ['error']);
  assert.equal(p.build.pending, 5);
  assert.equal((await s.data('build_coverage', { root: v })).worker.error, 'memories.json could not be read: it is not valid JSON.');
  assert.equal(fs.readFileSync(path.join(dataDir, 'memories.json'), 'utf8'), '{"memories": [');
});

test('a change made by someone else during a build is kept', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'v');
  for (let i = 0; i < 40; i += 1) write(path.join(v, `n${i}.md`), `Paragraph number ${i} of this little note.\n`);
  // One note a batch and a write after every batch, so the edit lands beside writes in flight.
  const w = new BuildWorker({ home, dataDir, appVersion: null }, { batchMs: 0, flushEveryMs: 0 });
  await w.build({ root: v });
  while (w.progress().memories.done < 10) await sleep(1);
  // Another operation edits the store while the worker holds memories not yet written.
  const file = path.join(dataDir, 'memories.json');
  const current = fs.existsSync(file) ? readStore(dataDir) : { memories: [] };
  writeJson(file, { memories: [{ id: 'mine', text: 'Written by hand meanwhile' }, ...current.memories] });
  await untilPhase(async () => w.progress(), ['done']);
  const memories = readStore(dataDir).memories;
  assert.equal(memories.length, 41);
  assert.equal(memories[0].id, 'mine');
});

test('without an embedding model there is nothing to re-embed, and it says why it cannot start', async (t) => {
  const s = await startServer(t);
  assert.deepEqual(await s.data('reembed_status'), {
    data: { running: false, total: 0, done: 0, notes: { total: 0, done: 0 }, memories: { total: 0, done: 0 }, model: null, error: null },
  });
  assert.deepEqual((await s.call('reembed_start')).json,
    { ok: false, error: 'Re-embedding needs an embedding model on the model server, and none answers now.' });
});

test('the test pacing hook spreads a build over time, so a poll sees it at work', async (t) => {
  const { home } = fixtureHome(t);
  const v = path.join(home, 'v');
  for (let i = 0; i < 3; i += 1) write(path.join(v, `n${i}.md`), `Paragraph number ${i} of this little note.\n`);
  const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_NOTE_DELAY_MS: '300' };
  const s = await startServer(t, { home, env });
  await s.data('memories_build', { root: v });
  const seen = new Set();
  const p = await untilPhase(async () => {
    const now = await s.data('progress');
    if (now.memories.phase === 'running') seen.add(now.memories.done);
    return now;
  }, ['done']);
  assert.equal(p.memories.added, 3);
  assert.ok([0, 1, 2].every((n) => seen.has(n)), JSON.stringify([...seen]));
});

test('ended right after a second build, every note recorded as read has its memories on disk', async (t) => {
  const notes = 3000;
  const cases = [
    { signal: 'SIGKILL', writesOut: false },
    { signal: 'SIGTERM', writesOut: true },
  ];
  for (const { signal, writesOut } of cases) {
    await t.test(signal, async (t) => {
      const { home, dataDir } = fixtureHome(t);
      const v = path.join(home, 'vault');
      for (let i = 0; i < notes; i += 1) write(path.join(v, `d${i}.md`), `Walked the dog along the river on day ${i} of the trip.\n`);
      // Paced so that the build is surely running, its memories not yet written, at the second call.
      const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_NOTE_DELAY_MS: '1' };
      const s = await startServer(t, { home, env });
      await s.data('memories_build', { root: v });
      await sleep(300);
      await s.data('memories_build', { root: v });
      s.child.kill(signal);
      const ended = await s.exited;
      if (writesOut) assert.deepEqual(ended, { code: 0, signal: null });

      const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'build-state.json'), 'utf8'));
      const file = path.join(dataDir, 'memories.json');
      const onDisk = byPath(fs.existsSync(file) ? readStore(dataDir).memories : []);
      const done = state.notes.filter((r) => r.state === 'done');
      for (const r of done) assert.equal((onDisk[r.path] || []).length, r.memories, r.path);
      if (writesOut) {
        assert.ok(done.length > 0, 'what was read is written out');
        assert.ok(done.every((r) => r.memories === 1));
      }

      // Nothing is lost for good: a new server's build reads what is missing.
      const again = await startServer(t, { home });
      await again.data('memories_build', { root: v });
      await untilPhase(() => again.data('progress'), ['done'], 60000);
      const all = byPath(readStore(dataDir).memories);
      assert.equal(Object.keys(all).length, notes);
      assert.ok(Object.values(all).every((texts) => texts.length === 1));
    });
  }
});

test('adding a folder to the memory scope reads it: the progress follows it and its memories are listed', async (t) => {
  const { home } = fixtureHome(t);
  const notes = path.join(home, 'Notes');
  const other = path.join(home, 'Other');
  write(path.join(notes, 'a.md'), '# Trip\nThe offsite moves to Porto in May.\n');
  write(path.join(notes, 'b.md'), '# Team\nAnn Lee joins the design team on Monday.\n');
  write(path.join(notes, 'c.md'), '# Budget\nThe travel budget doubles for the offsite.\n');
  write(path.join(other, 'd.md'), '# Garden\nThe tomatoes need water every second day.\n');
  const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_NOTE_DELAY_MS: '150' };
  const s = await startServer(t, { home, env });

  const view = await s.data('memory_scope_add', { folder: notes });
  assert.deepEqual(view.folders, [notes]);
  const running = await s.data('progress');
  assert.equal(running.memories.phase, 'running', 'the build started with the add');
  assert.equal(running.memories.total, 3);
  const done = await untilPhase(() => s.data('progress'), ['done']);
  assert.deepEqual([done.memories.done, done.memories.total, done.memories.added], [3, 3, 3]);
  const listed = (await s.data('memories_list', {})).memories.map((m) => m.text).sort();
  assert.deepEqual(listed, [
    'Ann Lee joins the design team on Monday.',
    'The offsite moves to Porto in May.',
    'The travel budget doubles for the offsite.',
  ]);
  assert.equal((await s.data('memory_stats')).active, 3);

  // Setting the scope (onboarding, settings) builds only what it adds.
  await s.data('memory_scope_set', { folders: [notes, other] });
  const second = await untilPhase(() => s.data('progress'), ['done']);
  assert.deepEqual([second.memories.done, second.memories.added], [1, 1]);
  assert.equal((await s.data('memory_stats')).active, 4);
  // Coming back: the scope still names the folder.
  assert.deepEqual((await s.data('memory_scope_get')).folders, [notes, other]);
});

test('what the user corrected or forgot stays so when notes are read again and rebuilt', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'vault');
  write(path.join(v, 'office.md'), '# Office\nThe new office opens in Lisbon next spring.\n\nThe kitchen gets a coffee machine.\n');
  write(path.join(v, 'crypto.md'), '# Money\nWe keep some savings in Bitcoin for now.\n');
  const s = await startServer(t, { home });
  await s.data('memory_scope_add', { folder: v });
  await untilPhase(() => s.data('progress'), ['done']);
  const active = async () => (await s.data('memories_list', {})).memories.map((m) => m.text).sort();
  assert.deepEqual(await active(), [
    'The kitchen gets a coffee machine.', 'The new office opens in Lisbon next spring.', 'We keep some savings in Bitcoin for now.',
  ]);
  // A build that learned something refreshes what "For you" offers.
  const until = Date.now() + 5000;
  while (!fs.existsSync(path.join(dataDir, 'discover.json')) && Date.now() < until) await sleep(20);
  assert.ok(fs.existsSync(path.join(dataDir, 'discover.json')), 'discover was refreshed after the build');

  const fix = await s.data('forget_plan', { topic: 'Lisbon', mode: 'update', replacement: 'Madrid', root: v, includeFiles: true });
  await s.data('forget_apply', { topic: 'Lisbon', mode: 'update', memories: fix.memories, files: [] });
  const drop = await s.data('forget_plan', { topic: 'bitcoin', mode: 'forget', root: v, includeFiles: true });
  await s.data('forget_apply', { topic: 'bitcoin', mode: 'forget', memories: drop.memories, files: [] });
  const expected = ['The kitchen gets a coffee machine.', 'The new office opens in Madrid next spring.'];
  assert.deepEqual(await active(), expected);
  assert.equal((await s.data('memory_stats')).active, 2, 'the count follows the forgetting');

  // The notes change (so they are read again), a new note mentions the
  // forgotten topic, and then everything is rebuilt.
  write(path.join(v, 'office.md'), '# Office\nThe new office opens in Lisbon next spring.\n\nThe kitchen gets a coffee machine.\n\nDesks arrive in March.\n');
  write(path.join(v, 'crypto.md'), '# Money\nWe keep some savings in Bitcoin for now.\n\nGovernment bonds are what we buy next.\n');
  write(path.join(v, 'later.md'), '# Later\nBitcoin prices went up again.\n');
  await s.data('memories_build', { root: v });
  await untilPhase(() => s.data('progress'), ['done']);
  const afterRead = [...expected, 'Government bonds are what we buy next.', 'Desks arrive in March.'].sort();
  assert.deepEqual(await active(), afterRead);
  const office = (await s.data('memories_list', { sourcePath: path.join(v, 'office.md') })).memories.find((m) => m.text.includes('Madrid'));

  await s.data('build_rebuild_all', { root: v });
  await untilPhase(() => s.data('progress'), ['done']);
  assert.deepEqual(await active(), afterRead);
  const rebuilt = (await s.data('memories_list', { sourcePath: path.join(v, 'office.md') })).memories.find((m) => m.text.includes('Madrid'));
  assert.equal(rebuilt.id, office.id, 'the corrected memory keeps its id');
  assert.equal((await s.data('memory_stats')).active, 4);
  const forgotten = (await s.data('memories_list', { status: 'all' })).memories.filter((m) => m.status === 'forgotten').map((m) => m.text).sort();
  assert.deepEqual(forgotten, ['Bitcoin prices went up again.', 'We keep some savings in Bitcoin for now.']);
  // The notes themselves were not touched: rewriting was not asked for.
  assert.match(fs.readFileSync(path.join(v, 'office.md'), 'utf8'), /Lisbon/);
});
