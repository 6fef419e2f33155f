'use strict';
// The Library of packs: the catalog, fork answers, adding memories, installing
// playbooks, and the copy the native core answers from while this server is down.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, writeJson } = require('./helpers');
const { packView, offlineEntry } = require('../lib/pack-library');
const { playbookName } = require('../lib/handlers/packs');

const catalog = require('../packs/catalog.json');
const readStore = (s, name) => JSON.parse(fs.readFileSync(path.join(s.dataDir, name), 'utf8'));
const memoriesOf = (s) => (fs.existsSync(path.join(s.dataDir, 'memories.json')) ? readStore(s, 'memories.json').memories : []);

test('the catalog: two playbooks written for this project', () => {
  assert.equal(catalog.packs.length, 2);
  for (const p of catalog.packs) {
    assert.equal(p.attribution, 'Norva editors', p.id);
    assert.ok(p.memories.length >= 6 && p.memories.length <= 10, p.id);
    assert.equal(p.forks.length, 1, p.id);
    const [a, b] = p.forks[0].options;
    assert.equal(p.forks[0].options.length, 2, p.id);
    for (const option of [a, b]) {
      assert.ok(p.memories.some((m) => m.fork === option.id), `${p.id}: ${option.id} unlocks nothing`);
      assert.equal(typeof option.memory, 'string');
    }
    assert.equal(new Set(p.memories.map((m) => m.id)).size, p.memories.length, p.id);
    assert.equal(p.files.length, 1);
    assert.match(fs.readFileSync(path.join(__dirname, '..', 'packs', p.files[0].source), 'utf8'), /^# /);
  }
});

test('the pack view is the native core\'s', () => {
  const record = {
    id: 'p', name: 'N', attribution: 'A', description: 'D', niches: ['x'],
    forks: [{ id: 'f', question: 'Q', chosen: 'o2', options: [{ id: 'o1', label: 'One' }, { id: 'o2' }] }],
    memories: [{ id: 'm1', fact: 'F', added: true, fork: 'o1', locked: true }, { id: 'm2', kind: 'k', added: null }, 7],
    files: [{ id: 'g', title: 'T' }, {}],
  };
  assert.deepEqual(packView(record), {
    id: 'p', name: 'N', by: 'A', desc: 'D', niches: ['x'], total: 2, added: 0,
    fork: { q: 'Q', a: 'One', b: null, aid: 'o1', bid: 'o2', fid: 'f', unlocks: 1, answered: 'b' },
    memories: [{ id: 'm2', kind: 'k', text: null, entities: null, added: null, fork: null },
      { id: null, kind: null, text: null, entities: null, added: false, fork: null }],
    files: 2,
    file: { id: 'g', name: 'T', installed: false, where: null },
  });
  assert.deepEqual(packView({ forks: [{ options: [{ label: 'Yes' }] }] }).fork,
    { q: null, a: 'Yes', b: 'Option B', aid: null, bid: null, fid: null, unlocks: 0, answered: null });
  assert.deepEqual(packView('x'), {
    id: null, name: null, by: null, desc: null, niches: null, total: 0, added: 0,
    fork: { q: '', a: '', b: '', unlocks: 0, answered: null }, memories: [], files: 0, file: { name: '', installed: false },
  });
  assert.deepEqual(offlineEntry(catalog.packs[0]).fork.memA, catalog.packs[0].forks[0].options[0].memory);
});

test('listing seeds the Library, and every change is copied to packs.json', async (t) => {
  const s = await startServer(t);
  const listed = await s.data('packs_list');
  assert.deepEqual(listed.packs.map((p) => p.id), ['focus-blocks', 'customer-conversations']);
  assert.deepEqual(listed.recommended, ['focus-blocks', 'customer-conversations']);
  const focus = listed.packs[0];
  assert.deepEqual(focus.counts, { memories: 10, totalAvailable: 6, files: 1 });
  assert.deepEqual(focus.state, { added: 0 });
  const offline = readStore(s, 'packs.json');
  assert.deepEqual(offline.map((p) => [p.id, p.total, p.fork.answered, p.fork.memA !== '', p.file.installed]),
    [['focus-blocks', 6, null, true, false], ['customer-conversations', 6, null, true, false]]);

  // Locked until their option is chosen.
  const { pack } = await s.data('pack_get', { id: 'focus-blocks' });
  assert.deepEqual(pack.memories.filter((m) => m.locked).map((m) => m.id),
    ['fb-morning-first', 'fb-morning-review', 'fb-flex-energy', 'fb-flex-two-short']);
  const answered = await s.data('pack_answer_fork', { id: 'focus-blocks', forkId: 'fb-when', optionId: 'fb-flexible', remember: true });
  assert.equal(answered.pack.forks[0].chosen, 'fb-flexible');
  assert.deepEqual(answered.pack.memories.filter((m) => m.locked).map((m) => m.id), ['fb-morning-first', 'fb-morning-review']);
  // Answering the same again keeps one stance; switching locks the other school again.
  await s.data('pack_answer_fork', { id: 'focus-blocks', forkId: 'fb-when', optionId: 'fb-flexible', remember: true });
  await s.data('pack_answer_fork', { id: 'focus-blocks', forkId: 'fb-when', optionId: 'fb-mornings', remember: false });
  assert.deepEqual(memoriesOf(s).map((m) => [m.text, m.kind, m.sourcePath, m.sourceTitle]), [
    ['I schedule deep work around my energy, not a fixed time of day.', 'preference', 'packs:focus-blocks', 'Library stance'],
  ]);
  const after = readStore(s, 'packs.json')[0];
  assert.equal(after.fork.answered, 'a');
  assert.equal(after.total, 8);

  for (const [body, error] of [
    [{ id: 'focus-blocks', forkId: 'fb-when', optionId: 'nope' }, 'That choice was not found.'],
    [{ id: 'focus-blocks', forkId: 'other', optionId: 'fb-mornings' }, 'That choice was not found.'],
    [{ id: 'none', forkId: 'fb-when', optionId: 'fb-mornings' }, 'Unknown pack.'],
  ]) assert.deepEqual((await s.call('pack_answer_fork', body)).json, { ok: false, error });
});

test('adding memories copies the listed unlocked ones once', async (t) => {
  const s = await startServer(t);
  writeJson(path.join(s.dataDir, 'memories.json'), { memories: [{ id: 41, text: 'mine' }] });
  const first = await s.data('pack_add_memories', {
    id: 'customer-conversations', memoryIds: ['cc-no-pitch', 'cc-past-not-future', 'cc-remote-short', 'cc-unknown', 'cc-no-pitch'], root: null,
  });
  assert.equal(first.added, 2);
  const again = await s.data('pack_add_memories', { id: 'customer-conversations', memoryIds: ['cc-no-pitch'], root: '/x' });
  assert.equal(again.added, 0);
  assert.deepEqual(memoriesOf(s).map((m) => [m.id, m.text, m.sourcePath, m.status]), [
    [41, 'mine', undefined, undefined],
    [42, 'Ask customers about what they did last time, not what they would do in the future.', 'packs:customer-conversations', 'active'],
    [43, 'Do not describe the product during a discovery conversation; it turns the talk into politeness.', 'packs:customer-conversations', 'active'],
  ]);
  assert.deepEqual(again.pack.memories.filter((m) => m.added).map((m) => m.id), ['cc-past-not-future', 'cc-no-pitch']);
  assert.equal(readStore(s, 'packs.json')[1].added, 2);
  for (const body of [{ id: 'customer-conversations' }, { id: 'customer-conversations', memoryIds: [1] }]) {
    assert.deepEqual((await s.call('pack_add_memories', body)).json, { ok: false, error: 'Memory ids required.' });
  }
  // A memory store that is not one is reported, never replaced.
  fs.writeFileSync(path.join(s.dataDir, 'memories.json'), '[]');
  const broken = await s.call('pack_add_memories', { id: 'customer-conversations', memoryIds: ['cc-three-questions'] });
  assert.equal(broken.json.ok, false);
  assert.equal(fs.readFileSync(path.join(s.dataDir, 'memories.json'), 'utf8'), '[]');
});

test('a playbook is installed inside home only, never over a file', async (t) => {
  const { home } = fixtureHome(t);
  const outside = fs.mkdtempSync(path.join(path.dirname(home), 'outside-'));
  t.after(() => fs.rmSync(outside, { recursive: true, force: true }));
  fs.mkdirSync(path.join(home, 'Notes'), { recursive: true });
  fs.symlinkSync(outside, path.join(home, 'Notes', 'escape'));
  const s = await startServer(t, { home });
  const folder = path.join(home, 'Playbooks');
  const body = { id: 'focus-blocks', fileId: 'focus-blocks-playbook', folder };
  const first = await s.data('pack_install_file', body);
  assert.deepEqual(first, { ok: true, path: path.join(folder, 'Focus Blocks Playbook.md') });
  assert.match(fs.readFileSync(first.path, 'utf8'), /^# Focus Blocks Playbook\n/);
  const second = await s.data('pack_install_file', body);
  assert.equal(second.path, path.join(folder, 'Focus Blocks Playbook (2).md'));
  assert.equal(readStore(s, 'packs.json')[0].file.where, second.path);
  const refused = { ok: false, error: 'Playbooks can only be installed inside your home folder.' };
  for (const where of [outside, path.join(home, 'Notes', 'escape', 'deeper'), `${home}/../x`, 'Playbooks', '', `${folder}\0x`, null]) {
    assert.deepEqual((await s.call('pack_install_file', { ...body, folder: where })).json, refused, String(where));
  }
  assert.deepEqual(fs.readdirSync(outside), []);
  assert.deepEqual((await s.call('pack_install_file', { ...body, fileId: 'x' })).json,
    { ok: false, error: 'That playbook file was not found.' });
  assert.equal(playbookName('../a/b\u0000c'), 'a b c.md');
  assert.equal(playbookName(' . '), 'Playbook.md');
});

test('a fork answer recorded by the app while the server was down is taken over at start', async (t) => {
  const { home } = fixtureHome(t);
  const first = await startServer(t, { home });
  await first.data('packs_list');
  first.child.kill('SIGKILL');
  await first.exited;
  // What the native core writes when it cannot reach the server.
  const file = path.join(home, '.norva', 'packs.json');
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  stored[1].fork.answered = 'b';
  writeJson(file, stored);
  const second = await startServer(t, { home });
  const { pack } = await second.data('pack_get', { id: 'customer-conversations' });
  assert.equal(pack.forks[0].chosen, 'cc-remote');
  assert.deepEqual(memoriesOf(second).map((m) => m.text), ['I prefer many short remote customer conversations over a few long visits.']);
  assert.equal(readStore(second, 'packs.json')[1].fork.answered, 'b');
  assert.equal(readStore(second, 'packs.json')[1].total, 8);
});

test('shared setups need the online service', async (t) => {
  const s = await startServer(t);
  for (const op of ['pack_by_code', 'marketplace_list']) {
    assert.deepEqual((await s.call(op, { code: 'x' })).json,
      { ok: false, error: 'Shared setups need the online service, which this computer does not reach.' });
  }
});

test('a packs.json or discover.json this server cannot use is kept aside before it is replaced', async (t) => {
  const { home } = fixtureHome(t);
  fs.mkdirSync(path.join(home, 'Notes'), { recursive: true });
  fs.writeFileSync(path.join(home, 'Notes', 'a.md'), '#alpha\n');
  const s = await startServer(t, { home });
  const aside = (name) => fs.readdirSync(s.dataDir).filter((n) => n.startsWith(`${name}.corrupt-`))
    .map((n) => fs.readFileSync(path.join(s.dataDir, n), 'utf8'));
  fs.writeFileSync(path.join(s.dataDir, 'packs.json'), '{"not": "a list"}');
  fs.writeFileSync(path.join(s.dataDir, 'discover.json'), '{"suggestions": [');
  await s.data('packs_list');
  await s.data('discover_refresh', { root: path.join(home, 'Notes') });
  assert.deepEqual(aside('packs.json'), ['{"not": "a list"}']);
  assert.deepEqual(aside('discover.json'), ['{"suggestions": [']);
  assert.equal(readStore(s, 'packs.json').length, 2);
  assert.deepEqual(readStore(s, 'discover.json').niches, ['alpha']);
  // Usable ones are simply replaced.
  await s.data('pack_add_memories', { id: 'focus-blocks', memoryIds: ['fb-one-tab'] });
  await s.data('discover_refresh', { root: path.join(home, 'Notes') });
  assert.equal(aside('packs.json').length, 1);
  assert.equal(aside('discover.json').length, 1);
});
