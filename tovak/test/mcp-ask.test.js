'use strict';
// `ask_notes` with a local model server: a fake Ollama on 127.0.0.1 that
// lists its models and answers chats. The passages go to it only when
// OLLAMA_HOST names a loopback address and it answers in time.

const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { loopbackServer } = require('../mcp/ollama');
const path = require('node:path');
const fs = require('node:fs');
const { fixture, writePolicy, connect, call, data, rawServer } = require('./mcp-helpers');
const { writeJson } = require('./helpers');
const { startFakeModelServer, embedText } = require('./fake-model-server');

const MODELS = [
  { name: 'nomic-embed-text:latest', details: { family: 'nomic-bert', families: ['nomic-bert'] } },
  { name: 'all-minilm', details: { families: ['bert'] } },
  { name: 'llama3.2:1b', details: { family: 'llama' } },
  { name: 'qwen2.5:7b', details: { family: 'qwen2' } },
];

// handlers: { tags(res), chat(body, res) } may replace the default answers.
async function fakeOllama(t, handlers = {}) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : null;
      seen.push({ method: req.method, url: req.url, body });
      const reply = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'GET' && req.url === '/api/tags') {
        if (handlers.tags) handlers.tags(reply);
        else reply(200, { models: MODELS });
      } else if (req.method === 'POST' && req.url === '/api/chat') {
        if (handlers.chat) handlers.chat(body, reply);
        else reply(200, { model: body.model, message: { role: 'assistant', content: 'You fly to Lisbon in May.' }, done: true });
      } else {
        reply(404, { error: 'not found' });
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  }));
  return { port: server.address().port, seen };
}

test('only a loopback address is taken as the model server', () => {
  const cases = [
    ['http://127.0.0.1:11434', { protocol: 'http:', host: '127.0.0.1', port: 11434 }],
    ['127.0.0.1:8080', { protocol: 'http:', host: '127.0.0.1', port: 8080 }],
    ['http://localhost:11434', { protocol: 'http:', host: '127.0.0.1', port: 11434 }],
    ['localhost', { protocol: 'http:', host: '127.0.0.1', port: 11434 }],
    ['http://127.8.9.10:1', { protocol: 'http:', host: '127.8.9.10', port: 1 }],
    ['http://[::1]:11434', { protocol: 'http:', host: '::1', port: 11434 }],
    ['https://127.0.0.1', { protocol: 'https:', host: '127.0.0.1', port: 443 }],
    ['http://0.0.0.0:11434', null],
    ['http://192.168.1.20:11434', null],
    ['http://10.0.0.1:11434', null],
    ['http://ollama.example.com', null],
    ['http://127.0.0.1.example.com:11434', null],
    ['http://localhost.example.com', null],
    ['http://user:pw@127.0.0.1:11434', null],
    ['ftp://127.0.0.1', null],
    ['file:///etc/passwd', null],
    ['', null],
    ['   ', null],
    [undefined, null],
    ['http://[::]:11434', null],
  ];
  for (const [value, want] of cases) assert.deepEqual(loopbackServer(value), want, String(value));
});

test('ask_notes hands the passages to the first chat model and answers its reply', async (t) => {
  const f = fixture(t);
  const ollama = await fakeOllama(t);
  // The server's probe waits 300 ms; on a machine busy with the other tests
  // the fake's answer can take longer, which is not what this test is about.
  const roomy = { NORVA_TOVAK_TEST: '1', NORVA_TOVAK_TEST_MODEL_LIMITS: JSON.stringify({ probeMs: 5000 }) };
  for (const host of [`http://127.0.0.1:${ollama.port}`, `localhost:${ollama.port}`]) {
    const { client } = await connect(t, f.home, { env: { OLLAMA_HOST: host, ...roomy } });
    const asked = await data(client, 'ask_notes', { question: 'When do we fly to Lisbon?' });
    assert.equal(asked.answer, 'You fly to Lisbon in May.', host);
    assert.equal(asked.model, 'llama3.2:1b', 'embedding models are passed over');
    assert.equal(asked.passages[0].path, f.notes.trip);
    const chat = ollama.seen.filter((r) => r.url === '/api/chat').at(-1).body;
    assert.equal(chat.model, 'llama3.2:1b');
    assert.equal(chat.stream, false);
    const prompt = chat.messages.map((m) => m.content).join('\n');
    assert.match(prompt, /When do we fly to Lisbon\?/);
    assert.match(prompt, /We fly to Lisbon in May\./);
    await client.close();
  }
});

