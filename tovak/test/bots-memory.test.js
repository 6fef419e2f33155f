'use strict';
// The memory page's routes: source kinds and folders, pages of one kind, and
// linking a memory to an entity so that a rebuild keeps the link.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, writeJson } = require('./helpers');
const { sourceKind } = require('../lib/handlers/bots_memory');

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// A vault with two linked notes, and memories from files, chats and Notion.
async function memoryHome(t) {
  const s = await startServer(t);
  const vault = path.join(s.home, 'Vault');
  const other = path.join(s.home, 'Other');
  fs.mkdirSync(path.join(vault, '.obsidian'), { recursive: true });
  write(path.join(vault, 'Jane Doe.md'), 'Jane works at [[Acme]].\n');
  write(path.join(vault, 'Acme.md'), '[[Jane Doe]] founded it.\n');
  writeJson(path.join(s.dataDir, 'memory-scope.json'), { confirmed: true, folders: [vault] });
  writeJson(path.join(s.dataDir, 'memories.json'), {
    memories: [
      { id: 1, text: 'Jane leads sales', kind: 'fact', entities: ['Jane Doe'], sourcePath: path.join(vault, 'Jane Doe.md'), createdAt: 500 },
      { id: 2, text: 'Acme pays on net 30', kind: 'decision', entities: ['Acme'], sourcePath: path.join(vault, 'deep', 'Acme.md'), createdAt: 900 },
      { id: 3, text: 'I like short calls', kind: 'preference', createdAt: 700 },
      { id: 4, text: 'Billing runs monthly', sourcePath: 'Notion:abc', updatedAt: 800 },
      { id: 5, text: 'Loose note', sourcePath: path.join(other, 'x.md'), createdAt: 100 },
      { id: 6, text: 'Gone', status: 'forgotten', createdAt: 1000 },
    ],
  });
  return { s, vault, other };
}

test('source kinds follow the path', () => {
  const cases = [[null, 'chats'], ['', 'chats'], ['/a/b.md', 'files'], ['~/n.md', 'files'], ['C:\\n.md', 'files'],
    ['notion:1', 'notion'], ['GMAIL:t', 'gmail'], ['plain.md', 'other']];
  for (const [p, kind] of cases) assert.equal(sourceKind(p), kind, String(p));
});

test('sources count active memories by kind with the last time, and the folders files came from', async (t) => {
  const { s, vault, other } = await memoryHome(t);
  const data = await s.data('bots_memory_sources', {});
  assert.deepEqual(data.kinds, [
    { kind: 'files', count: 3, lastAt: 900 },
    { kind: 'chats', count: 1, lastAt: 700 },
    { kind: 'notion', count: 1, lastAt: 800 },
  ]);
  assert.deepEqual(data.folders, [
    { path: vault, name: 'Vault', obsidian: true, count: 2 },
    { path: other, name: 'Other', obsidian: false, count: 1 },
  ]);
});

test('pages of one kind come newest first with more while there are more', async (t) => {
  const { s } = await memoryHome(t);
  const first = await s.data('bots_memories_page', { sourceKind: null, kind: null, limit: 2, offset: 0 });
  assert.deepEqual([first.memories.map((m) => m.id), first.more], [[2, 4], true]);
  const rest = await s.data('bots_memories_page', { sourceKind: null, kind: null, limit: 2, offset: 4 });
  assert.deepEqual([rest.memories.map((m) => m.id), rest.more], [[5], false]);
  const files = await s.data('bots_memories_page', { sourceKind: 'files', kind: 'fact', limit: 60, offset: 0 });
  assert.deepEqual(files.memories.map((m) => m.id), [1, 5]);
  for (const body of [{ limit: 1.5 }, { offset: -1 }, { limit: '60' }]) {
    assert.equal((await s.call('bots_memories_page', body)).json.ok, false, JSON.stringify(body));
  }
});

test('a memory linked to an entity is listed with it and stays linked after a rebuild', async (t) => {
  const { s } = await memoryHome(t);
  await s.data('entities_build', { force: false });
  assert.deepEqual((await s.data('bots_memory_links', { memoryId: 3 })).entities, []);
  const linked = await s.data('bots_memory_link', { memoryId: 3, key: 'acme' });
  assert.equal(linked.ok, true);
  assert.deepEqual((await s.data('bots_memory_links', { memoryId: 3 })).entities.map((e) => e.canonicalKey), ['acme']);
  const stored = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'memories.json'), 'utf8')).memories.find((m) => m.id === 3);
  assert.deepEqual(stored.entities, ['Acme']);

  await s.data('entities_build', { force: true });
  assert.deepEqual((await s.data('bots_memory_links', { memoryId: 3 })).entities.map((e) => e.canonicalKey), ['acme']);

  // A detach and a link again: the link wins, without naming the entity twice.
  await s.data('entity_detach', { key: 'acme', memoryId: 3 });
  assert.deepEqual((await s.data('bots_memory_links', { memoryId: 3 })).entities, []);
  await s.data('bots_memory_link', { memoryId: 3, key: 'acme' });
  assert.deepEqual((await s.data('entity_detail', { key: 'acme' })).entity.memories.map((m) => m.id).sort(), [2, 3]);
  const again = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'memories.json'), 'utf8')).memories.find((m) => m.id === 3);
  assert.deepEqual(again.entities, ['Acme']);
});

test('linking refuses an unknown entity, a forgotten memory and a memory id of the wrong type', async (t) => {
  const { s } = await memoryHome(t);
  await s.data('entities_build', { force: false });
  const cases = [
    [{ memoryId: 3, key: 'nobody' }, 'Entity not found.'],
    [{ memoryId: 6, key: 'acme' }, 'Memory not found.'],
    [{ memoryId: 99, key: 'acme' }, 'Memory not found.'],
    [{ memoryId: { id: 3 }, key: 'acme' }, 'Memory not found.'],
    [{ memoryId: 3 }, 'Entity not found.'],
  ];
  for (const [body, error] of cases) assert.deepEqual((await s.call('bots_memory_link', body)).json, { ok: false, error }, JSON.stringify(body));
});
