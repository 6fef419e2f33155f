'use strict';
// Cloud sync and the device question: this computer stays in the local mode,
// is the user's only device, and keeps the device choice and the onboarding
// stage in device.json.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, writeJson } = require('./helpers');
const { CLOUD_UNREACHABLE } = require('../lib/handlers/cloud_sync');

test('cloud sync: local mode with the count of active memories; cloud and sync refused with the sentence', async (t) => {
  const s = await startServer(t);
  const status = (localCounts) => ({
    authed: false, baseUrl: null, cloudCounts: null, lastError: null, lastSyncAt: null, localCounts, mode: 'local', syncEnabled: false,
  });
  assert.deepEqual(await s.data('cloud/status', {}), status(0));
  writeJson(path.join(s.dataDir, 'memories.json'), {
    memories: [{ id: 'a', text: 'x' }, { id: 'b', text: 'y', status: 'forgotten' }, { id: 'c', text: 'z', status: 'active' }],
  });
  assert.deepEqual(await s.data('cloud/status', {}), status(2));

  const cases = [
    [{ mode: 'local' }, { mode: 'local', ok: true }],
    [{ mode: 'cloud' }, { code: 'offline', error: CLOUD_UNREACHABLE, mode: 'local', ok: false }],
    [{ mode: null }, { error: 'Unknown storage mode.', mode: 'local', ok: false }],
    [{ mode: 'auto' }, { error: 'Unknown storage mode.', mode: 'local', ok: false }],
    [{ mode: '' }, { error: 'Unknown storage mode.', mode: 'local', ok: false }],
    [{}, { error: 'Unknown storage mode.', mode: 'local', ok: false }],
  ];
  for (const [body, expected] of cases) assert.deepEqual(await s.data('cloud/mode', body), expected, JSON.stringify(body));
  assert.deepEqual(await s.data('cloud/sync', {}), { code: 'offline', error: CLOUD_UNREACHABLE, ok: false });
  assert.equal((await s.data('cloud/status', {})).mode, 'local', 'asking for cloud changed nothing');
  assert.equal(CLOUD_UNREACHABLE,
    "Cloud sync needs the Norva cloud service, which can't be reached from this computer. Your memories stay on this computer.");
});

test('one device: the choice is stored and forgotten, "unified" refused, the stage kept with its time', async (t) => {
  const s = await startServer(t);
  const file = path.join(s.dataDir, 'device.json');
  const status = (choice) => ({
    choice,
    devices: [{ active: true, isThisDevice: true, label: os.hostname(), platform: 'linux' }],
    ok: true,
    otherActiveCount: 0,
    othersNotSyncing: [],
    shouldPrompt: false,
  });
  assert.deepEqual(await s.data('multidevice_status', {}), status(null));
  assert.deepEqual(await s.data('multidevice_choose', { choice: 'separate' }), { ok: true, pulled: { inserted: 0, updated: 0 } });
  assert.deepEqual(await s.data('multidevice_status', {}), status('separate'));
  assert.deepEqual(await s.data('multidevice_choose', { choice: 'unified' }), { code: 'offline', error: CLOUD_UNREACHABLE, ok: false });
  for (const choice of ['both', null, 3]) {
    assert.deepEqual(await s.data('multidevice_choose', { choice }), { error: 'Unknown choice.', ok: false });
  }
  assert.equal((await s.data('multidevice_status', {})).choice, 'separate', 'a refused choice leaves the stored one');

  const before = Date.now();
  assert.deepEqual(await s.data('onboarding_stage_set', { stage: 'access:scanning' }), { ok: true });
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(stored.onboarding.stage, 'access:scanning');
  assert.ok(stored.onboarding.updatedAt >= before);
  for (const stage of [null, 5, '', 'a\nb', 'x'.repeat(201)]) {
    assert.deepEqual(await s.data('onboarding_stage_set', { stage }), { error: 'The onboarding stage must be a short text.', ok: false });
  }

  assert.deepEqual(await s.data('multidevice_reset', {}), { ok: true });
  assert.deepEqual(await s.data('multidevice_status', {}), status(null));
  const after = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(after.onboarding.stage, 'access:scanning', 'forgetting the choice keeps the stage');
  assert.equal(Object.hasOwn(after, 'choice'), false);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
});

test('reports are acknowledged and kept nowhere; a broken device.json is reported and left alone', async (t) => {
  const s = await startServer(t);
  const before = fs.readdirSync(s.dataDir).sort();
  assert.deepEqual(await s.data('client_event_report', { event: 'onboarding.skip', props: { started: true }, stage: 'website' }), { ok: true });
  assert.deepEqual(await s.data('client_sources_report', { sources: [{ key: 'aiapp:x', connected: true }] }), { ok: true });
  assert.deepEqual(fs.readdirSync(s.dataDir).sort(), before);

  const file = path.join(s.dataDir, 'device.json');
  for (const broken of ['{"choice": "sep', '["separate"]']) {
    fs.writeFileSync(file, broken);
    for (const [op, body] of [['multidevice_status', {}], ['multidevice_choose', { choice: 'separate' }], ['multidevice_reset', {}], ['onboarding_stage_set', { stage: 'ai' }]]) {
      const r = await s.call(op, body);
      assert.equal(r.json.ok, false, op);
      assert.match(r.json.error, /^device\.json could not be read/, op);
    }
    assert.equal(fs.readFileSync(file, 'utf8'), broken);
  }
});
