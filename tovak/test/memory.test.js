'use strict';
// status, the memory list and the memory locations, on files in NORVA_HOME.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtureHome, startServer, tempDir, writeJson } = require('./helpers');
const { writeJsonAtomic } = require('../lib/store');

const MEMORIES = [
  { id: 1, text: 'Ann prefers tea over coffee', kind: 'preference', status: 'active', sourcePath: '/n/a.md', updatedAt: 300 },
  { id: 2, fact: 'The Q3 plan ships in October', kind: 'decision', sourcePath: '/n/plan.md', updatedAt: 200 },
  { id: 3, text: 'Old address on Elm street', status: 'replaced', updatedAt: 500 },
  { id: 4, text: 'Tastings every Friday', sourceTitle: 'Tea plan', status: 'active', sourcePath: '/n/plan.md', createdAt: 100 },
  'not a memory',
];

async function withMemories(t, memories = MEMORIES) {
  const { home, dataDir } = fixtureHome(t);
  writeJson(path.join(dataDir, 'memories.json'), { memories });
  return startServer(t, { home });
}

test('status reports the brain as local, with no model, and counts active memories', async (t) => {
  const s = await withMemories(t);
  const d = await s.data('status');
  assert.equal(d.aiMode, 'local');
  assert.equal(d.ollama.running, false);
  assert.equal(d.ollama.chatModel, null);
  assert.equal(d.cloud.ready, false);
  assert.equal(d.memory.active, 3);
});

test('status stays up when the memory file is broken', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'memories.json'), '{"memories": [');
  const s = await startServer(t, { home });
  const d = await s.data('status');
  assert.equal(d.memory.active, 0);
  assert.equal(d.memory.error, 'memories.json could not be read: it is not valid JSON.');
  const list = await s.call('memories_list', {});
  assert.deepEqual(list.json, { ok: false, error: 'memories.json could not be read: it is not valid JSON.' });
});

test('memories_list filters, searches, orders and limits', async (t) => {
  const s = await withMemories(t);
  const cases = [
    [{}, [1, 2, 4], 3],
    [{ q: '', status: 'active', limit: 1000 }, [1, 2, 4], 3],
    [{ status: '' }, [1, 2, 4], 3],
    [{ status: 'all' }, [3, 1, 2, 4], 4],
    [{ status: 'replaced' }, [3], 1],
    [{ status: 'Active' }, [], 0],
    [{ q: 'tea' }, [1, 4], 2],
    [{ q: '  TEA  ' }, [1, 4], 2],
    [{ q: 'plan' }, [2, 4], 2],
    [{ q: 'tea friday' }, [4, 1], 2], // any word finds a memory; more of them first
    [{ q: 'tea', status: 'all' }, [1, 4], 2],
    [{ q: 'elm' }, [], 0],
    [{ q: 'elm', status: 'all' }, [3], 1],
    [{ q: 'coff' }, [1], 1],
    [{ sourcePath: '/n/plan.md' }, [2, 4], 2],
    [{ sourcePath: '' }, [1, 2, 4], 3],
    [{ limit: 1 }, [1], 3],
    [{ limit: 0 }, [1], 3],
    [{ limit: -5 }, [1], 3],
    [{ limit: 999999 }, [1, 2, 4], 3],
  ];
  for (const [body, ids, total] of cases) {
    const d = await s.data('memories_list', body);
    assert.deepEqual(d.memories.map((m) => m.id), ids, JSON.stringify(body));
    assert.equal(d.total, total, JSON.stringify(body));
  }
  const whole = await s.data('memories_list', { sourcePath: '/n/a.md' });
  assert.deepEqual(whole.memories[0], MEMORIES[0]);
  const bad = await s.call('memories_list', { limit: 2.5 });
  assert.deepEqual(bad.json, { ok: false, error: 'Limit must be a whole number.' });
});

