'use strict';
// The local model servers against a fake that speaks their APIs: what the
// views report, what the diagnosis finds, starting an installed Ollama, and
// the brain's model download with its progress, failures and cancel.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startServer, tempDir, until } = require('./helpers');
const { startFakeModelServer, writeFakeOllama } = require('./fake-model-server');

async function fake(t, options) {
  const f = await startFakeModelServer(options);
  t.after(() => f.close());
  return f;
}

// A port nothing listens on (taken, then given back).
async function freePort() {
  const s = net.createServer();
  await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
  const { port } = s.address();
  await new Promise((resolve) => s.close(resolve));
  return port;
}


const TEST_LIMITS = JSON.stringify({ probeMs: 400, freshMs: 0, startMs: 8000, pullIdleMs: 2000 });

function env(t, extra = {}) {
  const hooks = path.join(tempDir(t), 'hooks.json');
  fs.writeFileSync(hooks, '{}');
  return { NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_MODEL_LIMITS: TEST_LIMITS, PATH: tempDir(t), ...extra };
}

test('the views follow the model servers: their models, the ones in use, and a choice they do not hold', async (t) => {
  const o = await fake(t, { models: ['llama3.2:3b', 'nomic-embed-text:latest', 'all-minilm:l6-v2'] });
  const lm = await fake(t, { models: ['qwen2.5-7b-instruct', 'text-embedding-nomic-embed-text-v1.5'] });
  const s = await startServer(t, { env: env(t, { OLLAMA_HOST: o.url }) });
  await s.data('local_models_set', { settings: { lmstudioHost: lm.url } });

  const view = await s.data('local_models_status');
  assert.deepEqual(view.ollama, {
    host: o.url,
    configured: null,
    running: true,
    models: [
      { name: 'llama3.2:3b', family: 'llama', parameterSize: '3.2B', source: 'ollama' },
      { name: 'nomic-embed-text:latest', family: 'nomic-bert', parameterSize: '137M', source: 'ollama' },
      { name: 'all-minilm:l6-v2', family: 'nomic-bert', parameterSize: '137M', source: 'ollama' },
    ],
    install: { installed: true },
  });
  assert.deepEqual(view.lmstudio.models.map((m) => [m.name, m.source]),
    [['qwen2.5-7b-instruct', 'lmstudio'], ['text-embedding-nomic-embed-text-v1.5', 'lmstudio']]);
  assert.deepEqual(view.effective, { chatProvider: 'ollama', chatModel: 'llama3.2:3b', embedModel: 'nomic-embed-text:latest' });
  assert.deepEqual((await s.data('status')).ollama, { running: true, chatModel: 'llama3.2:3b', embedModel: 'nomic-embed-text:latest' });
  assert.deepEqual(await s.data('ollama_get_host'), { host: o.url, configured: null, running: true });

  const cases = [
    // [settings, effective]
    [{ chatModel: 'qwen2.5:7b' }, { chatProvider: 'ollama', chatModel: null, embedModel: 'nomic-embed-text:latest' }],
    [{ chatModel: null, embedModel: 'all-minilm:l6-v2' }, { chatProvider: 'ollama', chatModel: 'llama3.2:3b', embedModel: 'all-minilm:l6-v2' }],
    // An embedding model is never the chat model.
    [{ chatModel: 'nomic-embed-text', embedModel: 'nomic-embed-text' }, { chatProvider: 'ollama', chatModel: null, embedModel: 'nomic-embed-text:latest' }],
    [{ chatProvider: 'lmstudio', chatModel: null }, { chatProvider: 'lmstudio', chatModel: 'qwen2.5-7b-instruct', embedModel: 'nomic-embed-text:latest' }],
    [{ chatProvider: 'auto', chatModel: 'qwen2.5-7b-instruct' }, { chatProvider: 'lmstudio', chatModel: 'qwen2.5-7b-instruct', embedModel: 'nomic-embed-text:latest' }],
  ];
  for (const [settings, effective] of cases) {
    assert.deepEqual((await s.data('local_models_set', { settings })).effective, effective, JSON.stringify(settings));
  }
  // Ollama gone: LM Studio still answers chats, and nothing embeds.
  await o.close();
  await s.data('local_models_set', { settings: { chatModel: null } });
  const without = await s.data('local_models_status');
  assert.deepEqual(without.effective, { chatProvider: 'lmstudio', chatModel: 'qwen2.5-7b-instruct', embedModel: null });
  assert.equal(without.ollama.running, false);
  assert.equal(without.ollama.diagnosis.status, 'not-installed');
});

