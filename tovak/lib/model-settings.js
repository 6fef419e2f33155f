'use strict';
// The local model settings the user chose, kept in models.json in the data
// folder: which AI builds memories, which provider and models to use, and
// where the model servers listen. Every missing or broken value reads as its
// default, so a hand-edited file still works; the file's other keys are kept.

const path = require('node:path');
const { UserError } = require('./errors');
const { readJson, writeJsonAtomic } = require('./store');

const FILE = 'models.json';
// Where model servers of this computer listen when nobody moved them.
const USUAL_PORTS = [
  { key: 'ollama', name: 'Ollama', port: 11434 },
  { key: 'lmstudio', name: 'LM Studio', port: 1234 },
  { key: 'llamacpp', name: 'llama.cpp', port: 8080 },
  { key: 'vllm', name: 'vLLM', port: 8000 },
  { key: 'jan', name: 'Jan', port: 1337 },
];
// The discard port: nothing listens there.
const NOWHERE_PORT = 9;
const PROVIDERS = ['auto', 'ollama', 'lmstudio'];
const AI_MODES = ['local', 'cloud', 'managed', 'subscription'];
const SUBSCRIPTION_ENGINES = ['claude_code', 'codex', 'grok'];
const MAX_MODEL_NAME = 256;
const MAX_ADDRESS = 2048;

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// An http or https address without credentials, as the user typed it less
// surrounding blanks and a trailing slash. With `bare`, a port alone
// ("11500") or a host and port ("127.0.0.1:11500") is taken as an http
// address, as the Ollama address field invites.
function modelServerAddress(value, what, { bare = false } = {}) {
  if (typeof value !== 'string') throw new UserError(`${what} must be an http or https address.`);
  let text = value.trim().replace(/\/+$/, '');
  if (bare && /^\d{1,5}$/.test(text)) text = `http://127.0.0.1:${text}`;
  else if (bare && /^[\w.-]+:\d{1,5}$/.test(text)) text = `http://${text}`;
  let url;
  try {
    url = new URL(text);
  } catch {
    url = null;
  }
  if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '' || text.length > MAX_ADDRESS) {
    throw new UserError(`${what} must be an http or https address.`);
  }
  if (url.username !== '' || url.password !== '') throw new UserError(`${what} must not hold a user name or password.`);
  return text;
}

function modelName(value, what) {
  if (value === null) return null;
  if (typeof value !== 'string' || value.length > MAX_MODEL_NAME || /[\u0000-\u001f\u007f]/u.test(value)) {
    throw new UserError(`${what} must be a model name or null.`);
  }
  return value;
}

// The usual ports, or for a test the ports it names in NORVA_TEST_MODEL_PORTS
// ("ollama=41234,lmstudio=41235", or "none"): a server it does not name is looked
// for where nothing listens, so that a test never reaches a server this
// computer runs.
function usualPorts(env = process.env) {
  const named = env.NORVA_TEST_MODEL_PORTS;
  if (typeof named !== 'string') return USUAL_PORTS;
  const ports = new Map();
  for (const part of named.split(',')) {
    const m = /^\s*([a-z.]+)\s*=\s*(\d{1,5})\s*$/.exec(part);
    if (m) ports.set(m[1], Number(m[2]));
  }
  return USUAL_PORTS.map((u) => ({ ...u, port: ports.get(u.key) ?? NOWHERE_PORT }));
}

// The loopback address of the server `key` on its usual port.
function usualAddress(key, env = process.env) {
  return `http://127.0.0.1:${usualPorts(env).find((u) => u.key === key).port}`;
}

function readSettings(ctx, env = process.env) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  const s = isPlainObject(raw) ? raw : {};
  const text = (v) => (typeof v === 'string' && v !== '' ? v : null);
  return {
    raw: s,
    chatProvider: PROVIDERS.includes(s.chatProvider) ? s.chatProvider : 'auto',
    chatModel: text(s.chatModel),
    embedModel: text(s.embedModel),
    lmstudioHost: text(s.lmstudioHost) ?? usualAddress('lmstudio', env),
    ollamaHost: text(s.ollamaHost),
    aiMode: AI_MODES.includes(s.aiMode) ? s.aiMode : 'local',
    engineChosen: s.engineChosen === true,
    subscriptionEngine: SUBSCRIPTION_ENGINES.includes(s.subscriptionEngine) ? s.subscriptionEngine : null,
  };
}

// Keys changed in one whole-file replace; the file's other keys stay.
function writeSettings(ctx, changes) {
  const current = readSettings(ctx);
  writeJsonAtomic(path.join(ctx.dataDir, FILE), { ...current.raw, ...changes, updatedAt: Date.now() });
}

// Ollama's own clients take OLLAMA_HOST without a scheme ("0.0.0.0:11434").
function ollamaFromEnv(env) {
  const value = typeof env.OLLAMA_HOST === 'string' ? env.OLLAMA_HOST.trim() : '';
  if (value === '') return null;
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(value) ? value : `http://${value}`;
}

// Where Ollama is asked: the address the user set, else OLLAMA_HOST, else
// its usual port.
function ollamaHost(settings, env) {
  return settings.ollamaHost || ollamaFromEnv(env) || usualAddress('ollama', env);
}

module.exports = {
  FILE, USUAL_PORTS, PROVIDERS, AI_MODES, SUBSCRIPTION_ENGINES,
  isPlainObject, modelServerAddress, modelName, readSettings, writeSettings, ollamaFromEnv, ollamaHost, usualPorts, usualAddress,
};
