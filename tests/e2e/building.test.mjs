// Memory building end to end: the headless driver with the checkout's stand-in brain server on a
// fixture vault (build, progress, coverage, control, approval, rebuild, the ignore cascade), with
// scripted replies for what the stand-in never says by itself, and every command with the server
// down.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, Norva, repoRoot } from './driver.mjs';
import { hooksAndJournal, noServer, serverDown, standInEnv, waitForServer } from './standin.mjs';

// The memory store as the stand-in reads it: memories.json with the changes appended beside it.
const { readStoreWithChanges } = createRequire(path.join(repoRoot, 'tovak', 'package.json'))('./lib/memory/memory-changes');
const storedMemories = (dataDir) => readStoreWithChanges(path.join(dataDir, 'memories.json'), { memories: [] }).store.memories;

const BUILD_DOWN = 'The local AI brain is offline, so memories cannot be extracted. Turn on the Norva brain (it runs the extraction locally via Ollama), then try again.';
const NEEDS_MODEL = 'Memory building needs Ollama running with a chat model. Start Ollama (and pull llama3.2:3b), then try again.';
const BUILD_FAILED = 'Could not build memories right now. The local AI brain returned an error; check that Ollama is running and try again.';

function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

function fixture() {
  const home = makeHome();
  const vault = path.join(home, 'vault');
  write(path.join(vault, 'Plan.md'), '---\ndate: 2024-05-01\n---\n# Launch plan\nThe launch moves to June, says [[Ann]].\n\nBudget review with [[Bob]] on Friday.\n');
  write(path.join(vault, 'journal/2024-01-02.md'), 'Walked the dog along the river today.\n\n```\ncode that is never a memory\n```\n');
  write(path.join(vault, 'journal/heading-only.md'), '# Nothing but a heading here\n');
  write(path.join(vault, 'node_modules/pkg/README.md'), 'A readme the walk never reads at all.\n');
  return { home, vault };
}

// The driver with the stand-in as its brain server, the test hooks on and a journal of requests;
// stopped when the test ends, whether or not it got as far as closing it.
async function withServer(t, home, hooks = {}) {
  const { env, journal, setHooks } = hooksAndJournal(home, hooks);
  const norva = await waitForServer(new Norva({ home, env: { ...standInEnv, ...env } }));
  t.after(() => norva.stop());
  norva.setHooks = setHooks;
  norva.requests = journal;
  return norva;
}

async function untilPhase(norva, phases, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const progress = await norva.invoke('tovak_progress');
    if (phases.includes(progress.memories?.phase)) return progress;
    if (Date.now() > end) throw new Error(`memory building stayed ${JSON.stringify(progress.memories)}`);
    await sleep(20);
  }
}

// The memories as the interface lists them; the store itself until the memories commands exist.
async function memories(norva) {
  const reply = await norva.call('list_memories', { q: '', status: 'active', limit: 1000 });
  if (reply.ok) return reply.value.memories;
  assert.equal(reply.error, 'Command list_memories not found');
  return storedMemories(path.join(norva.home, '.norva'));
}

const sourcesOf = (list) => [...new Set(list.map((m) => m.sourcePath))].sort();

