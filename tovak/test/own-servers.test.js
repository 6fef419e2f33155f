'use strict';
// The user's own model servers for bots, against fake servers that speak
// Ollama's and the OpenAI-compatible API: finding them, adding by address,
// looking again, the memory window, removing, testing the chosen model,
// servers added by hand, and models pulled for the model finder. No access
// key reaches the disk.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, until } = require('./helpers');
const { startFakeModelServer } = require('./fake-model-server');
const { NOT_KEPT } = require('../lib/keyring');

const SECRET = 'sk-local-4242424242';

async function fake(t, options) {
  const f = await startFakeModelServer(options);
  t.after(() => f.close());
  return f;
}


function env(t, extra = {}) {
  const hooks = path.join(tempDir(t), 'hooks.json');
  fs.writeFileSync(hooks, '{}');
  return { NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_MODEL_LIMITS: JSON.stringify({ freshMs: 0, pullIdleMs: 2000 }), ...extra };
}

const own = (view) => view.providers.filter((p) => p.own);
const noKeyOnDisk = (s) => {
  for (const file of fs.readdirSync(s.dataDir)) {
    const p = path.join(s.dataDir, file);
    if (fs.statSync(p).isFile()) assert.ok(!fs.readFileSync(p, 'utf8').includes(SECRET), file);
  }
};

test('servers are found on this computer, added by address, looked at again and removed', async (t) => {
  const o = await fake(t, { models: ['qwen3:8b', 'gemma3:4b', 'nomic-embed-text:latest'], noTools: ['gemma3:4b'] });
  const lm = await fake(t, { models: ['mistral-7b-instruct'], only: 'openai' });
  const s = await startServer(t, { env: env(t, { NORVA_TEST_MODEL_PORTS: `ollama=${o.port}` }) });
  await s.data('local_models_set', { settings: { lmstudioHost: lm.url } });

  const detected = await s.data('bots_servers_detect');
  assert.deepEqual(detected.found.sort((a, b) => (a.address < b.address ? -1 : 1)), [
    { name: 'Ollama', address: o.url, ok: true, here: true, saved: false, from_admin: false, models: 2, tool_models: 1 },
    { name: 'Model server', address: lm.url, ok: true, here: true, saved: false, from_admin: false, models: 1, tool_models: 0 },
  ].sort((a, b) => (a.address < b.address ? -1 : 1)));

  const added = await s.data('bots_server_add', { address: `127.0.0.1:${o.port}`, key: null });
  assert.equal(added.ok, true);
  const [server] = own(added.view);
  assert.deepEqual({ ...server, id: typeof server.id }, {
    id: 'string', name: 'Ollama', own: true, here: true, local: false, custom: false, gpu: false, kind: 'ollama', origin: o.url,
    allowed: true, group: 'own', keyless: true, reachable: true, window: null, params: [],
    models: [{ id: 'qwen3:8b', label: 'qwen3:8b', allowed: true, recommended: false, params: '3.2B', size: 1986 * 1024 * 1024, ctx: null,
      ctx_max: 131072, thinking: false, vision: false, tools_known: true }],
    chat_only: [{ id: 'gemma3:4b', label: 'gemma3:4b' }],
  });
  assert.equal((await s.data('bots_servers_detect')).found.find((f) => f.address === o.url).saved, true);
  // The same address again is the same server.
  assert.equal(own((await s.data('bots_server_add', { address: o.url, key: null })).view).length, 1);

  await s.data('bots_model_set', { mode: 'open_model', preset: server.id, region: 'own', model: 'qwen3:8b' });
  assert.deepEqual(own((await s.data('bots_server_set', { id: server.id, window: 32768 })).view)[0].window, 32768);
  assert.deepEqual((await s.call('bots_server_set', { id: server.id, window: 5000 })).json,
    { ok: false, error: 'The memory window must be Auto or one of 8k, 16k, 32k, 64k and 128k.' });

  o.setModels(['qwen3:8b', 'llama3.1:8b']);
  const looked = await s.data('bots_server_refresh', { id: server.id });
  assert.deepEqual(own(looked.view)[0].models.map((m) => m.id), ['qwen3:8b', 'llama3.1:8b']);
  await o.close();
  const gone = await s.data('bots_server_refresh', { id: server.id });
  assert.deepEqual([gone.ok, gone.error], [false, `No model server answers at 127.0.0.1:${o.port}.`]);
  assert.deepEqual([own(gone.view)[0].reachable, own(gone.view)[0].models.length], [false, 2], 'kept as it was');

  const removed = await s.data('bots_server_remove', { id: server.id });
  assert.deepEqual([own(removed.view), removed.view.settings.preset, removed.view.settings.model], [[], null, null]);
  for (const route of ['bots_server_refresh', 'bots_server_remove']) {
    assert.deepEqual((await s.call(route, { id: server.id })).json, { ok: false, error: 'That server was not found.' }, route);
  }
  assert.deepEqual(await s.data('bots_server_add', { address: 'http://127.0.0.1:9', key: null }),
    { ok: false, error: 'No model server answers at 127.0.0.1:9.' });
});

