'use strict';
// The model operations with no model server running: honest refusals of the
// cloud, the local model settings kept in models.json, the Ollama address, and
// views that say plainly that nothing runs. The model servers themselves are
// in local-ai.test.js.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, readJournal } = require('./helpers');
const { usualPorts, readSettings, ollamaHost } = require('../lib/model-settings');

// Nothing listens on the discard port, where the test helpers point every usual port of a model
// server, and no `ollama` is on this PATH.
const NOWHERE = 'http://127.0.0.1:9';
const noServer = (t) => ({ OLLAMA_HOST: NOWHERE, PATH: tempDir(t) });
const DEFAULT_SETTINGS = { aiMode: 'local', engineChosen: false, subscriptionEngine: null };
const NOT_INSTALLED = {
  status: 'not-installed', message: 'Ollama is not installed on this computer. Get it at https://ollama.com/download.', foundPort: null,
};
const DEFAULT_VIEW = {
  settings: { ...DEFAULT_SETTINGS, chatProvider: 'auto', chatModel: null, embedModel: null, lmstudioHost: NOWHERE },
  effective: { chatProvider: 'ollama', chatModel: null, embedModel: null },
  ollama: { host: NOWHERE, configured: null, running: false, models: [], install: { installed: false }, diagnosis: NOT_INSTALLED },
  lmstudio: { host: NOWHERE, running: false, models: [], install: { installed: null } },
};

test('cloud operations refuse in plain words, and the key goes nowhere', async (t) => {
  const dir = tempDir(t);
  const hooks = path.join(dir, 'hooks.json');
  const journal = path.join(dir, 'journal.jsonl');
  fs.writeFileSync(hooks, '{}');
  const s = await startServer(t, { env: { NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_JOURNAL: journal } });
  const key = 'sk-or-v1-0123456789abcdef-secret';
  const cases = [
    ['cloud_models', {}, /cloud account/],
    ['cloud_test', { provider: 'openrouter', key }, /cloud account/],
    ['cloud_test', { provider: null, key: { nested: key } }, /cloud account/],
    ['openrouter_test', {}, /cloud account/],
    ['stt_token', {}, /Voice input needs a cloud account/],
  ];
  for (const [op, body, error] of cases) {
    const r = await s.call(op, body);
    assert.equal(r.status, 200, op);
    assert.equal(r.json.ok, false, op);
    assert.match(r.json.error, error, op);
    assert.ok(!r.text.includes(key), op);
  }
  const sent = readJournal(journal).filter((e) => e.op === 'cloud_test');
  assert.deepEqual(sent.map((e) => e.body), [{ provider: 'openrouter', key: '[redacted]' }, { provider: null, key: '[redacted]' }]);
  assert.ok(!fs.readFileSync(journal, 'utf8').includes(key));
  assert.ok(!s.out.stderr.includes(key));
  for (const file of fs.readdirSync(s.dataDir)) {
    assert.ok(!fs.readFileSync(path.join(s.dataDir, file), 'utf8').includes(key), file);
  }
});

test('cloud status answers the AI mode the user chose, with no cloud account and no key kept', async (t) => {
  const home = tempDir(t);
  const noCloud = {
    cloudProvider: 'openrouter', cloudModel: null, cloudEmbedModel: null, keyHint: null,
    hasKey: false, hasOpenrouterKey: false, hasAnthropicKey: false, hasOpenaiKey: false,
  };
  const first = await startServer(t, { home, env: noServer(t) });
  assert.deepEqual(await first.data('cloud_status'), { aiMode: 'local', ...noCloud });
  await first.data('local_models_set', { settings: { aiMode: 'managed', engineChosen: true } });
  assert.deepEqual(await first.data('cloud_status'), { aiMode: 'managed', ...noCloud });
  // A refused key changes neither the mode nor what the status says of keys.
  assert.equal((await first.call('local_models_set', { settings: { aiMode: 'cloud', openrouterKey: 'sk-or-x' } })).json.ok, false);
  assert.deepEqual(await first.data('cloud_status'), { aiMode: 'managed', ...noCloud });
  first.child.kill('SIGTERM');
  await first.exited;

  const again = await startServer(t, { home, env: noServer(t) });
  assert.equal((await again.data('cloud_status')).aiMode, 'managed');
});