test('memory locations: add, remove and set the confirmed folders', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const notes = path.join(home, 'notes');
  const work = path.join(home, 'work');
  const outside = tempDir(t, 'tovak-outside-');
  fs.mkdirSync(notes);
  fs.mkdirSync(work);
  fs.writeFileSync(path.join(home, 'file.md'), 'x');
  const s = await startServer(t, { home });
  const scopeFile = path.join(dataDir, 'memory-scope.json');

  const first = await s.data('memory_scope_get');
  assert.deepEqual(first, {
    confirmed: false, needsChoice: true, folders: [], wholeHome: true, locations: [],
    store: { dir: path.join(dataDir, 'memory-files'), isDefault: true },
  });
  assert.equal(fs.existsSync(scopeFile), false, 'reading writes nothing');
  assert.equal((await s.data('memory_scope_remove', { folder: notes })).needsChoice, true);
  assert.equal(fs.existsSync(scopeFile), false, 'removing from no scope confirms nothing');

  const added = await s.data('memory_scope_add', { folder: `${notes}/sub/../` });
  assert.equal(added.confirmed, true);
  assert.equal(added.needsChoice, false);
  assert.equal(added.wholeHome, false);
  assert.deepEqual(added.folders, [notes]);
  assert.deepEqual(added.locations, [{ label: 'notes', kind: 'home', reachable: true, path: notes }]);
  const onDisk = JSON.parse(fs.readFileSync(scopeFile, 'utf8'));
  assert.equal(onDisk.confirmed, true);
  assert.deepEqual(onDisk.folders, [notes]);
  assert.equal(fs.statSync(scopeFile).mode & 0o777, 0o600);

  assert.deepEqual((await s.data('memory_scope_add', { folder: notes })).folders, [notes], 'no duplicate');
  const two = await s.data('memory_scope_add', { folder: outside });
  assert.deepEqual(two.folders, [notes, outside]);
  assert.notEqual(two.locations[1].kind, 'home');

  assert.deepEqual((await s.data('memory_scope_remove', { folder: notes })).folders, [outside]);
  assert.deepEqual((await s.data('memory_scope_remove', { folder: notes })).folders, [outside], 'removing twice is harmless');

  assert.deepEqual((await s.data('memory_scope_set', { folders: [work, notes, work] })).folders, [work, notes]);
  assert.deepEqual((await s.data('memory_scope_set', { folders: [] })).folders, []);

  // A folder that went away is still listed, as unreachable.
  await s.data('memory_scope_set', { folders: [work] });
  fs.rmdirSync(work);
  assert.deepEqual((await s.data('memory_scope_get')).locations, [{ label: 'work', kind: 'home', reachable: false, path: work }]);
});

test('memory locations refuse bad folders and leave the file as it was', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const notes = path.join(home, 'notes');
  fs.mkdirSync(notes);
  fs.writeFileSync(path.join(home, 'file.md'), 'x');
  const s = await startServer(t, { home });
  await s.data('memory_scope_set', { folders: [notes] });
  const scopeFile = path.join(dataDir, 'memory-scope.json');
  const before = fs.readFileSync(scopeFile, 'utf8');
  const cases = [
    ['memory_scope_add', { folder: null }, 'Folder required.'],
    ['memory_scope_add', {}, 'Folder required.'],
    ['memory_scope_add', { folder: 'notes' }, 'Folder must be an absolute path.'],
    ['memory_scope_add', { folder: `${notes}\u0000x` }, 'Folder is not a valid path.'],
    ['memory_scope_add', { folder: path.join(home, 'missing') }, `Folder not found: ${path.join(home, 'missing')}`],
    ['memory_scope_add', { folder: path.join(home, 'file.md') }, `Not a folder: ${path.join(home, 'file.md')}`],
    ['memory_scope_set', { folders: null }, 'Folders required.'],
    ['memory_scope_set', { folders: [notes, path.join(home, 'missing')] }, `Folder not found: ${path.join(home, 'missing')}`],
    ['memory_scope_set', { folders: [5] }, 'Folder required.'],
    ['memory_scope_remove', { folder: null }, 'Folder required.'],
  ];
  for (const [op, body, error] of cases) {
    const r = await s.call(op, body);
    assert.deepEqual(r.json, { ok: false, error }, `${op} ${JSON.stringify(body)}`);
  }
  assert.equal(fs.readFileSync(scopeFile, 'utf8'), before);
});