test('a server that needs a key says so, and without a keyring no key is kept anywhere', async (t) => {
  const locked = await fake(t, { models: ['qwen3:8b'], key: SECRET });
  const s = await startServer(t, { env: env(t) });
  for (const [key, reply] of [
    [null, { needs_key: true, error: `The server at 127.0.0.1:${locked.port} needs an access key.` }],
    ['sk-wrong', { needs_key: true, error: `The server at 127.0.0.1:${locked.port} did not take that key.` }],
    // The server takes the key; the keyring does not answer.
    [SECRET, { error: NOT_KEPT }],
  ]) {
    assert.deepEqual(await s.data('bots_server_add', { address: locked.url, key }), { ok: false, ...reply }, String(key));
  }
  // A test may use the key for its own calls; it is kept nowhere.
  const tested = await s.data('bots_custom_test', { base_url: `${locked.url}/v1`, key: SECRET, model: null, id: null });
  assert.deepEqual([tested.ok, tested.model, typeof tested.ms], [true, 'qwen3:8b', 'number']);
  assert.ok(locked.seen.some((r) => r.authorization === `Bearer ${SECRET}`));
  const wrong = await s.data('bots_custom_test', { base_url: locked.url, key: 'sk-wrong', model: null, id: null });
  assert.deepEqual([wrong.ok, wrong.error], [false, 'The server did not take the access key. Check the key, then test again.']);
  const saved = await s.data('bots_custom_save', { id: null, name: 'Box', base_url: locked.url, key: SECRET, model: 'qwen3:8b' });
  assert.deepEqual([saved.ok, saved.error], [false, NOT_KEPT]);
  assert.deepEqual(own(await s.data('bots_model_get')), []);
  noKeyOnDisk(s);
});

test('the test asks the chosen model for an answer and for a tool, and keeps its verdict', async (t) => {
  const o = await fake(t, { models: ['qwen3:8b', 'gemma3:4b'], noTools: ['gemma3:4b'] });
  const s = await startServer(t, { env: env(t) });
  const { view } = await s.data('bots_server_add', { address: o.url, key: null });
  const id = own(view)[0].id;
  const stepsOf = (r) => r.steps.map((x) => [x.id, x.ok]);

  await s.data('bots_model_set', { mode: 'open_model', preset: id, region: 'own', model: 'qwen3:8b' });
  const ready = await s.data('bots_model_test');
  assert.deepEqual([ready.verdict, stepsOf(ready), ready.error, ready.preset, ready.model],
    ['ready', [['reach', true], ['model', true], ['reply', true], ['tools', true]], null, id, 'qwen3:8b']);
  assert.deepEqual((await s.data('bots_model_get')).settings.last_test, ready);

  const cases = [
    ['a model that cannot use tools', { model: 'gemma3:4b' }, {}, 'limited', [['reach', true], ['model', true], ['reply', true], ['tools', false]]],
    ['a model the server lacks', { model: 'llama3.1:70b' }, {}, 'not_ready', [['reach', true], ['model', false]]],
    ['a model that fails', { model: 'qwen3:8b' }, { chat: { mode: 'fail', error: 'out of memory' } }, 'not_ready', [['reach', true], ['model', true], ['reply', false]]],
  ];
  for (const [what, choice, behaviour, verdict, steps] of cases) {
    o.behave({ chat: {}, ...behaviour });
    await s.data('bots_model_set', choice);
    const r = await s.data('bots_model_test');
    assert.deepEqual([r.verdict, stepsOf(r)], [verdict, steps], what);
  }
  assert.equal((await s.data('bots_model_test')).error.message, 'out of memory');
  // An open model at a provider needs its key first.
  await s.data('bots_model_set', { preset: 'scaleway', region: 'eu', model: null });
  const provider = await s.data('bots_model_test');
  assert.deepEqual([provider.verdict, provider.error.message], ['not_ready', 'Scaleway needs your access key.']);
});

