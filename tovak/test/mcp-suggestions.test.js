'use strict';
// An AI app's suggestions to change or forget a memory, from the MCP tool to
// the user's answer: the inbox shows what each would change and which app
// asked, approving (the inbox's own route, `inbox_resolve`) changes the
// memory and records the app in the Security log, dismissing changes nothing;
// and an app waiting for the inbox's lock goes on being answered.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startServer } = require('./helpers');
const { fixture, connect, data } = require('./mcp-helpers');

const LOCK = require.resolve('../lib/store-lock');

test('update and forget suggestions: shown with what they change and the app, applied when approved, left when dismissed', async (t) => {
  const f = fixture(t);
  const s = await startServer(t, { home: f.home });
  const { client } = await connect(t, f.home, { name: 'Claude Desktop' });

  const change = await data(client, 'update_memory', { id: 1, text: 'Ann prefers aisle seats', reason: 'She said so today' });
  const forget = await data(client, 'forget_memory', { id: '2', reason: 'The budget changed' });
  const keepText = await data(client, 'update_memory', { id: 3, text: 'Decided to skip the cruise' });
  const keep = await data(client, 'forget_memory', { id: 5 });

  const inbox = await s.data('inbox_list', {});
  const item = (id) => inbox.approvals.find((a) => a.id === id);
  assert.deepEqual(
    [item(change.approvalId).title, item(change.approvalId).detail, item(change.approvalId).source],
    ['Change a memory', '"Ann prefers window seats" \u2192 "Ann prefers aisle seats"', 'Claude Desktop'],
  );
  assert.deepEqual(item(change.approvalId).payload, {
    kind: 'update_memory', memoryId: 1, oldText: 'Ann prefers window seats', newText: 'Ann prefers aisle seats', app: 'Claude Desktop', reason: 'She said so today', gone: false,
  });
  assert.deepEqual([item(forget.approvalId).title, item(forget.approvalId).detail], ['Forget a memory', '"The trip budget is 900 euros"']);
  assert.deepEqual(item(forget.approvalId).payload, {
    kind: 'forget_memory', memoryId: 2, oldText: 'The trip budget is 900 euros', newText: null, app: 'Claude Desktop', reason: 'The budget changed', gone: false,
  });
  assert.equal(inbox.counts.approvals, inbox.approvals.length);

  // Approved and dismissed as the inbox screen does it.
  await s.data('inbox_resolve', { id: change.approvalId, action: 'approve' });
  await s.data('inbox_resolve', { id: forget.approvalId, action: 'approve' });
  await s.data('inbox_resolve', { id: keepText.approvalId, action: 'dismiss' });
  const after = await s.data('inbox_resolve', { id: keep.approvalId });
  assert.deepEqual(after.approvals.map((a) => a.id), ['a1'], 'every suggestion settled');

  const byId = Object.fromEntries((await s.data('memories_list', { status: 'all' })).memories.map((m) => [m.id, m]));
  assert.deepEqual([byId[1].text, byId[1].status], ['Ann prefers aisle seats', undefined]);
  assert.equal(byId[2].status, 'forgotten');
  assert.deepEqual([byId[3].text, byId[3].status], ['Decided to take the river cruise', undefined], 'a dismissed change changes nothing');
  assert.equal(byId[5].status, undefined, 'a dismissed forget forgets nothing');
  // The AI apps see the change at once.
  assert.deepEqual((await data(client, 'recall_memories', { query: 'aisle seats' })).memories.map((m) => [m.id, m.text]), [[1, 'Ann prefers aisle seats']]);
  assert.deepEqual((await data(client, 'recall_memories', { query: 'budget' })).memories, []);
  // What the user said holds when the notes are read again.
  const said = JSON.parse(fs.readFileSync(path.join(f.dataDir, 'memory-corrections.json'), 'utf8'));
  assert.deepEqual(said.reworded.map((r) => [r.text, r.newText]), [['Ann prefers window seats', 'Ann prefers aisle seats']]);
  assert.deepEqual(said.forgotten.map((r) => r.text), ['The trip budget is 900 euros']);
  assert.deepEqual(said.topics, [], 'forgetting one memory forgets no topic');

  // The Security log names the app behind each approved change.
  const log = (await s.data('audit_list', {})).events.filter((e) => e.action.startsWith('memory.'));
  assert.deepEqual(log.map((e) => [e.action, e.actorType, e.actorName, e.detail.memoryId]).sort(), [
    ['memory.forget', 'agent', 'Claude Desktop', 2],
    ['memory.updated', 'agent', 'Claude Desktop', 1],
  ]);

  // A suggestion whose memory went meanwhile says so, and approving it changes nothing.
  const late = await data(client, 'forget_memory', { id: 1 });
  await s.data('forget_apply', { topic: 'x', mode: 'forget', memories: [{ id: 1, action: 'delete' }], files: [] });
  const stale = (await s.data('inbox_list', {})).approvals.find((a) => a.id === late.approvalId);
  assert.deepEqual([stale.payload.gone, stale.payload.oldText], [true, 'Ann prefers aisle seats']);
  await s.data('inbox_resolve', { id: late.approvalId, action: 'approve' });
  assert.equal((await s.data('audit_list', {})).events.filter((e) => e.action === 'memory.forget').length, 1);
});

test('an app whose suggestion waits for the inbox\'s lock is still answered meanwhile', async (t) => {
  const f = fixture(t);
  const inbox = path.join(f.dataDir, 'inbox.json');
  const release = path.join(f.home, 'release');
  // Another process holds the inbox until the test lets go.
  const holder = spawn(process.execPath, ['-e', `
    const fs = require('node:fs');
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    withStoreLock(${JSON.stringify(inbox)}, () => {
      process.stdout.write('held\\n');
      while (!fs.existsSync(${JSON.stringify(release)})) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
    });
  `], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => holder.kill('SIGKILL'));
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  const { client } = await connect(t, f.home);

  let settled = false;
  const suggestion = data(client, 'forget_memory', { id: 3 }).finally(() => { settled = true; });
  // While the suggestion waits, the session answers.
  await client.ping();
  assert.equal((await data(client, 'recall_memories', { query: 'cruise' })).memories[0].id, 3);
  assert.equal(settled, false, 'the suggestion is still waiting for the lock');
  fs.writeFileSync(release, '');
  assert.equal((await suggestion).suggested, true);
  assert.equal(JSON.parse(fs.readFileSync(inbox, 'utf8')).approvals.at(-1).memoryId, 3);
});
