'use strict';
// The bots' MCP server (mcp/bots-tools.js) between the engine and this
// server's bridge: a call of any size is answered, a result or an error under
// its own id, and at once, so no run waits on a call that was dropped.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnOwned } = require('./helpers');
const bridge = require('../lib/bots/bridge');

const SCRIPT = path.join(__dirname, '..', 'mcp', 'bots-tools.js');
const MiB = 1024 * 1024;

// The MCP server of one run, its bridge ops answering at once; `call` sends a
// message and answers the reply that names its id, with how long it took.
function startTools(t) {
  const seen = [];
  const ops = {
    approve: async (args) => {
      seen.push(['approve', JSON.stringify(args).length]);
      return { behavior: 'allow', updatedInput: {} };
    },
    ask_bot: async (args) => {
      seen.push(['ask_bot', JSON.stringify(args).length]);
      return { answer: 'Done.' };
    },
  };
  const run = bridge.registerRun(ops);
  t.after(() => run.forget());
  const { child } = spawnOwned(t, process.execPath, [SCRIPT], {
    env: { PATH: process.env.PATH, NORVA_BOTS_SOCKET: run.socket, NORVA_BOTS_RUN_TOKEN: run.token },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const waits = new Map();
  let buf = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    buf += d;
    for (let nl = buf.indexOf('\n'); nl >= 0; nl = buf.indexOf('\n')) {
      const msg = JSON.parse(buf.slice(0, nl));
      buf = buf.slice(nl + 1);
      const wake = waits.get(msg.id);
      if (wake) wake(msg);
    }
  });
  let next = 1;
  const call = (name, args) => {
    const id = next++;
    const started = Date.now();
    const reply = new Promise((resolve) => waits.set(id, (msg) => resolve({ msg, ms: Date.now() - started })));
    child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } })}\n`);
    return reply;
  };
  return { call, seen };
}

test('a call of any size is answered at once under its own id: taken up to 4 MiB, refused above', { timeout: 30_000 }, async (t) => {
  const { call, seen } = startTools(t);
  const sizes = [
    ['under 1 MiB', 0.5 * MiB, true],
    ['just over 1 MiB', 1.1 * MiB, true],
    ['under 4 MiB', 3.9 * MiB, true],
    ['over 4 MiB', 4.2 * MiB, false],
  ];
  const argsOf = {
    approve: (n) => ({ tool_name: 'Write', input: { file_path: '/tmp/big.txt', content: 'x'.repeat(n) } }),
    ask_bot: (n) => ({ bot: 'Pip', question: 'q'.repeat(n) }),
  };
  for (const name of ['approve', 'ask_bot']) {
    for (const [label, size, taken] of sizes) {
      const { msg, ms } = await call(name, argsOf[name](Math.floor(size)));
      // Well under a second on an idle machine (the figures are in the test's output); the bound
      // only has to separate an answer from a call left waiting for the run's 30 minutes.
      t.diagnostic(`${name} ${label}: ${ms} ms`);
      assert.ok(ms < 10_000, `${name} ${label}: answered in ${ms} ms`);
      if (taken) {
        assert.equal(msg.error, undefined, `${name} ${label}`);
        assert.equal(msg.result.isError, undefined, `${name} ${label}: ${JSON.stringify(msg.result).slice(0, 200)}`);
      } else {
        assert.deepEqual([msg.error.code, msg.error.message], [-32600, 'Invalid request: the message is larger than 4 MiB.'], `${name} ${label}`);
      }
    }
  }
  // Every call the server took reached the ops; the one it refused did not.
  assert.deepEqual(seen.map(([op]) => op), ['approve', 'approve', 'approve', 'ask_bot', 'ask_bot', 'ask_bot']);
});

test('the bridge refuses a line too large for it under the line\'s own id', { timeout: 30_000 }, async (t) => {
  const net = require('node:net');
  const run = bridge.registerRun({ approve: async () => ({ behavior: 'allow' }) });
  t.after(() => run.forget());
  const socket = net.createConnection(run.socket);
  t.after(() => socket.destroy());
  let got = '';
  const answered = new Promise((resolve) => socket.on('data', (d) => {
    got += d;
    if (got.includes('\n')) resolve(JSON.parse(got.slice(0, got.indexOf('\n'))));
  }));
  socket.write(`${JSON.stringify({ id: 77, token: run.token, op: 'approve', args: { input: { content: 'x'.repeat(bridge.MAX_LINE_BYTES) } } })}\n`);
  assert.deepEqual(await answered, { id: 77, ok: false, error: 'The request is larger than 4 MiB, so Norva did not take it.' });
});
