'use strict';
// Scripted replies and the request journal, which the desktop app's own
// tests drive to fake every way a brain server can misbehave.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { fixtureHome, startServer, writeJson, readJournal, sleep } = require('./helpers');
const { isSecretName, redact } = require('../lib/hooks');

async function hooked(t, hooks = {}) {
  const { home } = fixtureHome(t);
  const hooksFile = path.join(home, 'hooks.json');
  const journalFile = path.join(home, 'journal.jsonl');
  writeJson(hooksFile, hooks);
  const s = await startServer(t, { home, env: { NORVA_TOVAK_TEST: hooksFile, NORVA_TOVAK_JOURNAL: journalFile } });
  return { ...s, hooksFile, journalFile, setHooks: (h) => writeJson(hooksFile, h) };
}

test('scripted replies per operation', async (t) => {
  const s = await hooked(t, {
    status: { data: { aiMode: 'cloud', cloud: { ready: true } } },
    ask: { error: 'model is busy' },
    search_notes: { raw: 'plain text 404 page', status: 404, contentType: 'text/plain' },
    dedup: { raw: '{"ok":true,"data":5}', status: 500 },
    progress: { raw: { ok: 'true' } },
    bots_broker: { data: [1, 2] },
    'cloud/sync': { error: '' },
    memories_list: { status: 503, data: null },
  });
  const cases = [
    ['status', 200, '{"ok":true,"data":{"aiMode":"cloud","cloud":{"ready":true}}}'],
    ['ask', 200, '{"ok":false,"error":"model is busy"}'],
    ['search_notes', 404, 'plain text 404 page'],
    ['dedup', 500, '{"ok":true,"data":5}'],
    ['progress', 200, '{"ok":"true"}'],
    ['bots_broker', 200, '{"ok":true,"data":[1,2]}'],
    ['cloud/sync', 200, '{"ok":false,"error":""}'],
    ['memories_list', 503, '{"ok":true,"data":null}'],
  ];
  for (const [op, status, text] of cases) {
    const r = await s.call(op, {});
    assert.equal(r.status, status, op);
    assert.equal(r.text, text, op);
  }
  // An operation without a hook keeps its real behaviour.
  assert.equal((await s.data('memory_store_get')).isDefault, true);
});

test('the hooks file is read again on every request', async (t) => {
  const s = await hooked(t);
  assert.equal((await s.data('status')).aiMode, 'local');
  s.setHooks({ status: { data: 'scripted' } });
  assert.equal(await s.data('status'), 'scripted');
  fs.rmSync(s.hooksFile);
  assert.equal((await s.data('status')).aiMode, 'local');
  fs.writeFileSync(s.hooksFile, '{ not json');
  const broken = await s.call('status');
  assert.equal(broken.status, 500);
  assert.equal(broken.json.error, 'test hooks file is not valid JSON');
});

test('a delay holds only its own request', async (t) => {
  // The other request answers in milliseconds, a few seconds on a loaded machine: far below the
  // twenty seconds the delayed one is held.
  const s = await hooked(t, { ask: { delayMs: 20000, data: 'late' }, status: { delayMs: 300 } });
  const started = Date.now();
  let slowAnswered = false;
  const slow = s.call('ask', {}).then((r) => {
    slowAnswered = true;
    return r;
  });
  const fast = await s.call('memories_list', {});
  assert.equal(slowAnswered, false, 'other requests are not held up by the delayed one');
  assert.equal(fast.json.ok, true);
  const r = await slow;
  assert.ok(Date.now() - started >= 20000);
  assert.equal(r.json.data, 'late');
  // A delay alone falls through to the real handler.
  const t0 = Date.now();
  assert.equal((await s.data('status')).aiMode, 'local');
  assert.ok(Date.now() - t0 >= 300);
});

