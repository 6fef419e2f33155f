'use strict';
// Connections a caller keeps between requests. The server closes one that stays idle past its
// time, but a request that came on it meanwhile is answered: a long synchronous step can hold the
// event loop while a request arrives, and the close falls due in the same hold.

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
