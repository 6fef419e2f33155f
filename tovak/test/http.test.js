'use strict';
// Who may talk to the server, and the envelope every operation answers in.

const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { startServer, fixtureHome } = require('./helpers');
const { OPERATIONS, createHandlers } = require('../lib/ops');

test('requests are refused unless they come with the token, our own Host and no Origin', async (t) => {
  const s = await startServer(t);
  const good = { Authorization: `Bearer ${s.token}`, 'Content-Type': 'application/json' };
  const flipped = s.token.slice(0, -1) + (s.token.endsWith('0') ? '1' : '0');
  const cases = [
    { name: 'no Authorization', headers: { 'Content-Type': 'application/json' }, status: 401 },
    { name: 'wrong token of the same length', headers: { Authorization: `Bearer ${flipped}` }, status: 401 },
    { name: 'token prefix', headers: { Authorization: `Bearer ${s.token.slice(0, 10)}` }, status: 401 },
    { name: 'token with a suffix', headers: { Authorization: `Bearer ${s.token}x` }, status: 401 },
    { name: 'empty bearer', headers: { Authorization: 'Bearer ' }, status: 401 },
    { name: 'token without the Bearer scheme', headers: { Authorization: s.token }, status: 401 },
    { name: 'Basic scheme', headers: { Authorization: `Basic ${s.token}` }, status: 401 },
    { name: 'foreign Host', headers: good, host: `evil.example:${s.port}`, status: 403 },
    { name: 'empty Host', headers: good, host: '', status: 403 },
    { name: 'Host without port', headers: good, host: '127.0.0.1', status: 403 },
    { name: 'Host with another port', headers: good, host: `127.0.0.1:${s.port + 1}`, status: 403 },
    { name: 'Host as a rebinding name', headers: good, host: `127.0.0.1.evil.example:${s.port}`, status: 403 },
    { name: 'any Origin, even our own', headers: { ...good, Origin: `http://127.0.0.1:${s.port}` }, status: 403 },
    { name: 'Origin null', headers: { ...good, Origin: 'null' }, status: 403 },
    { name: 'foreign Host without a token', headers: {}, host: `evil.example:${s.port}`, status: 403 },
    { name: 'GET', headers: good, method: 'GET', body: null, status: 405 },
    { name: 'body that is not JSON', headers: good, body: '{"root":', status: 400 },
    { name: 'good request by 127.0.0.1', headers: good, status: 200 },
    { name: 'good request by localhost', headers: good, host: `localhost:${s.port}`, status: 200 },
  ];
  for (const c of cases) {
    const r = await s.request({ path: '/status', method: c.method, headers: c.headers, host: c.host, body: c.body === undefined ? '{}' : c.body });
    assert.equal(r.status, c.status, c.name);
    assert.equal(typeof r.json, 'object', c.name);
    if (c.status === 200) assert.equal(r.json.ok, true, c.name);
    else {
      assert.equal(r.json.ok, false, c.name);
      assert.equal(typeof r.json.error, 'string', c.name);
      // A refused caller learns nothing about the brain.
      assert.equal(r.json.data, undefined, c.name);
    }
  }
});

test('an empty body counts as an empty object', async (t) => {
  const s = await startServer(t);
  const r = await s.request({ path: '/memories_list', headers: { Authorization: `Bearer ${s.token}` }, body: '' });
  assert.equal(r.status, 200);
  assert.deepEqual(r.json.data.memories, []);
});

