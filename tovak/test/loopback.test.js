'use strict';
// One loopback rule: the model client and the MCP server take the same
// addresses as this machine's, an IPv4-mapped 127.x address included.

const test = require('node:test');
const assert = require('node:assert/strict');
const { parseBase, isLoopbackHost } = require('../lib/model-client');
const { loopbackServer } = require('../mcp/ollama');

test('the model client and the MCP server decide the same addresses are this machine', () => {
  const cases = [
    ['localhost:11500', true],
    ['http://127.0.0.1:11500', true],
    ['http://127.8.9.10', true],
    ['127.1:11500', true],
    ['http://[::1]:11500', true],
    ['http://[0:0:0:0:0:0:0:1]:11500', true],
    ['http://[::ffff:127.0.0.1]:11500', true],
    ['http://[::ffff:7f00:1]:11500', true],
    ['https://[::FFFF:7F01:203]', true],
    ['http://[::ffff:8000:1]', false],
    ['http://[::ffff:10.0.0.1]', false],
    ['http://[::127.0.0.1]', false],
    ['http://[::]:11500', false],
    ['http://0.0.0.0:11500', false],
    ['http://128.0.0.1', false],
    ['http://[fe80::1]', false],
    ['http://localhost.example.com', false],
    ['http://127.0.0.1.example.com', false],
    ['http://user:pw@127.0.0.1', false],
  ];
  for (const [address, here] of cases) {
    const url = parseBase(address);
    const client = url !== null && isLoopbackHost(url.hostname);
    assert.equal(client, here, `model client: ${address}`);
    assert.equal(loopbackServer(address) !== null, here, `MCP server: ${address}`);
  }
});
