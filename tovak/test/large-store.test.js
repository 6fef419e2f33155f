'use strict';
// A large memory store through the real server: a note read again and a
// memory forgotten cost what they change, and the server keeps answering
// while they are made.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtureHome, startServer, writeJson, sleep } = require('./helpers');
const { countFromCounts } = require('../lib/memory/memory-changes');

const MEMORIES = 200000;

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// A store as a build of a large vault leaves it, written in one go.
function writeLargeStore(dataDir, count) {
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const now = Date.now();
  const lines = [];
  for (let i = 0; i < count; i += 1) {
    const note = `/elsewhere/notes/n${i % 20000}.md`;
    lines.push(JSON.stringify({
      id: i + 1, text: `Memory ${i} about the plan and the budget review`, kind: 'fact', status: 'active', sourcePath: note,
      sourceTitle: `n${i % 20000}`, noteDate: null, entities: ['Ann'], createdAt: now - i, updatedAt: now - i,
    }));
  }
  fs.writeFileSync(path.join(dataDir, 'memories.json'), `{"generation":"0123456789abcdef0123456789abcdef","memories":[\n${lines.join(',\n')}\n]}\n`);
}

// Asks `status` one call after another until stopped; answers the longest wait.
function watchStatus(s) {
  let stop = false;
  let longest = 0;
  const running = (async () => {
    while (!stop) {
      const started = performance.now();
      await s.data('status');
      longest = Math.max(longest, performance.now() - started);
    }
  })();
  return async () => {
    stop = true;
    await running;
    return longest;
  };
}

async function until(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${timeoutMs} ms`);
    await sleep(20);
  }
}

test('in a store of 200,000 memories, a note read again is listed soon and a forget is written beside the store; status answers throughout', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = path.join(home, 'vault');
  for (let i = 0; i < 5; i += 1) write(path.join(v, `n${i}.md`), `Paragraph number ${i} of this little note.\n`);
  writeLargeStore(dataDir, MEMORIES);
  writeJson(path.join(dataDir, 'memory-scope.json'), { confirmed: true, folders: [v] });
  const s = await startServer(t, { home });
  // The store is parsed once, at the first read.
  assert.equal((await s.data('status')).memory.active, MEMORIES);
  await s.data('memories_build', { root: v });
  await until(async () => (await s.data('progress')).memories.phase === 'done', 30000, 'the first build');
  const storeFile = path.join(dataDir, 'memories.json');
  const store = fs.statSync(storeFile);

  // The user has searched before: the words' index is made.
  assert.equal((await s.data('memories_list', { q: 'budget', limit: 5 })).total, MEMORIES);

  const note = path.join(v, 'n2.md');
  let longest = watchStatus(s);
  const edited = performance.now();
  write(note, 'Paragraph number 2 of this little note.\n\nThe launch moves to June.\n');
  await s.data('memories_build', { root: v });
  const listed = await until(async () => {
    const { memories } = await s.data('memories_list', { sourcePath: note });
    return memories.find((m) => m.text === 'The launch moves to June.');
  }, 20000, 'the edited note listed');
  const tookMs = performance.now() - edited;
  // And by a word of it, as the user searches: the index follows the edit.
  await until(async () => (await s.data('memories_list', { q: 'launch' })).memories.some((m) => m.id === listed.id), 20000, 'the edited note found');
  const foundMs = performance.now() - edited;
  let waited = await longest();
  t.diagnostic(`listed after ${Math.round(tookMs)} ms, found by a word after ${Math.round(foundMs)} ms, status at most ${Math.round(waited)} ms`);
  assert.ok(tookMs < 5000, `listed after ${tookMs} ms`);
  assert.ok(foundMs < 5000, `found by a word after ${foundMs} ms`);
  assert.ok(waited < 1000, `status waited ${waited} ms while the note was read again`);

  longest = watchStatus(s);
  const forgot = await s.data('forget_apply', { topic: 'launch', mode: 'forget', memories: [{ id: listed.id }], files: [] });
  waited = await longest();
  t.diagnostic(`forget: status at most ${Math.round(waited)} ms`);
  assert.equal(forgot.deleted, 1);
  assert.ok(waited < 1000, `status waited ${waited} ms during the forget`);
  assert.equal((await s.data('status')).memory.active, MEMORIES + 5);
  const all = (await s.data('memories_list', { sourcePath: note, status: 'all' })).memories;
  assert.equal(all.find((m) => m.id === listed.id).status, 'forgotten');

  // Neither the build nor the forget wrote the store whole: their changes lie beside it.
  const after = fs.statSync(storeFile);
  assert.deepEqual([after.ino, after.size, after.mtimeMs], [store.ino, store.size, store.mtimeMs]);
  assert.ok(fs.statSync(path.join(dataDir, 'memories.changes')).size < 64 * 1024);

  // The next start counts from what the first count left beside the store,
  // with the build's and the forget's changes laid over it.
  s.child.kill('SIGKILL');
  await s.exited;
  assert.notEqual(countFromCounts(storeFile), null);
  const again = await startServer(t, { home });
  assert.equal((await again.data('status')).memory.active, MEMORIES + 5);
});
