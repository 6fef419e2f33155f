'use strict';
// An AI app started with NORVA_AGENT_KEY reads only while that key is active,
// and every read or refusal lands in the Security log without the key itself.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixture, connect, call } = require('./mcp-helpers');
const agentKeys = require('../lib/agent-keys');
const securityLog = require('../lib/security-log');

function actions(dataDir) {
  return securityLog.readEntries(dataDir).map((e) => `${e.action} ${e.targetLabel}`);
}

test('a tool call is checked against the agent key on every call', async (t) => {
  const { home } = fixture(t);
  const dataDir = path.join(home, '.norva');
  const issued = agentKeys.issue(dataDir, { name: 'Laptop agent', client: 'test-app' });
  assert.equal(issued.ok, true);

  const { client } = await connect(t, home, { env: { NORVA_AGENT_KEY: issued.secret } });
  const first = await call(client, 'memory_stats');
  assert.ok(first.data, JSON.stringify(first));
  const listed = agentKeys.list(dataDir).keys.find((k) => k.id === issued.id);
  assert.ok(listed.lastUsedAt > 0, 'a good read marks the key used');

  agentKeys.revoke(dataDir, { id: issued.id });
  const after = await call(client, 'memory_stats');
  assert.ok(after.error, 'a revoked key reads nothing');
  assert.deepEqual(actions(dataDir).filter((a) => a.startsWith('access.')),
    ['access.agent_read memory_stats', 'access.agent_denied memory_stats']);

  for (const name of fs.readdirSync(dataDir)) {
    const file = path.join(dataDir, name);
    if (fs.statSync(file).isFile()) assert.ok(!fs.readFileSync(file, 'utf8').includes(issued.secret), name);
  }
});

test('an unknown key is refused and no key means no check', async (t) => {
  const { home } = fixture(t);
  const dataDir = path.join(home, '.norva');
  const { client: stranger } = await connect(t, home, { env: { NORVA_AGENT_KEY: 'nvk_' + 'A'.repeat(43) } });
  assert.ok((await call(stranger, 'memory_stats')).error);
  const { client: plain } = await connect(t, home, { name: 'plain-app' });
  assert.ok((await call(plain, 'memory_stats')).data);
  assert.deepEqual(actions(dataDir).filter((a) => a.startsWith('access.')), ['access.agent_denied memory_stats']);
});
