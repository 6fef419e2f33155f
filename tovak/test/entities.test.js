'use strict';
// The entity store without a model: extraction from wiki links and front
// matter, building, browsing, the nine edits, the brain pages, and what a new
// extraction keeps of what the user did.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, writeJson } = require('./helpers');
const entities = require('../lib/entities');

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// A vault of linked notes in a confirmed memory location, and memories that
// name what they are about.
function vault(t) {
  const { home, dataDir } = fixtureHome(t);
  const notes = path.join(home, 'Notes');
  const note = (rel, text) => write(path.join(notes, rel), text);
  note('Jane Doe.md', '---\ntype: person\n---\n# Jane Doe\nJane works at [[Acme]] on [[Project Falcon|Falcon]].\n');
  note('Acme.md', '---\ntitle: "Acme Corp"\ntype: Company\n---\n[[Jane Doe]] founded it. See [[Acme#History]].\n');
  note('meeting.md', 'Met [[Jane Doe]] and [[jane doe]] about [[Blue Harbor Ltd]].\n```\n[[Not A Link]]\n```\nAlso `[[Nor This]]`.\n');
  note('ideas/falcon.md', '[[Project Falcon]] uses [[Acme]]. [[Project Falcon]] ships in May.\n');
  note('Blue Harbor Ltd.md', '---\ntype: vendor\n---\nA supplier. Ships on Tuesdays.\n');
  note('.hidden/secret.md', '[[Hidden Thing]]\n');
  writeJson(path.join(dataDir, 'memory-scope.json'), { confirmed: true, folders: [notes] });
  writeJson(path.join(dataDir, 'memories.json'), {
    memories: [
      { id: 1, text: 'Jane Doe leads the Falcon project', kind: 'fact', entities: ['Jane Doe', 'Project Falcon'], sourcePath: path.join(notes, 'Jane Doe.md'), sourceTitle: 'Jane Doe' },
      { id: 2, text: 'Acme pays invoices on net 30', kind: 'decision', entities: ['acme'] },
      { id: 3, text: 'Blue Harbor ships on Tuesdays', entities: [] },
      { id: 4, text: 'Jane prefers mornings', entities: ['Jane Doe'], status: 'forgotten' },
      { id: 5, text: 'Acme is moving offices', entities: [' ACME '] },
    ],
  });
  return { home, dataDir, notes, pages: path.join(dataDir, 'brain') };
}

const pick = (rows, ...keys) => rows.map((r) => Object.fromEntries(keys.map((k) => [k, r[k]])));

async function built(t) {
  const v = vault(t);
  const s = await startServer(t, { home: v.home });
  await s.data('entities_build', { force: false });
  return { ...v, s };
}

test('extraction reads the wiki links of the memory locations; building shows what it found', async (t) => {
  const v = vault(t);
  const s = await startServer(t, { home: v.home });
  const extracted = await s.data('entities_extract', { root: null, maxNotes: null });
  assert.deepEqual(extracted, {
    ok: true, ready: false,
    summary: { entitiesTyped: 3, relationships: 0, mergeSuggestions: 0, entities: 5, notes: 5 },
    brainDir: v.pages, brainPages: 2,
  });
  // Nothing is shown before the first build.
  assert.deepEqual(await s.data('entities_list', {}), { entities: [], total: 0, ready: false, types: [], reviewCount: 0, sourceNoteCount: 5 });

  const build = await s.data('entities_build', { force: false });
  assert.equal(build.ok, true);
  assert.equal(build.promoted, 5);
  assert.deepEqual(build.summary, { promoted: 5 });
  assert.equal(build.ready, true);
  assert.equal(build.brainDir, v.pages);
  const list = await s.data('entities_list', { q: '', type: '', status: '', limit: 50, offset: 0, onlyLinked: false });
  assert.deepEqual(pick(list.entities, 'canonicalKey', 'displayName', 'type', 'memoryCount', 'noteCount', 'mentionCount', 'autoResolved'), [
    { canonicalKey: 'acme', displayName: 'Acme', type: 'company', memoryCount: 2, noteCount: 3, mentionCount: 3, autoResolved: true },
    // No note says what these are: the way they are named and written about does.
    { canonicalKey: 'project-falcon', displayName: 'Project Falcon', type: 'project', memoryCount: 1, noteCount: 2, mentionCount: 3, autoResolved: false },
    { canonicalKey: 'jane-doe', displayName: 'Jane Doe', type: 'person', memoryCount: 1, noteCount: 2, mentionCount: 2, autoResolved: true },
    // The note's file name matches whatever the case; its type says person.
    { canonicalKey: 'jane-doe-2', displayName: 'jane doe', type: 'person', memoryCount: 1, noteCount: 1, mentionCount: 1, autoResolved: true },
    // "vendor" is no type of the list: its name says it is a company.
    { canonicalKey: 'blue-harbor-ltd', displayName: 'Blue Harbor Ltd', type: 'company', memoryCount: 0, noteCount: 1, mentionCount: 1, autoResolved: false },
  ]);
  assert.deepEqual(list.types, [
    { type: 'person', label: 'People', count: 2 }, { type: 'company', label: 'Companies', count: 2 }, { type: 'project', label: 'Projects', count: 1 },
  ]);
  assert.equal(list.reviewCount, 2);
  assert.equal(list.ready, true);
  assert.deepEqual(await s.data('entity_merge_suggestions', {}), {
    suggestions: [{ a: 'Jane Doe', b: 'jane doe', reason: 'the same name written two ways', survivorKey: 'jane-doe', loserKey: 'jane-doe-2', survivorId: 1, loserId: 4 }],
  });
  const stored = JSON.parse(fs.readFileSync(path.join(v.dataDir, 'entities.json'), 'utf8'));
  assert.equal(stored.entities.length, 5);
  assert.equal(fs.statSync(path.join(v.dataDir, 'entities.json')).mode & 0o777, 0o600);
});

