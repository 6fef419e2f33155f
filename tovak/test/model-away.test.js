'use strict';
// A rebuild while the chat model is away never trades what it read for the
// simple extractor's for good: each note read without it is marked and read
// by it again once it answers, and what the user corrected or forgot holds
// whichever of the two reads the note.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, until } = require('./helpers');
const { startFakeModelServer } = require('./fake-model-server');

const CHAT = 'llama3.2:3b';
const LIMITS = JSON.stringify({ freshMs: 0, saveMs: 0, pauseMs: 800 });

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// Paragraphs of two sentences: the model makes a memory of each sentence,
// the simple extractor one of the paragraph.
function vaultIn(home) {
  const v = path.join(home, 'vault');
  write(path.join(v, 'office.md'), '# Office\nThe new office opens in Lisbon next spring. The kitchen gets a coffee machine.\n');
  write(path.join(v, 'money.md'), '# Money\nWe keep some savings in Bitcoin for now. Government bonds are what we buy next.\n');
  write(path.join(v, 'ann.md'), '# Ann\nAnn likes window seats on long flights. Ann decided to learn Rust this year.\n');
  for (let i = 0; i < 6; i += 1) write(path.join(v, `topic-${i}.md`), `# Topic ${i}\nTopic ${i} is about alpha. It also covers beta ${i}.\n`);
  return v;
}

async function serverOn(t, home, model) {
  const hooks = path.join(home, 'hooks.json');
  write(hooks, '{}');
  return startServer(t, { home, env: { OLLAMA_HOST: model.url, NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_MODEL_LIMITS: LIMITS } });
}

async function done(s) {
  return until('the build', async () => (await s.data('progress')).memories.phase === 'done', 60000);
}

const records = (dataDir) => JSON.parse(fs.readFileSync(path.join(dataDir, 'build-state.json'), 'utf8')).notes;

async function activeTexts(s) {
  return (await s.data('memories_list', {})).memories.map((m) => m.text);
}

// The user's word on the model's memories: one reworded, one forgotten by
// its own row (no topic is kept, so only the note's own match holds it).
async function correct(s) {
  const all = (await s.data('memories_list', {})).memories;
  const lisbon = all.find((m) => m.text === 'The new office opens in Lisbon next spring.');
  const bitcoin = all.find((m) => m.text === 'We keep some savings in Bitcoin for now.');
  assert.ok(lisbon && bitcoin, JSON.stringify(all.map((m) => m.text)));
  await s.data('forget_apply', { topic: 'Lisbon', mode: 'update', memories: [{ id: lisbon.id, newText: 'The new office opens in Madrid next spring.' }], files: [] });
  await s.data('forget_apply', { topic: 'savings', mode: 'forget', memories: [{ id: bitcoin.id, action: 'delete' }], files: [] });
}

function assertCorrectionsHold(texts, when) {
  assert.ok(texts.some((t) => t.includes('Madrid')), `${when}: the reworded memory is there: ${JSON.stringify(texts)}`);
  assert.ok(!texts.some((t) => t.includes('Lisbon')), `${when}: the note's old words came back: ${JSON.stringify(texts)}`);
  assert.ok(!texts.some((t) => t.includes('Bitcoin')), `${when}: a forgotten memory came back: ${JSON.stringify(texts)}`);
}

const STATES = [
  { name: 'answering', away: async () => {} },
  {
    // After a reboot, before the model server starts: the stand-in starts without it.
    name: 'absent at the start',
    away: async (ctx) => {
      ctx.s.child.kill('SIGTERM');
      await ctx.s.closed;
      await ctx.model.close();
      ctx.s = await serverOn(ctx.t, ctx.home, ctx.model);
    },
    back: async (ctx) => {
      ctx.model = await startFakeModelServer({ models: [CHAT], port: ctx.model.port });
      ctx.t.after(() => ctx.model.close());
    },
  },
  {
    name: 'failing mid-build',
    away: async (ctx) => {
      ctx.model.behave({ chat: { mode: 'drop', after: 2 } });
    },
    back: async (ctx) => {
      ctx.model.behave({ chat: {} });
    },
  },
];

