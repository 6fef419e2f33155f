'use strict';
// The user's own model servers for bots: Ollama or OpenAI-compatible servers
// (LM Studio, llama.cpp's server, vLLM, Jan) on this computer or the user's
// network, found on their usual ports or added by address, kept in bots.json
// under `servers`, and shown as providers of the model view. A server is
// asked what models it holds and which of them can use tools; a test asks the
// chosen model for an answer and for a tool call. A server's access key is
// kept in the system keyring (bots/kept-keys.js), never with the server.

const { ollama, openai, ModelError, parseBase } = require('./model-client');
const { isLoopbackHost, isOwnNetworkHost } = require('./addresses');
const { modelServerAddress, usualPorts } = require('./model-settings');

const ASK_MS = 3000;
const SHOW_AT_MOST = 40;
const TEST_MS = 120000;
const WINDOWS = [8192, 16384, 32768, 65536, 131072];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The address as kept: an http or https origin (and path), without a
// trailing slash or "/v1".
function originOf(address) {
  const text = modelServerAddress(address, 'The server address', { bare: true });
  return text.replace(/\/v1$/, '');
}

function where(origin) {
  const url = parseBase(origin);
  const here = url !== null && isLoopbackHost(url.hostname);
  return { here, local: url !== null && isOwnNetworkHost(url.hostname) };
}

// What a server is and holds: its kind, its models and what each can do.
// `needsKey` when it refuses without a key.
async function inspect(origin, { key = null, kind = null } = {}) {
  let firstError = null;
  if (kind !== 'openai') {
    try {
      const models = await ollama.tags(origin, { timeoutMs: ASK_MS, key });
      const shown = await Promise.all(models.slice(0, SHOW_AT_MOST).map(async (m) => {
        if (m.embedding) return { ...m, caps: ['embedding'], ctxMax: null };
        try {
          const s = await ollama.show(origin, m.name, { timeoutMs: ASK_MS, key });
          return { ...m, caps: s.capabilities, ctxMax: s.ctxMax };
        } catch {
          return { ...m, caps: null, ctxMax: null };
        }
      }));
      return { kind: 'ollama', models: [...shown, ...models.slice(SHOW_AT_MOST).map((m) => ({ ...m, caps: null, ctxMax: null }))] };
    } catch (err) {
      if (!(err instanceof ModelError)) throw err;
      firstError = err;
      if (err.status === 401 || err.status === 403) return { needsKey: true, error: err };
    }
  }
  try {
    const models = await openai.models(origin, { timeoutMs: ASK_MS, key });
    return { kind: 'openai', models: models.map((m) => ({ ...m, caps: null, ctxMax: null })) };
  } catch (err) {
    if (!(err instanceof ModelError)) throw err;
    if (err.status === 401 || err.status === 403) return { needsKey: true, error: err };
    return { error: firstError && firstError.kind !== 'unreachable' && err.kind === 'unreachable' ? firstError : err };
  }
}

// The models as kept with the server: embedding models left out (bots chat).
function keptModels(models) {
  return models.filter((m) => !m.embedding).map((m) => ({
    id: m.name,
    params: m.parameterSize ?? null,
    size: m.size ?? null,
    ctx_max: m.ctxMax ?? null,
    tools: m.caps === null ? null : m.caps.includes('tools'),
    thinking: m.caps !== null && m.caps.includes('thinking'),
    vision: m.caps !== null && m.caps.includes('vision'),
  }));
}

function serversOf(store) {
  return Array.isArray(store.servers) ? store.servers.filter((s) => isObject(s) && typeof s.id === 'string') : [];
}

function findServer(store, id) {
  return serversOf(store).find((s) => s.id === id) || null;
}

// A kept server as a provider of the model view. Models that are known not to
// use tools are listed apart, as chat only.
function providerOf(s) {
  const models = Array.isArray(s.models) ? s.models.filter((m) => isObject(m) && typeof m.id === 'string') : [];
  const view = (m) => ({
    id: m.id,
    label: m.id,
    allowed: true,
    recommended: false,
    params: m.params ?? null,
    size: m.size ?? null,
    ctx: s.window ?? null,
    ctx_max: m.ctx_max ?? null,
    thinking: m.thinking === true,
    vision: m.vision === true,
    tools_known: m.tools === true,
  });
  return {
    id: s.id,
    name: s.name,
    own: true,
    here: s.here === true,
    local: s.local === true,
    custom: s.custom === true,
    gpu: false,
    kind: s.kind,
    origin: s.origin,
    allowed: true,
    group: 'own',
    keyless: s.needs_key !== true,
    reachable: s.reachable !== false,
    window: Number.isInteger(s.window) ? s.window : null,
    params: [],
    models: models.filter((m) => m.tools !== false).map(view),
    chat_only: models.filter((m) => m.tools === false).map((m) => ({ id: m.id, label: m.id })),
  };
}

function ownProviders(store) {
  return serversOf(store).map(providerOf);
}

function nameFor(kind, origin, here, env = process.env) {
  const url = parseBase(origin);
  const port = url ? Number(url.port) : 0;
  const usual = usualPorts(env).find((u) => u.port === port);
  if (here) return kind === 'ollama' ? 'Ollama' : usual && usual.name !== 'Ollama' ? usual.name : 'Model server';
  return url ? url.host : origin;
}

module.exports = {
  WINDOWS, TEST_MS, originOf, where, inspect, keptModels, serversOf, findServer, providerOf, ownProviders,
  nameFor,
};
