'use strict';
// The store reader: what it accepts as a store (the same rule as the native
// core's reader), what it refuses at once, and the scratch files of writers
// that died.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir } = require('./helpers');
const { parseStoreText, readFileBytes, writeJsonAtomic } = require('../lib/store');
const { copyExclusive } = require('../lib/locations');
const owner = require('../lib/owner-id');

const nested = (n) => '['.repeat(n) + ']'.repeat(n);

test('store text: one JSON value in UTF-8, no byte-order mark, at most 128 deep', () => {
  const cases = [
    ['{"agents": {}}', { agents: {} }],
    ['42', 42],
    [' [1, "x"] \n', [1, 'x']],
    [nested(128), JSON.parse(nested(128))],
    [nested(129), undefined],
    [`{"a": "${'['.repeat(300)}"}`, { a: '['.repeat(300) }],
    ['{"a": "\\"[[["}', { a: '"[[[' }],
    ['\uFEFF{}', undefined],
    ['', undefined],
    ['{} {}', undefined],
    ['{"a": ', undefined],
  ];
  for (const [text, value] of cases) assert.deepEqual(parseStoreText(Buffer.from(text, 'utf8')), value, text.slice(0, 40));
  assert.equal(parseStoreText(Buffer.from([0x22, 0xff, 0x22])), undefined, 'invalid UTF-8');
  assert.equal(parseStoreText(Buffer.from('"\u00e9"', 'utf8')), '\u00e9');
});

test('a link, a folder or a FIFO in a file\'s place is refused without being followed or waited on', (t) => {
  const dir = tempDir(t);
  const target = path.join(dir, 'real.json');
  fs.writeFileSync(target, '{"real": true}');
  const place = {
    link: (p) => fs.symlinkSync(target, p),
    folder: (p) => fs.mkdirSync(p),
    fifo: (p) => execFileSync('mkfifo', [p]),
  };
  for (const [kind, make] of Object.entries(place)) {
    const p = path.join(dir, `${kind}.json`);
    make(p);
    assert.throws(() => readFileBytes(p, 1024), { message: `${kind}.json could not be read: it is not a regular file.` }, kind);
  }
  assert.equal(readFileBytes(path.join(dir, 'missing.json'), 1024), null);
  assert.equal(readFileBytes(path.join(target, 'below'), 1024), null);
  assert.throws(() => readFileBytes(target, 5), { message: 'real.json could not be read: it is too large.' });
  assert.equal(readFileBytes(target, 14).toString(), '{"real": true}');
});

const STORES = [
  ['agents.json', 'agents_list', {}],
  ['memories.json', 'memories_list', {}],
  ['memory-scope.json', 'memory_scope_get', {}],
  ['memory-store.json', 'memory_store_get', {}],
  ['inbox.json', 'inbox_list', {}],
  ['discover.json', 'discover_get', {}],
  ['pack-library.json', 'pack_get', { id: 'p1' }],
  ['user-profile.json', 'user_profile_get', {}],
];

test('every store with a FIFO, a folder or a link in its place is answered at once', { timeout: 60000 }, async (t) => {
  const s = await startServer(t);
  fs.mkdirSync(s.dataDir, { recursive: true });
  const outside = path.join(s.home, 'outside.json');
  fs.writeFileSync(outside, '{}');
  for (const [file, op, body] of STORES) {
    const p = path.join(s.dataDir, file);
    for (const [kind, make] of [['fifo', () => execFileSync('mkfifo', [p])], ['folder', () => fs.mkdirSync(p)], ['link', () => fs.symlinkSync(outside, p)]]) {
      make();
      const r = await s.call(op, body);
      assert.deepEqual(r.json, { ok: false, error: `${file} could not be read: it is not a regular file.` }, `${file} as a ${kind}`);
      fs.rmSync(p, { recursive: true, force: true });
    }
  }
  // A FIFO that stays: the server keeps answering everything else.
  execFileSync('mkfifo', [path.join(s.dataDir, 'agents.json')]);
  await s.call('agents_list');
  const status = await s.call('status');
  assert.equal(status.json.ok, true);
});

test('an agents store nested deeper than 128 levels is refused and left as it is', async (t) => {
  const s = await startServer(t);
  fs.mkdirSync(s.dataDir, { recursive: true });
  const file = path.join(s.dataDir, 'agents.json');
  const deep = `{"agents": {}, "x": ${nested(199)}}`;
  fs.writeFileSync(file, deep);
  const r = await s.call('agent_set', { id: 'keeper', enabled: false });
  assert.deepEqual(r.json, { ok: false, error: 'agents.json could not be read: it is not valid JSON.' });
  assert.equal(fs.readFileSync(file, 'utf8'), deep);
  const shallow = `{"agents": {}, "x": ${nested(127)}}`;
  fs.writeFileSync(file, shallow);
  assert.equal((await s.call('agent_set', { id: 'keeper', enabled: false })).json.ok, true);
});

