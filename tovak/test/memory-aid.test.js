'use strict';
// The memory-aid record that the MCP server appends to and `memory_aid_stats`
// counts: both sides read the same file the same way.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { appendAidEvent, readAidEvents } = require('../lib/memory-aid');
const { fixtureHome, startServer, writeJson } = require('./helpers');
const { fixture, connect, data } = require('./mcp-helpers');

test('events are appended as lines, never through a link, and read with the older record', (t) => {
  const { dataDir } = fixtureHome(t);
  const ctx = { dataDir, home: path.dirname(dataDir) };
  assert.deepEqual(readAidEvents(ctx), []);
  appendAidEvent(ctx, { tool: 'search_notes', agent: 'Claude', ts: 5 });
  appendAidEvent(ctx, { tool: '', agent: 'x'.repeat(500), ts: 6 });
  const log = path.join(dataDir, 'memory-aid.jsonl');
  assert.equal(fs.statSync(log).mode & 0o777, 0o600);
  assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
  fs.appendFileSync(log, '{"ts": 7, "tool": "cut sh');
  writeJson(path.join(dataDir, 'memory-aid.json'), { events: [{ ts: 1, tool: 'old', agent: 'Cursor' }] });
  assert.deepEqual(readAidEvents(ctx), [
    { ts: 1, tool: 'old', agent: 'Cursor' },
    { ts: 5, tool: 'search_notes', agent: 'Claude' },
    { ts: 6, tool: 'unknown', agent: 'x'.repeat(200) },
  ]);

  fs.rmSync(log);
  const elsewhere = path.join(path.dirname(dataDir), 'elsewhere.txt');
  fs.writeFileSync(elsewhere, 'keep');
  fs.symlinkSync(elsewhere, log);
  assert.throws(() => appendAidEvent(ctx, { tool: 't', agent: 'a' }), { code: 'ELOOP' });
  assert.equal(fs.readFileSync(elsewhere, 'utf8'), 'keep');
});

test('memory_aid_stats counts what the MCP server recorded', async (t) => {
  const f = fixture(t);
  writeJson(path.join(f.dataDir, 'memory-aid.json'), { events: [{ ts: Date.now() - 1000, tool: 'recall_memories', agent: 'Cursor' }] });
  const mcp = await connect(t, f.home, { name: 'Claude Code' });
  await data(mcp.client, 'recall_memories');
  await data(mcp.client, 'search_notes', { query: 'river' });
  await data(mcp.client, 'recall_memories', { query: 'ann' });
  await mcp.client.close();

  const brain = await startServer(t, { home: f.home });
  const stats = await brain.data('memory_aid_stats', { since: null });
  assert.equal(stats.total, 4);
  assert.equal(stats.today >= 3 && stats.today <= 4, true);
  assert.deepEqual(stats.byTool, { recall_memories: 3, search_notes: 1 });
  assert.deepEqual(stats.byAgent, { Cursor: 1, 'Claude Code': 3 });
  assert.equal((await brain.data('memory_aid_stats', { since: Date.now() + 60000 })).total, 0);
});
