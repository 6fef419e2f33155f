'use strict';
// The MCP server's side of JSON-RPC over standard input and output: the
// handshake at each protocol version, the error replies, notifications, the
// line limit and the end of input.

const test = require('node:test');
const assert = require('node:assert/strict');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { MCP_SERVER, TOOL_NAMES, fixture, rawServer, childEnv } = require('./mcp-helpers');

const INIT = { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '1' } };

test('the handshake answers the client\'s protocol version when it knows it, else the latest', async (t) => {
  const { home } = fixture(t);
  const cases = [
    ['2025-11-25', '2025-11-25'],
    ['2025-06-18', '2025-06-18'],
    ['2025-03-26', '2025-03-26'],
    ['2024-11-05', '2024-11-05'],
    ['2024-10-07', '2025-11-25'],
    ['1999-01-01', '2025-11-25'],
  ];
  for (const [asked, answered] of cases) {
    const transport = new StdioClientTransport({ command: process.execPath, args: [MCP_SERVER], env: childEnv(home), stderr: 'pipe' });
    t.after(() => transport.close());
    const replies = [];
    transport.onmessage = (m) => replies.push(m);
    await transport.start();
    await transport.send({ jsonrpc: '2.0', id: 'init', method: 'initialize', params: { ...INIT, protocolVersion: asked } });
    await transport.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    await transport.send({ jsonrpc: '2.0', id: 2, method: 'tools/list', params: {} });
    while (replies.length < 2) await new Promise((resolve) => { setTimeout(resolve, 10); });
    assert.deepEqual(replies[0], {
      jsonrpc: '2.0',
      id: 'init',
      result: {
        protocolVersion: answered,
        capabilities: { tools: { listChanged: true } },
        serverInfo: { name: 'norva', title: 'Norva', version: '1.0.0' },
      },
    }, asked);
    assert.deepEqual(replies[1].result.tools.map((x) => x.name), TOOL_NAMES, asked);
    await transport.close();
  }
});

test('the client library connects and lists the twelve tools with their labels and schemas', async (t) => {
  const { home } = fixture(t);
  const transport = new StdioClientTransport({ command: process.execPath, args: [MCP_SERVER], env: childEnv(home), stderr: 'pipe' });
  const client = new Client({ name: 'sdk', version: '1' });
  t.after(() => client.close());
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'norva');
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
  const { tools, nextCursor } = await client.listTools();
  assert.equal(nextCursor, undefined, 'all tools come in one page');
  assert.deepEqual(tools.map((x) => [x.name, x.title]), [
    ['search_notes', 'Search your notes'],
    ['read_note', 'Read full notes'],
    ['related_notes', 'See related notes'],
    ['recent_notes', 'List recent notes'],
    ['list_tags', 'See your tags'],
    ['ask_notes', 'Ask questions answered from your notes'],
    ['recall_memories', 'Recall memories'],
    ['get_memory_source', "Open a memory's source note"],
    ['memory_stats', 'See memory statistics'],
    ['update_memory', 'Suggest memory updates (you approve them)'],
    ['forget_memory', 'Suggest forgetting memories (you approve them)'],
    ['create_note', 'Create new notes'],
  ]);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    assert.ok(tool.description.length > 20, tool.name);
  }
  const byName = Object.fromEntries(tools.map((x) => [x.name, x.inputSchema]));
  assert.deepEqual(byName.search_notes.required, ['query']);
  assert.deepEqual([byName.search_notes.properties.limit.minimum, byName.search_notes.properties.limit.maximum], [1, 50]);
  assert.deepEqual(byName.create_note.required, ['title', 'content']);
  assert.equal(byName.memory_stats.required, undefined);
  assert.deepEqual(await client.ping(), {});
});

test('each malformed message gets its JSON-RPC error and the server goes on', async (t) => {
  const { home } = fixture(t);
  const s = rawServer(t, home);
  const cases = [
    ['not json at all', { id: null, code: -32700 }],
    ['{"jsonrpc":"2.0","id":1,"method":"ping"', { id: null, code: -32700 }],
    // Valid JSON but for one byte that is not UTF-8: not read with a stand-in character.
    [Buffer.concat([Buffer.from('{"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":"'), Buffer.from([0xff]), Buffer.from('"}}')]),
      { id: null, code: -32700 }],
    ['[{"jsonrpc":"2.0","id":1,"method":"ping"}]', { id: null, code: -32600 }],
    ['[]', { id: null, code: -32600 }],
    ['42', { id: null, code: -32600 }],
    ['"text"', { id: null, code: -32600 }],
    ['null', { id: null, code: -32600 }],
    ['{"id":3,"method":"ping"}', { id: 3, code: -32600 }],
    ['{"jsonrpc":"1.0","id":"x","method":"ping"}', { id: 'x', code: -32600 }],
    ['{"jsonrpc":"2.0","id":4}', { id: 4, code: -32600 }],
    ['{"jsonrpc":"2.0","id":5,"method":7}', { id: 5, code: -32600 }],
    ['{"jsonrpc":"2.0","id":true,"method":"ping"}', { id: null, code: -32600 }],
    ['{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', { id: null, code: -32600 }],
    ['{"jsonrpc":"2.0","id":[1],"method":"ping"}', { id: null, code: -32600 }],
    ['{"jsonrpc":"2.0","id":null,"method":"ping"}', { id: null, code: -32600 }],
    ['{"jsonrpc":"2.0","id":6,"method":"tools/list"}', { id: 6, code: -32600 }],
    ['{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"memory_stats"}}', { id: 7, code: -32600 }],
    ['{"jsonrpc":"2.0","id":8,"method":"resources/list"}', { id: 8, code: -32601 }],
    ['{"jsonrpc":"2.0","id":9,"method":"ping","params":"x"}', { id: 9, code: -32600 }],
  ];
  let n = 0;
  for (const [line, want] of cases) {
    s.write(Buffer.concat([Buffer.from(line), Buffer.from('\n')]));
    n += 1;
    const reply = await s.line(n);
    assert.equal(reply.jsonrpc, '2.0', line);
    assert.equal(reply.id, want.id, line);
    assert.equal(reply.error.code, want.code, line);
    assert.equal(typeof reply.error.message, 'string', line);
  }
  // Ids of every valid type come back as sent; notifications, replies to us
  // and blank lines get nothing.
  for (const id of [0, -1, 2.5, 'abc', '', 1e300]) {
    s.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n\n\r\n');
    s.write('{"jsonrpc":"2.0","method":"no/such/notification","params":{}}\n');
    s.write('{"jsonrpc":"2.0","id":"from-client","result":{}}\n');
    s.send({ jsonrpc: '2.0', id, method: 'ping' });
    n += 1;
    assert.deepEqual(await s.line(n), { jsonrpc: '2.0', id, result: {} });
  }
  s.child.stdin.end();
  assert.deepEqual(await s.closed, { code: 0, signal: null });
  assert.equal(s.out.lines.length, n, 'nothing else was written to standard output');
});