test('a caller that gives up during a delay does not harm the server', async (t) => {
  // The delay ends long before the wait below does, so the late answer has met its closed socket.
  const s = await hooked(t, { ask: { delayMs: 100, data: 'late' } });
  await new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: s.port, method: 'POST', path: '/ask', agent: false,
      headers: { Authorization: `Bearer ${s.token}`, 'Content-Type': 'application/json' } });
    req.on('error', () => resolve());
    req.end('{}');
    setTimeout(() => req.destroy(), 20);
  });
  await sleep(1000);
  assert.equal(s.child.exitCode, null);
  assert.equal((await s.data('status')).aiMode, 'local');
});

test('an exit hook ends the process without an answer', async (t) => {
  const s = await hooked(t, { progress: { exit: 9 } });
  await assert.rejects(s.call('progress', {}));
  assert.equal((await s.exited).code, 9);
});

test('the journal records each request with its secrets redacted', async (t) => {
  const s = await hooked(t);
  await s.call('team_login', { email: 'a@b.c', password: 'hunter2', nested: { apiKey: 'k1', list: [{ inviteCode: 'c1', keepId: 4 }] } });
  await s.call('status', {}, { 'X-Api-Key': 'k2' });
  await s.request({ path: '/status', headers: { Authorization: 'Bearer wrong' }, body: '{}' });
  await sleep(20);
  const lines = readJournal(s.journalFile);
  assert.equal(lines.length, 3);
  const [login, status, refused] = lines;
  assert.equal(login.op, 'team_login');
  assert.equal(login.method, 'POST');
  assert.deepEqual(login.body, { email: 'a@b.c', password: '[redacted]', nested: { apiKey: '[redacted]', list: [{ inviteCode: '[redacted]', keepId: 4 }] } });
  assert.equal(login.headers.authorization, '[redacted]');
  assert.equal(login.headers['content-type'], 'application/json');
  assert.equal(status.headers['x-api-key'], '[redacted]');
  assert.equal(refused.refused, 401);
  assert.equal(refused.headers.authorization, '[redacted]');
  const text = fs.readFileSync(s.journalFile, 'utf8');
  for (const secret of [s.token, 'hunter2', 'k1', 'k2', 'c1', 'wrong']) assert.ok(!text.includes(secret), secret);
  assert.equal(fs.statSync(s.journalFile).mode & 0o777, 0o600);
});

test('a request that makes the server exit is journaled first', async (t) => {
  const s = await hooked(t, { ask: { exit: 1 } });
  await assert.rejects(s.call('ask', { question: 'why' }));
  await s.exited;
  assert.deepEqual(readJournal(s.journalFile).map((l) => [l.op, l.body]), [['ask', { question: 'why' }]]);
});

test('without NORVA_TOVAK_TEST there are no hooks and no journal', async (t) => {
  const { home } = fixtureHome(t);
  const hooksFile = path.join(home, 'hooks.json');
  const journalFile = path.join(home, 'journal.jsonl');
  writeJson(hooksFile, { status: { data: 'scripted' }, ask: { exit: 1 } });
  const s = await startServer(t, { home, env: { NORVA_TOVAK_JOURNAL: journalFile } });
  assert.equal((await s.data('status')).aiMode, 'local');
  assert.equal((await s.call('ask', {})).json.ok, false);
  assert.equal(s.child.exitCode, null);
  assert.equal(fs.existsSync(journalFile), false);
});

test('secret key names', () => {
  const secret = ['token', 'accessToken', 'refresh_token', 'key', 'apiKey', 'api_key', 'x-api-key', 'password',
    'Password', 'clientSecret', 'code', 'inviteCode', 'importCode', 'authorization', 'Cookie', 'STT_TOKEN'];
  const plain = ['keepId', 'keyword', 'keys', 'monkey', 'q', 'root', 'tokens', 'secretary', 'codec', 'email', 'passwordless'];
  for (const k of secret) assert.equal(isSecretName(k), true, k);
  for (const k of plain) assert.equal(isSecretName(k), false, k);
  assert.deepEqual(redact([{ token: { deep: 1 } }, 'token', null]), [{ token: '[redacted]' }, 'token', null]);
});
