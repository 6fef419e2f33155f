'use strict';
// A rebuild never thins the memories: each note keeps what it gave until its
// new memories replace them, so the active count seen from outside never
// drops while a rebuild runs, and a kill -9 in the middle leaves each note
// with its old memories or its new ones, never none.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, readMemoryStoreIn, sleep, until } = require('./helpers');
const { startFakeModelServer } = require('./fake-model-server');

const NOTES = 50;
const CHAT = 'llama3.2:3b';

// Each note is one paragraph of two sentences: the simple reader makes one
// memory of it, the chat model one a sentence.
function vaultIn(home) {
  const v = path.join(home, 'vault');
  fs.mkdirSync(v, { recursive: true });
  for (let i = 0; i < NOTES; i += 1) {
    fs.writeFileSync(path.join(v, `note-${i}.md`), `# Note ${i}\nTopic ${i} is about alpha. It also covers beta ${i}.\n`);
  }
  return v;
}

function activeByNote(dataDir) {
  const { memories } = readMemoryStoreIn(dataDir);
  const out = new Map();
  for (const m of memories) {
    if (m.status !== 'active') continue;
    const list = out.get(m.sourcePath) || [];
    list.push(m.text);
    out.set(m.sourcePath, list.sort());
  }
  return out;
}

test('during a rebuild the active count never drops, and a kill -9 in the middle leaves every note its old or new memories', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const v = vaultIn(home);
  const done = async (s) => (await s.data('progress')).memories.phase === 'done';

  // First built by the simple reader: one memory a note.
  const first = await startServer(t, { home });
  await first.data('memories_build', { root: v });
  await until('the first build', () => done(first), 60000);
  assert.equal((await first.data('memory_stats', {})).active, NOTES);
  first.child.kill('SIGTERM');
  await first.closed;

  // Rebuilt with a chat model that takes its time over each note.
  const model = await startFakeModelServer({ models: [CHAT] });
  t.after(() => model.close());
  model.behave({ chat: { delayMs: 80 } });
  const env = { OLLAMA_HOST: model.url };
  let s = await startServer(t, { home, env });

  const samples = [];
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const r = await s.call('memory_stats', {}).catch(() => null);
      if (r && r.json && r.json.ok) samples.push(r.json.data.active);
      await sleep(50);
    }
  })();

  const rebuilt = await s.data('build_rebuild_all', { root: v });
  assert.deepEqual([rebuilt.queued, rebuilt.removedMemories], [NOTES, 0]);
  // Killed once some notes' new memories are written and before all of them are.
  await until('part of the rebuild on disk', () => samples.length > 0 && samples.at(-1) > NOTES && samples.at(-1) < 2 * NOTES, 60000);
  s.child.kill('SIGKILL');
  await s.closed;
  const left = activeByNote(dataDir);
  assert.equal(left.size, NOTES, 'every note still has memories');
  let renewed = 0;
  for (let i = 0; i < NOTES; i += 1) {
    const texts = left.get(path.join(v, `note-${i}.md`));
    const old = [`Topic ${i} is about alpha. It also covers beta ${i}.`];
    const fresh = [`It also covers beta ${i}.`, `Topic ${i} is about alpha.`];
    assert.ok(JSON.stringify(texts) === JSON.stringify(old) || JSON.stringify(texts) === JSON.stringify(fresh), `note ${i}: ${JSON.stringify(texts)}`);
    if (texts.length === 2) renewed += 1;
  }
  assert.ok(renewed > 0 && renewed < NOTES, `${renewed} notes renewed when killed`);

  // Started again, the rebuild goes on where it stopped and ends with every note renewed.
  s = await startServer(t, { home, env });
  await until('the rebuild to end', () => done(s), 120000);
  sampling = false;
  await sampler;
  assert.equal((await s.data('memory_stats', {})).active, 2 * NOTES);
  assert.ok(samples.length > 10, `${samples.length} samples`);
  for (let i = 1; i < samples.length; i += 1) assert.ok(samples[i] >= samples[i - 1], `the count dropped from ${samples[i - 1]} to ${samples[i]}`);
  assert.ok(samples[0] >= NOTES);
});
