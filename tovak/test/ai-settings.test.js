'use strict';
// The AI settings routes: the provider catalogue in the model view, the
// settings kept for real, command-line AIs found on PATH, model servers found
// only on loopback, and every route that needs a key, a model or the network
// saying so without writing anything.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startServer, tempDir } = require('./helpers');
const { NOT_KEPT, NO_TOOL } = require('../lib/keyring');

const NOT_HERE = 'Not available on this computer.';

function fakeBin(t, names) {
  const bin = tempDir(t, 'tovak-bin-');
  for (const name of names) fs.writeFileSync(path.join(bin, name), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  return bin;
}

// A fake Ollama on a free loopback port, answering its model list.
async function fakeOllama(t) {
  const server = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'application/json');
    res.end(req.url === '/api/tags' ? JSON.stringify({ models: [{ name: 'qwen3:8b' }, { name: 'nomic-embed-text' }] }) : '{}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return server.address().port;
}

// A loopback port nothing listens on.
async function closedPort() {
  const s = http.createServer();
  await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
  const { port } = s.address();
  await new Promise((resolve) => s.close(resolve));
  return port;
}

test('the model view lists the catalogue by region and names where the data goes', async (t) => {
  const s = await startServer(t);
  const view = await s.data('bots_model_get');
  assert.equal(view.default_preset, 'scaleway');
  assert.deepEqual(view.groups.map((g) => g.id), ['in_region', 'us_fast', 'global']);
  for (const p of view.providers) {
    assert.ok(view.groups.some((g) => g.id === p.group), p.id);
    assert.equal(p.own, false);
    assert.ok(p.models.length > 0 && p.models.some((m) => m.recommended), p.id);
  }
  assert.deepEqual(view.keys, {});
  assert.equal(view.destination, null);

  const set = await s.data('bots_model_set', { mode: 'open_model', region: 'eu', preset: 'scaleway', model: null });
  assert.deepEqual(set.destination, { line: 'Scaleway, Paris, France', dpa_url: 'https://www.scaleway.com/en/contracts/' });
  const backup = await s.data('bots_model_set', { backup: { preset: 'ovh', model: 'Meta-Llama-3_3-70B-Instruct' }, params: { scaleway: { project: 'p1' } } });
  assert.deepEqual(backup.settings.backup, { preset: 'ovh', model: 'Meta-Llama-3_3-70B-Instruct' });
  assert.deepEqual((await s.data('bots_model_get')).settings.params, { scaleway: { project: 'p1' } });
});

test('small jobs, connector sharing, the plan fall-over and the default per AI are kept', async (t) => {
  const bin = fakeBin(t, ['claude', 'codex']);
  const s = await startServer(t, { env: { PATH: bin } });

  assert.deepEqual(await s.data('bots_chore_get'), { held: false, auto: null, options: [], setting: 'auto' });
  assert.equal((await s.data('bots_chore_set', { setting: 'off' })).setting, 'off');
  assert.equal((await s.data('bots_chore_get')).setting, 'off');

  const bridge = await s.data('bots_bridge_set', { on: true });
  assert.equal(bridge.on, true);
  assert.deepEqual(bridge.reach, { claude_code: { installed: true, apps: [] }, codex: { installed: true, apps: [] }, grok: { installed: false, apps: [] } });
  assert.equal((await s.data('bots_bridge_get')).on, true);
  // A Grok Bot routine's webhook address is kept beside the switch; its key goes to the keyring alone.
  const hook = await s.data('bots_bridge_set', { webhook_url: ' https://hooks.example.com/r/1 ' });
  assert.deepEqual([hook.on, hook.webhook_url, hook.key_set], [true, 'https://hooks.example.com/r/1', false]);
  assert.equal((await s.data('bots_bridge_get')).webhook_url, 'https://hooks.example.com/r/1');

  await s.data('bots_accounts_cross_set', { on: true });
  assert.equal((await s.data('bots_accounts')).cross_auto, true);

  const models = await s.data('bots_ai_defaults_set', { cli_models: { claude_code: 'opus' } });
  assert.deepEqual(models.app_default.cli_models, { claude_code: 'opus' });
  assert.deepEqual(models.groups.map((g) => [g.ai, g.installed]), [['claude_code', true], ['codex', true], ['grok', false]]);
  const cleared = await s.data('bots_ai_defaults_set', { cli_models: { claude_code: null } });
  assert.deepEqual(cleared.app_default.cli_models, {});

  assert.deepEqual(await s.data('bots_codex_status'), { installed: true, signed_in: false });
  assert.deepEqual(await s.data('bots_grok_status'), { installed: false, signed_in: false });
  assert.deepEqual(await s.data('bots_team_rules'), { admin: false, team: null, rules: null });

  const file = path.join(s.dataDir, 'bots.json');
  const before = fs.readFileSync(file, 'utf8');
  for (const [route, body, error] of [
    ['bots_chore_set', { setting: 'cheapest' }, 'Unknown small-jobs setting.'],
    ['bots_bridge_set', { on: 'yes' }, 'on must be true or false.'],
    ['bots_bridge_set', { webhook_url: 'http://hooks.example.com/r/1' }, 'The webhook address must start with https://.'],
    // Without secret-tool on PATH there is no keyring to keep the key in: address and key are both left.
    ['bots_bridge_set', { webhook_url: 'https://hooks.example.com/r/2', key: 'secret' }, NO_TOOL],
    ['bots_ai_defaults_set', { cli_models: { gemini: 'x' } }, 'Unknown AI.'],
    ['bots_ai_defaults_set', { cli_models: { codex: 7 } }, 'A model must be a short text or null.'],
    ['bots_team_rules_set', { own_servers_only: true }, 'Only a team admin can set team rules.'],
  ]) {
    assert.deepEqual((await s.call(route, body)).json, { ok: false, error }, route);
  }
  assert.equal(fs.readFileSync(file, 'utf8'), before);
});

test('model servers are found only where one answers on loopback', async (t) => {
  const ollama = await fakeOllama(t);
  const none = await closedPort();
  const s = await startServer(t, { env: { NORVA_TEST_MODEL_PORTS: `ollama=${ollama},lmstudio=${none}` } });
  const { found, allowed } = await s.data('bots_servers_detect');
  assert.equal(allowed, true);
  assert.deepEqual(found, [
    // The embedding model cannot run bots; whether the other can use tools is not said.
    { name: 'Ollama', address: `http://127.0.0.1:${ollama}`, ok: true, here: true, saved: false, from_admin: false, models: 1, tool_models: 0 },
  ]);
});

test('downloads, accounts and rented GPUs are not available; without a keyring no key is kept, nor reaches the disk', async (t) => {
  const s = await startServer(t);
  const secret = 'sk-test-4242424242';
  assert.deepEqual(await s.data('bots_key_save', { preset: 'scaleway', key: secret }), { ok: false, error: NOT_KEPT });
  assert.deepEqual(await s.data('bots_key_save', { preset: 'nowhere', key: secret }), { ok: false, error: 'That provider was not found.' });
  assert.deepEqual((await s.data('bots_model_get')).keys, {});
  for (const [route, body] of [
    ['bots_model_download', { id: 'ollama' }],
    ['bots_account_add', { provider: 'claude_code' }],
    ['bots_accounts_order', { provider: 'claude_code', ids: ['a', 'b'] }],
    ['bots_own_connect', { key: secret }],
    ['bots_own_view', { fresh: true }],
    ['bots_own_create', { name: 'x' }],
  ]) {
    const r = (await s.call(route, body)).json;
    assert.deepEqual(r, { ok: false, error: NOT_HERE }, route);
  }
  const stored = fs.readdirSync(s.dataDir, { recursive: true }).filter((f) => fs.statSync(path.join(s.dataDir, f)).isFile());
  for (const f of stored) assert.ok(!fs.readFileSync(path.join(s.dataDir, f), 'utf8').includes(secret), f);
  assert.equal(await s.data('bots_key_clear', { preset: 'scaleway' }), null);
});