test('the diagnosis says what is wrong with the Ollama address', async (t) => {
  const o = await fake(t, { models: ['llama3.2:3b'] });
  const installed = tempDir(t);
  writeFakeOllama(installed, { serve: false });
  const closed = await freePort();
  // Something that takes connections and answers nothing an Ollama would.
  const sockets = new Set();
  const mute = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.end('HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello');
  });
  await new Promise((resolve) => mute.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    for (const socket of sockets) socket.destroy();
    mute.close();
  });
  const port = mute.address().port;
  // [status, environment of the server, address the user set, message]
  const cases = [
    ['running', { OLLAMA_HOST: o.url }, '', `Ollama is running at 127.0.0.1:${o.port} with 1 model.`],
    // The address the user set is not where OLLAMA_HOST says Ollama runs.
    ['wrong-port', { OLLAMA_HOST: o.url }, `http://127.0.0.1:${closed}`,
      `Ollama is running on port ${o.port}, not on port ${closed} where Norva looks for it.`],
    ['running-unreachable', { OLLAMA_HOST: o.url }, `127.0.0.1:${port}`,
      `Something listens at 127.0.0.1:${port}, but it does not answer as Ollama does: `
      + `The model server at 127.0.0.1:${port} sent an answer that is not JSON.`],
    // A documentation address: nothing there answers.
    ['remote-unreachable', { OLLAMA_HOST: o.url }, 'http://192.0.2.1:11434', /^Norva cannot reach the Ollama server at 192\.0\.2\.1:11434: /],
    ['not-installed', { OLLAMA_HOST: `127.0.0.1:${closed}` }, '', 'Ollama is not installed on this computer. Get it at https://ollama.com/download.'],
    ['stopped', { OLLAMA_HOST: `127.0.0.1:${closed}`, PATH: installed }, '', 'Ollama is installed on this computer but not running.'],
  ];
  const servers = new Map();
  for (const [status, extra, configured, message] of cases) {
    const key = JSON.stringify(extra);
    if (!servers.has(key)) servers.set(key, await startServer(t, { env: env(t, extra) }));
    const s = servers.get(key);
    await s.data('ollama_set_host', { host: configured });
    const d = await s.data('ollama_diagnose');
    assert.equal(d.status, status);
    if (message instanceof RegExp) assert.match(d.message, message);
    else assert.equal(d.message, message, status);
    assert.equal(d.foundPort, status === 'wrong-port' ? o.port : null, status);
    const view = await s.data('local_models_status');
    assert.deepEqual(view.ollama.diagnosis, status === 'running' ? undefined : { status, message: d.message, foundPort: d.foundPort }, status);
  }
});

test('an installed Ollama that is not running is started, used, and ends with the server', async (t) => {
  const bin = tempDir(t);
  writeFakeOllama(bin, { models: ['llama3.2:3b', 'nomic-embed-text:latest'] });
  const port = await freePort();
  const s = await startServer(t, { env: env(t, { OLLAMA_HOST: `127.0.0.1:${port}`, PATH: bin }) });
  assert.equal((await s.data('ollama_diagnose')).status, 'stopped');
  assert.deepEqual(await s.data('ollama_ensure_running'),
    { installed: true, running: true, started: true, host: `http://127.0.0.1:${port}` });
  const pid = Number(fs.readFileSync(path.join(bin, 'ollama.pid'), 'utf8'));
  assert.deepEqual(await s.data('ollama_ensure_running'),
    { installed: true, running: true, started: false, host: `http://127.0.0.1:${port}` });
  assert.deepEqual((await s.data('status')).ollama, { running: true, chatModel: 'llama3.2:3b', embedModel: 'nomic-embed-text:latest' });

  s.child.kill('SIGTERM');
  await s.closed;
  await until('the started Ollama to end', () => {
    try {
      process.kill(pid, 0);
      return false;
    } catch (err) {
      return err.code === 'ESRCH';
    }
  });
});

