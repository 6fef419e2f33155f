'use strict';
// A small client of the local model servers this brain uses: Ollama's HTTP
// API, and the OpenAI-compatible API that llama.cpp's server, LM Studio and
// vLLM speak. Every call has a time limit and a cap on what it reads, and
// every failure is a ModelError whose text can be shown to the user as it
// stands: the model server's own error when it gave one, else what went wrong
// in plain words.

const http = require('node:http');

const { nestingWithin } = require('./store');

const MAX_REPLY_BYTES = 16 * 1024 * 1024;
// A list of models, a version or a model's details: far smaller than a chat's answer.
const MAX_LIST_BYTES = 2 * 1024 * 1024;
const MAX_ERROR_BYTES = 64 * 1024;
const MAX_LINE_BYTES = 1024 * 1024;
// No answer of these APIs nests deeper; a body that does is refused before it is parsed.
const MAX_REPLY_DEPTH = 64;
// More layers than any model has: a pull that keeps naming new ones is refused.
const MAX_PULL_LAYERS = 4096;

class ModelError extends Error {
  // kind: "unreachable", "timeout", "status", "malformed", "cancelled", "refused"
  constructor(message, kind, status = null) {
    super(message);
    this.kind = kind;
    this.status = status;
  }
}

// A model server's address as a URL: a bare "host:port" is http, and
// "localhost" is dialled as 127.0.0.1, where the servers listen by default
// (a resolver may answer ::1 first). Null for anything that is not an http or
// https address without credentials.
function parseBase(value) {
  if (typeof value !== 'string' || value.trim() === '') return null;
  let text = value.trim();
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(text)) text = `http://${text}`;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password || url.hostname === '') return null;
  return url;
}

// "127.0.0.1:11434" for messages: the address without scheme or path.
function shownAddress(base) {
  const url = typeof base === 'string' ? parseBase(base) : base;
  return url ? url.host : String(base);
}

function target(base, route) {
  const url = typeof base === 'string' ? parseBase(base) : base;
  if (!url) throw new ModelError(`"${String(base).slice(0, 200)}" is not the address of a model server.`, 'refused');
  const prefix = url.pathname.replace(/\/+$/, '');
  return {
    protocol: url.protocol,
    host: url.hostname === 'localhost' ? '127.0.0.1' : url.hostname.replace(/^\[|\]$/g, ''),
    port: url.port ? Number(url.port) : url.protocol === 'https:' ? 443 : 80,
    path: `${prefix}${route}`,
    shown: url.host,
  };
}

function transportError(err, where, timeoutMs, answered = false) {
  if (err instanceof ModelError) return err;
  const code = err && err.code;
  if (code === 'ECONNREFUSED') return new ModelError(`No model server answers at ${where}.`, 'unreachable');
  if (code === 'ENOTFOUND' || code === 'EAI_AGAIN') return new ModelError(`The model server's address ${where} could not be found.`, 'unreachable');
  if (code === 'EHOSTUNREACH' || code === 'ENETUNREACH' || code === 'EADDRNOTAVAIL') {
    return new ModelError(`The model server at ${where} cannot be reached from this computer.`, 'unreachable');
  }
  if (code === 'ECONNRESET' || code === 'EPIPE' || (err && err.message === 'socket hang up') || (err && err.message === 'aborted')) {
    return new ModelError(answered
      ? `The model server at ${where} closed the connection before its answer was complete.`
      : `The model server at ${where} closed the connection before it answered.`, 'unreachable');
  }
  if (code === 'ETIMEDOUT') return new ModelError(`The model server at ${where} did not answer within ${seconds(timeoutMs)}.`, 'timeout');
  return new ModelError(`The model server at ${where} could not be asked (${code || (err && err.message) || 'unknown error'}).`, 'unreachable');
}

function seconds(ms) {
  const s = ms / 1000;
  return s === 1 ? '1 second' : `${Number.isInteger(s) ? s : s.toFixed(1)} seconds`;
}

// The error a server put in a failed answer ({"error": "..."} or
// {"error": {"message": "..."}}), else a sentence with its status.
function statusError(status, text, where) {
  let said = null;
  try {
    const body = text.length <= MAX_ERROR_BYTES ? parsedOrUndefined(text) : undefined;
    if (body && typeof body.error === 'string') said = body.error;
    else if (body && body.error && typeof body.error.message === 'string') said = body.error.message;
  } catch {
    said = null;
  }
  if (said !== null && said.trim() !== '') return new ModelError(said.trim().slice(0, 500), 'status', status);
  return new ModelError(`The model server at ${where} answered with status ${status}.`, 'status', status);
}