test('request bodies are size-limited', async (t) => {
  const s = await startServer(t);
  const auth = { Authorization: `Bearer ${s.token}`, 'Content-Type': 'application/json' };

  await t.test('declared length over the limit is refused before reading', async () => {
    const r = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: s.port, method: 'POST', path: '/status', agent: false,
        headers: { ...auth, 'Content-Length': String(17 * 1024 * 1024) } }, (res) => {
        let text = '';
        res.on('data', (d) => { text += d; });
        res.on('end', () => resolve({ status: res.statusCode, json: JSON.parse(text) }));
      });
      req.on('error', reject);
      req.write('{}');
      // The rest of the declared body never comes: the answer must not wait for it.
    });
    assert.equal(r.status, 413);
    assert.equal(r.json.ok, false);
  });

  await t.test('a chunked body that grows past the limit is cut off', async () => {
    const r = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: s.port, method: 'POST', path: '/status', agent: false,
        headers: { ...auth, 'Transfer-Encoding': 'chunked' } }, (res) => {
        let text = '';
        res.on('data', (d) => { text += d; });
        res.on('end', () => resolve({ status: res.statusCode, json: JSON.parse(text) }));
      });
      req.on('error', () => {}); // the server may close while we still write
      const chunk = Buffer.alloc(1024 * 1024, 0x20);
      let sent = 0;
      const pump = () => {
        while (sent < 20 && req.write(chunk)) sent += 1;
        if (sent < 20) req.once('drain', () => { sent += 1; pump(); });
        else req.end();
      };
      pump();
      // Far above the second it takes, so a loaded machine never fails it; a server that never answers still does.
      setTimeout(() => reject(new Error('no answer')), 60000).unref();
    });
    assert.equal(r.status, 413);
  });

  // A caller still sending when the answer comes must be able to read it: a
  // connection closed under its writes is reset, and a reset is all it sees.
  // So too when the caller asked for the connection to close after the answer.
  for (const close of [false, true]) {
  await t.test(`after refusing a body the server takes the rest of it a while, then closes (close asked: ${close})`, async () => {
    const seen = await new Promise((resolve) => {
      // Half open, as a caller's body goes on whatever the server's side does: the server's end
      // alone does not stop it.
      const socket = net.connect({ port: s.port, host: '127.0.0.1', allowHalfOpen: true });
      socket.on('end', () => socket.end());
      const out = { answer: '', errorAfterAnswer: null, closed: false };
      const chunk = Buffer.alloc(1024 * 1024, 0x20);
      const sendChunk = () => socket.write(Buffer.concat([Buffer.from(`${chunk.length.toString(16)}\r\n`), chunk, Buffer.from('\r\n')]));
      let answeredAt = 0;
      socket.on('data', (d) => {
        out.answer += d;
        if (answeredAt === 0 && out.answer.includes('\r\n\r\n')) {
          answeredAt = Date.now();
          // Go on sending for a tenth of how long the server waits, then end the body.
          const more = setInterval(() => {
            if (Date.now() - answeredAt < 200) sendChunk();
            else {
              clearInterval(more);
              socket.write('0\r\n\r\n');
            }
          }, 10);
          socket.on('close', () => clearInterval(more));
        }
      });
      socket.on('error', (e) => { if (answeredAt !== 0) out.errorAfterAnswer = e.code; });
      socket.on('close', () => { out.closed = true; resolve(out); });
      socket.write(`POST /status HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nAuthorization: ${auth.Authorization}\r\n`
        + `${close ? 'Connection: close\r\n' : ''}Transfer-Encoding: chunked\r\n\r\n`);
      const pump = () => {
        while (answeredAt === 0 && sendChunk());
        if (answeredAt === 0) socket.once('drain', pump);
      };
      pump();
    });
    assert.match(seen.answer, /^HTTP\/1\.1 413 /);
    assert.equal(seen.errorAfterAnswer, null);
    assert.ok(seen.closed);
  });
  }

  await t.test('a body just under the limit is read', async () => {
    const big = JSON.stringify({ q: 'x'.repeat(8 * 1024 * 1024) });
    const r = await s.request({ path: '/memories_list', headers: auth, body: big });
    assert.equal(r.status, 200);
    assert.equal(r.json.ok, true);
  });
});

test('every operation of the table answers in the envelope', async (t) => {
  const s = await startServer(t);
  // The operations that have a handler; building handlers calls none of them.
  const real = new Set(Object.keys(createHandlers({ dataDir: s.dataDir, home: s.home }, {})));
  for (const op of ['status', 'memories_list', 'memory_scope_get', 'agents_list', 'pack_get']) assert.ok(real.has(op), op);
  for (const op of OPERATIONS) {
    const r = await s.call(op, {});
    assert.equal(r.status, 200, op);
    assert.equal(typeof r.json.ok, 'boolean', op);
    if (r.json.ok) assert.ok(Object.hasOwn(r.json, 'data'), op);
    else assert.equal(typeof r.json.error, 'string', op);
    if (!real.has(op)) assert.equal(r.json.error, `${op} is not available on this computer.`, op);
  }
  assert.ok(OPERATIONS.includes('cloud/sync'));
});

// Operations that only a network service could answer and that no area
// refuses in its own words: the one list of what may fall to the generic
// "not available" answer. Every other operation of the table is answered by
// a handler, so a new row of the table fails here until one is written.
const NEEDS_NETWORK = [];

test('no operation of the table falls to the generic answer unless it needs a network service', (t) => {
  const { home } = fixtureHome(t);
  const real = createHandlers({ dataDir: path.join(home, '.norva'), home }, {});
  const generic = OPERATIONS.filter((op) => !Object.hasOwn(real, op));
  assert.deepEqual(generic.filter((op) => !NEEDS_NETWORK.includes(op)), []);
  assert.deepEqual(NEEDS_NETWORK.filter((op) => !generic.includes(op)), [], 'a listed operation has a handler now');
});

test('operation names with a slash are reached at the two-segment path', async (t) => {
  const s = await startServer(t);
  const r = await s.request({ path: '/cloud/sync', headers: { Authorization: `Bearer ${s.token}` }, body: '{}' });
  assert.equal(r.status, 200);
  assert.equal(r.json.data.code, 'offline', 'the cloud/sync operation answered');
});

test('bots routes: a listed route answers, a misspelt one is unknown, anything else is no operation', async (t) => {
  const s = await startServer(t);
  const cases = [
    ['bots_market_publish', 200, 'bots_market_publish is not available on this computer.'],
    ['bots_something_new', 404, 'Unknown bots route bots_something_new.'],
    ['bots_', 404, 'Unknown bots route bots_.'],
    ...['bots', 'bots_Market', 'bots_x1', 'bots-x', 'bots_a/b', 'status2'].map((op) => [op, 404, `unknown operation: ${op}`]),
  ];
  for (const [route, status, error] of cases) {
    const r = await s.call(route, { any: 'args' });
    assert.equal(r.status, status, route);
    assert.deepEqual(r.json, { ok: false, error }, route);
  }
});

test('concurrent calls are answered independently', async (t) => {
  const s = await startServer(t);
  const replies = await Promise.all(Array.from({ length: 40 }, (_, i) => s.call(i % 2 ? 'status' : 'memories_list', {})));
  assert.ok(replies.every((r) => r.status === 200 && r.json.ok === true));
});