test('with no model server and no Ollama installed, every view says so and nothing starts', async (t) => {
  const s = await startServer(t, { env: noServer(t) });
  assert.deepEqual((await s.data('status')).ollama, { running: false, chatModel: null, embedModel: null });
  assert.deepEqual(await s.data('ollama_diagnose'), { ...NOT_INSTALLED, host: NOWHERE, installed: false, running: false });
  assert.deepEqual(await s.data('ollama_ensure_running'),
    { installed: false, running: false, started: false, host: NOWHERE, error: 'No model server answers at 127.0.0.1:9.' });
  assert.deepEqual(await s.data('brain_download_status'), { state: 'idle', status: '', percent: 0, completed: 0, total: 0 });
  const start = await s.data('brain_download_start');
  assert.equal(start.state, 'no-ollama');
  assert.equal(start.ollamaInstalled, false);
  assert.match(start.status, /^Your brain engine isn't installed yet\. Get Ollama at https:\/\/ollama\.com\/download /);
  assert.deepEqual(await s.data('brain_download_cancel'),
    { state: 'no-ollama', status: 'Nothing is downloading.', percent: 0, completed: 0, total: 0, ollamaInstalled: false, error: start.error });
  assert.deepEqual(await s.data('lmstudio_ensure_running'), { installed: false, running: false });
});

test('local model settings are kept in models.json and shown in the local-models view', async (t) => {
  const s = await startServer(t, { env: noServer(t) });
  const file = path.join(s.dataDir, 'models.json');
  assert.deepEqual(await s.data('local_models_status'), DEFAULT_VIEW);
  assert.equal(fs.existsSync(file), false);

  const saved = await s.data('local_models_set', {
    settings: { chatProvider: 'lmstudio', chatModel: 'qwen2.5:7b', embedModel: 'nomic-embed-text', lmstudioHost: ' http://127.0.0.1:4321/ ' },
  });
  const expected = {
    ...DEFAULT_VIEW,
    settings: { ...DEFAULT_SETTINGS, chatProvider: 'lmstudio', chatModel: 'qwen2.5:7b', embedModel: 'nomic-embed-text', lmstudioHost: 'http://127.0.0.1:4321' },
    // Nothing runs, so neither model is in use.
    effective: { chatProvider: 'lmstudio', chatModel: null, embedModel: null },
    lmstudio: { ...DEFAULT_VIEW.lmstudio, host: 'http://127.0.0.1:4321' },
  };
  assert.deepEqual(saved, expected);
  assert.deepEqual(await s.data('local_models_status'), expected);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);

  // A partial change keeps the rest; null clears a model.
  const partial = await s.data('local_models_set', { settings: { chatModel: null, chatProvider: 'auto' } });
  assert.deepEqual(partial.settings, { ...expected.settings, chatModel: null, chatProvider: 'auto' });
  assert.equal(partial.effective.chatProvider, 'ollama');

  const before = fs.readFileSync(file, 'utf8');
  const refused = [
    [{ settings: null }, 'Settings required.'],
    [{ settings: ['auto'] }, 'Settings required.'],
    [{}, 'Settings required.'],
    [{ settings: { turbo: true } }, 'Unknown local model setting: turbo.'],
    [{ settings: { aiMode: 'Managed' } }, 'AI mode must be "local", "cloud", "managed" or "subscription".'],
    [{ settings: { engineChosen: 'yes' } }, 'engineChosen must be true or false.'],
    [{ settings: { subscriptionEngine: 'gemini' } }, 'Subscription engine must be "claude_code", "codex", "grok" or null.'],
    [{ settings: { aiMode: 'cloud', openrouterKey: 'sk-or-secret' } }, 'Cloud models need a cloud account, and none is connected on this computer.'],
    [{ settings: { chatProvider: 'cloud' } }, 'Chat provider must be "auto", "ollama" or "lmstudio".'],
    [{ settings: { chatProvider: 'Ollama' } }, 'Chat provider must be "auto", "ollama" or "lmstudio".'],
    [{ settings: { chatModel: 7 } }, 'Chat model must be a model name or null.'],
    [{ settings: { embedModel: 'a\nb' } }, 'Embedding model must be a model name or null.'],
    [{ settings: { chatModel: 'x'.repeat(257) } }, 'Chat model must be a model name or null.'],
    [{ settings: { lmstudioHost: 'ftp://127.0.0.1:1234' } }, 'LM Studio address must be an http or https address.'],
    [{ settings: { lmstudioHost: 'localhost:1234' } }, 'LM Studio address must be an http or https address.'],
    [{ settings: { lmstudioHost: null } }, 'LM Studio address must be an http or https address.'],
    [{ settings: { lmstudioHost: 'http://me:pw@127.0.0.1:1234' } }, 'LM Studio address must not hold a user name or password.'],
    // One bad value refuses the whole change.
    [{ settings: { chatModel: 'fine', chatProvider: 'nope' } }, 'Chat provider must be "auto", "ollama" or "lmstudio".'],
  ];
  for (const [body, error] of refused) {
    const r = await s.call('local_models_set', body);
    assert.deepEqual(r.json, { ok: false, error }, JSON.stringify(body));
  }
  assert.equal(fs.readFileSync(file, 'utf8'), before);
});

