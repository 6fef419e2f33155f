'use strict';
// One address rule for the whole server, held to the interface's by the table
// both test suites run: what the model client reads as this computer, the MCP
// server takes as this computer too, and the interface offers to start.

const test = require('node:test');
const assert = require('node:assert/strict');
const table = require('../../tests/cases/addresses.json');
const { placeOf } = require('../lib/addresses');
const { parseBase } = require('../lib/model-client');
const { loopbackServer } = require('../mcp/ollama');

test('each host of the shared table is placed where the table says', () => {
  for (const [host, place] of table.hosts) assert.equal(placeOf(host), place, host);
});

test('a model server address is read as the model client reads it, and the MCP server takes the same ones as this computer', () => {
  for (const [address, place] of table.addresses) {
    const url = parseBase(address);
    assert.equal(url === null ? null : placeOf(url.hostname), place, `model client: ${address}`);
    assert.equal(loopbackServer(address) !== null, place === 'loopback', `MCP server: ${address}`);
  }
});
