'use strict';
// Connections while a long synchronous step holds the server's event loop. The server closes a
// kept connection that stays idle past its time, and one whose caller is too slow to send its
// request, but a request that came meanwhile is answered: the hold is the server's own, and every
// bound that falls due in it is judged only once the loop has read what waited.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { createServer } = require('../server');
const { spawnOwned, tempDir } = require('./helpers');

const TOKEN = 'a'.repeat(64);

// The server in this process, on a port of its own: this process holds its event loop.
async function listening(t) {
  const home = tempDir(t);
  const ctx = { dataDir: path.join(home, '.norva'), home, appVersion: null };
  fs.mkdirSync(ctx.dataDir, { mode: 0o700 });
  const server = createServer({ ctx, token: TOKEN, testFile: null, journal: () => {} });
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => { server.listen({ host: '127.0.0.1', port: 0 }, resolve); });
  t.after(() => new Promise((resolve) => {
    for (const socket of sockets) socket.destroy();
    server.close(resolve);
  }));
  return { server, sockets, port: server.address().port, home };
}

// A caller in a process of its own, on node's keep-alive agent: it asks `status`, says "answered",
// and on "go" asks again on the same connection, says "sent" once the request is out (by a file,
// which the held server can look at), then prints how that request ended.
const CALLER = `
const fs = require('node:fs');
const http = require('node:http');
const [port, token, sentFile] = process.argv.slice(1);
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const ask = (onSent) => new Promise((resolve) => {
  const req = http.request({ host: '127.0.0.1', port: Number(port), method: 'POST', path: '/status', agent,
    headers: { authorization: 'Bearer ' + token, 'content-type': 'application/json' } }, (res) => {
    res.resume();
    res.on('end', () => resolve({ status: res.statusCode, reused: req.reusedSocket }));
  });
  req.on('error', (err) => resolve({ error: err.code || err.message, reused: req.reusedSocket }));
  req.on('finish', onSent);
  req.end('{}');
});
(async () => {
  const first = await ask(() => {});
  if (first.status !== 200) throw new Error('first call: ' + JSON.stringify(first));
  process.stdout.write('answered\\n');
  process.stdin.once('data', async () => {
    const second = await ask(() => fs.writeFileSync(sentFile, 'sent'));
    process.stdout.write(JSON.stringify(second) + '\\n');
    agent.destroy();
    process.exit(0);
  });
})();
`;

function lines(stream) {
  const waiting = [];
  let buffered = '';
  stream.setEncoding('utf8');
  stream.on('data', (d) => {
    buffered += d;
    for (let nl = buffered.indexOf('\n'); nl >= 0; nl = buffered.indexOf('\n')) {
      const line = buffered.slice(0, nl);
      buffered = buffered.slice(nl + 1);
      waiting.shift()?.(line);
    }
  });
  return () => new Promise((resolve) => { waiting.push(resolve); });
}

test('a request that comes on a kept connection while the loop is held past its idle close is answered', async (t) => {
  const s = await listening(t);
  const sentFile = path.join(s.home, 'sent');
  const { child } = spawnOwned(t, process.execPath, ['-e', CALLER, String(s.port), TOKEN, sentFile], { stdio: ['pipe', 'pipe', 'inherit'] });
  const nextLine = lines(child.stdout);

  assert.equal(await nextLine(), 'answered');
  const [socket] = s.sockets;
  assert.equal(s.sockets.size, 1);
  // The connection's idle close falls due in the hold: armed short, and the hold far longer.
  socket.setTimeout(10);
  child.stdin.write('go\n');
  const start = Date.now();
  while (!fs.existsSync(sentFile) || Date.now() - start < 200) {
    if (Date.now() - start > 30000) throw new Error('the caller never sent its second request');
  }
  // The loop runs on: the close falls due before the waiting request is read.
  const second = JSON.parse(await nextLine());
  assert.deepEqual(second, { status: 200, reused: true });
});

test('an idle kept connection on which nothing came is still closed at its time', async (t) => {
  const s = await listening(t);
  // Node closes an idle connection up to a second past this.
  s.server.keepAliveTimeout = 10;
  const client = net.connect(s.port, '127.0.0.1');
  t.after(() => client.destroy());
  let answer = '';
  client.setEncoding('utf8');
  client.on('data', (d) => { answer += d; });
  const closed = new Promise((resolve) => { client.on('close', resolve); });
  client.write(`POST /status HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nAuthorization: Bearer ${TOKEN}\r\nContent-Length: 2\r\n\r\n{}`);
  const bound = new Promise((resolve) => { setTimeout(resolve, 30000, 'still open').unref(); });
  assert.equal(await Promise.race([closed.then(() => 'closed'), bound]), 'closed');
  assert.match(answer, /^HTTP\/1\.1 200 /);
  assert.match(answer, /"ok":true/);
});

test('a caller is told a far shorter idle time than the server keeps a connection, so its agent drops it long before the close', async (t) => {
  const s = await listening(t);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  t.after(() => agent.destroy());
  const ask = () => new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: s.port, method: 'POST', path: '/status', agent, headers: { authorization: `Bearer ${TOKEN}`, 'content-type': 'application/json' },
    }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, keepAlive: res.headers['keep-alive'], connection: res.headers.connection }));
    });
    req.on('error', reject);
    req.end('{}');
  });
  const answer = await ask();
  assert.deepEqual(answer, { status: 200, keepAlive: 'timeout=5', connection: 'keep-alive' });
  const told = Number(/timeout=(\d+)/.exec(answer.keepAlive)[1]) * 1000;
  assert.ok(s.server.keepAliveTimeout >= 10 * told, `kept ${s.server.keepAliveTimeout} ms, told ${told} ms`);
  // A caller that asks to close is told nothing of keeping.
  const closing = await new Promise((resolve) => {
    const client = net.connect(s.port, '127.0.0.1');
    let text = '';
    client.on('data', (d) => { text += d; });
    client.on('close', () => resolve(text));
    client.write(`POST /status HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nAuthorization: Bearer ${TOKEN}\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}`);
  });
  assert.match(closing, /\r\nConnection: close\r\n/i);
  assert.doesNotMatch(closing, /Keep-Alive/i);
});