test('an installed Ollama that cannot start: the reason it gave', async (t) => {
  const bin = tempDir(t);
  writeFakeOllama(bin, { serve: false });
  const port = await freePort();
  const s = await startServer(t, { env: env(t, { OLLAMA_HOST: `127.0.0.1:${port}`, PATH: bin }) });
  const r = await s.data('ollama_ensure_running');
  assert.deepEqual(r, { installed: true, running: false, started: false, host: `http://127.0.0.1:${port}`, error: 'Ollama did not start: Error: could not start' });
  const d = await s.data('brain_download_start');
  assert.deepEqual([d.state, d.ollamaInstalled, d.status],
    ['no-ollama', true, `Ollama is not answering at 127.0.0.1:${port}: Ollama did not start: Error: could not start`]);
});

test('the brain download pulls the missing models with progress, and the brain is then ready', async (t) => {
  const o = await fake(t, { models: ['nomic-embed-text:latest'] });
  o.behave({ pull: { chunkDelayMs: 150, steps: 6 } });
  const s = await startServer(t, { env: env(t, { OLLAMA_HOST: o.url }) });
  assert.equal((await s.data('status')).ollama.chatModel, null);

  const start = await s.data('brain_download_start');
  assert.deepEqual([start.state, start.model, start.models], ['checking', 'qwen2.5:3b', ['qwen2.5:3b']]);
  // A second start while one runs is the same download.
  assert.equal((await s.data('brain_download_start')).model, 'qwen2.5:3b');
  const midway = await until('progress in bytes', async () => {
    const p = (await s.data('progress')).download;
    return p.state === 'downloading' && p.completed > 0 && p.completed < p.total ? p : null;
  });
  assert.equal(midway.percent, Math.floor((midway.completed * 100) / midway.total));
  assert.equal(midway.status, 'Getting qwen2.5:3b…');
  const done = await until('the download to end', async () => {
    const d = await s.data('brain_download_status');
    return d.state === 'done' ? d : null;
  });
  assert.deepEqual([done.status, done.percent, done.completed === done.total], ['Your private AI is ready.', 100, true]);
  assert.deepEqual(o.requests('/api/pull').map((r) => r.body), [{ model: 'qwen2.5:3b', stream: true }]);
  assert.deepEqual((await s.data('status')).ollama, { running: true, chatModel: 'qwen2.5:3b', embedModel: 'nomic-embed-text:latest' });

  // Everything there: nothing to pull. A chosen model that is missing is
  // pulled, its progress lines read whole however they are cut.
  assert.equal((await s.data('brain_download_start')).state, 'done');
  await s.data('local_models_set', { settings: { chatModel: 'llama3.2:1b' } });
  o.behave({ pull: { mode: 'dribble' } });
  await s.data('brain_download_start');
  await until('the chosen model', async () => (await s.data('status')).ollama.chatModel === 'llama3.2:1b');
});

