'use strict';
// A fake local model server for the tests of the brain server, the end-to-end
// tests and the interface's flows. It speaks the real HTTP APIs: Ollama's
// (/api/version, /api/tags, /api/pull with streamed progress, /api/chat,
// /api/embed) and the OpenAI-compatible one (/v1/models,
// /v1/chat/completions, /v1/embeddings). Its "models" are small rules:
//
// - a chat asked for JSON following a schema (a memory extraction) answers
//   one memory a sentence of the note, its kind guessed from its words and
//   its entities from its capitalised names and wiki links;
// - any other chat answers the first passage of its prompt that shares the
//   most words with the question, with the passage's number;
// - an embedding is a bag of concepts: words mapped through a small table of
//   synonyms ("prefers" and "likes", "flying" and "seat"), hashed into a
//   vector and normalised, so a paraphrase lands near what it paraphrases.
//
// `behave()` makes it slow, failing, malformed or silent, route by route (or
// for the requests a test picks); `seen`
// lists every request it received. It never loads anything from the network.

const http = require('node:http');
const crypto = require('node:crypto');

const DEFAULT_DIM = 64;

const CONCEPTS = new Map();
for (const [concept, words] of Object.entries({
  like: ['like', 'likes', 'liked', 'prefer', 'prefers', 'preferred', 'preference', 'love', 'loves', 'enjoy', 'enjoys', 'favourite', 'favorite', 'fond'],
  travel: ['fly', 'flying', 'flies', 'flight', 'flights', 'plane', 'planes', 'airplane', 'airport', 'airline', 'seat', 'seats', 'trip', 'travel', 'travelling', 'traveling'],
  decide: ['decide', 'decided', 'decision', 'chose', 'choose', 'chosen', 'pick', 'picked'],
  meet: ['meet', 'meeting', 'met', 'call', 'sync', 'standup'],
  food: ['eat', 'eats', 'food', 'lunch', 'dinner', 'breakfast', 'coffee', 'tea', 'meal'],
  work: ['work', 'works', 'job', 'office', 'employer', 'company'],
})) {
  for (const w of words) CONCEPTS.set(w, concept);
}

const STOPWORDS = new Set(('a an and are as at be by do does did for from has have he her his how i in is it its me my of on or '
  + 'our she so that the their them they this to was we what when where which who why will with you your').split(' '));

function words(text) {
  return (String(text).toLowerCase().match(/[\p{L}\p{N}]+/gu) || []).filter((w) => !STOPWORDS.has(w));
}

function concept(word) {
  if (CONCEPTS.has(word)) return CONCEPTS.get(word);
  for (const end of ['ing', 'ed', 's']) {
    if (word.length > end.length + 2 && word.endsWith(end) && CONCEPTS.has(word.slice(0, -end.length))) {
      return CONCEPTS.get(word.slice(0, -end.length));
    }
  }
  return word;
}

// The fake embedding of a text: each concept adds ±1 at two places chosen by
// its hash; the sum is normalised to length 1. With `contrast` below 1 the
// model is a duller one, as many real ones are: a share of each vector is a
// direction of the text's own (from its hash), so that even a paraphrase sits
// at a similarity of 0.3 to 0.5 and unrelated texts scatter around zero.
function embedText(text, dim = DEFAULT_DIM, contrast = 1) {
  const meaning = embedMeaning(text, dim);
  if (contrast >= 1) return meaning;
  const own = [];
  for (let i = 0; own.length < dim; i += 1) {
    const h = crypto.createHash('sha256').update(`${text}\n${i}`).digest();
    for (let k = 0; k + 1 < h.length && own.length < dim; k += 2) own.push(h.readUInt16LE(k) / 32767.5 - 1);
  }
  const ownNorm = Math.sqrt(own.reduce((s, x) => s + x * x, 0));
  const v = meaning.map((x, i) => Math.sqrt(contrast) * x + Math.sqrt(1 - contrast) * (own[i] / ownNorm));
  const norm = Math.sqrt(v.reduce((s, x) => s + x * x, 0));
  return v.map((x) => x / norm);
}

function embedMeaning(text, dim) {
  const v = new Array(dim).fill(0);
  for (const w of words(text)) {
    const h = crypto.createHash('sha256').update(concept(w)).digest();
    for (let k = 0; k < 2; k += 1) {
      const at = h.readUInt32LE(k * 4) % dim;
      v[at] += (h[8 + k] & 1) ? 1 : -1;
    }
  }
  const norm = Math.sqrt(v.reduce((s, x) => s + x * x, 0));
  return norm === 0 ? v : v.map((x) => x / norm);
}