for (const state of STATES) {
  test(`a rebuild with the model ${state.name}: corrections hold, and every note ends read by the model`, async (t) => {
    const { home, dataDir } = fixtureHome(t);
    const v = vaultIn(home);
    const model = await startFakeModelServer({ models: [CHAT] });
    t.after(() => model.close());
    const ctx = { t, home, model, s: await serverOn(t, home, model) };
    await ctx.s.data('memories_build', { root: v });
    await done(ctx.s);
    await correct(ctx.s);
    assertCorrectionsHold(await activeTexts(ctx.s), 'corrected');

    await state.away(ctx);
    // One note changed since the model read it: the simple extractor reads it while the model is away.
    write(path.join(v, 'topic-0.md'), '# Topic 0\nTopic 0 is about gamma now. It also covers delta 0.\n');
    await ctx.s.data('build_rebuild_all', { root: v });
    await done(ctx.s);
    const rebuilt = await activeTexts(ctx.s);
    assertCorrectionsHold(rebuilt, 'rebuilt');
    // The unchanged notes keep what the model read: nothing traded away.
    assert.ok(rebuilt.includes('Government bonds are what we buy next.'), JSON.stringify(rebuilt));
    assert.ok(rebuilt.includes('Ann decided to learn Rust this year.'), JSON.stringify(rebuilt));
    assert.ok(rebuilt.some((x) => x.includes('gamma')), JSON.stringify(rebuilt));
    const notes = records(dataDir);
    assert.equal(notes.length, 9);
    for (const r of notes) {
      assert.equal(r.state, 'done', r.path);
      assert.ok(r.model === CHAT || r.needsModel === true, `${path.basename(r.path)} read by the simple extractor without a mark: ${JSON.stringify(r)}`);
    }
    if (state.back) {
      assert.ok(notes.some((r) => r.needsModel), 'the model was away for some note');
      // The stand-in does not say "done" with nothing to wait for while the model is away.
      const coverage = await ctx.s.data('build_coverage', { root: v });
      assert.ok(coverage.coverage.pending > 0, JSON.stringify(coverage));
      assert.deepEqual([coverage.engine.usable, coverage.engine.reason], [false, 'ollama_not_running']);
      const waiting = (await ctx.s.data('progress')).build;
      assert.ok(waiting.awaitingModel > 0 && waiting.pending >= waiting.awaitingModel, JSON.stringify(waiting));
      await state.back(ctx);
    }
    // Once it answers, each note is read by it again on its own.
    await until('every note read by the model', () => records(dataDir).every((r) => r.model === CHAT && r.needsModel === false && r.state === 'done'), 30000);
    await done(ctx.s);
    const texts = await activeTexts(ctx.s);
    assertCorrectionsHold(texts, 'read again by the model');
    assert.ok(texts.includes('Government bonds are what we buy next.'), 'the note\'s other memory is the model\'s again');
    assert.ok(texts.includes('Ann decided to learn Rust this year.'));
  });
}

test('while the model reads a note, the progress counts every note of the build', async (t) => {
  const { home } = fixtureHome(t);
  const v = vaultIn(home);
  const model = await startFakeModelServer({ models: [CHAT] });
  t.after(() => model.close());
  model.behave({ chat: { delayMs: 150 } });
  const s = await serverOn(t, home, model);
  await s.data('memories_build', { root: v });
  const seen = [];
  await until('the build', async () => {
    const m = (await s.data('progress')).memories;
    if (m.phase === 'running') seen.push([m.done, m.total]);
    return m.phase === 'done';
  }, 60000);
  assert.ok(seen.length > 0);
  for (const [done, total] of seen) assert.equal(total, 9, `${done} of ${total}`);
});