// The scratch name a writer gave before it ended.
function deadWritersName(target) {
  const done = spawnSync(process.execPath, ['-e', `process.stdout.write(require(${JSON.stringify(require.resolve('../lib/owner-id'))}).scratchName(${JSON.stringify(target)}))`]);
  return String(done.stdout);
}

test('a write removes dead writers\' scratch files and leaves a live writer\'s', (t) => {
  const dir = tempDir(t);
  const me = owner.selfOwner();
  const parentStart = owner.startOf(fs.readFileSync(`/proc/${process.ppid}/stat`, 'utf8'));
  const mark = (ns, start) => `${ns.toString(16).padStart(8, '0')}${start.toString(16).padStart(12, '0')}0000001f`;
  const deadOwn = deadWritersName('agents.json');
  const deadPid = Number(/tmp-(\d+)-/.exec(deadOwn)[1]);
  const names = {
    deadOwn,
    deadNative: `.memories.json.tmp-${deadPid}-${mark(me.ns, 12345)}`,
    live: `.agents.json.tmp-${process.ppid}-${mark(me.ns, parentStart)}`,
    mine: owner.scratchName('agents.json'),
    user: '.notes.tmp-1-1.md',
  };
  for (const name of Object.values(names)) fs.writeFileSync(path.join(dir, name), 'partial');
  writeJsonAtomic(path.join(dir, 'agents.json'), { agents: {} });
  assert.deepEqual(fs.readdirSync(dir).sort(), [names.live, names.mine, names.user, 'agents.json'].sort());
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(dir, 'agents.json'), 'utf8')), { agents: {} });
});

test('a memory file copied to a new store folder is read as a regular file only', async (t) => {
  const dir = tempDir(t);
  const at = (name) => path.join(dir, name);
  fs.writeFileSync(at('note.md'), 'memory');
  fs.chmodSync(at('note.md'), 0o640);
  fs.symlinkSync(at('note.md'), at('link.md'));
  execFileSync('mkfifo', [at('fifo.md')]);
  fs.writeFileSync(at('taken.md'), 'already here');
  assert.equal(await copyExclusive(at('note.md'), at('copy.md')), true);
  assert.equal(fs.readFileSync(at('copy.md'), 'utf8'), 'memory');
  assert.equal(fs.statSync(at('copy.md')).mode & 0o777, 0o640);
  assert.equal(await copyExclusive(at('link.md'), at('from-link.md')), false);
  assert.equal(await copyExclusive(at('fifo.md'), at('from-fifo.md')), false);
  assert.equal(await copyExclusive(at('note.md'), at('taken.md')), false);
  assert.equal(fs.readFileSync(at('taken.md'), 'utf8'), 'already here');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['copy.md', 'fifo.md', 'link.md', 'note.md', 'taken.md']);
});

test('a value deeper than the reader takes is refused before it is written, and no route fails on a deep body', async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'deep.json');
  writeJsonAtomic(file, { ok: 1 });
  // The store's own level plus the value's.
  for (const [depth, ok] of [[127, true], [128, false], [5000, false]]) {
    const write = () => writeJsonAtomic(file, { v: JSON.parse(nested(depth)) });
    if (ok) write();
    else assert.throws(write, /nested more than 128 deep/);
    assert.notEqual(parseStoreText(fs.readFileSync(file)), undefined, 'the file stays readable');
  }
  assert.deepEqual(fs.readdirSync(dir), ['deep.json']);

  const s = await startServer(t);
  const { id } = await s.data('bots_create', { name: 'Deep', role: 'helper' });
  // Each within the door's limit, past the store's once it sits in bots.json.
  const deepObject = (n) => (n === 0 ? {} : { a: deepObject(n - 1) });
  const refused = await s.call('bots_update', { id, patch: { avatar: deepObject(125) } });
  assert.equal(refused.status, 200);
  assert.equal(refused.json.ok, false);
  assert.match(refused.json.error, /nested more than 128 deep/);
  const model = await s.call('bots_model_set', { params: deepObject(126) });
  assert.deepEqual([model.status, model.json.ok], [200, false]);
  assert.match(model.json.error, /nested more than 128 deep/);
  assert.ok((await s.data('bots_list', {})).bots.some((b) => b.id === id), 'bots.json is still read');

  for (const op of ['bots_engine_check', 'bots_meta_set', 'bots_importfrom_ai_start', 'bots_update', 'ai_app_set']) {
    const r = await s.request({
      path: `/${op}`, headers: { Authorization: `Bearer ${s.token}`, 'Content-Type': 'application/json' },
      body: `{"id": "x", "value": ${nested(5000)}}`,
    });
    assert.equal(r.status, 400, op);
    assert.match(r.json.error, /nested more than 128 deep/);
  }
});