test('memory locations keep unknown keys and refuse to overwrite a broken file', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const notes = path.join(home, 'notes');
  fs.mkdirSync(notes);
  const scopeFile = path.join(dataDir, 'memory-scope.json');
  writeJson(scopeFile, { confirmed: 'true', folders: ['/a', 7], scanMode: 'deep' });
  const s = await startServer(t, { home });
  // Only the boolean true confirms a scope.
  assert.deepEqual((await s.data('memory_scope_get')).folders, []);
  await s.data('memory_scope_add', { folder: notes });
  const onDisk = JSON.parse(fs.readFileSync(scopeFile, 'utf8'));
  assert.equal(onDisk.scanMode, 'deep');
  assert.deepEqual(onDisk.folders, [notes]);

  fs.writeFileSync(scopeFile, '{"confirmed": tru');
  const r = await s.call('memory_scope_add', { folder: notes });
  assert.deepEqual(r.json, { ok: false, error: 'memory-scope.json could not be read: it is not valid JSON.' });
  assert.equal(fs.readFileSync(scopeFile, 'utf8'), '{"confirmed": tru');
});

test('memory store: moving to a new folder moves files without replacing any', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const s = await startServer(t, { home });
  const oldDir = path.join(dataDir, 'memory-files');
  const newDir = path.join(home, 'Memory');
  fs.mkdirSync(path.join(oldDir, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(oldDir, 'a.md'), 'old a');
  fs.writeFileSync(path.join(oldDir, 'sub', 'b.md'), 'b');
  fs.mkdirSync(newDir);
  fs.writeFileSync(path.join(newDir, 'a.md'), 'already there');
  fs.symlinkSync('/etc/hostname', path.join(oldDir, 'link'));

  assert.deepEqual(await s.data('memory_store_get'), { dir: oldDir, isDefault: true, exists: true });
  const moved = await s.data('memory_store_set', { dir: `${newDir}/` });
  assert.deepEqual(moved, { dir: newDir, isDefault: false, moved: 1, skipped: 1, left: 0 });
  assert.equal(fs.readFileSync(path.join(newDir, 'a.md'), 'utf8'), 'already there');
  assert.equal(fs.readFileSync(path.join(oldDir, 'a.md'), 'utf8'), 'old a');
  assert.equal(fs.readFileSync(path.join(newDir, 'sub', 'b.md'), 'utf8'), 'b');
  assert.equal(fs.existsSync(path.join(oldDir, 'sub', 'b.md')), false);
  assert.equal(fs.existsSync(path.join(newDir, 'link')), false, 'links are not followed or moved');
  const storeFile = path.join(dataDir, 'memory-store.json');
  assert.equal(JSON.parse(fs.readFileSync(storeFile, 'utf8')).dir, newDir);
  assert.equal(fs.statSync(storeFile).mode & 0o777, 0o600);
  assert.deepEqual(await s.data('memory_store_get'), { dir: newDir, isDefault: false, exists: true });

  // Back to the default: the brain's files come back with it.
  const back = await s.data('memory_store_set', { dir: null });
  assert.deepEqual(back, { dir: oldDir, isDefault: true, moved: 1, skipped: 0, left: 1 }, 'the file that was there before stays');
  assert.equal(fs.readFileSync(path.join(newDir, 'a.md'), 'utf8'), 'already there');
  assert.equal(fs.readFileSync(path.join(oldDir, 'sub', 'b.md'), 'utf8'), 'b');
  assert.equal(JSON.parse(fs.readFileSync(storeFile, 'utf8')).dir, null);

  const inside = await s.call('memory_store_set', { dir: path.join(oldDir, 'sub') });
  assert.deepEqual(inside.json, { ok: false, error: 'The new memory folder cannot be inside the current one.' });
  const relative = await s.call('memory_store_set', { dir: 'Memory' });
  assert.deepEqual(relative.json, { ok: false, error: 'Folder must be an absolute path.' });
  assert.equal((await s.data('memory_store_get')).dir, oldDir);
});