test('a hand-edited models.json still gives a view, and its other keys are kept', async (t) => {
  const s = await startServer(t, { env: noServer(t) });
  const file = path.join(s.dataDir, 'models.json');
  fs.mkdirSync(s.dataDir, { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ chatProvider: 'gpt', chatModel: 3, lmstudioHost: '', ollamaHost: 5, note: 'mine' }));
  assert.deepEqual(await s.data('local_models_status'), DEFAULT_VIEW);
  await s.data('local_models_set', { settings: { chatModel: 'm' } });
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(stored.note, 'mine');
  assert.equal(stored.chatModel, 'm');
  fs.writeFileSync(file, '{not json');
  assert.deepEqual((await s.call('local_models_status')).json, { ok: false, error: 'models.json could not be read: it is not valid JSON.' });
  assert.equal((await s.call('local_models_set', { settings: { chatModel: 'x' } })).json.ok, false);
  assert.equal(fs.readFileSync(file, 'utf8'), '{not json');
});

test('model servers are looked for on their usual ports, or where a test names its own', (t) => {
  const ports = (env) => Object.fromEntries(usualPorts(env).map((u) => [u.key, u.port]));
  const cases = [
    [{}, { ollama: 11434, lmstudio: 1234, llamacpp: 8080, vllm: 8000, jan: 1337 }],
    // A test names its own servers; every other one is looked for where nothing listens.
    [{ NORVA_TEST_MODEL_PORTS: 'none' }, { ollama: 9, lmstudio: 9, llamacpp: 9, vllm: 9, jan: 9 }],
    [{ NORVA_TEST_MODEL_PORTS: 'ollama=41234, lmstudio=41235' }, { ollama: 41234, lmstudio: 41235, llamacpp: 9, vllm: 9, jan: 9 }],
    [{ NORVA_TEST_MODEL_PORTS: 'ollama=x,jan=1337' }, { ollama: 9, lmstudio: 9, llamacpp: 9, vllm: 9, jan: 1337 }],
  ];
  for (const [env, want] of cases) assert.deepEqual(ports(env), want, JSON.stringify(env));
  const dataDir = tempDir(t);
  assert.equal(readSettings({ dataDir }, {}).lmstudioHost, 'http://127.0.0.1:1234');
  assert.equal(readSettings({ dataDir }, { NORVA_TEST_MODEL_PORTS: 'lmstudio=41235' }).lmstudioHost, 'http://127.0.0.1:41235');
  assert.equal(ollamaHost({ ollamaHost: null }, {}), 'http://127.0.0.1:11434');
  assert.equal(ollamaHost({ ollamaHost: null }, { NORVA_TEST_MODEL_PORTS: 'ollama=41234' }), 'http://127.0.0.1:41234');
  assert.equal(ollamaHost({ ollamaHost: null }, { OLLAMA_HOST: '127.0.0.1:11500', NORVA_TEST_MODEL_PORTS: 'ollama=41234' }), 'http://127.0.0.1:11500');
});

test('the Ollama address: configured, else OLLAMA_HOST, else its usual port', async (t) => {
  const cases = [
    ['', NOWHERE],
    ['0.0.0.0:11500', 'http://0.0.0.0:11500'],
    ['https://ollama.lan', 'https://ollama.lan'],
  ];
  for (const [env, host] of cases) {
    const s = await startServer(t, { env: { OLLAMA_HOST: env } });
    assert.deepEqual(await s.data('ollama_get_host'), { host, configured: null, running: false }, env);
    const set = await s.data('ollama_set_host', { host: ' http://127.0.0.5:11434/ ' });
    assert.deepEqual(set, { host: 'http://127.0.0.5:11434', configured: 'http://127.0.0.5:11434', running: false });
    assert.deepEqual(await s.data('ollama_get_host'), set);
    assert.equal((await s.data('local_models_status')).ollama.configured, 'http://127.0.0.5:11434');
    // The empty text clears it.
    assert.deepEqual(await s.data('ollama_set_host', { host: '' }), { host, configured: null, running: false }, env);
    s.child.kill();
  }
  const s = await startServer(t, { env: noServer(t) });
  // A port alone, or a host and port, as the address field invites.
  for (const [given, host] of [['11500', 'http://127.0.0.1:11500'], ['127.0.0.9:11600', 'http://127.0.0.9:11600']]) {
    assert.deepEqual(await s.data('ollama_set_host', { host: given }), { host, configured: host, running: false }, given);
  }
  for (const [body, error] of [
    [{}, 'Address required.'],
    [{ host: 11434 }, 'Address required.'],
    [{ host: 'file:///etc/passwd' }, 'Ollama address must be an http or https address.'],
    [{ host: 'http://' }, 'Ollama address must be an http or https address.'],
    [{ host: '99999999' }, 'Ollama address must be an http or https address.'],
  ]) {
    assert.deepEqual((await s.call('ollama_set_host', body)).json, { ok: false, error }, JSON.stringify(body));
  }
  assert.equal(JSON.parse(fs.readFileSync(path.join(s.dataDir, 'models.json'), 'utf8')).ollamaHost, 'http://127.0.0.9:11600');
});
