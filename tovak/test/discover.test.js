'use strict';
// Discover: niches counted from notes and memories, reactions kept as
// preferences, and what the native core removed while this server was down.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, writeJson, fixtureHome } = require('./helpers');
const { topNiches } = require('../lib/handlers/discover');
const mem = require('../lib/memory/memories');
const { readMemoryStoreFile } = require('../lib/memory/memory-changes');
const { appendChanges } = require('../lib/memory/memory-file');

function note(home, rel, text) {
  const file = path.join(home, 'Notes', rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

test('the five most frequent topics, each counted once per note or memory, ties by name', () => {
  const tags = [{ tag: 'pricing', count: 3 }, { tag: '#saas', count: 1 }, { tag: 'b', count: 2 }, { tag: 'a', count: 2 }];
  const memories = [
    { entities: ['saas', 'saas', 'Acme'] }, { entities: ['saas', ''] }, { entities: 'saas' }, { entities: ['pricing', 7] },
    { entities: ['Zed'] },
  ];
  assert.deepEqual(topNiches(tags, memories), ['pricing', 'saas', 'a', 'b', 'Acme']);
  assert.deepEqual(topNiches([], []), []);
});

test('refresh offers a suggestion a niche, saves reactions, and never asks twice', async (t) => {
  const { home } = fixtureHome(t);
  note(home, 'a.md', '---\ntags: [pricing, saas]\n---\n# A\nText #growth\n');
  note(home, 'b.md', 'Notes on #pricing and #growth.\n');
  note(home, 'c.md', '# C\n#pricing\n');
  writeJson(path.join(home, '.norva', 'memories.json'), {
    memories: [{ id: 1, text: 'x', entities: ['Saas Weekly', 'growth'] }, { id: 2, text: 'y', entities: ['growth'], status: 'replaced' }],
  });
  const root = path.join(home, 'Notes');
  const s = await startServer(t, { home });
  const view = await s.data('discover_refresh', { root, force: true });
  assert.deepEqual(view.niches, ['growth', 'pricing', 'Saas Weekly', 'saas']);
  assert.equal(view.summary, 'Based on 3 notes.');
  assert.deepEqual(view.suggestions[0], {
    id: 'niche:growth',
    statement: 'You often write about growth.',
    topic: 'growth',
    memAgree: 'I am interested in growth.',
    memDisagree: 'I am not especially interested in growth.',
  });
  assert.deepEqual(view.suggestions.map((x) => x.id), ['niche:growth', 'niche:pricing', 'niche:saas-weekly', 'niche:saas']);
  assert.deepEqual(await s.data('discover_get'), view);

  assert.deepEqual(await s.data('discover_react', { id: 'niche:growth', stance: 'agree', elaboration: '  mostly B2B ' }),
    { memorySaved: true, fact: 'I am interested in growth. mostly B2B' });
  assert.deepEqual(await s.data('discover_react', { id: 'niche:pricing', stance: 'disagree', elaboration: null }),
    { memorySaved: true, fact: 'I am not especially interested in pricing.' });
  assert.deepEqual(await s.data('discover_react', { id: 'niche:saas', stance: 'skip' }), { memorySaved: false, fact: null });
  for (const body of [{ id: 'niche:saas', stance: 'agree' }, { id: 'niche:nothing', stance: 'agree' }, { stance: 'agree' }]) {
    assert.deepEqual((await s.call('discover_react', body)).json, { ok: false, error: 'Suggestion not found.' });
  }
  const memories = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'memories.json'), 'utf8')).memories;
  assert.deepEqual(memories.slice(2).map((m) => [m.id, m.text, m.kind, m.status, m.entities]), [
    [3, 'I am interested in growth. mostly B2B', 'preference', 'active', ['growth']],
    [4, 'I am not especially interested in pricing.', 'preference', 'active', ['pricing']],
  ]);
  assert.deepEqual((await s.data('discover_get')).suggestions.map((x) => x.id), ['niche:saas-weekly']);
  // Answered niches are still niches, but never asked about again.
  const again = await s.data('discover_refresh', { root });
  assert.deepEqual(again.niches, view.niches);
  assert.deepEqual(again.suggestions.map((x) => x.id), ['niche:saas-weekly']);

  const outside = await s.call('discover_refresh', { root: '/etc' });
  assert.equal(outside.json.ok, false);
});

test('after forgets and other writers\' changes, a refresh counts the memories\' names as one over the files read afresh', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  const root = path.join(home, 'Empty');
  fs.mkdirSync(root);
  // As many memories give each name: a name one memory more or less moves in the ranking.
  const NAMES = ['alpha', 'beta', 'gamma', 'delta'];
  const named = (id, note, names) => ({ id, text: `m${id}`, sourcePath: `/notes/n${note}.md`, entities: names });
  const ctx = { dataDir, home };
  const store = Array.from({ length: 1200 }, (_, i) => named(i + 1, i % 120, [NAMES[i % 4]]));
  mem.writeMemoryStore(ctx, { memories: [...store, named(1201, 200, ['omega'])] });
  const file = path.join(dataDir, mem.FILE);
  const onDisk = () => readMemoryStoreFile(file).store.memories;
  const append = (note, group) => appendChanges(file, readMemoryStoreFile(file).seen, new Map([[`/notes/n${note}.md`, group]]));
  const s = await startServer(t, { home });
  const forget = (ids) => s.data('forget_apply', { topic: 'qqq', mode: 'forget', memories: ids.map((id) => ({ id })), files: [] });
  const steps = [
    ['the first count', async () => {}],
    ['two memories giving one name forgotten', () => forget([1, 5])],
    ['a note changed by another writer, a new name among its names', async () => append(3, [named(2000, 3, ['theta', 'theta', 'beta']), named(2001, 3, ['theta']), named(2002, 3, ['gamma', ''])])],
    ['a memory of each name forgotten, the other writer\'s among them', () => forget([2000, 10, 11, 12])],
    ['a note emptied', async () => append(7, [])],
    ['names given by none any more', () => forget([2001, 1201])],
  ];
  for (const [what, step] of steps) {
    await step();
    const view = await s.data('discover_refresh', { root, force: true });
    assert.deepEqual(view.niches, topNiches([], onDisk().filter((m) => mem.statusOf(m) === 'active')), what);
  }
});

test('a suggestion the app removed while the server was down counts as answered', async (t) => {
  const { home } = fixtureHome(t);
  note(home, 'a.md', '#alpha #beta\n');
  const root = path.join(home, 'Notes');
  const first = await startServer(t, { home });
  await first.data('discover_refresh', { root });
  first.child.kill('SIGKILL');
  await first.exited;
  // What the native core does with a reaction it cannot send: the suggestion leaves discover.json.
  const file = path.join(home, '.norva', 'discover.json');
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  stored.suggestions = stored.suggestions.filter((x) => x.id !== 'niche:alpha');
  writeJson(file, stored);
  const second = await startServer(t, { home });
  const view = await second.data('discover_refresh', { root });
  assert.deepEqual(view.niches, ['alpha', 'beta']);
  assert.deepEqual(view.suggestions.map((x) => x.id), ['niche:beta']);
});