test('a build with nothing extracted extracts first; a root and maxNotes bound the walk', async (t) => {
  const v = vault(t);
  const s = await startServer(t, { home: v.home });
  const extracted = await s.data('entities_extract', { root: path.join(v.notes, 'ideas'), maxNotes: 5 });
  assert.equal(extracted.summary.notes, 1);
  assert.deepEqual((await s.data('entities_build', { force: false })).entities.map((e) => e.displayName), ['Acme', 'Project Falcon']);
  assert.equal((await s.data('entities_extract', { root: null, maxNotes: 2 })).summary.notes, 2);
  // Without notes, what the memories are about is still found.
  assert.equal((await s.data('entities_extract', { root: null, maxNotes: 0 })).summary.entities, 3);

  const fresh = await startServer(t, { home: vault(t).home });
  assert.equal((await fresh.data('entities_build', {})).promoted, 5);

  const refused = [
    [{ root: '/etc' }, 'Path is outside your home folder and your memory locations.'],
    [{ root: 'Notes' }, 'Root must be an absolute path.'],
    [{ root: path.join(v.notes, 'nope') }, 'Folder not found.'],
    [{ maxNotes: 2.5 }, 'maxNotes must be a whole number.'],
    [{ maxNotes: '10' }, 'maxNotes must be a whole number.'],
    [{ maxNotes: -1 }, 'maxNotes must be a whole number of at least 0.'],
  ];
  for (const [body, error] of refused) assert.deepEqual((await s.call('entities_extract', body)).json, { ok: false, error }, JSON.stringify(body));
  assert.deepEqual((await s.call('entities_build', { force: 'true' })).json, { ok: false, error: 'force must be true or false.' });
});

test('the list filters by name or alias, type, review state and linked memories, and pages', async (t) => {
  const { s } = await built(t);
  await s.data('entity_rename', { key: 'blue-harbor-ltd', id: null, name: 'Blue Harbor' });
  const names = async (body) => (await s.data('entities_list', body)).entities.map((e) => e.displayName);
  const cases = [
    [{}, ['Acme', 'Project Falcon', 'Jane Doe', 'jane doe', 'Blue Harbor']],
    [{ q: 'JANE' }, ['Jane Doe', 'jane doe']],
    [{ q: 'ltd' }, ['Blue Harbor']],
    [{ type: 'person' }, ['Jane Doe', 'jane doe']],
    [{ status: 'review' }, ['Project Falcon', 'Blue Harbor']],
    [{ status: 'active' }, ['Acme', 'Project Falcon', 'Jane Doe', 'jane doe', 'Blue Harbor']],
    [{ onlyLinked: true }, ['Acme', 'Project Falcon', 'Jane Doe', 'jane doe']],
    [{ limit: 2, offset: 1 }, ['Project Falcon', 'Jane Doe']],
    [{ limit: 2, offset: 4 }, ['Blue Harbor']],
    [{ limit: -1 }, []],
    [{ offset: -5, limit: 1 }, ['Acme']],
    [{ q: 'zzz' }, []],
  ];
  for (const [body, expected] of cases) assert.deepEqual(await names(body), expected, JSON.stringify(body));
  const review = await s.data('entities_list', { status: 'review', limit: 1 });
  assert.equal(review.total, 2);
  assert.equal(review.reviewCount, 2);
  assert.deepEqual((await s.call('entities_list', { limit: 1.5 })).json, { ok: false, error: 'Limit must be a whole number.' });
});

test('resolve finds names and aliases as whole words in any case', async (t) => {
  const { s } = await built(t);
  await s.data('entity_merge', { survivorKey: 'jane-doe', loserKey: 'jane-doe-2', survivorId: null, loserId: null, keepName: null });
  await s.data('entity_rename', { key: 'acme', id: null, name: 'Acme Corp' });
  const resolve = async (text, limit = null) => s.data('entities_resolve', { text, root: null, limit });
  const one = await resolve('Lunch with JANE DOE tomorrow');
  assert.deepEqual(pick(one.candidates, 'canonicalKey', 'displayName', 'type'), [{ canonicalKey: 'jane-doe', displayName: 'Jane Doe', type: 'person' }]);
  assert.equal(one.best.canonicalKey, 'jane-doe');
  assert.equal(one.ambiguous, false);
  // The old name stays an alias; a word that only starts with it is no mention.
  assert.deepEqual((await resolve('acme, again')).candidates.map((c) => c.canonicalKey), ['acme-corp']);
  assert.deepEqual(await resolve('Acmeville and Janet'), { candidates: [], best: null, ambiguous: false });
  const two = await resolve('Project Falcon at Acme Corp');
  assert.equal(two.candidates.length, 2);
  assert.equal(two.best, null);
  assert.equal(two.ambiguous, true);
  assert.equal((await resolve('Project Falcon at Acme Corp', 1)).candidates.length, 1);
  assert.deepEqual(await resolve(''), { candidates: [], best: null, ambiguous: false });
  assert.deepEqual((await s.call('entities_resolve', { root: null })).json, { ok: false, error: 'Text required.' });
});