// The short calls that may be made twice (`keep`: a list of models, an
// embedding) go on connections kept between calls: a question by meaning
// embeds its words on every keystroke, and a new connection for each cost a
// good part of the search. A kept connection the server closed while it lay
// idle fails the next call before any answer; that call is made once more on
// a new one. A chat, which the model may have begun to answer, is never
// made twice: it has a connection of its own.
const IDLE_CONNECTION_MS = 2000;
const agents = {};

function agentFor(protocol) {
  // TLS is loaded for the first https server asked, not at start: the usual servers are loopback.
  agents[protocol] ??= new (protocol === 'https:' ? require('node:https') : http).Agent({ keepAlive: true, timeout: IDLE_CONNECTION_MS, maxFreeSockets: 4 });
  return agents[protocol];
}

// One request. `timeoutMs` bounds the whole call, or, with `idle`, the time
// without a byte from the server. `onData(chunk)` receives the answer as it
// comes; without it the whole answer is collected and resolved as text.
function request(base, method, route, body, opts = {}) {
  const t = target(base, route);
  const payload = body === undefined ? null : Buffer.from(JSON.stringify(body));
  if (!opts.keep) return requestOnce(t, method, payload, opts, false);
  return requestOnce(t, method, payload, opts, true).catch((err) => {
    if (!(err instanceof StaleConnection)) throw err;
    return requestOnce(t, method, payload, opts, false);
  });
}

// A kept connection that failed before the server answered.
class StaleConnection extends Error {}

function requestOnce(t, method, payload, { timeoutMs, idle = false, signal, onData, maxBytes = MAX_REPLY_BYTES, key = null }, kept) {
  return new Promise((resolve, reject) => {
    // TLS is loaded for the first https server asked, not at start: the usual servers are loopback.
    const lib = t.protocol === 'https:' ? require('node:https') : http;
    let settled = false;
    let failure = null;
    let answered = false;
    const finish = (err, value) => {
      if (settled) return;
      settled = true;
      if (err) reject(err);
      else resolve(value);
    };
    const req = lib.request({
      host: t.host,
      port: t.port,
      method,
      path: t.path,
      agent: kept ? agentFor(t.protocol) : false,
      headers: {
        Accept: 'application/json',
        ...(payload ? { 'Content-Type': 'application/json', 'Content-Length': payload.length } : {}),
        // A server's access key, for this one request only.
        ...(key ? { Authorization: `Bearer ${key}` } : {}),
      },
    }, (res) => {
      answered = true;
      const chunks = [];
      let size = 0;
      const ok = res.statusCode >= 200 && res.statusCode < 300;
      res.on('data', (d) => {
        if (idle) arm();
        size += d.length;
        if (size > maxBytes) {
          failure = new ModelError(`The model server at ${t.shown} sent more than this brain reads.`, 'malformed');
          req.destroy();
          return;
        }
        if (ok && onData) {
          try {
            onData(d);
          } catch (err) {
            failure = err;
            req.destroy();
          }
        } else {
          chunks.push(d);
        }
      });
      res.on('end', () => {
        if (failure) return;
        const text = Buffer.concat(chunks).toString('utf8');
        if (!ok) finish(statusError(res.statusCode, text, t.shown));
        else finish(null, text);
      });
      res.on('error', () => {});
    });
    let timer = null;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        failure = new ModelError(idle && answered
          ? `The model server at ${t.shown} stopped sending for ${seconds(timeoutMs)}.`
          : `The model server at ${t.shown} did not answer within ${seconds(timeoutMs)}.`, 'timeout');
        req.destroy();
      }, timeoutMs);
    };
    if (timeoutMs) arm();
    const abort = () => {
      failure = new ModelError('Stopped.', 'cancelled');
      req.destroy();
    };
    if (signal) {
      if (signal.aborted) abort();
      else signal.addEventListener('abort', abort, { once: true });
    }
    req.on('error', (err) => {
      const code = err && err.code;
      if (!failure && !answered && req.reusedSocket && (code === 'ECONNRESET' || code === 'EPIPE' || err.message === 'socket hang up')) finish(new StaleConnection());
      else finish(failure || transportError(err, t.shown, timeoutMs, answered));
    });
    req.on('close', () => {
      clearTimeout(timer);
      if (signal) signal.removeEventListener('abort', abort);
      // A cut answer: the server closed before its end.
      finish(failure || new ModelError(answered
        ? `The model server at ${t.shown} closed the connection before its answer was complete.`
        : `The model server at ${t.shown} closed the connection before it answered.`, 'unreachable'));
    });
    if (payload) req.write(payload);
    req.end();
  });
}

