'use strict';
// Access keys kept in a system keyring: each test starts its own (a D-Bus
// session with GNOME Keyring unlocked by a password on its standard input,
// in a home of its own), never the user's, and ends it with the test.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome } = require('./helpers');
const { startFakeModelServer } = require('./fake-model-server');
const { startKeyring, keyringMissing: skip } = require('./keyring-session');

const SECRET = 'sk-live-keyring-test-5e3a9c';

function filesUnder(dir) {
  return fs.readdirSync(dir, { recursive: true }).map((f) => path.join(dir, f)).filter((f) => fs.lstatSync(f).isFile());
}

function noKeyInDataFolder(s, key) {
  for (const f of filesUnder(s.dataDir)) assert.ok(!fs.readFileSync(f).includes(key), `${f} holds the key`);
  assert.ok(!s.out.stderr.includes(key), 'the log holds the key');
}

async function fake(t, options) {
  const f = await startFakeModelServer(options);
  t.after(() => f.close());
  return f;
}

test('a model server\'s key is kept in the keyring, not the data folder, and used after a restart', { skip }, async (t) => {
  const keyring = await startKeyring(t);
  const box = await fake(t, { models: ['qwen3:8b'], only: 'openai', key: SECRET });
  const { home } = fixtureHome(t);
  const first = await startServer(t, { home, env: keyring.env });
  const saved = await first.data('bots_custom_save', { id: null, name: 'Box', base_url: `${box.url}/v1`, key: ` ${SECRET} `, model: 'qwen3:8b' });
  assert.deepEqual([saved.ok, saved.reachable], [true, true]);
  const id = saved.server.id;
  assert.equal(keyring.lookup('server', id), SECRET);
  assert.deepEqual(saved.view.keys, { [id]: { saved: true, hint: SECRET.slice(-4) } });
  assert.equal(saved.view.providers.find((p) => p.id === id).keyless, false);
  noKeyInDataFolder(first, SECRET);
  first.child.kill('SIGTERM');
  await first.closed;

  const seenBefore = box.seen.length;
  const next = await startServer(t, { home, env: keyring.env });
  await next.data('bots_model_set', { mode: 'open_model', preset: id, region: 'own', model: 'qwen3:8b' });
  const tested = await next.data('bots_model_test');
  assert.deepEqual([tested.verdict, tested.error], ['ready', null]);
  const after = box.seen.slice(seenBefore);
  assert.ok(after.length > 0 && after.every((r) => r.authorization === `Bearer ${SECRET}`));
  // The form's test of a saved server, with its key field left empty, uses the kept key too.
  const formTest = await next.data('bots_custom_test', { base_url: `${box.url}/v1`, key: null, model: null, id });
  assert.equal(formTest.ok, true);
  // Saving again with an empty key keeps the key; removing the server takes it out of the keyring.
  assert.equal((await next.data('bots_custom_save', { id, name: 'Box', base_url: `${box.url}/v1`, key: '', model: 'qwen3:8b' })).reachable, true);
  assert.equal(keyring.lookup('server', id), SECRET);
  const removed = await next.data('bots_server_remove', { id });
  assert.deepEqual(removed.view.keys, {});
  assert.equal(keyring.lookup('server', id), null);
  noKeyInDataFolder(next, SECRET);
});

test('an added server\'s key, a provider\'s key and the webhook key go to the keyring', { skip }, async (t) => {
  const keyring = await startKeyring(t);
  const locked = await fake(t, { models: ['qwen3:8b'], key: SECRET });
  const s = await startServer(t, { env: keyring.env });

  const added = await s.data('bots_server_add', { address: locked.url, key: SECRET });
  assert.equal(added.ok, true);
  const id = added.view.providers.find((p) => p.own).id;
  assert.equal(keyring.lookup('server', id), SECRET);
  assert.equal((await s.data('bots_server_refresh', { id })).ok, true);
  // Added again without a key, it is asked with the kept one.
  assert.equal((await s.data('bots_server_add', { address: locked.url, key: null })).ok, true);

  const providerKey = 'scw-provider-key-0123456789';
  assert.deepEqual(await s.data('bots_key_save', { preset: 'scaleway', key: providerKey }), { ok: true, error: null });
  assert.equal(keyring.lookup('provider', 'scaleway'), providerKey);
  assert.deepEqual((await s.data('bots_model_get')).keys.scaleway, { saved: true, hint: '6789' });
  await s.data('bots_model_set', { mode: 'open_model', preset: 'scaleway', region: 'eu', model: null });
  const providerTest = await s.data('bots_model_test');
  assert.deepEqual([providerTest.verdict, providerTest.error.message],
    ['not_ready', 'Norva can\'t reach Scaleway from this computer, so it could not test the key.']);
  assert.equal(await s.data('bots_key_clear', { preset: 'scaleway' }), null);
  assert.equal(keyring.lookup('provider', 'scaleway'), null);
  assert.equal((await s.data('bots_model_get')).keys.scaleway, undefined);

  // A short key is kept without showing its end.
  const hook = await s.data('bots_bridge_set', { webhook_url: 'https://hooks.example.com/r/1', key: 'hk-9' });
  assert.deepEqual([hook.key_set, hook.webhook_url], [true, 'https://hooks.example.com/r/1']);
  assert.equal(keyring.lookup('bridge', 'grok_bot_webhook'), 'hk-9');
  for (const key of [SECRET, providerKey]) noKeyInDataFolder(s, key);
});

test('the cloud status tells whether the OpenRouter key is kept, by its last characters, never the key', { skip }, async (t) => {
  const keyring = await startKeyring(t);
  const s = await startServer(t, { env: keyring.env });
  const keyFields = async () => {
    const st = await s.data('cloud_status');
    assert.ok(!JSON.stringify(st).includes(SECRET), 'the status holds the key');
    return [st.cloudProvider, st.hasKey, st.hasOpenrouterKey, st.hasAnthropicKey, st.hasOpenaiKey, st.keyHint];
  };
  assert.deepEqual(await keyFields(), ['openrouter', false, false, false, false, null]);
  // Another provider's key is not the cloud key.
  await s.data('bots_key_save', { preset: 'scaleway', key: 'scw-provider-key-0123456789' });
  assert.deepEqual(await keyFields(), ['openrouter', false, false, false, false, null]);

  await s.data('bots_key_save', { preset: 'openrouter', key: SECRET });
  assert.deepEqual(await keyFields(), ['openrouter', true, true, false, false, `…${SECRET.slice(-4)}`]);
  await s.data('bots_key_clear', { preset: 'openrouter' });
  assert.equal(keyring.lookup('provider', 'openrouter'), null);
  assert.deepEqual(await keyFields(), ['openrouter', false, false, false, false, null]);
});
