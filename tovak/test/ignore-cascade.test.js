'use strict';
// Ignoring a path with what was learnt from it, bringing it back, counting
// and suggesting, on a built vault; ignore.json in the native core's form.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtureHome, startServer, tempDir, sleep } = require('./helpers');

const OUTSIDE = 'Path is outside your home folder and your memory locations.';

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

async function buildDone(s) {
  const end = Date.now() + 20000;
  while ((await s.data('progress')).memories.phase !== 'done') {
    if (Date.now() > end) throw new Error('the build did not finish');
    await sleep(5);
  }
}

async function built(t) {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'vault');
  write(path.join(v, 'a.md'), 'First paragraph of note a is here.\n\nSecond paragraph of note a is here.\n');
  write(path.join(v, 'sub/b.md'), 'The only paragraph of note b here.\n');
  write(path.join(v, 'sub/deeper/c.md'), 'The only paragraph of note c here.\n');
  const s = await startServer(t, { home });
  await s.data('memories_build', { root: v });
  await buildDone(s);
  const rulesFile = path.join(dataDir, 'ignore.json');
  return { s, home, v, dataDir, rulesFile, sources: async () => (await s.data('memories_list', {})).memories.map((m) => m.sourcePath) };
}

test('a cascade writes the rule as the core does and removes the note\'s memories', async (t) => {
  const { s, v, rulesFile, sources } = await built(t);
  // Globs are kept as read; the older list form is read like the object form.
  fs.writeFileSync(rulesFile, JSON.stringify([['/old/folder'], [], ['*.TMP', 'Draft?.md']]));
  const a = path.join(v, 'a.md');
  assert.deepEqual(await s.data('ignore_memory_count', { path: a }), { kind: 'file', path: a, memories: 2, files: 1 });
  assert.deepEqual(await s.data('ignore_cascade', { path: a }),
    { ok: true, kind: 'file', path: a, removedMemories: true, memoriesRemoved: 2, indexRemoved: 1 });
  assert.equal(fs.readFileSync(rulesFile, 'utf8'),
    `{\n  "aiSuggested": [],\n  "files": [\n    "${a}"\n  ],\n  "folders": [\n    "/old/folder"\n  ],\n  "globs": [\n    "*.TMP",\n    "Draft?.md"\n  ]\n}`);
  assert.equal(fs.statSync(rulesFile).mode & 0o777, 0o600);
  assert.deepEqual((await sources()).sort(), [path.join(v, 'sub/b.md'), path.join(v, 'sub/deeper/c.md')]);
  assert.equal((await s.data('build_coverage', { root: v })).coverage.total, 2);

  // Again: one entry, nothing left to remove; the next scan leaves the note out.
  assert.equal((await s.data('ignore_cascade', { path: a, kind: null, removeMemories: null })).memoriesRemoved, 0);
  assert.equal(JSON.parse(fs.readFileSync(rulesFile, 'utf8')).files.length, 1);
  write(a, 'Changed text of the ignored note a.\n');
  assert.equal((await s.data('build_scan_new', { root: v })).found, 0);
});

test('a folder cascade takes every note under it; removeMemories false keeps the memories', async (t) => {
  const { s, v, rulesFile, sources } = await built(t);
  const sub = path.join(v, 'sub');
  assert.deepEqual(await s.data('ignore_memory_count', { path: sub, kind: 'folder' }), { kind: 'folder', path: sub, memories: 2, files: 2 });
  const kept = await s.data('ignore_cascade', { path: `${sub}/`, kind: '', removeMemories: false });
  assert.deepEqual(kept, { ok: true, kind: '', path: sub, removedMemories: false, memoriesRemoved: 0, indexRemoved: 2 });
  assert.deepEqual(JSON.parse(fs.readFileSync(rulesFile, 'utf8')).folders, [sub]);
  assert.equal((await sources()).length, 4);
  assert.equal((await s.data('ignore_cascade', { path: sub, kind: 'folder' })).memoriesRemoved, 2);
  assert.deepEqual(await sources(), [path.join(v, 'a.md'), path.join(v, 'a.md')]);
});

test('unignore takes the path out of every list and queues its notes again', async (t) => {
  const { s, v, rulesFile, sources } = await built(t);
  const sub = path.join(v, 'sub');
  await s.data('ignore_cascade', { path: sub, kind: 'folder' });
  const rules = JSON.parse(fs.readFileSync(rulesFile, 'utf8'));
  rules.aiSuggested.push(sub);
  rules.files.push(sub);
  fs.writeFileSync(rulesFile, JSON.stringify(rules));
  // What is at the path decides what is queued, whatever kind it was ignored as.
  const back = await s.data('unignore_reprocess', { path: sub, kind: 'file', root: v });
  assert.deepEqual(back, { ok: true, kind: 'file', path: sub, reindexed: 2, requeued: 2, buildKicked: true });
  assert.deepEqual(JSON.parse(fs.readFileSync(rulesFile, 'utf8')), { aiSuggested: [], files: [], folders: [], globs: [] });
  await buildDone(s);
  const a = path.join(v, 'a.md');
  await s.data('ignore_cascade', { path: a });
  assert.deepEqual(await s.data('unignore_reprocess', { path: a, root: '' }),
    { ok: true, kind: 'file', path: a, reindexed: 1, requeued: 1, buildKicked: true });
  await buildDone(s);
  assert.equal((await sources()).length, 4);
  assert.deepEqual(JSON.parse(fs.readFileSync(rulesFile, 'utf8')).files, []);
});