// --- the fake chat model ------------------------------------------------------------------------

function sentences(text) {
  const plain = String(text)
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]+))?\]\]/g, (_, target, label) => label || target)
    .replace(/^#+\s.*$/gm, ' ')
    .replace(/^\s*[-*+]\s+(\[[ xX]\]\s+)?/gm, '')
    .replace(/[*_`]/g, '');
  return plain.split(/(?<=[.!?])\s+|\n{2,}/).map((s) => s.replace(/\s+/g, ' ').trim()).filter((s) => s.length >= 12);
}

function kindOf(s) {
  const w = s.toLowerCase();
  if (/\b(prefers?|likes?|loves?|favou?rite|enjoys?)\b/.test(w)) return 'preference';
  if (/\b(decided|decide|chose|agreed to|will use)\b/.test(w)) return 'decision';
  if (/\b(learned|realised|realized|noticed|insight)\b/.test(w)) return 'insight';
  if (/\b\d{4}-\d{2}-\d{2}\b|\b(on|next) (monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b/.test(w)) return 'event';
  return 'fact';
}

// Capitalised words that start sentences rather than name anything.
const SENTENCE_WORDS = new Set(['The', 'We', 'I', 'A', 'An', 'This', 'That', 'It', 'On', 'In', 'They', 'He', 'She', 'Our', 'My']);

function entitiesOf(original, s) {
  const out = [];
  for (const m of original.matchAll(/\[\[([^\]|#]+)/g)) {
    const name = m[1].trim();
    if (s.includes(name) && !out.includes(name)) out.push(name);
  }
  for (const tok of s.split(/\s+/)) {
    const name = tok.replace(/[^\p{L}\p{N}'-]/gu, '');
    if (/^\p{Lu}\p{Ll}+$/u.test(name) && !SENTENCE_WORDS.has(name) && !out.includes(name)) out.push(name);
  }
  return out;
}

// The note is the text after the first line "NOTE:" of the last user message.
function extractionAnswer(messages) {
  const last = [...messages].reverse().find((m) => m.role === 'user');
  const content = last ? String(last.content) : '';
  const at = content.indexOf('NOTE:');
  const note = at >= 0 ? content.slice(at + 5) : content;
  const memories = sentences(note).slice(0, 20).map((s) => ({ text: s, kind: kindOf(s), entities: entitiesOf(note, s) }));
  return JSON.stringify({ memories });
}

// A note's title, tags or summary, asked for by a schema of that one property:
// the note's first heading (else its first words), its capitalised names,
// its first two sentences.
function enhanceAnswer(kind, messages) {
  const last = [...messages].reverse().find((m) => m.role === 'user');
  const content = last ? String(last.content) : '';
  const at = content.indexOf('NOTE:');
  const note = at >= 0 ? content.slice(at + 5) : content;
  const said = sentences(note);
  if (kind === 'tags') {
    const names = said.flatMap((s) => entitiesOf(note, s)).map((n) => n.toLowerCase());
    return JSON.stringify({ tags: [...new Set(names)].slice(0, 5) });
  }
  if (kind === 'summary') return JSON.stringify({ summary: said.slice(0, 2).join(' ') });
  const heading = /^#+\s+(.+)$/m.exec(note);
  return JSON.stringify({ title: heading ? heading[1].trim() : (said[0] || note).split(/\s+/).slice(0, 6).join(' ') });
}

const ENHANCE_KINDS = ['title', 'tags', 'summary'];

// Passages are given as "[n] title" blocks; the question on a "Question:" line.
function questionAnswer(messages) {
  const content = messages.map((m) => String(m.content)).join('\n');
  const q = /Question:\s*(.*)/.exec(content);
  const asked = new Set(words(q ? q[1] : '').map(concept));
  const passages = [...content.matchAll(/^\[(\d+)\][^\n]*\n([\s\S]*?)(?=^\[\d+\]|^Question:|(?![\s\S]))/gm)];
  let best = null;
  for (const p of passages) {
    const score = words(p[2]).map(concept).filter((w) => asked.has(w)).length;
    if (!best || score > best.score) best = { n: p[1], text: p[2].trim(), score };
  }
  if (!best || best.score === 0) return 'Your notes do not say.';
  return `${sentences(best.text)[0] || best.text} [${best.n}]`;
}

// --- the server ---------------------------------------------------------------------------------

function modelEntry(name, info = {}) {
  const embedding = /embed|minilm/i.test(name);
  return {
    name,
    model: name,
    modified_at: '2025-01-01T00:00:00Z',
    size: info.size ?? (embedding ? 274302450 : 1986 * 1024 * 1024),
    digest: crypto.createHash('sha256').update(name).digest('hex'),
    details: {
      format: 'gguf',
      family: info.family ?? (embedding ? 'nomic-bert' : 'llama'),
      families: [info.family ?? (embedding ? 'nomic-bert' : 'llama')],
      parameter_size: info.parameterSize ?? (embedding ? '137M' : '3.2B'),
      quantization_level: 'Q4_K_M',
    },
  };
}

const sleep = (ms) => new Promise((resolve) => {
  setTimeout(resolve, ms);
});

// options: models (names installed at start), pullable (names that can be
// pulled; default any), dim (embedding size), port, host, key (an access key
// every request must carry as a bearer token), noTools (models that cannot
// use tools; the others can), only ("ollama" or "openai": one API, the
// other's routes not found).
async function startFakeModelServer(options = {}) {
  const state = {
    models: (options.models || []).map((n) => modelEntry(n)),
    behaviour: {},
    seen: [],
    dim: options.dim || DEFAULT_DIM,
    contrast: options.contrast ?? 1,
    pullBytes: options.pullBytes || 3 * 1024 * 1024,
  };
  const how = (route) => state.behaviour[route] || {};

  const server = http.createServer((req, res) => {
    // A client that hangs up mid-answer (as a bounded reader does) is no fault of the fake's.
    req.on('error', () => {});
    res.on('error', () => {});
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      let body = null;
      const raw = Buffer.concat(chunks).toString('utf8');
      if (raw !== '') {
        try {
          body = JSON.parse(raw);
        } catch {
          body = raw;
        }
      }
      const url = req.url.split('?')[0];
      state.seen.push({ method: req.method, url, body, authorization: req.headers.authorization ?? null });
      if (options.key && req.headers.authorization !== `Bearer ${options.key}`) {
        json(res, 401, { error: { message: 'Invalid API key.' } });
        return;
      }
      route(req.method, url, body, res).catch(() => res.destroy());
    });
  });

  const json = (res, status, value) => {
    const text = JSON.stringify(value);
    res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  };

  // What a route is told to do first: wait, fail with a status, answer text
  // that is not what the API promises, or close the connection unanswered.
  // `when(body)`, when given, picks the requests it applies to.
  async function misbehave(name, res, body = null) {
    const b = how(name);
    if (typeof b.when === 'function' && !b.when(body)) return false;
    // `after`: the route answers well that many times first.
    if (b.after) {
      b.served = (b.served || 0) + 1;
      if (b.served <= b.after) return false;
    }
    if (b.delayMs) await sleep(b.delayMs);
    if (b.mode === 'fail') {
      json(res, b.status || 500, { error: b.error || `${name} failed` });
      return true;
    }
    if (b.mode === 'garbage') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"this is": not json');
      return true;
    }
    if (b.mode === 'raw') {
      // Whatever bytes the test gives, as a successful JSON answer.
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(b.body) });
      res.end(b.body);
      return true;
    }
    if (b.mode === 'hang') return true;
    if (b.mode === 'drop') {
      res.socket.destroy();
      return true;
    }
    return false;
  }

  function chatContent(body) {
    const b = how('chat');
    if (typeof b.reply === 'function') return b.reply(body);
    if (b.mode === 'malformed') return 'Here are the memories you asked for: {"memories": [';
    if (b.mode === 'invalid') return JSON.stringify({ memories: [{ text: 42, kind: 'gossip' }] });
    const messages = Array.isArray(body.messages) ? body.messages : [];
    const schema = body.format ?? body.response_format;
    if (!schema || typeof schema !== 'object') return questionAnswer(messages);
    const asked = Object.keys(schema.properties || {});
    const kind = ENHANCE_KINDS.find((k) => asked.length === 1 && asked[0] === k);
    return kind ? enhanceAnswer(kind, messages) : extractionAnswer(messages);
  }

  const known = (name) => state.models.some((m) => m.name === name || m.name === `${name}:latest`);
  const canUseTools = (name) => !(options.noTools || []).includes(name);

  async function pull(body, res) {
    const name = body && (body.model || body.name);
    const b = how('pull');
    if (b.mode === 'hang') return;
    if (b.mode === 'offline') {
      res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
      res.write(`${JSON.stringify({ status: 'pulling manifest' })}\n`);
      res.end(`${JSON.stringify({ error: `pull model manifest: Get "https://registry.ollama.ai/v2/library/${name}/manifests/latest": dial tcp: lookup registry.ollama.ai: no such host` })}\n`);
      return;
    }
    if (options.pullable && !options.pullable.includes(name)) {
      json(res, 500, { error: 'pull model manifest: file does not exist' });
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
    if (b.mode === 'endless') {
      // A pull that never ends, naming a new part in every line.
      for (let i = 0; !res.destroyed; i += 1) {
        const more = res.write(`${JSON.stringify({ status: 'pulling', digest: `sha256:${i}`, total: 100, completed: 1 })}\n`);
        // Whichever comes first takes the other listener with it: a long pull
        // otherwise piles up one 'close' listener a full buffer.
        if (!more) {
          await new Promise((resolve) => {
            const done = () => {
              res.off('drain', done);
              res.off('close', done);
              resolve();
            };
            res.once('drain', done);
            res.once('close', done);
          });
        }
      }
      return;
    }
    // `dribble`: every byte of the answer sent on its own.
    const line = b.mode === 'dribble'
      ? async (v) => {
        for (const c of `${JSON.stringify(v)}\n`) {
          if (res.destroyed) return;
          res.write(c);
          await sleep(0);
        }
      }
      : (v) => res.write(`${JSON.stringify(v)}\n`);
    await line({ status: 'pulling manifest' });
    const digest = `sha256:${crypto.createHash('sha256').update(String(name)).digest('hex')}`;
    const total = state.pullBytes;
    const steps = b.steps || 4;
    for (let i = 1; i <= steps; i += 1) {
      if (b.chunkDelayMs) await sleep(b.chunkDelayMs);
      if (res.destroyed) return;
      await line({ status: `pulling ${digest.slice(7, 19)}`, digest, total, completed: Math.round((total * i) / steps) });
      if (i === 2 && b.mode === 'broken') {
        res.end('{"status": "pulling", "completed": \n');
        return;
      }
      if (i === 2 && b.mode === 'cut') {
        // Stopped mid-pull, after what was sent so far reached the client.
        await sleep(50);
        res.destroy();
        return;
      }
    }
    await line({ status: 'verifying sha256 digest' });
    await line({ status: 'writing manifest' });
    if (!known(name)) state.models.unshift(modelEntry(String(name).includes(':') ? name : `${name}:latest`));
    await line({ status: 'success' });
    res.end();
  }

  async function route(method, url, body, res) {
    if ((options.only === 'openai' && !url.startsWith('/v1/')) || (options.only === 'ollama' && url.startsWith('/v1/'))) {
      json(res, 404, { error: 'not found' });
      return;
    }
    if (method === 'GET' && url === '/') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('Ollama is running');
      return;
    }
    if (method === 'GET' && url === '/api/version') {
      if (await misbehave('version', res)) return;
      json(res, 200, { version: '0.6.0' });
      return;
    }
    if (method === 'GET' && url === '/api/tags') {
      if (await misbehave('tags', res)) return;
      json(res, 200, { models: state.models });
      return;
    }
    if (method === 'POST' && url === '/api/pull') {
      await pull(body, res);
      return;
    }
    if (method === 'POST' && url === '/api/show') {
      if (!known(body && body.model)) {
        json(res, 404, { error: `model '${body && body.model}' not found` });
        return;
      }
      const embedding = /embed|minilm/i.test(body.model);
      const caps = embedding ? ['embedding'] : ['completion', ...(canUseTools(body.model) ? ['tools'] : [])];
      json(res, 200, { capabilities: caps, model_info: { 'llama.context_length': 131072 }, details: {} });
      return;
    }
    if (method === 'POST' && url === '/api/chat') {
      if (await misbehave('chat', res, body)) return;
      if (!known(body && body.model)) {
        json(res, 404, { error: `model "${body && body.model}" not found, try pulling it first` });
        return;
      }
      if (Array.isArray(body.tools) && body.tools.length > 0 && canUseTools(body.model)) {
        const call = { function: { name: body.tools[0].function.name, arguments: {} } };
        json(res, 200, { model: body.model, message: { role: 'assistant', content: '', tool_calls: [call] }, done: true });
        return;
      }
      json(res, 200, { model: body.model, created_at: new Date().toISOString(), message: { role: 'assistant', content: chatContent(body) }, done: true });
      return;
    }
    if (method === 'POST' && url === '/api/embed') {
      if (await misbehave('embed', res)) return;
      if (!known(body && body.model)) {
        json(res, 404, { error: `model "${body && body.model}" not found, try pulling it first` });
        return;
      }
      const inputs = Array.isArray(body.input) ? body.input : [body.input];
      json(res, 200, { model: body.model, embeddings: inputs.map((t) => embedText(t, state.dim, state.contrast)) });
      return;
    }
    if (method === 'GET' && url === '/v1/models') {
      if (await misbehave('tags', res)) return;
      json(res, 200, { object: 'list', data: state.models.map((m) => ({ id: m.name, object: 'model', owned_by: 'local' })) });
      return;
    }
    if (method === 'POST' && url === '/v1/chat/completions') {
      if (await misbehave('chat', res, body)) return;
      if (Array.isArray(body.tools) && body.tools.length > 0 && canUseTools(body.model)) {
        const call = { id: 'call_1', type: 'function', function: { name: body.tools[0].function.name, arguments: '{}' } };
        json(res, 200, { id: 'chatcmpl-fake', object: 'chat.completion', model: body.model, choices: [{ index: 0, message: { role: 'assistant', content: null, tool_calls: [call] }, finish_reason: 'tool_calls' }] });
        return;
      }
      const schema = body.response_format && body.response_format.json_schema ? body.response_format.json_schema.schema : undefined;
      json(res, 200, {
        id: 'chatcmpl-fake',
        object: 'chat.completion',
        model: body.model,
        choices: [{ index: 0, message: { role: 'assistant', content: chatContent({ ...body, format: schema }) }, finish_reason: 'stop' }],
      });
      return;
    }
    if (method === 'POST' && url === '/v1/embeddings') {
      if (await misbehave('embed', res)) return;
      const inputs = Array.isArray(body.input) ? body.input : [body.input];
      json(res, 200, { object: 'list', data: inputs.map((t, index) => ({ object: 'embedding', index, embedding: embedText(t, state.dim, state.contrast) })) });
      return;
    }
    json(res, 404, { error: 'not found' });
  }

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port || 0, options.host || '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    seen: state.seen,
    get models() {
      return state.models.map((m) => m.name);
    },
    setModels(names) {
      state.models = names.map((n) => modelEntry(n));
    },
    // behave({chat: {mode: 'malformed'}, pull: {mode: 'offline'}, tags: {delayMs: 2000}}), and
    // chat or embed {mode: 'fail' | 'drop', when: (body) => ...} for some requests only:
    // the given routes replaced, the others kept. An empty object restores a route.
    // {mode: 'raw', body} answers `body` as it is; `after: n` lets n requests
    // through well first.
    behave(routes) {
      Object.assign(state.behaviour, routes);
    },
    requests(url) {
      return state.seen.filter((r) => r.url === url);
    },
    close() {
      return new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      });
    },
  };
}

// Writes an `ollama` program into `dir` (put it on PATH): `ollama serve`
// starts this fake at OLLAMA_HOST with `models` installed and writes its pid
// to `<dir>/ollama.pid`; `ollama --version` prints a version. With
// `serve: false` it is installed but exits at once, as an Ollama that cannot start.
function writeFakeOllama(dir, { models = [], serve = true } = {}) {
  const fs = require('node:fs');
  const path = require('node:path');
  const file = path.join(dir, 'ollama');
  const script = `#!${process.execPath}
'use strict';
const args = process.argv.slice(2);
if (args[0] === '--version') { console.log('ollama version is 0.6.0'); process.exit(0); }
if (args[0] !== 'serve' || !${JSON.stringify(serve)}) { console.error('Error: could not start'); process.exit(1); }
const host = process.env.OLLAMA_HOST || '127.0.0.1:11434';
const at = host.lastIndexOf(':');
require(${JSON.stringify(__filename)}).startFakeModelServer({ host: host.slice(0, at), port: Number(host.slice(at + 1)), models: ${JSON.stringify(models)} })
  .then(() => require('node:fs').writeFileSync(${JSON.stringify(path.join(dir, 'ollama.pid'))}, String(process.pid)))
  .catch((err) => { console.error(err.message); process.exit(1); });
`;
  fs.writeFileSync(file, script, { mode: 0o755 });
  return file;
}

module.exports = { startFakeModelServer, writeFakeOllama, embedText, DEFAULT_DIM };
