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
const { startServer, writeJson } = require('./helpers');
const { fixture, connect, call, data } = require('./mcp-helpers');
const agentKeys = require('../lib/agent-keys');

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
  // Without an agent key nothing vouches for the app: what it calls itself is
  // only a second line, in its own words.
  assert.deepEqual(
    [item(change.approvalId).title, item(change.approvalId).detail, item(change.approvalId).source],
    ['Change a memory', '"Ann prefers window seats" \u2192 "Ann prefers aisle seats"\nCalls itself "Claude Desktop"', 'Unverified app'],
  );
  assert.deepEqual(item(change.approvalId).payload, {
    kind: 'update_memory', memoryId: 1, oldText: 'Ann prefers window seats', newText: 'Ann prefers aisle seats', app: 'Unverified app',
    appSays: 'Claude Desktop', verified: false, reason: 'She said so today', gone: false,
  });
  assert.deepEqual([item(forget.approvalId).title, item(forget.approvalId).detail], ['Forget a memory', '"The trip budget is 900 euros"\nCalls itself "Claude Desktop"']);
  assert.deepEqual(item(forget.approvalId).payload, {
    kind: 'forget_memory', memoryId: 2, oldText: 'The trip budget is 900 euros', newText: null, app: 'Unverified app',
    appSays: 'Claude Desktop', verified: false, reason: 'The budget changed', gone: false,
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
  assert.deepEqual(log.map((e) => [e.action, e.actorType, e.actorName, e.detail.memoryId, e.detail.saidByApp]).sort(), [
    ['memory.forget', 'agent', 'Unverified app', 2, 'Claude Desktop'],
    ['memory.updated', 'agent', 'Unverified app', 1, 'Claude Desktop'],
  ]);

  // A suggestion whose memory went meanwhile says so, and approving it changes nothing.
  const late = await data(client, 'forget_memory', { id: 1 });
  await s.data('forget_apply', { topic: 'x', mode: 'forget', memories: [{ id: 1, action: 'delete' }], files: [] });
  const stale = (await s.data('inbox_list', {})).approvals.find((a) => a.id === late.approvalId);
  assert.deepEqual([stale.payload.gone, stale.payload.oldText], [true, 'Ann prefers aisle seats']);
  await s.data('inbox_resolve', { id: late.approvalId, action: 'approve' });
  assert.equal((await s.data('audit_list', {})).events.filter((e) => e.action === 'memory.forget').length, 1);
});

test('an app connected with an agent key is named by the key, whatever it calls itself', async (t) => {
  const f = fixture(t);
  const s = await startServer(t, { home: f.home });
  const issued = agentKeys.issue(f.dataDir, { name: 'Cursor', client: 'cursor' });
  const { client } = await connect(t, f.home, { name: 'Norva', env: { NORVA_AGENT_KEY: issued.secret } });

  const change = await data(client, 'update_memory', { id: 1, text: 'Ann prefers aisle seats' });
  const shown = (await s.data('inbox_list', {})).approvals.find((a) => a.id === change.approvalId);
  assert.deepEqual([shown.source, shown.payload.app, shown.payload.appSays, shown.payload.verified], ['Cursor', 'Cursor', 'Norva', true]);
  assert.equal(shown.detail, '"Ann prefers window seats" \u2192 "Ann prefers aisle seats"\nCalls itself "Norva"');

  await s.data('inbox_resolve', { id: change.approvalId, action: 'approve' });
  const [entry] = (await s.data('audit_list', {})).events.filter((e) => e.action === 'memory.updated');
  assert.deepEqual([entry.actorType, entry.actorName, entry.detail.keyId, entry.detail.saidByApp], ['agent', 'Cursor', issued.id, 'Norva']);
  const reads = (await s.data('audit_list', {})).events.filter((e) => e.action === 'access.agent_read');
  assert.deepEqual([...new Set(reads.map((e) => `${e.actorName} / ${e.detail.saidByApp}`))], ['Cursor / Norva']);
  assert.ok(!JSON.stringify(await s.data('audit_list', {})).includes('"actorName":"Norva"'), 'the app\'s own word never names it');
});

test('a suggestion the inbox could not apply is refused, never approved to no effect', async (t) => {
  const f = fixture(t);
  const now = Date.now();
  writeJson(path.join(f.dataDir, 'memories.json'), {
    version: 2,
    memories: [
      { id: 'x-77', text: 'Ann keeps her passport in the desk', kind: 'fact', createdAt: now },
      { id: 8, text: 'Ann flies on Fridays', kind: 'fact', createdAt: now },
    ],
  });
  const s = await startServer(t, { home: f.home });
  const { client } = await connect(t, f.home);
  // Refused when it is made, for either kind of suggestion.
  for (const args of [['update_memory', { id: 'x-77', text: 'Ann keeps it in the safe' }], ['forget_memory', { id: 'x-77' }]]) {
    const r = await call(client, ...args);
    assert.match(r.error ?? '', /can't be changed or forgotten through a suggestion/, args[0]);
  }
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(f.dataDir, 'inbox.json'), 'utf8')).approvals.map((a) => a.id), ['a1']);

  // One left by an older server is refused when approved, and stays to be dismissed.
  const inboxFile = path.join(f.dataDir, 'inbox.json');
  const old = JSON.parse(fs.readFileSync(inboxFile, 'utf8'));
  old.approvals.push(
    { id: 'mcp:old', type: 'memory-forget', memoryId: 'x-77', oldText: 'Ann keeps her passport in the desk', client: 'Some app', createdAt: now },
    { id: 'mcp:blank', type: 'memory-update', memoryId: 8, text: '  ', oldText: 'Ann flies on Fridays', client: 'Some app', createdAt: now },
  );
  writeJson(inboxFile, old);
  for (const [id, why] of [['mcp:old', /stored under an id/], ['mcp:blank', /gives no new text/]]) {
    const r = await s.call('inbox_resolve', { id, action: 'approve' });
    assert.equal(r.json.ok, false, id);
    assert.match(r.json.error, why);
    assert.ok((await s.data('inbox_list', {})).approvals.some((a) => a.id === id), `${id} stays`);
  }
  const memories = (await s.data('memories_list', { status: 'all' })).memories;
  assert.deepEqual(memories.map((m) => [m.id, m.text, m.status]).sort(), [
    [8, 'Ann flies on Fridays', undefined], ['x-77', 'Ann keeps her passport in the desk', undefined],
  ].sort());
  assert.deepEqual((await s.data('audit_list', {})).events.filter((e) => e.action.startsWith('memory.')), []);
  await s.data('inbox_resolve', { id: 'mcp:old', action: 'dismiss' });
  assert.equal((await s.data('inbox_list', {})).approvals.some((a) => a.id === 'mcp:old'), false);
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