test('memory store: leaving a folder of the user\'s takes only what Norva made there', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const s = await startServer(t, { home });
  const docs = path.join(home, 'Documents');
  const next = path.join(home, 'Elsewhere');
  fs.mkdirSync(path.join(docs, 'Home', 'papers'), { recursive: true });
  fs.mkdirSync(path.join(home, 'papers'));
  fs.mkdirSync(next);
  fs.writeFileSync(path.join(home, 'papers', 'tax.pdf'), '%PDF-1.4');
  // The user's own files, one of them where a converted note would be but for a PDF that is not there.
  fs.writeFileSync(path.join(docs, 'letter.md'), 'mine');
  fs.writeFileSync(path.join(docs, 'Home', 'papers', 'diary.md'), 'mine too');
  fs.mkdirSync(path.join(docs, 'empty'));
  const def = path.join(dataDir, 'memory-files');
  fs.mkdirSync(def, { recursive: true });
  fs.writeFileSync(path.join(def, 'moved-in.md'), 'norva');

  assert.deepEqual(await s.data('memory_store_set', { dir: docs }), { dir: docs, isDefault: false, moved: 1, skipped: 0, left: 0 });
  // A note Norva converted there later.
  fs.writeFileSync(path.join(docs, 'Home', 'papers', 'tax.md'), '# tax\n\ntext\n');
  assert.deepEqual(await s.data('memory_store_set', { dir: next }), { dir: next, isDefault: false, moved: 2, skipped: 0, left: 2 });
  assert.deepEqual(fs.readdirSync(docs, { recursive: true }).sort(), ['Home', 'Home/papers', 'Home/papers/diary.md', 'empty', 'letter.md']);
  assert.deepEqual(fs.readdirSync(next, { recursive: true }).sort(), ['Home', 'Home/papers', 'Home/papers/tax.md', 'moved-in.md']);
});

test('memory locations and the memory folder refuse the whole computer and the process tree', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const s = await startServer(t, { home });
  fs.symlinkSync('/', path.join(home, 'root'));
  for (const folder of ['/', '/proc', '/proc/self/root', path.join(home, 'root'), `${home}/root/proc/self/cwd`]) {
    for (const [op, body] of [['memory_scope_add', { folder }], ['memory_scope_set', { folders: [folder] }], ['memory_store_set', { dir: folder }]]) {
      const r = await s.call(op, body);
      assert.equal(r.json.ok, false, `${op} ${folder}`);
    }
  }
  assert.equal(fs.existsSync(path.join(dataDir, 'memory-scope.json')), false);
  assert.equal((await s.data('memory_store_get')).dir, path.join(dataDir, 'memory-files'));
});

test('store files are replaced whole, never rewritten in place', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const notes = path.join(home, 'notes');
  fs.mkdirSync(notes);
  const s = await startServer(t, { home });
  await s.data('memory_scope_set', { folders: [] });
  const scopeFile = path.join(dataDir, 'memory-scope.json');
  const snapshot = path.join(home, 'snapshot.json');
  fs.linkSync(scopeFile, snapshot);
  const before = fs.readFileSync(snapshot, 'utf8');
  await s.data('memory_scope_add', { folder: notes });
  // The old inode still holds the old text: the write went to a new file.
  assert.equal(fs.readFileSync(snapshot, 'utf8'), before);
  assert.notEqual(fs.statSync(snapshot).ino, fs.statSync(scopeFile).ino);
  // The added folder's build keeps its own state; no scratch file is left.
  assert.deepEqual(fs.readdirSync(dataDir).sort(), ['build-state.json', 'memory-scope.json']);
  assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
});

test('a failed atomic write leaves neither a temp file nor a changed target', (t) => {
  const dir = tempDir(t);
  const target = path.join(dir, 'store.json');
  fs.mkdirSync(target);
  fs.writeFileSync(path.join(target, 'inside'), 'x');
  assert.throws(() => writeJsonAtomic(target, { a: 1 }));
  assert.deepEqual(fs.readdirSync(dir), ['store.json']);
  assert.ok(fs.statSync(target).isDirectory());

  const file = path.join(dir, 'ok.json');
  writeJsonAtomic(file, { b: [1, 2] });
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), { b: [1, 2] });
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
});

test('memory_stats counts every active memory by kind, however many there are', async (t) => {
  const many = Array.from({ length: 50000 }, (_, i) => ({ id: i + 1, text: `Fact ${i}`, ...(i % 5 === 0 ? { kind: 'decision' } : {}) }));
  many.push({ id: 50001, text: 'gone', kind: 'decision', status: 'replaced' }, { id: 50002, text: 'odd', kind: 7 }, { id: 50003, text: 'proto', kind: '__proto__' });
  const s = await withMemories(t, many);
  assert.deepEqual(await s.data('memory_stats'), { active: 50002, byKind: { fact: 40001, decision: 10000, ['__proto__']: 1 } });
});