test('a vault is built into memories and the status commands count them', { skip: noServer }, async (t) => {
  const { home, vault } = fixture();
  const norva = await withServer(t, home);
  const plan = path.join(vault, 'Plan.md');
  const day = path.join(vault, 'journal/2024-01-02.md');

  assert.deepEqual(await norva.invoke('build_memories', { root: vault }),
    { capped: false, pending: 3, queued: 3, root: vault, started: true });
  const done = await untilPhase(norva, ['done']);
  assert.deepEqual(done.memories, { added: 3, currentFile: null, done: 3, fallback: null, fallbacks: 0, model: null, phase: 'done', total: 3 });
  assert.deepEqual(done.build, { approval: { mode: 'auto', needed: false }, pausedByUser: false, pending: 0 });

  const list = await memories(norva);
  assert.deepEqual(sourcesOf(list), [plan, day]);
  const launch = list.find((m) => m.text === 'The launch moves to June, says Ann.');
  assert.equal(launch.sourceTitle, 'Launch plan');
  assert.equal(launch.noteDate, '2024-05-01');
  assert.deepEqual(launch.entities, ['Ann']);
  assert.equal(list.find((m) => m.sourcePath === day).text, 'Walked the dog along the river today.');

  const coverage = await norva.invoke('build_coverage', { root: vault });
  assert.deepEqual(coverage.coverage, {
    done: 3, estimatedRemaining: 0, failures: { failed: 0, transientFailed: 0 }, memoriesActive: 3, pending: 0, total: 3,
  });
  assert.deepEqual(coverage.worker, { capped: false, error: null, phase: 'done' });
  assert.equal(coverage.engine.usable, true);
  const files = await norva.invoke('files_status', {});
  assert.equal(files.ok, true);
  assert.deepEqual([files.filesIndexed, files.filesWithMemories, files.filesPending, files.memories], [3, 2, 0, 3]);
  assert.equal(typeof files.lastMemoryAt, 'number');
  assert.deepEqual(await norva.invoke('source_states', { folder: path.join(vault, 'journal') }), {
    folder: path.join(vault, 'journal'),
    states: { [day]: 1, [path.join(vault, 'journal/heading-only.md')]: 0 },
  });
  assert.deepEqual(await norva.invoke('reextract_status'), { localCount: 0, total: 3 });

  // A rebuild reads every note again and makes the same memories.
  const rebuilt = await norva.invoke('build_rebuild_all', { root: vault });
  assert.equal(rebuilt.queued, 3);
  await untilPhase(norva, ['done']);
  assert.deepEqual((await memories(norva)).map((m) => m.id).sort(), list.map((m) => m.id).sort());

  const sent = norva.requests().filter((r) => ['memories_build', 'build_coverage', 'files_status', 'progress'].includes(r.op));
  assert.deepEqual(sent.find((r) => r.op === 'memories_build').body, { root: vault });
  assert.deepEqual(sent.find((r) => r.op === 'files_status').body, { root: null });
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('a generated vault pauses in the middle of its build and resumes', { skip: noServer }, async (t) => {
  const home = makeHome();
  const vault = path.join(home, 'big');
  const notes = 1500;
  for (let i = 0; i < notes; i += 1) {
    write(path.join(vault, `area-${i % 20}`, `note-${i}.md`),
      `# Note ${i}\n\nFirst paragraph of note ${i}, about [[note-${(i * 7) % notes}]].\n\nSecond paragraph of note ${i} with more words.\n`);
  }
  const norva = await withServer(t, home);
  assert.equal((await norva.invoke('build_memories', { root: vault })).pending, notes);
  const paused = await norva.invoke('memories_build_control', { op: 'pause' });
  assert.equal(paused.status.phase, 'paused');
  assert.ok(paused.status.done < notes, `paused after ${paused.status.done} notes`);
  assert.equal(paused.status.total, notes);
  await sleep(300);
  const still = await norva.invoke('tovak_progress');
  assert.equal(still.memories.phase, 'paused');
  assert.equal(still.memories.done, paused.status.done);
  assert.equal(still.build.pausedByUser, true);

  assert.equal((await norva.invoke('memories_build_control', { op: 'resume' })).status.phase, 'running');
  const done = await untilPhase(norva, ['done']);
  assert.deepEqual([done.memories.done, done.memories.total, done.memories.added], [notes, notes, 2 * notes]);
  assert.equal((await norva.invoke('build_coverage', { root: vault })).coverage.memoriesActive, 2 * notes);
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('quitting right after a second build loses no memory of a note recorded as read', { skip: noServer }, async (t) => {
  const home = makeHome();
  const vault = path.join(home, 'vault');
  const notes = 1500;
  for (let i = 0; i < notes; i += 1) write(path.join(vault, `n-${i}.md`), `Walked the dog along the river on day ${i} of the trip.\n`);
  const { env } = hooksAndJournal(home);
  // Paced so that the build is surely under way, its memories not yet written, when the app quits.
  const norva = await waitForServer(new Norva({ home, env: { ...standInEnv, ...env, NORVA_TOVAK_TEST_NOTE_DELAY_MS: '1' } }));
  t.after(() => norva.stop());
  await norva.invoke('build_memories', { root: vault });
  await sleep(300);
  await norva.invoke('build_memories', { root: vault });
  await norva.close();

  const data = path.join(home, '.norva');
  const state = JSON.parse(readFileSync(path.join(data, 'build-state.json'), 'utf8'));
  const stored = storedMemories(data);
  const bySource = new Map();
  for (const m of stored) bySource.set(m.sourcePath, (bySource.get(m.sourcePath) || 0) + 1);
  const read = state.notes.filter((r) => r.state === 'done');
  assert.ok(read.length > 0, 'what was read before the quit is written out');
  for (const r of read) assert.equal(bySource.get(r.path) || 0, r.memories, r.path);

  // The next start goes on where the quit left it.
  const again = await withServer(t, home);
  await untilPhase(again, ['done']);
  assert.equal((await again.invoke('build_coverage', { root: vault })).coverage.memoriesActive, notes);
  await again.close();
  rmSync(home, { recursive: true, force: true });
});

test('in "ask" mode a scanned note waits for approval', { skip: noServer }, async (t) => {
  const { home, vault } = fixture();
  const norva = await withServer(t, home);
  await norva.invoke('build_memories', { root: vault });
  await untilPhase(norva, ['done']);
  const ask = await norva.invoke('memories_build_control', { op: 'mode_ask' });
  assert.deepEqual([ask.approvalMode, ask.mode], ['ask', 'ask']);

  const fresh = path.join(vault, 'fresh.md');
  write(fresh, 'A note written after the first build.\n');
  assert.deepEqual(await norva.invoke('build_scan_new', { root: vault }), { found: 1, pending: 1, root: vault, started: false });
  await sleep(200);
  const waiting = await norva.invoke('tovak_progress');
  assert.equal(waiting.memories.phase, 'done');
  assert.equal(waiting.build.approval.needed, true);
  assert.equal(waiting.build.approval.pending, 1);
  assert.equal((await memories(norva)).some((m) => m.sourcePath === fresh), false);

  await norva.invoke('memories_build_control', { op: 'approve' });
  await untilPhase(norva, ['done']);
  assert.equal((await memories(norva)).filter((m) => m.sourcePath === fresh).length, 1);
  assert.equal((await norva.invoke('memories_build_control', { op: 'mode_auto' })).approvalMode, 'auto');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('ignore cascade with the server up removes the memories and the server writes the rule', { skip: noServer }, async (t) => {
  const { home, vault } = fixture();
  const norva = await withServer(t, home);
  await norva.invoke('build_memories', { root: vault });
  await untilPhase(norva, ['done']);
  const plan = path.join(vault, 'Plan.md');

  assert.deepEqual(await norva.invoke('ignore_memory_count', { path: plan }), { files: 1, kind: 'file', memories: 2, path: plan });
  assert.deepEqual(await norva.invoke('ignore_cascade', { path: plan }),
    { indexRemoved: 1, kind: 'file', memoriesRemoved: 2, ok: true, path: plan, removedMemories: true });
  assert.equal((await memories(norva)).some((m) => m.sourcePath === plan), false);
  const lists = { aiSuggested: [], files: [plan], folders: [], globs: [] };
  assert.deepEqual(await norva.invoke('get_ignore'), lists);
  assert.equal(readFileSync(path.join(home, '.norva', 'ignore.json'), 'utf8'), JSON.stringify(lists, null, 2));
  const index = await norva.invoke('build_index', { root: vault });
  assert.equal(index.files.some((f) => f.path === plan), false, 'the index cache was emptied');

  const back = await norva.invoke('unignore_reprocess', { path: plan, kind: 'file', root: vault });
  assert.deepEqual(back, { buildKicked: true, kind: 'file', ok: true, path: plan, reindexed: 1, requeued: 1 });
  await untilPhase(norva, ['done']);
  assert.equal((await memories(norva)).filter((m) => m.sourcePath === plan).length, 2);
  assert.deepEqual(await norva.invoke('get_ignore'), { ...lists, files: [] });

  // Suggestions name tool folders and write nothing.
  write(path.join(vault, 'app/dist/bundle.js'), 'x');
  const suggested = await norva.invoke('ignore_suggest', { root: vault });
  assert.deepEqual(suggested.suggested.map((s) => [s.name, s.files]), [['dist', 1], ['node_modules', 1]]);
  assert.deepEqual(await norva.invoke('get_ignore'), { ...lists, files: [] });

  const sent = norva.requests();
  assert.deepEqual(sent.find((r) => r.op === 'ignore_cascade').body, { kind: 'file', path: plan, removeMemories: true });
  assert.deepEqual(sent.find((r) => r.op === 'unignore_reprocess').body, { kind: 'file', path: plan, root: vault });
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('ignore cascade with the server down adds the rule here and the next index leaves the note out', async (t) => {
  const { home, vault } = fixture();
  const norva = new Norva({ home, env: serverDown });
  t.after(() => norva.stop());
  const plan = path.join(vault, 'Plan.md');
  assert.equal((await norva.invoke('build_index', { root: vault })).count, 3);
  const lists = { aiSuggested: [], files: [plan], folders: [], globs: [] };
  assert.deepEqual(await norva.invoke('ignore_cascade', { path: plan, removeMemories: true }), {
    ignore: lists, indexRemoved: 0, kind: 'file', memoriesRemoved: 0, ok: true, path: plan, removedMemories: false, unavailable: true,
  });
  const index = await norva.invoke('build_index', { root: vault });
  assert.deepEqual(index.files.map((f) => f.rel), ['journal/2024-01-02.md', 'journal/heading-only.md']);

  const back = await norva.invoke('unignore_reprocess', { path: plan, kind: 'folder' });
  assert.deepEqual(back, {
    buildKicked: false, ignore: { ...lists, files: [] }, kind: 'folder', ok: true, path: plan, reindexed: 0, requeued: 0, unavailable: true,
  });
  assert.equal((await norva.invoke('build_index', { root: vault })).count, 3);
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('every command answers its fixed reply while the server is down', async (t) => {
  const home = makeHome();
  const norva = new Norva({ home, env: serverDown });
  t.after(() => norva.stop());
  const idleReembed = { done: 0, running: false, total: 0, unavailable: true };
  const empty = { aiSuggested: [], files: [], folders: [], globs: [] };
  const cases = [
    ['build_memories', { root: home }, { error: BUILD_DOWN, unavailable: true }],
    ['build_rebuild_all', { root: home }, { error: 'The local AI brain is offline. Turn it on, then rebuild.', unavailable: true }],
    ['build_retry_failed', {}, { error: 'The local AI brain is offline. Turn it on, then retry.', unavailable: true }],
    ['build_scan_new', { root: '' }, { error: 'The local AI brain is offline, so notes cannot be scanned right now.', unavailable: true }],
    ['memories_build_control', { op: 'status' }, { status: { phase: 'idle' }, unavailable: true }],
    ['memories_build_control', { op: 'Pause' }, { error: 'unknown memory-build op', unavailable: true }],
    ['build_coverage', { root: null }, { unavailable: true }],
    ['files_status', {}, {
      error: 'brain_offline', filesIndexed: 0, filesPending: 0, filesWithMemories: 0, lastMemoryAt: null, memories: 0, ok: false, unavailable: true,
    }],
    ['source_states', { folder: '' }, { folder: '', states: {} }],
    ['reextract_status', {}, { localCount: 0, total: 0 }],
    ['tovak_progress', {}, { dedup: null, index: null, memories: null }],
    ['ignore_memory_count', { path: '/x' }, { files: 0, kind: 'file', memories: 0, path: '/x', unavailable: true }],
    ['ignore_suggest', { root: home }, { ignore: empty, suggested: [] }],
    ['unignore_reprocess', { path: '/x', root: '' }, {
      buildKicked: false, ignore: empty, kind: 'file', ok: true, path: '/x', reindexed: 0, requeued: 0, unavailable: true,
    }],
    // The rule is made here only where the server would make it.
    ['ignore_cascade', { path: '/', kind: 'folder', removeMemories: false }, {
      error: 'Path is outside your home folder and your memory locations.', ignore: empty, indexRemoved: 0, kind: 'folder', memoriesRemoved: 0,
      ok: false, path: '/', removedMemories: false, unavailable: true,
    }],
    ['ignore_cascade', { path: `${home}/x`, kind: 'folder', removeMemories: false }, {
      ignore: { ...empty, folders: [`${home}/x`] }, indexRemoved: 0, kind: 'folder', memoriesRemoved: 0, ok: true, path: `${home}/x`, removedMemories: false, unavailable: true,
    }],
    ['reembed_start', { anything: 1 }, idleReembed],
    ['reembed_status', {}, idleReembed],
  ];
  for (const [cmd, args, value] of cases) {
    const reply = await norva.call(cmd, args);
    assert.deepEqual(reply, { id: reply.id, ok: true, value }, cmd);
  }
  // Keys come in byte order, whatever order the body set them in.
  const line = await norva.call('files_status', {});
  assert.equal(JSON.stringify(line.value), '{"error":"brain_offline","filesIndexed":0,"filesPending":0,"filesWithMemories":0,"lastMemoryAt":null,"memories":0,"ok":false,"unavailable":true}');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('bad arguments are refused before anything runs', async (t) => {
  const home = makeHome();
  const norva = new Norva({ home, env: serverDown });
  t.after(() => norva.stop());
  const cases = [
    ['ignore_cascade', { path: '/x', removeMemories: 'true' }, 'invalid args `removeMemories` for command `ignore_cascade`: invalid type: string, expected a boolean'],
    ['ignore_cascade', { path: '/x', kind: 5 }, 'invalid args `kind` for command `ignore_cascade`: invalid type: integer, expected a string'],
    ['ignore_cascade', { kind: 'file' }, 'invalid args `path` for command `ignore_cascade`: command ignore_cascade missing required key path'],
    ['unignore_reprocess', { path: '/x', root: 1 }, 'invalid args `root` for command `unignore_reprocess`: invalid type: integer, expected a string'],
    ['ignore_suggest', {}, 'invalid args `root` for command `ignore_suggest`: command ignore_suggest missing required key root'],
    ['memories_build_control', {}, 'invalid args `op` for command `memories_build_control`: command memories_build_control missing required key op'],
    ['memories_build_control', { op: null }, 'invalid args `op` for command `memories_build_control`: invalid type: null, expected a string'],
    ['build_memories', { root: 5 }, 'invalid args `root` for command `build_memories`: invalid type: integer, expected a string'],
    ['build_scan_new', {}, 'invalid args `root` for command `build_scan_new`: command build_scan_new missing required key root'],
    ['build_coverage', { root: true }, 'invalid args `root` for command `build_coverage`: invalid type: boolean, expected a string'],
    ['source_states', {}, 'invalid args `folder` for command `source_states`: command source_states missing required key folder'],
  ];
  for (const [cmd, args, error] of cases) {
    const reply = await norva.call(cmd, args);
    assert.deepEqual(reply, { id: reply.id, ok: false, error }, cmd);
  }
  assert.equal(existsSync(path.join(home, '.norva', 'ignore.json')), false);
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('scripted failures: the model rule, the failed cascade and the reembed unwrap', { skip: noServer }, async (t) => {
  const home = makeHome();
  const norva = await withServer(t, home);
  const cases = [
    ['Ollama is not running on 127.0.0.1:11434', NEEDS_MODEL],
    ['no MODEL loaded', NEEDS_MODEL],
    ['0 models pulled', NEEDS_MODEL],
    ['error sending request for url (http://127.0.0.1:4312/memories_build)', BUILD_FAILED],
  ];
  for (const [error, text] of cases) {
    norva.setHooks({ memories_build: { error } });
    assert.deepEqual(await norva.invoke('build_memories', { root: home }), { detail: error, error: text, unavailable: true }, error);
  }
  norva.setHooks({ memories_build: { data: { error: 'kept', unavailable: true } } });
  assert.deepEqual(await norva.invoke('build_memories', { root: home }), { error: 'kept', unavailable: true });

  const counts = { done: 12, running: true, total: 40 };
  const unwraps = [
    [{ data: counts, ok: true }, counts],
    [{ data: null, running: true }, { data: null, running: true }],
    [{ data: [counts] }, { data: [counts] }],
    [counts, counts],
  ];
  for (const [data, value] of unwraps) {
    norva.setHooks({ reembed_status: { data }, reembed_start: { data } });
    assert.deepEqual(await norva.invoke('reembed_status'), value);
    assert.deepEqual(await norva.invoke('reembed_start'), value);
  }

  norva.setHooks({ ignore_cascade: { error: 'disk full' }, reextract_status: { data: { total: 4 } } });
  const note = path.join(home, 'n.md');
  // A server that answers and refuses has said no: the rule is not written here behind its back.
  assert.deepEqual(await norva.invoke('ignore_cascade', { path: note, kind: 'file' }), {
    error: 'disk full', ignore: { aiSuggested: [], files: [], folders: [], globs: [] }, indexRemoved: 0, kind: 'file',
    memoriesRemoved: 0, ok: false, path: note, removedMemories: false,
  });
  assert.deepEqual(await norva.invoke('reextract_status'), { localCount: 0, total: 0 });

  // Unknown control words are never sent; the eight are sent with an empty body.
  const before = norva.requests().length;
  assert.deepEqual(await norva.invoke('memories_build_control', { op: 'mode-auto' }), { error: 'unknown memory-build op', unavailable: true });
  assert.equal(norva.requests().length, before);
  await norva.invoke('memories_build_control', { op: 'snooze' });
  assert.deepEqual(norva.requests().at(-1).body, {});
  assert.equal(norva.requests().at(-1).op, 'memories_build_snooze');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('a re-embed status that outlasts its 15 s answers the idle status', { skip: noServer }, async (t) => {
  const home = makeHome();
  // The server answers ten times later than the call's limit, and the bound lies between the two.
  const norva = await withServer(t, home, { reembed_status: { delayMs: 170000, data: { running: true } } });
  const started = Date.now();
  assert.deepEqual(await norva.invoke('reembed_status'), { done: 0, running: false, total: 0, unavailable: true });
  const took = Date.now() - started;
  assert.ok(took >= 14000 && took < 150000, `answered after ${took} ms`);
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});