test('OpenAI-compatible servers added by hand: saved reachable or not, edited, made the default', async (t) => {
  const box = await fake(t, { models: ['mistral-7b-instruct', 'phi-4'], only: 'openai' });
  const s = await startServer(t, { env: env(t) });
  const saved = await s.data('bots_custom_save', { id: null, name: 'Box', base_url: `${box.url}/v1`, key: '', model: 'phi-4' });
  assert.deepEqual([saved.ok, saved.reachable, typeof saved.server.id], [true, true, 'string']);
  const [custom] = own(saved.view);
  assert.deepEqual([custom.name, custom.custom, custom.kind, custom.origin, custom.models.map((m) => m.id)], ['Box', true, 'openai', box.url, ['phi-4']]);
  // Editing keeps the name; a server that does not answer is kept and marked.
  const edited = await s.data('bots_custom_save', { id: custom.id, name: 'Ignored', base_url: 'http://127.0.0.1:9/v1', key: '', model: 'phi-4' });
  assert.deepEqual([edited.reachable, own(edited.view)[0].name, own(edited.view)[0].origin], [false, 'Box', 'http://127.0.0.1:9']);
  assert.deepEqual((await s.call('bots_custom_save', { id: 'srv_nope', name: 'X', base_url: box.url, key: '', model: null })).json,
    { ok: false, error: 'That server was not found.' });
  assert.deepEqual((await s.call('bots_custom_save', { id: null, name: ' ', base_url: box.url, key: '', model: null })).json,
    { ok: false, error: 'A name is required.' });
  const r = await s.data('bots_custom_test', { base_url: box.url, key: null, model: 'phi-4', id: custom.id });
  assert.deepEqual([r.ok, r.model], [true, 'phi-4']);
  assert.deepEqual((await s.data('bots_custom_test', { base_url: box.url, key: null, model: 'gpt-9', id: null })).error,
    'gpt-9 is not on 127.0.0.1:' + box.port + '. Pick a model it holds, or download one, then test again.');
});

test('a model pulled for the finder: through Ollama, with progress, its failure in Ollama\'s words, cancel', async (t) => {
  const o = await fake(t, { models: ['qwen3:8b'] });
  const s = await startServer(t, { env: env(t, { OLLAMA_HOST: o.url }) });
  const tag = 'hf.co/bartowski/Qwen2.5-1.5B-Instruct-GGUF:Q4_K_M';
  assert.deepEqual(await s.data('bots_hf_pull_status'), { tag: null, state: 'idle', completed: 0, total: 0, error: null, installed: false });
  o.behave({ pull: { chunkDelayMs: 100, steps: 6 } });
  assert.deepEqual((await s.data('bots_hf_pull_start', { tag })).state, 'checking');
  const midway = await until('progress', async () => {
    const p = await s.data('bots_hf_pull_status');
    return p.state === 'downloading' && p.completed > 0 ? p : null;
  });
  assert.equal(midway.tag, tag);
  const done = await until('the end', async () => {
    const p = await s.data('bots_hf_pull_status');
    return p.state === 'done' ? p : null;
  });
  assert.equal(done.completed, done.total);
  assert.ok(o.models.includes(tag));

  o.behave({ pull: { mode: 'offline' } });
  await s.data('bots_hf_pull_start', { tag: 'hf.co/x/y:Q8_0' });
  const failed = await until('the failure', async () => {
    const p = await s.data('bots_hf_pull_status');
    return p.state === 'error' ? p : null;
  });
  assert.match(failed.error, /dial tcp: lookup registry\.ollama\.ai: no such host$/);

  o.behave({ pull: { chunkDelayMs: 300, steps: 20 } });
  await s.data('bots_hf_pull_start', { tag: 'hf.co/x/z:Q4_0' });
  await until('downloading', async () => (await s.data('bots_hf_pull_status')).state === 'downloading');
  assert.equal((await s.data('bots_hf_pull_cancel')).state, 'cancelled');
  assert.ok(!o.models.includes('hf.co/x/z:Q4_0'));

  await o.close();
  assert.equal((await s.data('bots_hf_pull_start', { tag })).state, 'no_ollama');
  assert.deepEqual((await s.call('bots_hf_pull_start', { tag: '' })).json, { ok: false, error: 'A model tag is required.' });
});