test('detail, bundle and recall describe one entity; an unknown one is null', async (t) => {
  const { s, notes } = await built(t);
  const detail = (await s.data('entity_detail', { key: 'jane-doe', id: null })).entity;
  assert.equal(detail.displayName, 'Jane Doe');
  assert.equal(detail.inferred, true);
  assert.equal(detail.confidencePhrase, 'confident: a note of yours says what it is');
  assert.equal(detail.firstSeenPath, path.join(notes, 'Acme.md'));
  assert.equal(detail.firstSeenTitle, 'Acme Corp');
  assert.deepEqual(detail.memories, [{ id: 1, fact: 'Jane Doe leads the Falcon project', kind: 'fact', sourcePath: path.join(notes, 'Jane Doe.md'), sourceTitle: 'Jane Doe' }]);
  assert.deepEqual(detail.notes.map((n) => [path.basename(n.sourcePath), n.title, n.mentionCount]), [['Acme.md', 'Acme Corp', 1], ['meeting.md', 'meeting', 1]]);
  // Counted over the notes it is found in and the notes its memories come from.
  assert.equal(detail.noteCount, 3);
  assert.deepEqual(detail.neighbors.map((n) => n.canonicalKey), ['acme', 'jane-doe-2', 'blue-harbor-ltd']);
  // The id wins over the key; an id that names nothing falls back on the key.
  assert.equal((await s.data('entity_detail', { key: 'acme', id: detail.id })).entity.canonicalKey, 'jane-doe');
  assert.equal((await s.data('entity_detail', { key: 'acme', id: 999 })).entity.canonicalKey, 'acme');
  for (const ref of [{ key: 'nobody', id: null }, {}, { key: null, id: 999 }]) {
    assert.deepEqual(await s.data('entity_detail', ref), { entity: null, ready: true });
    assert.deepEqual(await s.data('entity_bundle', ref), { bundle: null, ready: true });
    assert.deepEqual(await s.data('entity_recall', ref), { entity: null, scope: [], memories: [], notes: [] });
  }

  await s.data('entity_add_relationship', { fromKey: 'project-falcon', toKey: 'acme', relation: 'part_of' });
  await s.data('entity_add_relationship', { fromKey: 'jane-doe', toKey: 'project-falcon', relation: 'member_of' });
  const denied = await s.data('entity_add_relationship', { fromKey: 'blue-harbor-ltd', toKey: 'acme', relation: 'part_of' });
  await s.data('entity_set_relationship', { relId: denied.id, state: 'denied' });
  const flat = (await s.data('entity_bundle', { key: 'acme', id: null, includeHierarchy: false })).bundle;
  assert.deepEqual(flat.relationships.map((r) => [r.from.canonicalKey, r.relation, r.to.canonicalKey, r.userState, r.origin]), [
    ['project-falcon', 'part_of', 'acme', 'confirmed', 'user'], ['blue-harbor-ltd', 'part_of', 'acme', 'denied', 'user'],
  ]);
  assert.deepEqual(flat.scope, []);
  // Down from Acme along part_of and member_of, a denied link is no path.
  const scoped = (await s.data('entity_bundle', { key: 'acme', id: null, includeHierarchy: true })).bundle;
  assert.deepEqual(scoped.scope.map((x) => [x.canonicalKey, x.direction, x.depth]), [['project-falcon', 'down', 1], ['jane-doe', 'down', 2]]);
  const up = (await s.data('entity_bundle', { key: 'jane-doe', includeHierarchy: true })).bundle;
  assert.deepEqual(up.scope.map((x) => [x.canonicalKey, x.direction]), [['project-falcon', 'up'], ['acme', 'up']]);

  const recall = async (body) => s.data('entity_recall', { key: 'acme', id: null, query: '', root: null, includeHierarchy: null, ...body });
  assert.deepEqual((await recall({})).memories.map((m) => m.id), [2, 5]);
  assert.deepEqual((await recall({ query: 'pay' })).memories.map((m) => m.fact), ['Acme pays invoices on net 30']);
  assert.deepEqual((await recall({ query: 'falcon', includeHierarchy: true })).memories.map((m) => m.id), [1]);
  assert.deepEqual((await recall({ includeHierarchy: true })).scope.map((x) => x.canonicalKey), ['project-falcon', 'jane-doe']);
  assert.deepEqual((await s.call('entity_detail', { id: 1.5 })).json, { ok: false, error: 'An entity id is a whole number.' });
  assert.deepEqual((await s.call('entity_detail', { key: 7 })).json, { ok: false, error: 'An entity key is a text.' });
});

