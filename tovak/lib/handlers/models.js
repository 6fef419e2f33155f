'use strict';
// Model operations: the local model servers (Ollama at the configured
// address, LM Studio beside it) as they are found on this computer, the
// settings the user chose (models.json), starting and diagnosing Ollama, and
// downloading the brain's models through it. Cloud models need a cloud
// account, which this server does not have.

const { UserError } = require('../errors');
const settingsLib = require('../model-settings');
const { localAI } = require('../local-ai');
const { readBots } = require('../bots/store');
const { providerKey } = require('../bots/kept-keys');

const { isPlainObject, modelServerAddress, modelName, readSettings, writeSettings, PROVIDERS, AI_MODES, SUBSCRIPTION_ENGINES } = settingsLib;

const NO_CLOUD = 'Cloud models need a cloud account, and none is connected on this computer.';

function refuse(text) {
  return () => {
    throw new UserError(text);
  };
}

const shownModel = ({ name, family, parameterSize, source }) => ({ name, family, parameterSize, source });

async function modelsView(ctx, env) {
  const ai = localAI(ctx, env);
  const seen = await ai.look();
  const { s } = seen;
  const ollama = {
    host: seen.base,
    configured: s.ollamaHost,
    running: seen.ollama.running,
    models: seen.ollama.models.map(shownModel),
    install: { installed: seen.ollama.running || ai.installed() },
  };
  if (!seen.ollama.running) {
    const d = await ai.diagnose();
    ollama.diagnosis = { status: d.status, message: d.message, foundPort: d.foundPort };
  }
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
    effective: {
      chatProvider: seen.chat ? seen.chat.provider : (s.chatProvider === 'auto' ? 'ollama' : s.chatProvider),
      chatModel: seen.chat ? seen.chat.model : null,
      embedModel: seen.embed ? seen.embed.model : null,
    },
    ollama,
    lmstudio: {
      host: s.lmstudioHost,
      running: seen.lmstudio.running,
      models: seen.lmstudio.models.map((m) => ({ ...shownModel(m), source: 'lmstudio' })),
      install: { installed: seen.lmstudio.running ? true : null },
    },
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
  // Which AI builds memories, as the user chose it during set-up or in settings.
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
async function localModelsSet(ctx, env, body) {
  const given = body.settings;
  if (!isPlainObject(given)) throw new UserError('Settings required.');
  const changes = {};
  for (const [k, v] of Object.entries(given)) {
    if (!Object.hasOwn(SETTERS, k)) throw new UserError(`Unknown local model setting: ${k.slice(0, 64)}.`);
    changes[k] = SETTERS[k](v);
  }
  writeSettings(ctx, changes);
  localAI(ctx, env).forget();
  return modelsView(ctx, env);
}

async function hostView(ctx, env) {
  const ai = localAI(ctx, env);
  const s = readSettings(ctx, env);
  const host = ai.ollamaBase(s);
  return { host, configured: s.ollamaHost, running: (await ai.probe('ollama', host)).running };
}

async function ollamaSetHost(ctx, env, body) {
  if (typeof body.host !== 'string') throw new UserError('Address required.');
  // The empty text goes back to OLLAMA_HOST or the default.
  const configured = body.host.trim() === '' ? null : modelServerAddress(body.host, 'Ollama address', { bare: true });
  writeSettings(ctx, { ollamaHost: configured });
  localAI(ctx, env).forget();
  return hostView(ctx, env);
}

// The cloud settings as this server holds them. It keeps no cloud provider,
// model or key (they are refused above), so the view says exactly that; the
// AI mode is the user's own choice and survives every start.
// The cloud keys are the providers' keys kept in the system keyring; the
// status says which are kept, and the last characters of the chosen one's.
function cloudStatus(ctx, env) {
  const { aiMode } = readSettings(ctx, env);
  const store = readBots(ctx);
  const cloudProvider = 'openrouter';
  const chosen = providerKey(store, cloudProvider);
  return {
    aiMode,
    cloudProvider,
    cloudModel: null,
    cloudEmbedModel: null,
    keyHint: chosen && chosen.hint ? `…${chosen.hint}` : null,
    hasKey: chosen !== null,
    hasOpenrouterKey: chosen !== null,
    hasAnthropicKey: providerKey(store, 'anthropic') !== null,
    hasOpenaiKey: providerKey(store, 'openai') !== null,
  };
}

function handlers(ctx, _index, env = process.env) {
  const ai = () => localAI(ctx, env);
  return {
    cloud_status: () => cloudStatus(ctx, env),
    cloud_models: refuse(NO_CLOUD),
    // The body holds the user's key: it is not read, echoed or logged.
    cloud_test: refuse(NO_CLOUD),
    openrouter_test: refuse(NO_CLOUD),
    stt_token: refuse('Voice input needs a cloud account, and none is connected on this computer.'),
    ollama_ensure_running: () => ai().ensureRunning(),
    lmstudio_ensure_running: () => ai().ensureLmstudio(),
    ollama_diagnose: () => ai().diagnose(),
    brain_download_start: () => ai().startDownload(),
    brain_download_status: () => ai().downloadState(),
    brain_download_cancel: () => ai().cancelDownload(),
    local_models_status: () => modelsView(ctx, env),
    local_models_set: (body) => localModelsSet(ctx, env, body),
    ollama_get_host: () => hostView(ctx, env),
    ollama_set_host: (body) => ollamaSetHost(ctx, env, body),
  };
}

module.exports = { handlers, modelsView };