test('a line over 4 MiB is refused by its id and skipped, and the next one answered', async (t) => {
  const { home } = fixture(t);
  const s = rawServer(t, home);
  const pad = 'x'.repeat(4 * 1024 * 1024);
  const refusal = (id) => ({ jsonrpc: '2.0', id, error: { code: -32600, message: 'Invalid request: the message is larger than 4 MiB.' } });
  // The id first, last (as the SDK client writes it), hidden in the params, or none that can be read.
  const cases = [
    [`{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"${pad}"}}`, 1],
    [`{"method":"tools/call","params":{"id":"inner","pad":"${pad}\\"id\\":7"},"jsonrpc":"2.0","id": "call-9" }`, 'call-9'],
    [`{"jsonrpc":"2.0","method":"notifications/x","params":{"id":3,"pad":"${pad}"}}`, null],
    [`[{"jsonrpc":"2.0","id":4,"method":"ping","params":{"pad":"${pad}"}}]`, null],
    [`{"jsonrpc":"2.0","id":{"no":1},"method":"ping","params":{"pad":"${pad}"}}`, null],
  ];
  let n = 0;
  for (const [big, id] of cases) {
    // Written in pieces, as a pipe delivers it.
    const line = `${big}\n`;
    for (let i = 0; i < line.length; i += 1 << 20) s.write(line.slice(i, i + (1 << 20)));
    s.send({ jsonrpc: '2.0', id: 100 + n, method: 'ping' });
    assert.deepEqual(await s.line(2 * n + 1), refusal(id), big.slice(0, 60));
    assert.deepEqual(await s.line(2 * n + 2), { jsonrpc: '2.0', id: 100 + n, result: {} });
    n += 1;
  }
  s.write(`{"jsonrpc":"2.0","id":2,"method":"ping","params":{"pad":"${pad}`);
  s.child.stdin.end();
  assert.deepEqual(await s.line(2 * n + 1), refusal(2), 'a last line cut off by the end of input');
  assert.equal((await s.closed).code, 0);
});

test('a message just under 4 MiB is an ordinary message', async (t) => {
  const { home } = fixture(t);
  const s = rawServer(t, home);
  const pad = 4 * 1024 * 1024 - '{"jsonrpc":"2.0","id":3,"method":"ping","params":{"pad":""}}'.length;
  s.write(`{"jsonrpc":"2.0","id":3,"method":"ping","params":{"pad":"${'y'.repeat(pad)}"}}\n`);
  assert.deepEqual(await s.line(1), { jsonrpc: '2.0', id: 3, result: {} });
  s.child.stdin.end();
  assert.equal((await s.closed).code, 0);
});

test('tools/call errors: unknown tool and bad params; standard error names tool and outcome only', async (t) => {
  const { home } = fixture(t);
  const s = rawServer(t, home);
  s.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: INIT });
  assert.equal((await s.line(1)).result.protocolVersion, '2025-11-25');
  s.send({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'drop_tables', arguments: {} } });
  assert.deepEqual((await s.line(2)).error, { code: -32602, message: 'Unknown tool: drop_tables' });
  s.send({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: { arguments: {} } });
  assert.equal((await s.line(3)).error.code, -32602);
  s.send({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'search_notes', arguments: { query: 'zanzibar-sentinel' } } });
  const found = await s.line(4);
  assert.deepEqual(found.result.structuredContent, { results: [] });
  s.send({ jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'read_note', arguments: { path: 'Trip plan.md' } } });
  assert.match((await s.line(5)).result.structuredContent.text, /river/);
  s.child.stdin.end();
  await s.closed;
  const calls = s.out.stderr.split('\n').filter((l) => / (search_notes|read_note|\(unknown tool\)) /.test(l));
  assert.equal(calls.length, 3, s.out.stderr);
  assert.match(calls.find((l) => l.includes('search_notes')), /^norva-mcp: \d{4}-\d\d-\d\dT[\d:.]+Z search_notes ok \d+ms$/);
  for (const secret of ['zanzibar', 'drop_tables', 'river', 'Trip plan']) assert.equal(s.out.stderr.includes(secret), false, secret);
});