// JSON text from a model server, bounded in depth before it is parsed (a
// body nested millions deep would hold the whole server while it is parsed):
// its value, or undefined when it is not JSON this client takes.
function parsedOrUndefined(text) {
  if (!nestingWithin(text, MAX_REPLY_DEPTH)) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

async function requestJson(base, method, route, body, opts) {
  const text = await request(base, method, route, body, opts);
  const value = parsedOrUndefined(text);
  if (value === undefined) throw new ModelError(`The model server at ${shownAddress(base)} sent an answer that is not JSON.`, 'malformed');
  return value;
}

// Short calls that may be made again: on a kept connection.
const listOpts = (opts) => ({ maxBytes: MAX_LIST_BYTES, keep: true, ...opts });
const keptOpts = (opts) => ({ keep: true, ...opts });

// A streamed answer of one JSON object a line (Ollama's progress). Each
// object goes to `onLine`; a line that is not JSON, or an object that holds
// an error, ends the call with that failure.
async function requestLines(base, route, body, { onLine, ...opts }) {
  const where = shownAddress(base);
  let rest = '';
  const decoder = new TextDecoder('utf-8');
  const take = (line) => {
    if (line.trim() === '') return;
    const value = parsedOrUndefined(line);
    if (value === undefined) throw new ModelError(`The model server at ${where} sent a progress line that is not JSON.`, 'malformed');
    if (value && typeof value.error === 'string') throw new ModelError(value.error.trim().slice(0, 500) || 'The model server failed.', 'status');
    onLine(value);
  };
  // Each line costs its own length, however long the answer runs: a chunk
  // is searched for line ends once, and a line still coming is only
  // appended to.
  const tooLong = () => new ModelError(`The model server at ${where} sent a progress line that is too long.`, 'malformed');
  await request(base, 'POST', route, body, {
    ...opts,
    maxBytes: Number.MAX_SAFE_INTEGER,
    onData: (chunk) => {
      const fresh = decoder.decode(chunk, { stream: true });
      let nl = fresh.indexOf('\n');
      if (nl < 0) {
        if (rest.length + fresh.length > MAX_LINE_BYTES) throw tooLong();
        rest += fresh;
        return;
      }
      if (rest.length + nl > MAX_LINE_BYTES) throw tooLong();
      take(rest + fresh.slice(0, nl));
      let from = nl + 1;
      for (nl = fresh.indexOf('\n', from); nl >= 0; nl = fresh.indexOf('\n', from)) {
        if (nl - from > MAX_LINE_BYTES) throw tooLong();
        take(fresh.slice(from, nl));
        from = nl + 1;
      }
      rest = fresh.slice(from);
      if (rest.length > MAX_LINE_BYTES) throw tooLong();
    },
  });
  take(rest + decoder.decode());
}

// --- Ollama ---------------------------------------------------------------

// An embedding model by its name or family, as the local models panel tells them apart.
function isEmbeddingModel(name, family = null, families = []) {
  if (/embed|minilm/i.test(name)) return true;
  return [family, ...families].some((f) => typeof f === 'string' && /^(nomic-)?bert$/i.test(f));
}

function ollamaModel(m) {
  const d = m && typeof m.details === 'object' && m.details !== null ? m.details : {};
  const families = Array.isArray(d.families) ? d.families.filter((f) => typeof f === 'string') : [];
  const family = typeof d.family === 'string' && d.family !== '' ? d.family : (families[0] ?? null);
  return {
    name: m.name,
    family,
    parameterSize: typeof d.parameter_size === 'string' && d.parameter_size !== '' ? d.parameter_size : null,
    source: 'ollama',
    size: Number.isFinite(m.size) ? m.size : null,
    embedding: isEmbeddingModel(m.name, family, families),
  };
}

const ollama = {
  async version(base, opts) {
    const v = await requestJson(base, 'GET', '/api/version', undefined, listOpts(opts));
    return v && typeof v.version === 'string' ? v.version : null;
  },

  // The models the server holds, as the panels show them.
  async tags(base, opts) {
    const v = await requestJson(base, 'GET', '/api/tags', undefined, listOpts(opts));
    if (!v || !Array.isArray(v.models)) throw new ModelError(`The model server at ${shownAddress(base)} did not list its models.`, 'malformed');
    return v.models.filter((m) => m && typeof m.name === 'string' && m.name !== '').map(ollamaModel);
  },

  // The assistant's text. `format` is a JSON schema the answer must follow,
  // or undefined for free text.
  async chat(base, { model, messages, format }, opts) {
    const body = { model, messages, stream: false, options: { temperature: 0 } };
    if (format !== undefined) body.format = format;
    const v = await requestJson(base, 'POST', '/api/chat', body, opts);
    const text = v && v.message && typeof v.message.content === 'string' ? v.message.content : null;
    if (text === null) throw new ModelError(`The model server at ${shownAddress(base)} sent no message.`, 'malformed');
    return text;
  },

  async embed(base, model, inputs, opts) {
    const v = await requestJson(base, 'POST', '/api/embed', { model, input: inputs }, keptOpts(opts));
    return checkedVectors(v && v.embeddings, inputs.length, base);
  },

  // What a model can do ("tools", "thinking", "vision"; null when the server
  // does not say) and the longest context it takes.
  async show(base, model, opts) {
    const v = await requestJson(base, 'POST', '/api/show', { model }, listOpts(opts));
    const caps = v && Array.isArray(v.capabilities) ? v.capabilities.filter((c) => typeof c === 'string') : null;
    let ctxMax = null;
    const info = v && typeof v.model_info === 'object' && v.model_info !== null ? v.model_info : {};
    for (const [k, n] of Object.entries(info)) if (k.endsWith('.context_length') && Number.isInteger(n) && n > 0) ctxMax = n;
    return { capabilities: caps, ctxMax };
  },

  // Whether the model asks for a tool when one is offered for the question.
  async callsTool(base, { model, messages, tools }, opts) {
    const v = await requestJson(base, 'POST', '/api/chat', { model, messages, tools, stream: false }, opts);
    return Array.isArray(v && v.message && v.message.tool_calls) && v.message.tool_calls.length > 0;
  },

  // Downloads a model; `onProgress({status, digest, total, completed})` for
  // each progress line. Resolves once the server says "success".
  async pull(base, model, { onProgress, signal, idleMs }) {
    let success = false;
    await requestLines(base, '/api/pull', { model, stream: true }, {
      signal,
      timeoutMs: idleMs,
      idle: true,
      onLine: (line) => {
        if (line && line.status === 'success') success = true;
        onProgress(line);
      },
    });
    if (!success) throw new ModelError(`The model server at ${shownAddress(base)} stopped before ${model} was complete.`, 'unreachable');
  },
};

function checkedVectors(vectors, count, base) {
  const bad = () => new ModelError(`The model server at ${shownAddress(base)} sent embeddings this brain cannot use.`, 'malformed');
  if (!Array.isArray(vectors) || vectors.length !== count) throw bad();
  let dim = null;
  return vectors.map((v) => {
    if (!Array.isArray(v) || v.length === 0 || (dim !== null && v.length !== dim)) throw bad();
    dim = v.length;
    const out = new Float32Array(v.length);
    for (let i = 0; i < v.length; i += 1) {
      if (typeof v[i] !== 'number' || !Number.isFinite(v[i])) throw bad();
      out[i] = v[i];
    }
    return out;
  });
}

// --- OpenAI-compatible servers ----------------------------------------------

// The address without a trailing "/v1": the routes below add it.
function openaiBase(base) {
  const url = typeof base === 'string' ? parseBase(base) : base;
  if (!url) return url;
  const copy = new URL(url.href);
  copy.pathname = copy.pathname.replace(/\/+$/, '').replace(/\/v1$/, '');
  return copy;
}

const openai = {
  async models(base, opts) {
    const v = await requestJson(openaiBase(base), 'GET', '/v1/models', undefined, listOpts(opts));
    if (!v || !Array.isArray(v.data)) throw new ModelError(`The server at ${shownAddress(base)} did not list its models.`, 'malformed');
    return v.data.filter((m) => m && typeof m.id === 'string' && m.id !== '').map((m) => ({
      name: m.id,
      family: null,
      parameterSize: null,
      source: 'openai',
      size: null,
      embedding: isEmbeddingModel(m.id),
    }));
  },

  async chat(base, { model, messages, format }, opts) {
    const body = { model, messages, temperature: 0, stream: false };
    if (format !== undefined) body.response_format = { type: 'json_schema', json_schema: { name: 'answer', schema: format, strict: true } };
    const v = await requestJson(openaiBase(base), 'POST', '/v1/chat/completions', body, opts);
    const choice = v && Array.isArray(v.choices) ? v.choices[0] : null;
    const text = choice && choice.message && typeof choice.message.content === 'string' ? choice.message.content : null;
    if (text === null) throw new ModelError(`The server at ${shownAddress(base)} sent no message.`, 'malformed');
    return text;
  },

  async callsTool(base, { model, messages, tools }, opts) {
    const v = await requestJson(openaiBase(base), 'POST', '/v1/chat/completions', { model, messages, tools, stream: false }, opts);
    const choice = v && Array.isArray(v.choices) ? v.choices[0] : null;
    return Array.isArray(choice && choice.message && choice.message.tool_calls) && choice.message.tool_calls.length > 0;
  },

  async embed(base, model, inputs, opts) {
    const v = await requestJson(openaiBase(base), 'POST', '/v1/embeddings', { model, input: inputs }, keptOpts(opts));
    const rows = v && Array.isArray(v.data) ? [...v.data].sort((a, b) => (a?.index ?? 0) - (b?.index ?? 0)) : null;
    return checkedVectors(rows && rows.map((r) => r && r.embedding), inputs.length, base);
  },
};

module.exports = { ModelError, ollama, openai, parseBase, shownAddress, isEmbeddingModel, request, MAX_PULL_LAYERS };
