'use strict';
// Several AI apps, each with its own MCP server process, and the brain server
// writing the same stores in the data folder at the same time.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, writeJson } = require('./helpers');
const { fixture, rawServer } = require('./mcp-helpers');

const APPS = 4;
const SUGGESTIONS = 25;
const USER_ITEMS = 30;

async function openSession(t, home, name) {
  const server = rawServer(t, home);
  server.send({ jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name, version: '1' } } });
  await server.line(1);
  server.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
  return server;
}

test('apps suggesting at once while the user settles items: every suggestion lands, no settled item returns', async (t) => {
  const fx = fixture(t);
  const inboxFile = path.join(fx.dataDir, 'inbox.json');
  // Half of them memory candidates the user approves: each approval writes memories.json inside the inbox's hold.
  const userItems = Array.from({ length: USER_ITEMS }, (_, i) => (i % 2
    ? { id: `u${i}`, title: `Item ${i}` }
    : { id: `u${i}`, memory: { fact: `Approved fact ${i}`, kind: 'fact' } }));
  writeJson(inboxFile, { approvals: userItems, questions: [], kept: true });
  const brain = await startServer(t, { home: fx.home });
  const apps = await Promise.all(Array.from({ length: APPS }, (_, n) => openSession(t, fx.home, `app-${n}`)));

  // Every app sends all its suggestions without waiting, while the user
  // dismisses the stored items one after another.
  for (const [n, app] of apps.entries()) {
    for (let i = 1; i <= SUGGESTIONS; i += 1) {
      const tool = i % 2 ? 'update_memory' : 'forget_memory';
      const args = tool === 'update_memory' ? { id: 1, text: `app ${n} text ${i}` } : { id: 2, reason: `app ${n} reason ${i}` };
      app.send({ jsonrpc: '2.0', id: i, method: 'tools/call', params: { name: tool, arguments: args } });
    }
  }
  const settling = (async () => {
    for (const item of userItems) await brain.data('inbox_resolve', { id: item.id, action: item.memory ? 'approve' : 'dismiss' });
  })();
  const replies = await Promise.all(apps.map(async (app) => {
    const got = [];
    for (let line = 2; line <= SUGGESTIONS + 1; line += 1) got.push(await app.line(line));
    return got;
  }));
  await settling;

  const answered = [];
  for (const got of replies) {
    assert.deepEqual(got.map((r) => r.id).sort((a, b) => a - b), Array.from({ length: SUGGESTIONS }, (_, i) => i + 1));
    for (const r of got) {
      assert.equal(r.result.isError, undefined, JSON.stringify(r));
      assert.equal(r.result.structuredContent.suggested, true);
      answered.push(r.result.structuredContent.approvalId);
    }
  }
  const inbox = JSON.parse(fs.readFileSync(inboxFile, 'utf8'));
  assert.equal(inbox.kept, true);
  const stored = inbox.approvals.map((a) => a.id);
  assert.equal(stored.length, APPS * SUGGESTIONS);
  assert.deepEqual([...stored].sort(), [...answered].sort(), 'every answered suggestion is stored, once');
  assert.ok(!stored.some((id) => id.startsWith('u')), 'no dismissed item came back');
  // Each app's texts are all there, and the brain lists them.
  for (let n = 0; n < APPS; n += 1) {
    assert.equal(inbox.approvals.filter((a) => a.client === `app-${n}`).length, SUGGESTIONS);
  }
  assert.equal((await brain.data('inbox_list')).approvals.filter((a) => a.id.startsWith('mcp:')).length, APPS * SUGGESTIONS);
  const memories = JSON.parse(fs.readFileSync(path.join(fx.dataDir, 'memories.json'), 'utf8')).memories;
  assert.deepEqual(memories.filter((m) => /^Approved fact/.test(m.text)).map((m) => m.text),
    userItems.filter((i) => i.memory).map((i) => i.memory.fact), 'each approved item became one memory');
  assert.deepEqual(fs.readdirSync(fx.dataDir).filter((f) => f.endsWith('.lock') || f.includes('.tmp-')), []);
});