test('without a model in time, or off loopback, the passages alone are the answer', async (t) => {
  const f = fixture(t);
  const slow = await fakeOllama(t, { tags: (reply) => setTimeout(() => reply(200, { models: MODELS }), 1500) });
  const broken = await fakeOllama(t, { chat: (body, reply) => reply(500, { error: 'model crashed' }) });
  const empty = await fakeOllama(t, { tags: (reply) => reply(200, { models: [MODELS[0]] }) });
  const remote = await fakeOllama(t);
  const cases = [
    ['a server slower than the probe', `http://127.0.0.1:${slow.port}`, slow, ['/api/tags']],
    ['a chat that fails', `http://127.0.0.1:${broken.port}`, broken, ['/api/tags', '/api/chat']],
    ['only embedding models', `http://127.0.0.1:${empty.port}`, empty, ['/api/tags']],
    ['an address that is not loopback', `http://0.0.0.0:${remote.port}`, remote, []],
    ['nothing listening', 'http://127.0.0.1:9', null, null],
  ];
  for (const [what, host, server, urls] of cases) {
    const { client } = await connect(t, f.home, { env: { OLLAMA_HOST: host } });
    const asked = await data(client, 'ask_notes', { question: 'When do we fly to Lisbon?' });
    assert.deepEqual([asked.answer, asked.model], [null, null], what);
    assert.equal(asked.passages[0].path, f.notes.trip, what);
    if (server) assert.deepEqual(server.seen.map((r) => r.url), urls, what);
    await client.close();
  }
  // No passages, no question for the model.
  const { client } = await connect(t, f.home, { env: { OLLAMA_HOST: `http://127.0.0.1:${remote.port}` } });
  assert.deepEqual(await data(client, 'ask_notes', { question: 'zzzz qqqq' }), { answer: null, model: null, passages: [] });
  assert.equal(remote.seen.length, 0);
});

test('an answer is checked against the rules as they are when it leaves', async (t) => {
  const f = fixture(t);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const chats = [];
  const ollama = await fakeOllama(t, {
    chat: (body, reply) => {
      chats.push(body);
      if (chats.length === 1) reply(200, { message: { content: 'Bring the Zebra folder.' } });
      else held.then(() => reply(200, { message: { content: 'In May.' } }));
    },
  });
  writePolicy(f.dataDir, { blockedWords: ['zebra'] });
  const { client } = await connect(t, f.home, { env: { OLLAMA_HOST: `http://127.0.0.1:${ollama.port}` } });
  const withheld = { error: 'This answer was withheld by your Norva AI-access rules.' };
  assert.deepEqual(await call(client, 'ask_notes', { question: 'When do we fly to Lisbon?' }), withheld, "the model's words");

  // The rules change while the model is writing: the passages it was given
  // now mention a blocked word, and the answer does not leave.
  const pending = call(client, 'ask_notes', { question: 'When do we fly to Lisbon?' });
  while (chats.length < 2) await new Promise((resolve) => { setTimeout(resolve, 10); });
  writePolicy(f.dataDir, { blockedWords: ['zebra', 'May'] });
  release();
  assert.deepEqual(await pending, withheld);
});

// The brain's vectors of the fixture's notes and memories, as its builder
// makes them with the fake embedding model.
function writeVectors(f, model) {
  const { VectorStore, textHash } = require('../lib/memory/vector-store');
  const { noteText } = require('../lib/memory/semantic');
  const store = new VectorStore(f.dataDir).load();
  for (const m of f.memories) {
    const text = m.text ?? m.fact;
    store.put('memory', String(m.id), textHash(text), embedText(text), model);
  }
  store.put('note', f.notes.trip, 0, embedText(noteText('Lisbon trip', 'We fly to Lisbon in May.')), model);
  store.save();
}

