// The entity, entity-building and brain-page commands through the headless driver: their fixed
// replies with the brain server down, the checkout's stand-in building entities from a vault of
// linked notes, and scripted server replies for the request bodies and the error mapping.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, Norva } from './driver.mjs';
import { noServer, serverDown, startStandIn } from './standin.mjs';

const NOT_RUNNING = '{"error":"The brain is not running. Start it and try again.","ok":false}';
const BUSY = '{"error":"The brain is busy finishing a background task. Try again in a moment.","ok":false}';
const NO_PAGE = '{"error":"The brain pages are not available right now.","ok":false}';
const OFFLINE_LIST = '{"entities":[],"ready":false,"reviewCount":0,"total":0,"types":[]}';
const OFFLINE_PAGES = '{"dir":null,"generatedAt":null,"pages":[],"ready":false}';

// Every command with arguments, and its reply when the server is down or its call fails.
const READS = [
  ['entities_list', {}, OFFLINE_LIST],
  ['entities_resolve', { text: 'Jane Doe' }, '{"ambiguous":false,"best":null,"candidates":[]}'],
  ['entity_detail', { key: 'jane-doe' }, '{"entity":null,"ready":false}'],
  ['entity_bundle', { id: 1, includeHierarchy: true }, '{"bundle":null,"ready":false}'],
  ['entity_recall', { key: 'acme', query: 'pays' }, '{"entity":null,"memories":[],"notes":[],"scope":[]}'],
  ['entity_types', {}, '{"types":[]}'],
  ['entity_merge_suggestions', {}, '{"suggestions":[]}'],
  ['brain_pages_list', {}, OFFLINE_PAGES],
  ['brain_page_read', { relPath: 'INDEX.md' }, NO_PAGE],
  ['entities_build', { force: true }, '{"entities":[],"ok":false,"ready":false,"summary":null,"total":0}'],
  ['entities_extract', { maxNotes: 10 }, '{"ok":false,"ready":false,"summary":null}'],
];
const EDITS = [
  ['entity_confirm', { key: 'jane-doe' }],
  ['entity_rename', { id: 1, name: 'Jane' }],
  ['entity_retype', { key: 'acme', type: 'company' }],
  ['entity_delete', { id: 2 }],
  ['entity_merge', { survivorId: 1, loserId: 4 }],
  ['entity_detach', { key: 'acme', memoryId: 2 }],
  ['entity_add_relationship', { fromKey: 'jane-doe', toKey: 'acme', relation: 'works_at' }],
  ['entity_set_relationship', { relId: 1, state: 'denied' }],
  ['entity_manual_add', { name: 'Kite' }],
];