// A caller on a connection of its own, as the core makes each call. It sends its whole request in
// one write ("whole"), its head and the first bytes of the body and the rest a moment later
// ("split"), or a part of its head and no more ("stalled"); then says "sent" by a file and prints
// how the request ended.
const FRESH_CALLER = `
const fs = require('node:fs');
const net = require('node:net');
const [port, token, sentFile, mode] = process.argv.slice(1);
const body = '{"q":"' + 'x'.repeat(1000) + '"}';
const head = 'POST /memories_list HTTP/1.1\\r\\nHost: 127.0.0.1:' + port + '\\r\\nAuthorization: Bearer ' + token
  + '\\r\\nConnection: close\\r\\nContent-Length: ' + body.length + '\\r\\n\\r\\n';
const first = { whole: head.length + body.length, split: head.length + 10, stalled: 40 }[mode];
const socket = net.connect(Number(port), '127.0.0.1');
let answer = '';
socket.setEncoding('utf8');
socket.on('data', (d) => { answer += d; });
socket.on('error', (err) => { process.stdout.write(JSON.stringify({ error: err.code || err.message }) + '\\n'); process.exit(0); });
socket.on('end', () => { process.stdout.write(JSON.stringify({ status: Number(answer.slice(9, 12)) }) + '\\n'); process.exit(0); });
socket.write((head + body).slice(0, first));
const rest = () => socket.write(mode === 'stalled' ? '' : (head + body).slice(first), () => fs.writeFileSync(sentFile, 'sent'));
if (mode === 'split') setTimeout(rest, 100);
else rest();
`;

// Holds this process's loop until the caller's file says its request is out, and for `ms` at least.
function holdUntilSent(sentFile, ms) {
  const start = Date.now();
  while (!fs.existsSync(sentFile) || Date.now() - start < ms) {
    if (Date.now() - start > 30000) throw new Error('the caller never sent its request');
  }
}

test('a request that waits unread while the loop is held past the bounds of a slow caller is answered; a caller that stalled is not', async (t) => {
  // Each case holds the loop from a point of the request until the caller has sent what it sends,
  // and twenty times the bound on; the connections are checked far more often than that.
  const cases = [
    { name: 'a fresh connection whose whole request waits unread', holdOn: 'connection', mode: 'whole', ended: { status: 200 } },
    { name: 'a request whose head is in and whose body waits unread', holdOn: 'request', mode: 'split', ended: { status: 200 } },
    { name: 'a part of a head that waits unread and is never finished', holdOn: 'connection', mode: 'stalled', ended: { status: 408 } },
  ];
  for (const c of cases) {
    const s = await listening(t);
    s.server.headersTimeout = 100;
    s.server.requestTimeout = 100;
    s.server.connectionsCheckingInterval = 10;
    const sentFile = path.join(s.home, `sent-${c.holdOn}`);
    let held = false;
    s.server.on(c.holdOn, () => {
      if (held) return;
      held = true;
      // After this turn's own work: the connection is taken, or the head read.
      setImmediate(() => holdUntilSent(sentFile, 2000));
    });
    // The checks start with the listening; this one restarts them at the interval above.
    await new Promise((resolve) => { s.server.close(); s.server.listen({ host: '127.0.0.1', port: 0 }, resolve); });
    const { child } = spawnOwned(t, process.execPath, ['-e', FRESH_CALLER, String(s.server.address().port), TOKEN, sentFile, c.mode], { stdio: ['ignore', 'pipe', 'inherit'] });
    const ended = JSON.parse(await lines(child.stdout)());
    assert.ok(held, c.name);
    assert.deepEqual(ended, c.ended, c.name);
  }
});

test('a caller that does not send its whole request within the bounds is answered 408 and let go', async (t) => {
  const s = await listening(t);
  s.server.headersTimeout = 100;
  s.server.requestTimeout = 100;
  s.server.connectionsCheckingInterval = 10;
  await new Promise((resolve) => { s.server.close(); s.server.listen({ host: '127.0.0.1', port: 0 }, resolve); });
  const port = s.server.address().port;
  const head = `POST /status HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAuthorization: Bearer ${TOKEN}\r\nContent-Length: 10\r\n\r\n`;
  const cases = [
    { name: 'nothing at all', sent: '' },
    { name: 'half a head', sent: head.slice(0, 40) },
    { name: 'a head and half its body', sent: `${head}{"a":` },
  ];
  for (const c of cases) {
    const seen = await new Promise((resolve) => {
      const client = net.connect(port, '127.0.0.1');
      let answer = '';
      client.setEncoding('utf8');
      client.on('data', (d) => { answer += d; });
      client.on('error', () => {});
      const bound = setTimeout(() => { client.destroy(); resolve('still open'); }, 10000);
      client.on('close', () => { clearTimeout(bound); resolve(answer); });
      if (c.sent) client.write(c.sent);
    });
    assert.match(seen, /^HTTP\/1\.1 408 /, c.name);
  }
});