test('the brain\'s model server answers, and memories and notes are found by meaning', async (t) => {
  const f = fixture(t);
  const models = await startFakeModelServer({ models: ['llama3.2:3b', 'nomic-embed-text:latest'] });
  t.after(() => models.close());
  // The server the user set for the brain, not one from the AI app's environment.
  writeJson(path.join(f.dataDir, 'models.json'), { ollamaHost: models.url });
  writeVectors(f, 'nomic-embed-text:latest');
  const { client } = await connect(t, f.home, { env: { OLLAMA_HOST: '' } });

  const recalled = await data(client, 'recall_memories', { query: 'What does Ann like on planes?' });
  assert.deepEqual(recalled.memories.map((m) => m.id).slice(0, 1), [1], 'no word of the question is in the memory');
  assert.ok(!recalled.memories.some((m) => m.id === 4), 'a replaced memory is never recalled');
  // A question with no word in any note: the note nearest in meaning is passed on.
  const asked = await data(client, 'ask_notes', { question: 'Which flights are planned?' });
  assert.equal(asked.model, 'llama3.2:3b');
  assert.equal(asked.passages[0].path, f.notes.trip);
  assert.match(asked.answer, /\[1\]$/);

  // Without the model, words alone: only the memories that name Ann, the one
  // naming her twice first.
  await models.close();
  const byWords = await data(client, 'recall_memories', { query: 'What does Ann enjoy on flights?' });
  assert.deepEqual(byWords.memories.map((m) => m.id), [5, 1]);
});

test('a cancelled call is stopped and never answered; the session goes on', async (t) => {
  const f = fixture(t);
  let chatClosed;
  const closed = new Promise((resolve) => { chatClosed = resolve; });
  let chatSeen;
  const seen = new Promise((resolve) => { chatSeen = resolve; });
  const ollama = http.createServer((req, res) => {
    if (req.url === '/api/tags') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ models: MODELS }));
    } else if (req.url === '/api/chat') {
      // Never answers: only the server giving up ends it.
      res.on('close', chatClosed);
      chatSeen();
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => ollama.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => {
    ollama.closeAllConnections();
    ollama.close(resolve);
  }));
  const s = rawServer(t, f.home, { env: { OLLAMA_HOST: `http://127.0.0.1:${ollama.address().port}` } });
  s.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'c', version: '1' } } });
  await s.line(1);

  // Cancelled while the model writes: the model's request is dropped.
  s.send({ jsonrpc: '2.0', id: 'ask', method: 'tools/call', params: { name: 'ask_notes', arguments: { question: 'When do we fly to Lisbon?' } } });
  await seen;
  s.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'ask', reason: 'user stopped it' } });
  await closed;

  // Cancelled in the same read as the request: it never starts, so no suggestion is saved.
  const inboxFile = path.join(f.dataDir, 'inbox.json');
  const inboxBefore = fs.readFileSync(inboxFile, 'utf8');
  s.write(`${JSON.stringify({ jsonrpc: '2.0', id: 7, method: 'tools/call', params: { name: 'forget_memory', arguments: { id: 1 } } })}\n`
    + `${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 7 } })}\n`);
  // Cancelling what is not pending, or the handshake, changes nothing.
  s.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'nope' } });
  s.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 1 } });
  s.send({ jsonrpc: '2.0', id: '7', method: 'ping' });
  assert.deepEqual(await s.line(2), { jsonrpc: '2.0', id: '7', result: {} }, 'only the ping is answered');
  s.child.stdin.end();
  await s.closed;
  assert.equal(s.out.lines.length, 2);
  assert.equal(fs.readFileSync(inboxFile, 'utf8'), inboxBefore);
  assert.match(s.out.stderr, /ask_notes cancelled \d+ms/);
});
