'use strict';
// The local model settings the user chose, kept in models.json in the data
// folder: which AI builds memories, which provider and models to use, and
// where the model servers listen. Every missing or broken value reads as its
// default, so a hand-edited file still works; the file's other keys are kept.

const path = require('node:path');
const { UserError } = require('./errors');
const { readJson, writeJsonAtomic } = require('./store');

const FILE = 'models.json';
const OLLAMA_DEFAULT = 'http://127.0.0.1:11434';
const LMSTUDIO_DEFAULT = 'http://127.0.0.1:1234';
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

function readSettings(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  const s = isPlainObject(raw) ? raw : {};
  const text = (v) => (typeof v === 'string' && v !== '' ? v : null);
  return {
    raw: s,
    chatProvider: PROVIDERS.includes(s.chatProvider) ? s.chatProvider : 'auto',
    chatModel: text(s.chatModel),
    embedModel: text(s.embedModel),
    lmstudioHost: text(s.lmstudioHost) ?? LMSTUDIO_DEFAULT,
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
// the default.
function ollamaHost(settings, env) {
  return settings.ollamaHost || ollamaFromEnv(env) || OLLAMA_DEFAULT;
}

module.exports = {
  FILE, OLLAMA_DEFAULT, LMSTUDIO_DEFAULT, PROVIDERS, AI_MODES, SUBSCRIPTION_ENGINES,
  isPlainObject, modelServerAddress, modelName, readSettings, writeSettings, ollamaFromEnv, ollamaHost,
};
