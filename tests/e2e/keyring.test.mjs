// A model server's key through the app: kept in a keyring of the test's own, never in the data
// folder, and sent as the bearer to the server after the app and its brain server start again.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, lstatSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { noServer, scripted, standInEnv, waitForServer } from './standin.mjs';

const require = createRequire(import.meta.url);
const { startFakeModelServer } = require('../../tovak/test/fake-model-server.js');
const { startKeyring, keyringMissing } = require('../../tovak/test/keyring-session.js');

const KEY = 'sk-e2e-keyring-0f9d3b7a';

const bots = async (norva, route, args) => {
  const reply = await norva.invoke('bots_call', { route, args });
  assert.equal(reply.ok, true, `${route}: ${JSON.stringify(reply)}`);
  return reply.data;
};

test('a model server\'s key is kept in the keyring and used after a restart', { skip: noServer || keyringMissing }, async (t) => {
  const keyring = await startKeyring(t);
  const box = await startFakeModelServer({ models: ['qwen3:8b'], only: 'openai', key: KEY });
  t.after(() => box.close());
  const s = scripted(t, {}, { ...standInEnv, ...keyring.env });
  const first = await waitForServer(s.start());
  const saved = await bots(first, 'bots_custom_save', { id: null, name: 'Box', base_url: `${box.url}/v1`, key: KEY, model: 'qwen3:8b' });
  assert.equal(saved.ok, true);
  const id = saved.server.id;
  assert.equal(keyring.lookup('server', id), KEY);
  for (const f of readdirSync(s.dataDir, { recursive: true }).map((n) => path.join(s.dataDir, n))) {
    if (lstatSync(f).isFile()) assert.ok(!readFileSync(f).includes(KEY), `${f} holds the key`);
  }
  await first.stop();

  const seen = box.seen.length;
  const next = await waitForServer(s.start());
  await bots(next, 'bots_model_set', { mode: 'open_model', preset: id, region: 'own', model: 'qwen3:8b' });
  assert.equal((await bots(next, 'bots_model_test', {})).verdict, 'ready');
  const after = box.seen.slice(seen);
  assert.ok(after.length > 0 && after.every((r) => r.authorization === `Bearer ${KEY}`));
});