test('bad arguments and unreadable rules are refused, and nothing is written', async (t) => {
  const { s, v, rulesFile } = await built(t);
  const outside = tempDir(t);
  const a = path.join(v, 'a.md');
  const cases = [
    ['ignore_cascade', { path: a, removeMemories: 'true' }, 'removeMemories must be true or false.'],
    ['ignore_cascade', { path: a, kind: 5 }, 'Kind must be text.'],
    ['ignore_cascade', { path: 'a.md' }, 'Path must be an absolute path.'],
    ['ignore_cascade', {}, 'Path required.'],
    ['ignore_cascade', { path: outside, kind: 'folder' }, OUTSIDE],
    ['ignore_cascade', { path: `${v}/../../..` }, OUTSIDE],
    ['unignore_reprocess', { path: a, root: 3 }, 'Root must be text.'],
    ['unignore_reprocess', { path: outside }, OUTSIDE],
    ['ignore_memory_count', { path: a, kind: ['file'] }, 'Kind must be text.'],
    ['ignore_suggest', { root: outside }, OUTSIDE],
    ['ignore_suggest', { root: path.join(v, 'nope') }, 'Folder not found.'],
  ];
  for (const [op, body, error] of cases) {
    assert.deepEqual((await s.call(op, body)).json, { ok: false, error }, `${op} ${JSON.stringify(body)}`);
  }
  assert.equal(fs.existsSync(rulesFile), false);
  for (const broken of ['{"files": [1]}', '"text"', '[[], [], [], [], []]', '{"folders": ']) {
    fs.writeFileSync(rulesFile, broken);
    const r = await s.call('ignore_cascade', { path: a });
    assert.equal(r.json.ok, false, broken);
    assert.equal(fs.readFileSync(rulesFile, 'utf8'), broken);
  }
  assert.equal((await s.data('ignore_memory_count', { path: a })).memories, 2, 'no memory was removed');
});

test('a cascade whose memories cannot be removed still ignores the path and says so', async (t) => {
  const { s, v, dataDir, rulesFile } = await built(t);
  fs.writeFileSync(path.join(dataDir, 'memories.json'), '[]');
  const a = path.join(v, 'a.md');
  assert.deepEqual(await s.data('ignore_cascade', { path: a }), {
    ok: false, kind: 'file', path: a, removedMemories: false, memoriesRemoved: 0, indexRemoved: 0,
    memError: 'memories.json could not be read: it holds no memories list.',
  });
  assert.deepEqual(JSON.parse(fs.readFileSync(rulesFile, 'utf8')).files, [a]);
});

test('suggestions are tool folders without notes, with their file counts', async (t) => {
  const { s, v, rulesFile } = await built(t);
  for (const [dir, n] of [['node_modules/pkg/lib', 3], ['app/dist', 2], ['app/.venv/bin', 1], ['.git/objects', 4], ['old/build', 1]]) {
    for (let i = 0; i < n; i += 1) write(path.join(v, dir, `f${i}.js`), 'x');
  }
  write(path.join(v, 'app/node_modules/inner/x.js'), 'x');
  // A folder named like tool output that holds notes the brain reads is left alone.
  write(path.join(v, 'target/notes.md'), 'A real note inside a folder named target.\n');
  await s.data('memories_build', { root: v });
  fs.symlinkSync(path.join(v, 'node_modules'), path.join(v, 'app/vendor'));
  fs.writeFileSync(rulesFile, JSON.stringify({ folders: [path.join(v, 'old')], globs: ['DIST'] }));
  const before = fs.readFileSync(rulesFile, 'utf8');
  const out = await s.data('ignore_suggest', { root: v });
  assert.deepEqual(out.suggested, [
    { path: path.join(v, '.git'), name: '.git', kind: 'folder', files: 4 },
    { path: path.join(v, 'app/.venv'), name: '.venv', kind: 'folder', files: 1 },
    { path: path.join(v, 'app/node_modules'), name: 'node_modules', kind: 'folder', files: 1 },
    { path: path.join(v, 'node_modules'), name: 'node_modules', kind: 'folder', files: 3 },
  ]);
  assert.deepEqual(out.ignore, { folders: [path.join(v, 'old')], files: [], globs: ['DIST'], aiSuggested: [] });
  assert.equal(fs.readFileSync(rulesFile, 'utf8'), before, 'suggesting writes nothing');
});
