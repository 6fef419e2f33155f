'use strict';
// Model operations. This server runs no model and holds no cloud account, so
// it starts, examines and downloads nothing: what it keeps for real are the
// local model settings the user chose (models.json in the data folder), which
// a brain with a model server would act on.

const path = require('node:path');
const { UserError } = require('../errors');
const { readJson, writeJsonAtomic } = require('../store');

const FILE = 'models.json';
const OLLAMA_DEFAULT = 'http://127.0.0.1:11434';
const LMSTUDIO_DEFAULT = 'http://127.0.0.1:1234';
const PROVIDERS = ['auto', 'ollama', 'lmstudio'];
const AI_MODES = ['local', 'cloud', 'managed', 'subscription'];
const SUBSCRIPTION_ENGINES = ['claude_code', 'codex', 'grok'];
const MAX_MODEL_NAME = 256;
const MAX_ADDRESS = 2048;

const NO_CLOUD = 'Cloud models need a cloud account, and this brain server has none.';
const NO_MODEL_SERVER = 'This brain server does not start or examine local model servers.';
const NO_DOWNLOAD = 'This brain server does not download models.';

function refuse(text) {
  return () => {
    throw new UserError(text);
  };
}

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// An http or https address without credentials, as the user typed it less
// surrounding blanks and a trailing slash.
function modelServerAddress(value, what) {
  if (typeof value !== 'string') throw new UserError(`${what} must be an http or https address.`);
  const text = value.trim().replace(/\/+$/, '');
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

// The stored settings with every missing or broken value at its default, so
// that a hand-edited file still gives a view.
function readSettings(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  const s = isPlainObject(raw) ? raw : {};
  const text = (v) => (typeof v === 'string' ? v : null);
  return {
    raw: s,
    chatProvider: PROVIDERS.includes(s.chatProvider) ? s.chatProvider : 'auto',
    chatModel: text(s.chatModel),
    embedModel: text(s.embedModel),
    lmstudioHost: typeof s.lmstudioHost === 'string' && s.lmstudioHost !== '' ? s.lmstudioHost : LMSTUDIO_DEFAULT,
    ollamaHost: typeof s.ollamaHost === 'string' && s.ollamaHost !== '' ? s.ollamaHost : null,
    aiMode: AI_MODES.includes(s.aiMode) ? s.aiMode : 'local',
    engineChosen: s.engineChosen === true,
    subscriptionEngine: SUBSCRIPTION_ENGINES.includes(s.subscriptionEngine) ? s.subscriptionEngine : null,
  };
}

// Ollama's own clients take OLLAMA_HOST without a scheme ("0.0.0.0:11434").
function ollamaFromEnv(env) {
  const value = typeof env.OLLAMA_HOST === 'string' ? env.OLLAMA_HOST.trim() : '';
  if (value === '') return null;
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(value) ? value : `http://${value}`;
}

function ollamaHost(settings, env) {
  return settings.ollamaHost || ollamaFromEnv(env) || OLLAMA_DEFAULT;
}

function modelsView(ctx, env) {
  const s = readSettings(ctx);
  return {
    settings: {
      aiMode: s.aiMode,
      engineChosen: s.engineChosen,
      subscriptionEngine: s.subscriptionEngine,
      chatProvider: s.chatProvider,
      chatModel: s.chatModel,
      embedModel: s.embedModel,
      lmstudioHost: s.lmstudioHost,
    },
    effective: { chatProvider: s.chatProvider === 'auto' ? 'ollama' : s.chatProvider, chatModel: s.chatModel, embedModel: s.embedModel },
    // Neither server is ever reached from here, so neither is known to run
    // or to be installed.
    ollama: { host: ollamaHost(s, env), configured: s.ollamaHost, running: false, models: [], install: { installed: null } },
    lmstudio: { host: s.lmstudioHost, running: false, models: [], install: { installed: null } },
  };
}

const SETTERS = {
  chatProvider: (v) => {
    if (!PROVIDERS.includes(v)) throw new UserError('Chat provider must be "auto", "ollama" or "lmstudio".');
    return v;
  },
  chatModel: (v) => modelName(v, 'Chat model'),
  embedModel: (v) => modelName(v, 'Embedding model'),
  lmstudioHost: (v) => modelServerAddress(v, 'LM Studio address'),
  // Which AI builds memories, as the user chose it during set-up or in
  // settings; a brain with a model would act on it.
  aiMode: (v) => {
    if (!AI_MODES.includes(v)) throw new UserError('AI mode must be "local", "cloud", "managed" or "subscription".');
    return v;
  },
  engineChosen: (v) => {
    if (typeof v !== 'boolean') throw new UserError('engineChosen must be true or false.');
    return v;
  },
  subscriptionEngine: (v) => {
    if (v !== null && !SUBSCRIPTION_ENGINES.includes(v)) throw new UserError('Subscription engine must be "claude_code", "codex", "grok" or null.');
    return v;
  },
  // Keys and cloud models need the cloud account this server does not have;
  // the key itself is neither kept nor echoed.
  cloudProvider: refuse(NO_CLOUD),
  cloudModel: refuse(NO_CLOUD),
  openrouterKey: refuse(NO_CLOUD),
  anthropicKey: refuse(NO_CLOUD),
  openaiKey: refuse(NO_CLOUD),
};

// Every key is checked before anything is written: one bad value leaves the
// stored settings as they were.
function localModelsSet(ctx, env, body) {
  const given = body.settings;
  if (!isPlainObject(given)) throw new UserError('Settings required.');
  const changes = {};
  for (const [k, v] of Object.entries(given)) {
    if (!Object.hasOwn(SETTERS, k)) throw new UserError(`Unknown local model setting: ${k.slice(0, 64)}.`);
    changes[k] = SETTERS[k](v);
  }
  const current = readSettings(ctx);
  writeJsonAtomic(path.join(ctx.dataDir, FILE), { ...current.raw, ...changes, updatedAt: Date.now() });
  return modelsView(ctx, env);
}

function hostView(ctx, env) {
  const s = readSettings(ctx);
  return { host: ollamaHost(s, env), configured: s.ollamaHost, running: false };
}

function ollamaSetHost(ctx, env, body) {
  if (typeof body.host !== 'string') throw new UserError('Address required.');
  const current = readSettings(ctx);
  // The empty text goes back to OLLAMA_HOST or the default.
  const configured = body.host.trim() === '' ? null : modelServerAddress(body.host, 'Ollama address');
  writeJsonAtomic(path.join(ctx.dataDir, FILE), { ...current.raw, ollamaHost: configured, updatedAt: Date.now() });
  return hostView(ctx, env);
}

// Nothing is ever downloading here, so the state is always the idle one.
function idleDownload(status) {
  return { state: 'idle', status, percent: 0, completed: 0, total: 0 };
}

function handlers(ctx, _index, env = process.env) {
  return {
    cloud_status: refuse(NO_CLOUD),
    cloud_models: refuse(NO_CLOUD),
    // The body holds the user's key: it is not read, echoed or logged.
    cloud_test: refuse(NO_CLOUD),
    openrouter_test: refuse(NO_CLOUD),
    stt_token: refuse('Voice input needs a cloud account, and this brain server has none.'),
    ollama_ensure_running: refuse(NO_MODEL_SERVER),
    lmstudio_ensure_running: refuse(NO_MODEL_SERVER),
    ollama_diagnose: refuse(NO_MODEL_SERVER),
    brain_download_start: refuse(NO_DOWNLOAD),
    brain_download_status: () => idleDownload(''),
    brain_download_cancel: () => idleDownload('Nothing is downloading.'),
    local_models_status: () => modelsView(ctx, env),
    local_models_set: (body) => localModelsSet(ctx, env, body),
    ollama_get_host: () => hostView(ctx, env),
    ollama_set_host: (body) => ollamaSetHost(ctx, env, body),
  };
}

module.exports = { handlers, modelsView };