function write(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

// A vault of linked notes in a confirmed memory location, and memories naming what they are about.
function vaultHome() {
  const home = makeHome();
  const notes = path.join(home, 'Notes');
  write(path.join(notes, 'Jane Doe.md'), '---\ntype: person\n---\nJane works at [[Acme]] on [[Project Falcon|Falcon]].\n');
  write(path.join(notes, 'Acme.md'), '---\ntype: company\n---\n[[Jane Doe]] founded it. See [[Acme#History]].\n');
  write(path.join(notes, 'meeting.md'), 'Met [[Jane Doe]] and [[jane doe]] about [[Blue Harbor Ltd]].\n```\n[[Not A Link]]\n```\n');
  write(path.join(notes, 'ideas/falcon.md'), '[[Project Falcon]] uses [[Acme]].\n');
  write(path.join(notes, 'Blue Harbor Ltd.md'), 'A supplier. Ships on Tuesdays.\n');
  write(path.join(home, '.norva', 'memory-scope.json'), JSON.stringify({ confirmed: true, folders: [notes] }));
  write(path.join(home, '.norva', 'memories.json'), JSON.stringify({
    memories: [
      { id: 1, text: 'Jane Doe leads the Falcon project', entities: ['Jane Doe', 'Project Falcon'] },
      { id: 2, text: 'Acme pays invoices on net 30', entities: ['Acme'] },
      { id: 3, text: 'Blue Harbor ships on Tuesdays', entities: [] },
    ],
  }));
  return { home, notes, pages: path.join(home, '.norva', 'brain') };
}

// The driver with the checkout's stand-in, test hooks on; waits until the server answers.
async function startWithServer(options) {
  const s = await startStandIn(options);
  // The request bodies the server received for `op`, in order.
  return { ...s, bodies: (op) => s.journal().filter((e) => e.op === op).map((e) => e.body) };
}

// The whole reply value as the interface receives it: compact, keys sorted.
const text = async (norva, cmd, args) => JSON.stringify(await norva.invoke(cmd, args));

test('every entity and brain-page command answers its fixed reply while the brain server is down', async (t) => {
  const home = makeHome();
  const norva = new Norva({ env: serverDown, home });
  t.after(async () => {
    await norva.close();
    rmSync(home, { recursive: true, force: true });
  });
  const cases = [...READS, ...EDITS.map(([cmd, args]) => [cmd, args, NOT_RUNNING])];
  assert.equal(cases.length, 20);
  for (const [cmd, args, reply] of cases) assert.equal(await text(norva, cmd, args), reply, cmd);
  assert.equal(existsSync(path.join(home, '.norva', 'entities.json')), false);
});

test('arguments of the wrong type are rejected before anything is sent', { skip: noServer }, async (t) => {
  const s = await startWithServer({ home: makeHome() });
  t.after(s.close);
  const cases = [
    ['entities_resolve', {}, 'invalid args `text` for command `entities_resolve`: command entities_resolve missing required key text'],
    ['brain_page_read', { relPath: null }, 'invalid args `relPath` for command `brain_page_read`: invalid type: null, expected a string'],
    ['entity_detail', { id: 1.5 }, 'invalid args `id` for command `entity_detail`: invalid type: floating point, expected i64'],
    ['entity_detach', { key: 'a', memoryId: '7' }, 'invalid args `memoryId` for command `entity_detach`: invalid type: string, expected i64'],
    ['entity_set_relationship', { relId: 2.5, state: 'denied' }, 'invalid args `relId` for command `entity_set_relationship`: invalid type: floating point, expected i64'],
    ['entities_extract', { maxNotes: 'all' }, 'invalid args `maxNotes` for command `entities_extract`: invalid type: string, expected i64'],
    ['entities_build', { force: 'true' }, 'invalid args `force` for command `entities_build`: invalid type: string, expected a boolean'],
    ['entity_rename', { key: 'a' }, 'invalid args `name` for command `entity_rename`: command entity_rename missing required key name'],
  ];
  for (const [cmd, args, error] of cases) {
    const reply = await s.norva.call(cmd, args);
    assert.deepEqual([reply.ok, reply.error], [false, error], cmd);
    assert.deepEqual(s.bodies(cmd), [], cmd);
  }
});

test('entities are extracted, built, browsed and edited through the stand-in; the pages follow', { skip: noServer }, async (t) => {
  const { home, notes, pages } = vaultHome();
  const s = await startWithServer({ home });
  t.after(async () => {
    await s.close();
    rmSync(home, { recursive: true, force: true });
  });
  const { norva } = s;
  const invoke = (cmd, args = {}) => norva.invoke(cmd, args);
  const names = async (args) => (await invoke('entities_list', args)).entities.map((e) => e.displayName);
  const page = async (relPath) => invoke('brain_page_read', { relPath });

  const extracted = await invoke('entities_extract');
  assert.deepEqual(extracted.summary, { entitiesTyped: 3, relationships: 0, mergeSuggestions: 0, entities: 5, notes: 5 });
  assert.equal(extracted.brainDir, pages);
  assert.equal((await invoke('entities_list')).ready, false);
  const built = await invoke('entities_build');
  assert.equal(built.ok, true);
  assert.equal(built.promoted, 5);

  // Browsing: filters, paging and the review queue.
  const list = await invoke('entities_list');
  assert.deepEqual(list.entities.map((e) => [e.canonicalKey, e.type, e.memoryCount, e.noteCount]), [
    ['acme', 'company', 1, 3], ['jane-doe', 'person', 1, 2], ['project-falcon', 'project', 1, 2], ['jane-doe-2', 'person', 1, 1],
    ['blue-harbor-ltd', 'company', 0, 1],
  ]);
  assert.deepEqual([list.total, list.reviewCount, list.sourceNoteCount, list.ready], [5, 2, 5, true]);
  assert.deepEqual(await names({ q: 'jane' }), ['Jane Doe', 'jane doe']);
  // Typed by their names where no note says: "Project …" is a project, "… Ltd" a company.
  assert.deepEqual(await names({ type: 'project' }), ['Project Falcon']);
  assert.deepEqual(await names({ type: 'company' }), ['Acme', 'Blue Harbor Ltd']);
  assert.deepEqual(await names({ status: 'review' }), ['Project Falcon', 'Blue Harbor Ltd']);
  assert.deepEqual(await names({ onlyLinked: true }), ['Acme', 'Jane Doe', 'Project Falcon', 'jane doe']);
  assert.deepEqual(await names({ limit: 2, offset: 2 }), ['Project Falcon', 'jane doe']);
  assert.deepEqual((await invoke('entity_merge_suggestions')).suggestions.map((x) => [x.survivorKey, x.loserKey]), [['jane-doe', 'jane-doe-2']]);

  const resolved = await invoke('entities_resolve', { text: 'Lunch at ACME.' });
  assert.deepEqual(resolved.candidates.map((c) => c.canonicalKey), ['acme']);
  assert.equal(resolved.best.canonicalKey, 'acme');
  assert.equal((await invoke('entities_resolve', { text: 'Jane Doe and jane doe' })).ambiguous, true);

  const jane = (await invoke('entity_detail', { key: 'jane-doe' })).entity;
  assert.deepEqual(jane.memories.map((m) => m.fact), ['Jane Doe leads the Falcon project']);
  assert.deepEqual(jane.notes.map((n) => path.relative(notes, n.sourcePath)), ['Acme.md', 'meeting.md']);

  // Each edit, and what it changes in the list and the pages.
  assert.deepEqual(await page('project/project-falcon.md'), JSON.parse(NO_PAGE));
  await invoke('entity_confirm', { key: 'project-falcon' });
  assert.deepEqual(await names({ status: 'review' }), ['Blue Harbor Ltd']);
  assert.match((await page('project/project-falcon.md')).content, /^# Project Falcon\n\nProject · confirmed\n/);

  assert.deepEqual(await invoke('entity_rename', { key: 'project-falcon', name: 'Falcon' }),
    { ok: true, id: 3, canonicalKey: 'falcon', displayName: 'Falcon' });
  assert.deepEqual(await page('project/project-falcon.md'), JSON.parse(NO_PAGE));
  assert.match((await page('project/falcon.md')).content, /Also written: Project Falcon/);

  await invoke('entity_retype', { key: 'falcon', type: 'project' });
  assert.deepEqual(await names({ type: 'project' }), ['Falcon']);
  assert.match((await page('project/falcon.md')).content, /^# Falcon\n\nProject · confirmed/);

  await invoke('entity_merge', { survivorKey: 'jane-doe', loserKey: 'jane-doe-2' });
  assert.deepEqual(await names({ q: 'jane' }), ['Jane Doe']);
  assert.deepEqual((await invoke('entity_merge_suggestions')).suggestions, []);

  const rel = await invoke('entity_add_relationship', { fromKey: 'falcon', toKey: 'acme', relation: 'part_of' });
  assert.equal(rel.ok, true);
  assert.match((await page('company/acme.md')).content, /- \[\[Falcon\]\] is part of Acme\n/);
  const scope = (await invoke('entity_bundle', { key: 'acme', includeHierarchy: true })).bundle.scope;
  assert.deepEqual(scope.map((x) => [x.canonicalKey, x.direction]), [['falcon', 'down']]);
  assert.deepEqual((await invoke('entity_recall', { key: 'acme', query: 'falcon', includeHierarchy: true })).memories.map((m) => m.id), [1]);
  await invoke('entity_set_relationship', { relId: rel.id, state: 'denied' });
  assert.doesNotMatch((await page('company/acme.md')).content, /is part of/);

  await invoke('entity_detach', { key: 'acme', memoryId: 2 });
  assert.deepEqual(await names({ onlyLinked: true }), ['Jane Doe', 'Falcon']);
  assert.doesNotMatch((await page('company/acme.md')).content, /net 30/);

  assert.deepEqual(await invoke('entity_manual_add', { name: 'Tuesdays', type: 'event' }),
    { ok: true, id: 6, canonicalKey: 'tuesdays', linked: 1, notes: 1, existed: false });
  assert.match((await page('event/tuesdays.md')).content, /Blue Harbor ships on Tuesdays/);

  await invoke('entity_delete', { key: 'blue-harbor-ltd' });
  assert.deepEqual(await names({}), ['Jane Doe', 'Falcon', 'Tuesdays', 'Acme']);

  // A forced rebuild reads the notes again and keeps every one of those edits.
  const before = await invoke('entities_list');
  await invoke('entities_build', { force: true });
  assert.deepEqual(await invoke('entities_list'), before);

  // The pages listed and read; paths that try to leave the folder read as unavailable.
  const listed = await invoke('brain_pages_list');
  assert.deepEqual(listed.pages, [
    { relPath: 'INDEX.md', type: null }, { relPath: 'IDENTITY.md', type: null }, { relPath: 'company/acme.md', type: 'company' },
    { relPath: 'event/tuesdays.md', type: 'event' }, { relPath: 'person/jane-doe.md', type: 'person' }, { relPath: 'project/falcon.md', type: 'project' },
  ]);
  assert.deepEqual([listed.ready, listed.dir], [true, pages]);
  assert.match((await page('INDEX.md')).content, /## Projects\n\n- \[\[Falcon\]\] · 1 memory, 2 notes\n/);
  assert.equal((await page('IDENTITY.md')).content, '');
  write(path.join(home, 'private.md'), 'not a page');
  symlinkSync(path.join(home, 'private.md'), path.join(pages, 'escape.md'));
  for (const relPath of ['../entities.json', '/etc/passwd', path.join(pages, 'INDEX.md'), 'company/../../memories.json', 'escape.md', 'INDEX.md\u0000']) {
    assert.equal(await text(norva, 'brain_page_read', { relPath }), NO_PAGE, relPath);
  }
  assert.deepEqual(readdirSync(pages).sort(), ['IDENTITY.md', 'INDEX.md', 'company', 'escape.md', 'event', 'person', 'project']);

  // What the stand-in refuses reaches the interface as its own sentence.
  const refusals = [
    ['entity_confirm', { key: 'nobody' }, 'Entity not found.'],
    ['entity_set_relationship', { relId: 99, state: 'confirmed' }, 'Relationship not found.'],
    ['entity_rename', { key: 'acme', name: '' }, 'The name is empty.'],
    ['entity_rename', { key: 'acme', name: 'x'.repeat(1 << 20) }, 'That name is not valid.'],
    ['entity_rename', { key: 'acme', name: 'a\u0000b' }, 'That name is not valid.'],
    ['entity_retype', { key: 'acme', type: 'Big Company' }, 'That type is not valid.'],
    ['entity_merge', { survivorKey: 'acme', loserKey: 'acme' }, 'An entity cannot be merged into itself.'],
  ];
  const store = readFileSync(path.join(home, '.norva', 'entities.json'));
  for (const [cmd, args, error] of refusals) assert.deepEqual(await invoke(cmd, args), { ok: false, error }, cmd);
  assert.deepEqual(readFileSync(path.join(home, '.norva', 'entities.json')), store);
});

test('scripted replies: the request bodies, data without its key or null, and the edits\' error mapping', { skip: noServer }, async (t) => {
  const home = makeHome();
  const s = await startWithServer({ home });
  t.after(async () => {
    await s.close();
    rmSync(home, { recursive: true, force: true });
  });
  const { norva } = s;
  const redacted = '[redacted]';
  // The journal hides every key whose name holds the word "key"; which were sent is still seen.
  const bodies = [
    ['entities_list', {}, { q: '', type: '', status: '', limit: 50, offset: 0, onlyLinked: false }],
    ['entities_list', { q: 'a', status: 'review', limit: -1, offset: -5, onlyLinked: true }, { q: 'a', type: '', status: 'review', limit: -1, offset: -5, onlyLinked: true }],
    ['entities_resolve', { text: '' }, { text: '', root: null, limit: null }],
    ['entity_detail', {}, { key: redacted, id: null }],
    ['entity_bundle', { id: 4, includeHierarchy: false }, { key: redacted, id: 4, includeHierarchy: false }],
    ['entity_recall', { key: 'acme' }, { key: redacted, id: null, query: '', root: null, includeHierarchy: null }],
    ['entity_types', { stray: 1 }, {}],
    ['entity_merge_suggestions', {}, {}],
    ['brain_pages_list', {}, {}],
    ['brain_page_read', { relPath: 'person/jane-doe.md' }, { relPath: 'person/jane-doe.md' }],
    ['entities_build', {}, { force: false }],
    ['entities_extract', { maxNotes: -1 }, { root: null, maxNotes: -1 }],
    ['entity_confirm', {}, { key: redacted, id: null }],
    ['entity_rename', { id: 3, name: '' }, { key: redacted, id: 3, name: '' }],
    ['entity_retype', { key: 'acme', type: 'company' }, { key: redacted, id: null, type: 'company' }],
    ['entity_delete', { id: -2 }, { key: redacted, id: -2 }],
    ['entity_merge', { survivorId: 1, loserId: 2 }, { survivorKey: redacted, survivorId: 1, loserKey: redacted, loserId: 2, keepName: null }],
    ['entity_detach', { id: 4, memoryId: 9 }, { key: redacted, id: 4, memoryId: 9 }],
    ['entity_add_relationship', { fromKey: 'a', toKey: 'b', relation: 'uses' }, { fromKey: redacted, toKey: redacted, relation: 'uses' }],
    ['entity_set_relationship', { relId: -7, state: 'denied' }, { relId: -7, state: 'denied' }],
    ['entity_manual_add', { name: 'Kite' }, { name: 'Kite', type: null, root: null }],
  ];
  const ops = [...new Set(bodies.map(([cmd]) => cmd))];
  s.setHooks(Object.fromEntries(ops.map((op) => [op, { data: { scripted: op } }])));
  for (const [cmd, args] of bodies) {
    const reply = await text(norva, cmd, args);
    // Data without `entities` or `pages` gives those two their offline reply; the rest pass it on.
    const expected = cmd === 'entities_list' ? OFFLINE_LIST : cmd === 'brain_pages_list' ? OFFLINE_PAGES : JSON.stringify({ scripted: cmd });
    assert.equal(reply, expected, cmd);
  }
  for (const op of ops) assert.deepEqual(s.bodies(op), bodies.filter(([cmd]) => cmd === op).map(([, , body]) => body), op);

  s.setHooks({
    entities_list: { data: null }, brain_pages_list: { data: { pages: null, extra: 1 } }, entity_types: { data: null },
    entities_build: { data: null }, brain_page_read: { error: 'Page not found.' }, entities_extract: { error: 'model is busy' },
  });
  assert.equal(await text(norva, 'entities_list', {}), OFFLINE_LIST);
  assert.equal(await text(norva, 'brain_pages_list', {}), '{"extra":1,"pages":null}');
  assert.equal(await text(norva, 'entity_types', {}), 'null');
  assert.equal(await text(norva, 'entities_build', {}), 'null');
  assert.equal(await text(norva, 'brain_page_read', { relPath: 'INDEX.md' }), NO_PAGE);
  assert.equal(await text(norva, 'entities_extract', {}), '{"ok":false,"ready":false,"summary":null}');

  const mapping = [
    ['lock timeout', BUSY],
    ['channel closed', BUSY],
    ['', '{"error":"","ok":false}'],
    ['Entity not found', '{"error":"Entity not found","ok":false}'],
  ];
  for (const [error, reply] of mapping) {
    s.setHooks(Object.fromEntries(EDITS.map(([cmd]) => [cmd, { error }])));
    for (const [cmd, args] of EDITS) assert.equal(await text(norva, cmd, args), reply, `${cmd} ${error}`);
  }
  // A reply that is not an envelope is shown as it failed; a server that dies without answering is busy.
  s.setHooks({ entity_confirm: { raw: 'not json' }, entity_delete: { exit: 3 } });
  assert.equal(await text(norva, 'entity_confirm', { key: 'a' }), '{"error":"error decoding response body","ok":false}');
  assert.equal(await text(norva, 'entity_delete', { key: 'a' }), BUSY);
});