test('the types are the built-in list with their counts, then the user\'s own', async (t) => {
  const { s } = await built(t);
  await s.data('entity_retype', { key: 'blue-harbor-ltd', id: null, type: 'supplier' });
  const { types } = await s.data('entity_types', {});
  assert.deepEqual(types.map((x) => x.type), ['person', 'company', 'product', 'feature', 'project', 'service', 'place', 'topic', 'event', 'tool', 'model', 'publication', 'other', 'supplier']);
  assert.deepEqual(types.find((x) => x.type === 'supplier'), { type: 'supplier', label: 'Supplier', count: 1 });
  assert.deepEqual(types.find((x) => x.type === 'person'), { type: 'person', label: 'People', count: 2 });
});

test('each edit changes the store, the list and the pages', async (t) => {
  const { s, pages } = await built(t);
  const row = async (key) => (await s.data('entities_list', { limit: 100 })).entities.find((e) => e.canonicalKey === key);
  const page = (rel) => (fs.existsSync(path.join(pages, rel)) ? fs.readFileSync(path.join(pages, rel), 'utf8') : null);

  assert.equal(page('project/project-falcon.md'), null, 'no page before it is reviewed');
  assert.deepEqual(await s.data('entity_confirm', { key: 'project-falcon', id: null }), { ok: true, id: 3, canonicalKey: 'project-falcon', userConfirmed: true });
  assert.equal((await row('project-falcon')).userConfirmed, true);
  assert.match(page('project/project-falcon.md'), /^# Project Falcon\n\nProject · confirmed\n/);

  assert.deepEqual(await s.data('entity_rename', { key: 'project-falcon', id: null, name: '  Falcon  ' }), { ok: true, id: 3, canonicalKey: 'falcon', displayName: 'Falcon' });
  assert.equal(page('project/project-falcon.md'), null);
  assert.match(page('project/falcon.md'), /^# Falcon\n\nProject · confirmed\n\nAlso written: Project Falcon\n/);
  // A taken key gets the next number.
  assert.equal((await s.data('entity_rename', { key: 'blue-harbor-ltd', name: 'Falcon' })).canonicalKey, 'falcon-2');

  assert.deepEqual(await s.data('entity_retype', { key: 'falcon', id: null, type: 'project' }), { ok: true, id: 3, canonicalKey: 'falcon', type: 'project' });
  assert.equal(page('topic/falcon.md'), null);
  assert.match(page('project/falcon.md'), /^# Falcon\n\nProject · confirmed/);

  const merged = await s.data('entity_merge', { survivorKey: 'jane-doe', survivorId: null, loserKey: 'jane-doe-2', loserId: null, keepName: 'jane doe' });
  assert.deepEqual(merged, { ok: true, id: 1, canonicalKey: 'jane-doe', displayName: 'jane doe', merged: 4 });
  const jane = (await s.data('entity_detail', { key: 'jane-doe' })).entity;
  assert.deepEqual(jane.aliases, [{ alias: 'Jane Doe', normAlias: 'janedoe' }]);
  assert.equal(jane.mentionCount, 3);
  assert.equal(page('person/jane-doe-2.md'), null);
  // Only the pair the rename made is left to review.
  assert.deepEqual((await s.data('entity_merge_suggestions', {})).suggestions.map((x) => [x.survivorKey, x.loserKey]), [['falcon', 'falcon-2']]);

  await s.data('entity_add_relationship', { fromKey: 'jane-doe', toKey: 'acme', relation: 'works_at' });
  const own = await s.data('entity_add_relationship', { fromKey: 'jane-doe', toKey: 'falcon', relation: 'mentors' });
  assert.equal(own.relationship.relation, 'mentors');
  assert.match(page('person/jane-doe.md'), /## Connections\n\n- jane doe works at \[\[Acme\]\]\n- jane doe mentors \[\[Falcon\]\]\n/);
  assert.deepEqual(await s.data('entity_set_relationship', { relId: own.id, state: 'denied' }), { ok: true, id: own.id, userState: 'denied' });
  assert.doesNotMatch(page('person/jane-doe.md'), /mentors/);

  assert.deepEqual(await s.data('entity_detach', { key: 'acme', id: null, memoryId: 5 }), { ok: true, id: 2, canonicalKey: 'acme', memoryId: 5, memoryCount: 1 });
  assert.equal((await row('acme')).memoryCount, 1);
  assert.doesNotMatch(page('company/acme.md'), /moving offices/);

  const added = await s.data('entity_manual_add', { name: 'Tuesdays', type: null, root: null });
  assert.deepEqual(added, { ok: true, id: 6, canonicalKey: 'tuesdays', linked: 1, notes: 1, existed: false });
  assert.deepEqual(pick([await row('tuesdays')], 'type', 'userConfirmed', 'memoryCount', 'noteCount'), [{ type: 'topic', userConfirmed: true, memoryCount: 1, noteCount: 1 }]);
  assert.match(page('topic/tuesdays.md'), /Blue Harbor ships on Tuesdays/);

  assert.deepEqual(await s.data('entity_delete', { key: 'acme', id: null }), { ok: true, id: 2, canonicalKey: 'acme' });
  assert.equal(await row('acme'), undefined);
  assert.equal(page('company/acme.md'), null);
  assert.doesNotMatch(page('person/jane-doe.md'), /works at/, 'its relationships went with it');
  assert.match(page('INDEX.md'), /## People\n\n- \[\[jane doe\]\] · 1 memory, 2 notes\n/);
});

test('refusals answer their sentence and leave the store as it was', async (t) => {
  const { s, dataDir } = await built(t);
  const rel = await s.data('entity_add_relationship', { fromKey: 'jane-doe', toKey: 'acme', relation: 'works_at' });
  const file = path.join(dataDir, 'entities.json');
  const before = fs.readFileSync(file);
  const cases = [
    ['entity_confirm', { key: 'nobody', id: null }, 'Entity not found.'],
    ['entity_confirm', { key: null, id: null }, 'Entity not found.'],
    ['entity_delete', { id: 'three' }, 'An entity id is a whole number.'],
    ['entity_delete', { id: 1.5 }, 'An entity id is a whole number.'],
    ['entity_rename', { key: 'acme', name: '' }, 'The name is empty.'],
    ['entity_rename', { key: 'acme', name: ' \t ' }, 'The name is empty.'],
    ['entity_rename', { key: 'acme' }, 'The name is empty.'],
    ['entity_rename', { key: 'acme', name: 'A\u0000B' }, 'That name is not valid.'],
    ['entity_rename', { key: 'acme', name: 'A\nB' }, 'That name is not valid.'],
    ['entity_rename', { key: 'acme', name: 'x'.repeat(1 << 20) }, 'That name is not valid.'],
    ['entity_retype', { key: 'acme', type: 'Company' }, 'That type is not valid.'],
    ['entity_retype', { key: 'acme', type: '' }, 'That type is not valid.'],
    ['entity_retype', { key: 'acme', type: 'a'.repeat(41) }, 'That type is not valid.'],
    ['entity_retype', { key: 'acme', type: '../x' }, 'That type is not valid.'],
    ['entity_merge', { survivorKey: 'acme', loserKey: 'acme' }, 'An entity cannot be merged into itself.'],
    ['entity_merge', { survivorKey: 'acme', loserId: 2 }, 'An entity cannot be merged into itself.'],
    ['entity_merge', { survivorKey: 'acme', loserKey: 'nobody' }, 'Entity not found.'],
    ['entity_merge', { survivorKey: 'acme', loserKey: 'jane-doe', keepName: '' }, 'The name is empty.'],
    ['entity_detach', { key: 'acme', memoryId: 1 }, 'That memory is not linked to this entity.'],
    ['entity_detach', { key: 'acme', memoryId: 2.5 }, 'That memory is not linked to this entity.'],
    ['entity_add_relationship', { fromKey: 'acme', toKey: 'nobody', relation: 'uses' }, 'Entity not found.'],
    ['entity_add_relationship', { fromKey: 'acme', toKey: 'acme', relation: 'uses' }, 'An entity cannot be related to itself.'],
    ['entity_add_relationship', { fromKey: 'acme', toKey: 'jane-doe', relation: '' }, 'That relation is not valid.'],
    ['entity_add_relationship', { fromKey: 'acme', toKey: 'jane-doe', relation: 'x\u0007' }, 'That relation is not valid.'],
    ['entity_set_relationship', { relId: 999, state: 'confirmed' }, 'Relationship not found.'],
    ['entity_set_relationship', { relId: '1', state: 'confirmed' }, 'Relationship not found.'],
    ['entity_set_relationship', { relId: rel.id, state: 'maybe' }, 'A relationship is either confirmed or denied.'],
    ['entity_manual_add', { name: '' }, 'The name is empty.'],
    ['entity_manual_add', { name: 'New', type: 'Not Valid' }, 'That type is not valid.'],
    ['entity_manual_add', { name: 'New', root: '/etc' }, 'Path is outside your home folder and your memory locations.'],
  ];
  for (const [op, body, error] of cases) {
    assert.deepEqual((await s.call(op, body)).json, { ok: false, error }, `${op} ${JSON.stringify(body).slice(0, 80)}`);
  }
  assert.deepEqual(fs.readFileSync(file), before);
});

test('a new extraction or a forced build keeps what the user did', async (t) => {
  const { s, notes } = await built(t);
  await s.data('entity_confirm', { key: 'blue-harbor-ltd' });
  await s.data('entity_rename', { key: 'project-falcon', name: 'Falcon' });
  await s.data('entity_retype', { key: 'acme', type: 'service' });
  await s.data('entity_merge', { survivorKey: 'jane-doe', loserKey: 'jane-doe-2' });
  await s.data('entity_detach', { key: 'acme', memoryId: 5 });
  await s.data('entity_add_relationship', { fromKey: 'jane-doe', toKey: 'acme', relation: 'works_at' });
  const denied = await s.data('entity_add_relationship', { fromKey: 'falcon', toKey: 'acme', relation: 'part_of' });
  await s.data('entity_set_relationship', { relId: denied.id, state: 'denied' });
  await s.data('entity_manual_add', { name: 'Tuesdays', type: 'event' });
  await s.data('entity_manual_add', { name: 'Quiet Person', type: 'person' });
  write(path.join(notes, 'later.md'), 'New: [[Kite]] and [[Falcon]] and [[Project Falcon]].\n');
  const snapshot = async () => {
    const { entities: rows } = await s.data('entities_list', { limit: 100 });
    const out = {};
    for (const r of rows) {
      const { bundle } = await s.data('entity_bundle', { key: r.canonicalKey });
      out[r.canonicalKey] = [r.displayName, r.type, r.userConfirmed, r.memoryCount, r.noteCount,
        bundle.relationships.map((x) => `${x.from.canonicalKey} ${x.relation} ${x.to.canonicalKey} ${x.userState}`).join(';')];
    }
    return out;
  };
  const expected = {
    acme: ['Acme', 'service', false, 1, 3, 'jane-doe works_at acme confirmed;falcon part_of acme denied'],
    falcon: ['Falcon', 'project', false, 1, 3, 'falcon part_of acme denied'],
    'jane-doe': ['Jane Doe', 'person', false, 1, 2, 'jane-doe works_at acme confirmed'],
    'blue-harbor-ltd': ['Blue Harbor Ltd', 'company', true, 0, 1, ''],
    tuesdays: ['Tuesdays', 'event', true, 1, 1, ''],
    'quiet-person': ['Quiet Person', 'person', true, 0, 0, ''],
    kite: ['Kite', 'topic', false, 0, 1, ''],
  };
  for (const op of ['entities_extract', 'entities_build']) {
    await s.data(op, op === 'entities_build' ? { force: true } : { root: null, maxNotes: null });
    assert.deepEqual(await snapshot(), expected, op);
  }
  // A rejected guess stays gone, until the user adds it by hand.
  await s.data('entity_delete', { key: 'kite' });
  await s.data('entities_build', { force: true });
  assert.equal((await s.data('entity_detail', { key: 'kite' })).entity, null);
  await s.data('entity_manual_add', { name: 'Kite' });
  await s.data('entities_extract', {});
  assert.equal((await s.data('entity_detail', { key: 'kite' })).entity.noteCount, 1);
});

test('the pages are listed and read inside the pages folder only', async (t) => {
  const { s, pages, home } = await built(t);
  fs.writeFileSync(path.join(pages, 'IDENTITY.md'), '# About you\n- Likes tea\n');
  fs.writeFileSync(path.join(pages, 'notes-of-mine.md'), 'mine');
  await s.data('entity_delete', { key: 'jane-doe-2' });
  const list = await s.data('brain_pages_list', {});
  assert.deepEqual(list.pages, [
    { relPath: 'INDEX.md', type: null }, { relPath: 'IDENTITY.md', type: null },
    { relPath: 'company/acme.md', type: 'company' }, { relPath: 'notes-of-mine.md', type: null }, { relPath: 'person/jane-doe.md', type: 'person' },
  ]);
  assert.equal(list.ready, true);
  assert.equal(list.dir, pages);
  assert.equal(typeof list.generatedAt, 'number');
  // What the user wrote into the folder is neither replaced nor removed.
  assert.equal(fs.readFileSync(path.join(pages, 'IDENTITY.md'), 'utf8'), '# About you\n- Likes tea\n');
  assert.equal(fs.readFileSync(path.join(pages, 'notes-of-mine.md'), 'utf8'), 'mine');

  const read = await s.data('brain_page_read', { relPath: 'company/acme.md' });
  assert.equal(read.ok, true);
  assert.match(read.content, /^# Acme\n\nCompany · auto-resolved\n/);
  assert.match(read.content, /- Acme pays invoices on net 30\n/);
  assert.equal(typeof read.generatedAt, 'number');

  fs.writeFileSync(path.join(home, 'outside.md'), 'secret');
  fs.symlinkSync(path.join(home, 'outside.md'), path.join(pages, 'leak.md'));
  fs.symlinkSync(home, path.join(pages, 'up'));
  fs.symlinkSync(path.join(pages, 'INDEX.md'), path.join(pages, 'same.md'));
  for (const relPath of ['/etc/passwd', path.join(pages, 'INDEX.md'), '../entities.json', 'person/../../memories.json', 'company/..', 'INDEX.md\u0000.txt',
    'leak.md', 'up/outside.md', 'missing.md', 'company', '', '../brain/INDEX.md', 'person/jane-doe.json']) {
    assert.deepEqual((await s.call('brain_page_read', { relPath })).json, { ok: false, error: 'Page not found.' }, relPath);
  }
  assert.deepEqual((await s.call('brain_page_read', {})).json, { ok: false, error: 'Page not found.' });
  // A link that stays inside the folder is a page like any other.
  assert.equal((await s.data('brain_page_read', { relPath: 'same.md' })).content, (await s.data('brain_page_read', { relPath: 'INDEX.md' })).content);
});

test('with no pages yet the list is empty and not ready', async (t) => {
  const { home } = vault(t);
  const s = await startServer(t, { home });
  assert.deepEqual(await s.data('brain_pages_list', {}), { pages: [], ready: false, generatedAt: null, dir: path.join(home, '.norva', 'brain') });
  assert.deepEqual((await s.call('brain_page_read', { relPath: 'INDEX.md' })).json, { ok: false, error: 'Page not found.' });
});

test('a store that is not one is reported by every operation and left as it is', async (t) => {
  for (const text of ['{not json', '{"entities": 5}', '[]', 'null', '{"entities": [{"id": "1", "displayName": "A", "canonicalKey": "a"}]}']) {
    const { home, dataDir } = vault(t);
    write(path.join(dataDir, 'entities.json'), text);
    const s = await startServer(t, { home });
    for (const [op, body] of [['entities_list', {}], ['entity_confirm', { key: 'a' }], ['entities_build', {}], ['entities_extract', {}], ['entity_manual_add', { name: 'A' }]]) {
      const r = (await s.call(op, body)).json;
      assert.equal(r.ok, false, `${op} ${text}`);
      assert.match(r.error, /^entities\.json could not be read: /);
    }
    assert.equal(fs.readFileSync(path.join(dataDir, 'entities.json'), 'utf8'), text);
    assert.equal(fs.existsSync(path.join(dataDir, 'brain')), false);
  }
});

test('progress shows a running extraction, and an edit made meanwhile is kept', async (t) => {
  const v = vault(t);
  for (let i = 0; i < 400; i += 1) write(path.join(v.notes, 'many', `n${i}.md`), `[[Thing ${i % 7}]] met [[Acme]].\n`);
  const ctx = { dataDir: v.dataDir, home: v.home };
  assert.deepEqual(entities.entityProgress(ctx), { phase: 'idle', op: null, label: null, done: 0, total: 0, paid: false });
  await entities.build(ctx, {});
  const running = entities.extract(ctx, { root: null, maxNotes: null });
  let seen = null;
  while (seen === null) {
    const p = entities.entityProgress(ctx);
    if (p.phase === 'running' && p.done > 0) seen = p;
    else await new Promise(setImmediate);
  }
  assert.deepEqual({ ...seen, done: 0 }, { phase: 'running', op: 'extract', label: 'Reading your notes', done: 0, total: 405, paid: false });
  entities.rename(ctx, { key: 'acme', name: 'Acme Corp' });
  const result = await running;
  assert.equal(result.summary.notes, 405);
  assert.deepEqual(entities.entityProgress(ctx), { phase: 'done', op: 'extract', label: 'Reading your notes', done: 405, total: 405, paid: false });
  const acme = entities.detail(ctx, { key: 'acme-corp' }).entity;
  assert.equal(acme.displayName, 'Acme Corp');
  assert.equal(acme.noteCount, 403);
});

test('builds and extractions run one at a time; a failed one shows in the progress', async (t) => {
  const v = vault(t);
  const ctx = { dataDir: v.dataDir, home: v.home };
  // The extraction asked for while the first build runs waits for it, and so sees it built.
  const ends = [];
  const runs = [entities.build(ctx, {}), entities.extract(ctx, {}), entities.build(ctx, { force: true })];
  runs.forEach((p, i) => p.then(() => ends.push(i)));
  const [first, extracted, again] = await Promise.all(runs);
  assert.deepEqual(ends, [0, 1, 2]);
  assert.equal(first.promoted, 5);
  assert.equal(extracted.ready, true);
  assert.equal(again.promoted, 5);

  fs.writeFileSync(path.join(v.dataDir, 'memories.json'), '{"memories": 3}');
  await assert.rejects(entities.extract(ctx, {}), { message: 'memories.json could not be read: it holds no memories list.' });
  assert.deepEqual(entities.entityProgress(ctx), {
    phase: 'error', op: 'extract', label: 'Reading your notes', done: 5, total: 5, paid: false, error: 'memories.json could not be read: it holds no memories list.',
  });
});

test('a typed note of the name gives the type; a thing added by hand is also found in plain words, a link counting once', async (t) => {
  const v = vault(t);
  write(path.join(v.notes, 'Kite.md'), 'Nothing typed here.\n');
  write(path.join(v.notes, 'more/kite.md'), '---\ntype: product\n---\nA maker of things.\n');
  write(path.join(v.notes, 'flying.md'), '[[Kite]] flies. The kite is red, a KITE indeed.\n');
  write(path.join(v.notes, 'sky.md'), 'A kite in the sky; kites are not it.\n');
  const s = await startServer(t, { home: v.home });
  await s.data('entities_build', {});
  const kite = async () => (await s.data('entity_detail', { key: 'kite' })).entity;
  const extracted = await kite();
  assert.deepEqual(pick([extracted], 'type', 'autoResolved', 'noteCount', 'mentionCount'), [{ type: 'product', autoResolved: true, noteCount: 1, mentionCount: 1 }]);
  assert.deepEqual(await s.data('entity_manual_add', { name: 'Kite' }), { ok: true, id: extracted.id, canonicalKey: 'kite', linked: 0, notes: 2, existed: true });
  await s.data('entities_extract', {});
  const found = await kite();
  assert.deepEqual(found.notes.map((n) => [path.relative(v.notes, n.sourcePath), n.mentionCount]), [['flying.md', 1], ['sky.md', 1]]);
  assert.deepEqual(pick([found], 'type', 'userConfirmed', 'mentionCount'), [{ type: 'product', userConfirmed: true, mentionCount: 2 }]);
});

test('a name is typed by what the notes say around it', () => {
  const { inferType } = require('../lib/entity-types');
  const cases = [
    ['Ann Lee', ['Ann Lee joins the design team on Monday.'], 'person'],
    ['Bob', ['Budget review with Bob on Friday.', 'Bob prefers email.'], 'person'],
    ['Dr. Patel', [], 'person'],
    ['Lisbon', ['The new office opens in Lisbon next spring.'], 'place'],
    ['Porto', ['We flew to Porto for the offsite.'], 'place'],
    ['Blue Harbor Ltd', [], 'company'],
    ['Acme', ['Jane works at Acme.', 'Acme raised a new round.'], 'company'],
    ['Falcon', ['The Falcon launch moves to June.', 'We are working on Falcon.'], 'project'],
    ['Project Atlas', [], 'project'],
    // A full name met in a place is still a person.
    ['Maria Silva', ['Lunch in Porto with Maria Silva.'], 'person'],
    // Nothing says: no guess.
    ['Kite', ['Kite and Falcon.'], null],
    // A name whose letters are pattern syntax is matched as itself.
    ['C++ (core)', ['We are working on C++ (core).'], 'project'],
  ];
  for (const [name, sentences, type] of cases) assert.equal(inferType(name, sentences), type, name);
});

test('the names memories are about are entities, typed, and the people are listed once built', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const notes = path.join(home, 'Notes');
  write(path.join(notes, 'a.md'), 'Ann Lee joins the design team on Monday.\n');
  writeJson(path.join(dataDir, 'memory-scope.json'), { confirmed: true, folders: [notes] });
  writeJson(path.join(dataDir, 'memories.json'), {
    memories: [
      { id: 1, text: 'Ann Lee joins the design team on Monday.', entities: ['Ann Lee'], sourcePath: path.join(notes, 'a.md'), sourceTitle: 'a' },
      { id: 2, text: 'The new office opens in Lisbon next spring.', entities: ['Lisbon'] },
      { id: 3, text: 'Met Bob at Acme Corp about the Falcon launch.', entities: ['Bob', 'Acme Corp', 'Falcon'] },
    ],
  });
  const s = await startServer(t, { home });
  const people = { q: '', type: null, status: 'active', limit: 500, offset: 0, onlyLinked: true };
  assert.deepEqual((await s.data('entities_list', people)).entities, [], 'nothing before a build');
  await s.data('entities_build', { force: false });
  const rows = (await s.data('entities_list', people)).entities;
  assert.deepEqual(Object.fromEntries(rows.map((r) => [r.displayName, [r.type, r.memoryCount]])), {
    'Ann Lee': ['person', 1], Lisbon: ['place', 1], Bob: ['person', 1], 'Acme Corp': ['company', 1], Falcon: ['project', 1],
  });
  assert.equal((await s.data('entities_list', { ...people, type: 'person' })).total, 2);
  assert.equal(rows.find((r) => r.displayName === 'Ann Lee').noteCount, 1);
  // The map colours its nodes by the same types, and a type the user chose wins.
  await s.data('entity_retype', { key: 'falcon', type: 'product' });
  const graph = await s.data('memory_graph');
  assert.deepEqual(Object.fromEntries(graph.nodes.map((n) => [n.label, n.type])), {
    'Ann Lee': 'person', Lisbon: 'place', Bob: 'person', 'Acme Corp': 'company', Falcon: 'product',
  });
});

test('once built, the entities follow each memory build', async (t) => {
  const { home } = fixtureHome(t);
  const notes = path.join(home, 'Notes');
  write(path.join(notes, 'a.md'), 'Lunch with [[Ann Lee]] about the spring catalogue.\n');
  const s = await startServer(t, { home });
  await s.data('memory_scope_add', { folder: notes });
  const done = async () => {
    for (let i = 0; i < 500; i += 1) {
      const p = await s.data('progress');
      if (p.memories.phase === 'done' && p.entities.phase !== 'running') return;
      await new Promise((r) => { setTimeout(r, 10); });
    }
    throw new Error('the build never ended');
  };
  await done();
  assert.equal((await s.data('entities_list', {})).ready, false, 'not built until the user asks');
  await s.data('entities_build', { force: false });
  write(path.join(notes, 'b.md'), 'Met [[Bob Stone]] at the Porto office on Monday morning.\n');
  await s.data('memories_build', { root: notes });
  const until = Date.now() + 5000;
  let names = [];
  while (Date.now() < until) {
    names = (await s.data('entities_list', {})).entities.map((e) => e.displayName).sort();
    if (names.includes('Bob Stone')) break;
    await new Promise((r) => { setTimeout(r, 20); });
  }
  assert.deepEqual(names, ['Ann Lee', 'Bob Stone']);
});
