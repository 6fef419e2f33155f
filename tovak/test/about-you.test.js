'use strict';
// About you and the profile, through the server.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, writeJson } = require('./helpers');

function memory(id, text, extra = {}) {
  return { id, text, status: 'active', createdAt: 1000 + id, ...extra };
}

test('about-you facts come from first-person memories and keep their edits and removals', async (t) => {
  const s = await startServer(t);
  const memoriesFile = path.join(s.dataDir, 'memories.json');
  const identity = () => fs.readFileSync(path.join(s.dataDir, 'brain', 'IDENTITY.md'), 'utf8');
  writeJson(memoriesFile, {
    memories: [
      memory(5, 'My studio makes furniture.', { createdAt: 50 }),
      memory(1, "I'm based in Lisbon."),
      memory(2, 'i run every morning.'),
      memory(3, 'Imagine a world.'),
      memory(4, 'I travel often.', { status: 'replaced' }),
      memory(6, ' I start with a blank.'),
      { text: 'My second language is French.', createdAt: 3000 },
    ],
  });
  const first = await s.data('about_you_list');
  assert.deepEqual(first.facts.map((f) => f.fact),
    ['My studio makes furniture.', "I'm based in Lisbon.", 'i run every morning.', 'My second language is French.']);
  assert.deepEqual(first.facts.map((f) => f.id), [1, 2, 3, 4]);
  assert.deepEqual(await s.data('about_you_list'), first);

  const lisbon = first.facts[1].id;
  await s.data('about_you_edit', { id: lisbon, fact: '  I live in Lisbon, Portugal. ' });
  const running = first.facts[2].id;
  const removed = await s.data('about_you_remove', { id: running });
  assert.equal(removed.ok, true);
  // A new first-person memory joins; the edit and the removal stay.
  const store = JSON.parse(fs.readFileSync(memoriesFile, 'utf8'));
  store.memories.push(memory(7, 'I write in the evenings.', { createdAt: 9000 }));
  writeJson(memoriesFile, store);
  const after = await s.data('about_you_list');
  assert.deepEqual(after.facts, [
    { id: 1, fact: 'My studio makes furniture.' },
    { id: lisbon, fact: 'I live in Lisbon, Portugal.' },
    { id: 4, fact: 'My second language is French.' },
    { id: 5, fact: 'I write in the evenings.' },
  ]);
  // The memory behind a removed fact is still there.
  assert.ok(JSON.parse(fs.readFileSync(memoriesFile, 'utf8')).memories.some((m) => m.id === 2));

  for (const [op, body] of [['about_you_edit', { id: running, fact: 'x' }], ['about_you_remove', { id: 99 }],
    ['about_you_remove', { id: '1' }], ['about_you_edit', { id: 1.5, fact: 'x' }]]) {
    const r = await s.call(op, body);
    assert.deepEqual(r.json, { ok: false, error: 'That fact was not found.' }, `${op} ${JSON.stringify(body)}`);
  }

  writeJson(path.join(s.dataDir, 'about_me.json'), {
    facts: [{ key: 'timezone', value: 'Europe/Lisbon', status: 'confirmed' }, { key: 'custom:shoe', label: 'Shoe size', value: '42' },
      { key: 'bio', value: '' }],
    dismissed: [],
  });
  await s.data('about_you_list');
  assert.equal(identity(), ['# About you', '', '- My studio makes furniture.', '- I live in Lisbon, Portugal.',
    '- My second language is French.', '- I write in the evenings.', '', '## Profile facts', '', '- Time zone: Europe/Lisbon',
    '- Shoe size: 42', ''].join('\n'));
});

test('at most thirty facts, the oldest first', async (t) => {
  const s = await startServer(t);
  const memories = [];
  for (let i = 40; i >= 1; i -= 1) memories.push(memory(i, `I note thing ${i}.`));
  writeJson(path.join(s.dataDir, 'memories.json'), { memories });
  const { facts } = await s.data('about_you_list');
  assert.equal(facts.length, 30);
  assert.equal(facts[0].fact, 'I note thing 1.');
  assert.equal(facts[29].fact, 'I note thing 30.');
});

test('the profile is saved as the user gave it, or refused whole', async (t) => {
  const s = await startServer(t);
  const file = path.join(s.dataDir, 'user-profile.json');
  const before = Date.now();
  const saved = await s.data('user_profile_set', {
    profile: { name: 'Ann', headline: 'Maker', employers: ['Acme'], usesTools: [], source: 'linkedin', updatedAt: 5, extra: 1 },
  });
  assert.equal(saved.source, 'user');
  assert.ok(saved.updatedAt >= before);
  assert.deepEqual({ ...saved, updatedAt: 0 }, {
    name: 'Ann', headline: 'Maker', summary: '', source: 'user', ownCompanies: [], ownProducts: [], employers: ['Acme'],
    usesTools: [], updatedAt: 0,
  });
  assert.deepEqual(await s.data('user_profile_get'), saved);
  const stored = fs.readFileSync(file, 'utf8');
  assert.equal(JSON.parse(stored).extra, undefined);
  for (const profile of [null, [], 'Ann', { name: 7 }, { employers: 'Acme' }, { usesTools: ['a', null] }, { summary: null }]) {
    const r = await s.call('user_profile_set', { profile });
    assert.deepEqual(r.json, { ok: false, error: 'The profile is not valid.' }, JSON.stringify(profile));
  }
  assert.deepEqual((await s.call('user_profile_set', {})).json, { ok: false, error: 'The profile is not valid.' });
  assert.equal(fs.readFileSync(file, 'utf8'), stored);
});
