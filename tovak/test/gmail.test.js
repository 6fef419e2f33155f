'use strict';
// The Gmail operations: both ways of connecting need the network, so they
// never succeed here and store nothing, least of all the app password; the
// status operations report gmail.json in the shape the native core's offline
// objects have, and the disconnects clear it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, writeJson } = require('./helpers');

const FORWARDING_EMPTY = {
  address: null, confirmation: null, connected: false, forwardingActive: false, lastSyncAt: null,
  memoryCount: 0, offered: false, processedCount: 0, stats: {},
};
const MAILBOX_EMPTY = {
  connected: false, email: null, lastSyncAt: null, memoryCount: 0, mode: 'imap', processedCount: 0, queued: 0,
  stats: {},
};

test('without a connection: empty statuses, connects refused as not possible here, checks with nothing to check', async (t) => {
  const s = await startServer(t);
  const password = 'abcd efgh ijkl mnop';
  const cases = [
    ['gmail_status', { remote: true }, FORWARDING_EMPTY],
    ['gmail_imap_status', {}, MAILBOX_EMPTY],
    ['gmail_check_now', {}, { ok: false, error: 'not_connected' }],
    ['gmail_imap_check_now', {}, { ok: false, error: 'not_connected' }],
    ['gmail_disconnect', { deleteMemories: true }, { ok: true, memoriesDeleted: 0 }],
    ['gmail_imap_disconnect', { deleteMemories: false }, { ok: true, memoriesDeleted: 0 }],
  ];
  for (const [op, body, data] of cases) assert.deepEqual(await s.data(op, body), data, op);
  // Connecting needs Google's servers: refused as the other features that need
  // an outside service are, never as an outage to try again.
  const refused = { code: 'offline', error: "Gmail needs Google's mail servers, which can't be reached from this computer.", ok: false };
  assert.deepEqual(await s.data('gmail_connect', {}), refused);
  assert.deepEqual(await s.data('gmail_imap_connect', { email: 'me@example.com', appPassword: password }), refused);
  assert.equal(fs.existsSync(path.join(s.dataDir, 'gmail.json')), false, 'nothing is stored');
  assert.deepEqual(await s.data('gmail_imap_status'), MAILBOX_EMPTY);
  for (const name of fs.readdirSync(s.dataDir)) {
    const file = path.join(s.dataDir, name);
    if (fs.statSync(file).isFile()) assert.equal(fs.readFileSync(file, 'utf8').includes(password), false, name);
  }
  assert.equal(s.out.stderr.includes(password), false);
});

test('a kept connection shows in the status without the keys it must not show, and its disconnect clears it', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const file = path.join(dataDir, 'gmail.json');
  writeJson(file, {
    forwarding: { connected: true, forwardingActive: true, address: 'me.x1@in.example', processedCount: 12,
      memoryCount: 'many', token: 'tok-secret' },
    imap: { connected: true, email: 'me@example.com', appPassword: 'stored-elsewhere', queued: 3, lastSyncAt: 1700000000000 },
  });
  const s = await startServer(t, { home });
  assert.deepEqual(await s.data('gmail_status'), {
    ...FORWARDING_EMPTY, connected: true, forwardingActive: true, address: 'me.x1@in.example', processedCount: 12,
  });
  assert.deepEqual(await s.data('gmail_imap_status'), {
    ...MAILBOX_EMPTY, connected: true, email: 'me@example.com', queued: 3, lastSyncAt: 1700000000000,
  });
  // A connection that exists cannot be checked from here.
  assert.deepEqual(await s.data('gmail_imap_check_now'), { ok: false, error: 'unreachable' });

  assert.deepEqual(await s.data('gmail_imap_disconnect', { deleteMemories: false }), { ok: true, memoriesDeleted: 0 });
  const left = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(Object.keys(left), ['forwarding']);
  assert.equal(JSON.stringify(left).includes('stored-elsewhere'), false);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.deepEqual(await s.data('gmail_imap_status'), MAILBOX_EMPTY);
  assert.equal((await s.data('gmail_status')).connected, true);

  await s.data('gmail_disconnect');
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), {});
  assert.deepEqual(await s.data('gmail_status'), FORWARDING_EMPTY);
});