test('a failed pull says why in the server\'s own words; a cancelled one stops; nothing is left half-done', async (t) => {
  const o = await fake(t, { models: [], pullable: ['qwen2.5:3b', 'nomic-embed-text'] });
  const s = await startServer(t, { env: env(t, { OLLAMA_HOST: o.url }) });
  await s.data('local_models_set', { settings: { embedModel: 'nomic-embed-text' } });
  const cases = [
    [{ mode: 'offline' }, 'Could not get qwen2.5:3b: pull model manifest: Get "https://registry.ollama.ai/v2/library/qwen2.5:3b/manifests/latest": '
      + 'dial tcp: lookup registry.ollama.ai: no such host'],
    [{ mode: 'broken' }, `Could not get qwen2.5:3b: The model server at 127.0.0.1:${o.port} sent a progress line that is not JSON.`],
    [{ mode: 'cut' }, `Could not get qwen2.5:3b: The model server at 127.0.0.1:${o.port} closed the connection before its answer was complete.`],
    [{ mode: 'hang' }, `Could not get qwen2.5:3b: The model server at 127.0.0.1:${o.port} did not answer within 2 seconds.`],
    [{ mode: 'endless' }, `Could not get qwen2.5:3b: The model server at 127.0.0.1:${o.port} named more parts of qwen2.5:3b than a model has.`],
  ];
  for (const [behaviour, status] of cases) {
    o.behave({ pull: behaviour });
    await s.data('brain_download_start');
    const d = await until('the failure', async () => {
      const x = await s.data('brain_download_status');
      return x.state === 'error' ? x : null;
    });
    assert.equal(d.status, status, behaviour.mode);
    assert.deepEqual(o.models, [], behaviour.mode);
    assert.equal((await s.data('progress')).download.state, 'error');
  }
  // A model the library does not have: the server's refusal.
  await s.data('local_models_set', { settings: { chatModel: 'no-such-model' } });
  o.behave({ pull: {} });
  await s.data('brain_download_start');
  const missing = await until('the refusal', async () => {
    const x = await s.data('brain_download_status');
    return x.state === 'error' ? x : null;
  });
  assert.equal(missing.status, 'Could not get no-such-model: pull model manifest: file does not exist');

  await s.data('local_models_set', { settings: { chatModel: null } });
  const models = fs.readFileSync(path.join(s.dataDir, 'models.json'), 'utf8');
  o.behave({ pull: { chunkDelayMs: 300, steps: 20 } });
  await s.data('brain_download_start');
  await until('the pull to start', async () => (await s.data('brain_download_status')).state === 'downloading');
  const cancelled = await s.data('brain_download_cancel');
  assert.deepEqual([cancelled.state, cancelled.status], ['cancelled', 'Cancelled']);
  assert.deepEqual(o.models, []);
  assert.equal((await s.data('status')).ollama.chatModel, null);
  assert.equal(fs.readFileSync(path.join(s.dataDir, 'models.json'), 'utf8'), models);
});

test('embeddings and model lists go on a kept connection, made again on a new one when the server closed it; a chat never runs twice', async (t) => {
  const http = require('node:http');
  const { ollama } = require('../lib/model-client');
  const connections = [];
  let chats = 0;
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      if (req.url === '/api/chat') {
        chats += 1;
        // Hangs up unanswered, as a model runner that died would.
        req.socket.destroy();
        return;
      }
      const body = req.url === '/api/tags' ? { models: [] } : { embeddings: [[1, 0, 0]] };
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    });
  });
  server.on('connection', (socket) => connections.push(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  }));
  const base = `http://127.0.0.1:${server.address().port}`;
  const embed = async () => (await ollama.embed(base, 'e', ['a question'], { timeoutMs: 5000 })).map((v) => [...v]);
  assert.deepEqual(await embed(), [[1, 0, 0]]);
  assert.deepEqual(await embed(), [[1, 0, 0]]);
  await ollama.tags(base, { timeoutMs: 5000 });
  assert.equal(connections.length, 1, 'one connection for the three calls');
  // The server closes the idle connection (without the client having seen it yet).
  const closed = new Promise((resolve) => connections[0].once('close', resolve));
  server.closeIdleConnections();
  await closed;
  assert.deepEqual(await embed(), [[1, 0, 0]]);
  assert.equal(connections.length, 2, 'made again on a new connection');
  await assert.rejects(ollama.chat(base, { model: 'c', messages: [{ role: 'user', content: 'hi' }] }, { timeoutMs: 5000 }), /closed the connection before it answered/);
  assert.equal(chats, 1);
});

test('the model settings are read again once their file changed, and not before', async (t) => {
  const { LocalAI } = require('../lib/local-ai');
  const { writeSettings } = require('../lib/model-settings');
  const dataDir = tempDir(t);
  const ctx = { dataDir, home: dataDir };
  const ai = new LocalAI(ctx, {});
  assert.equal(ai.settings().embedModel, null);
  assert.equal(ai.settings(), ai.settings(), 'kept while the file is as it was');
  writeSettings(ctx, { embedModel: 'mxbai-embed-large' });
  assert.equal(ai.settings().embedModel, 'mxbai-embed-large');
  // Written in place, as another program might, to the same size.
  const file = path.join(dataDir, 'models.json');
  const text = fs.readFileSync(file, 'utf8');
  fs.writeFileSync(file, text.replace('mxbai-embed-large', 'nomic-embed-texts'));
  assert.equal(ai.settings().embedModel, 'nomic-embed-texts');
  fs.rmSync(file);
  assert.equal(ai.settings().embedModel, null);
});
