'use strict';
// The bots routes of "AI and models" for the user's own model servers (see
// own-servers.js): finding them, adding one by address, looking again,
// removing, the memory window, testing the chosen model, OpenAI-compatible
// servers added by hand, and models pulled through Ollama for the model
// finder. A server's access key is kept in the system keyring and read from
// it at each use. Searching Hugging Face needs the internet, which this
// server does not reach.

const { UserError } = require('../errors');
const { readBots, changeBots, newId } = require('../bots/store');
const { modelView } = require('./bots_setup');
const { localAI, pullModel } = require('../local-ai');
const { ollama, openai, ModelError, shownAddress } = require('../model-client');
const own = require('../own-servers');
const catalogue = require('../model-catalogue');
const { onPath } = require('../exec-path');
const { routeBudgetMs } = require('../route-waits');
const { readSettings, usualPorts } = require('../model-settings');
const { keptKeys } = require('../bots/kept-keys');
const { KeyringError, keyText } = require('../keyring');

const MAX_NAME = 80;
const MAX_TAG = 300;
const TOOL = {
  type: 'function',
  function: {
    name: 'get_current_time',
    description: 'Tells the current time.',
    parameters: { type: 'object', properties: {}, required: [] },
  },
};

function text(value, what, max = 2048) {
  if (typeof value !== 'string' || value.trim() === '' || value.length > max || /\p{Cc}/u.test(value)) {
    throw new UserError(`${what} is required.`);
  }
  return value.trim();
}

const viewNow = (ctx) => modelView(readBots(ctx));

// Saves what a look at the server found (or that it did not answer).
function keep(ctx, id, found) {
  return changeBots(ctx, (store) => {
    const s = own.findServer(store, id);
    if (!s) return null;
    s.reachable = !found.error && !found.needsKey;
    s.checked_at = Date.now();
    if (s.reachable) {
      s.kind = found.kind;
      s.models = s.custom && Array.isArray(s.models) && s.models.length > 0 ? s.models : own.keptModels(found.models);
    }
    return s;
  });
}

async function detect(ctx, env) {
  const settings = readSettings(ctx, env);
  const saved = new Set(own.serversOf(readBots(ctx)).map((s) => s.origin));
  const candidates = [
    localAI(ctx, env).ollamaBase(settings),
    settings.lmstudioHost,
    ...usualPorts(env).map((u) => `http://127.0.0.1:${u.port}`),
  ];
  const origins = [...new Set(candidates.map((c) => {
    try {
      return own.originOf(c);
    } catch {
      return null;
    }
  }).filter(Boolean))];
  const looks = await Promise.all(origins.map(async (origin) => ({ origin, found: await own.inspect(origin) })));
  const found = [];
  for (const { origin, found: f } of looks) {
    if (f.error) continue;
    const { here } = own.where(origin);
    const models = f.needsKey ? [] : own.keptModels(f.models);
    found.push({
      name: own.nameFor(f.kind, origin, here, env),
      address: origin,
      ok: !f.needsKey,
      here,
      saved: saved.has(origin),
      from_admin: false,
      models: models.length,
      tool_models: models.filter((m) => m.tools === true).length,
    });
  }
  return { found, allowed: true, error: null };
}

const needsKeyText = (origin) => `The server at ${shownAddress(origin)} needs an access key.`;
const refusedKeyText = (origin) => `The server at ${shownAddress(origin)} did not take that key.`;

// The key given with a request: none when absent, null or empty.
function givenKey(body) {
  return body.key === undefined || body.key === null || body.key === '' ? null : keyText(body.key);
}

// The key kept for a server, or the failure to read it as a test's or a look's error.
async function keptKeyOf(keys, s) {
  try {
    return { key: await keys.keyOf(s.id) };
  } catch (err) {
    if (err instanceof KeyringError) return { error: err.message };
    throw err;
  }
}

// Keeps a server's key; answers the keyring's refusal as text, or null.
async function keepKey(keys, id, name, key) {
  try {
    await keys.keep('server', id, `Norva: access key for ${name}`, key);
    return null;
  } catch (err) {
    if (err instanceof KeyringError) return err.message;
    throw err;
  }
}

async function serverAdd(ctx, body, keys) {
  const origin = own.originOf(typeof body.address === 'string' ? body.address : '');
  const key = givenKey(body);
  const existing = own.serversOf(readBots(ctx)).find((s) => s.origin === origin);
  // A server added again without a key is asked with the one kept for it.
  const kept = key === null && existing ? await keptKeyOf(keys, existing) : {};
  const found = await own.inspect(origin, { key: key ?? kept.key ?? null });
  if (found.needsKey) return { ok: false, needs_key: true, error: key ? refusedKeyText(origin) : needsKeyText(origin) };
  if (found.error) return { ok: false, error: found.error.message };
  const { here, local } = own.where(origin);
  const id = existing ? existing.id : newId('srv');
  if (key) {
    const refused = await keepKey(keys, id, own.nameFor(found.kind, origin, here), key);
    if (refused) return { ok: false, error: refused };
  }
  changeBots(ctx, (store) => {
    const list = own.serversOf(store).filter((s) => s.id !== id);
    list.push({
      id, name: own.nameFor(found.kind, origin, here), origin, kind: found.kind, custom: false, here, local,
      window: existing && Number.isInteger(existing.window) ? existing.window : null,
      reachable: true, checked_at: Date.now(), models: own.keptModels(found.models),
      needs_key: key !== null || (existing?.needs_key === true),
    });
    store.servers = list;
  });
  return { ok: true, view: viewNow(ctx) };
}

function knownServer(ctx, body) {
  const s = typeof body.id === 'string' ? own.findServer(readBots(ctx), body.id) : null;
  if (!s) throw new UserError('That server was not found.');
  return s;
}

async function serverRefresh(ctx, body, keys) {
  const s = knownServer(ctx, body);
  const kept = await keptKeyOf(keys, s);
  if (kept.error) return { ok: false, error: kept.error, view: viewNow(ctx) };
  const found = await own.inspect(s.origin, { kind: s.custom ? 'openai' : null, key: kept.key });
  keep(ctx, s.id, found);
  const view = viewNow(ctx);
  if (found.needsKey) return { ok: false, error: kept.key ? refusedKeyText(s.origin) : needsKeyText(s.origin), view };
  if (found.error) return { ok: false, error: found.error.message, view };
  return { ok: true, view };
}

// A removed server is no longer the bots' model nor their backup, and its key
// leaves the keyring.
async function serverRemove(ctx, body, keys) {
  const s = knownServer(ctx, body);
  await keys.forget(s.id);
  changeBots(ctx, (store) => {
    store.servers = own.serversOf(store).filter((x) => x.id !== s.id);
    const m = store.model && typeof store.model === 'object' ? store.model : null;
    if (m && m.preset === s.id) Object.assign(m, { preset: null, model: null });
    if (m && m.backup && m.backup.preset === s.id) m.backup = null;
  });
  return { ok: true, view: viewNow(ctx) };
}

function serverSet(ctx, body) {
  const s = knownServer(ctx, body);
  if (body.window !== null && !own.WINDOWS.includes(body.window)) throw new UserError('The memory window must be Auto or one of 8k, 16k, 32k, 64k and 128k.');
  changeBots(ctx, (store) => {
    own.findServer(store, s.id).window = body.window;
  });
  return { ok: true, view: viewNow(ctx) };
}

// --- testing ------------------------------------------------------------------------------------

function step(id, label, ok, detail = null, skipped = false) {
  return { id, label, ok, skipped, detail };
}

// `deadline`: when the route's own wait must end (the core stops waiting soon after).
async function runTest(s, model, key = null, deadline = Date.now() + own.TEST_MS) {
  const left = () => Math.max(1000, Math.min(own.TEST_MS, deadline - Date.now()));
  const client = s.kind === 'ollama' ? ollama : openai;
  const steps = [];
  const fail = (message, hint) => ({ steps, error: { message, hint } });
  const found = await own.inspect(s.origin, { key, kind: s.kind });
  if (found.error || found.needsKey) {
    steps.push(step('reach', `Reach ${s.name}`, false, found.needsKey ? 'It needs an access key.' : found.error.message));
    if (found.needsKey) {
      return fail(key ? 'The server did not take the access key.' : 'The server needs an access key.', key ? 'Check the key, then test again.' : 'Add its key, then test again.');
    }
    return fail(found.error.message, 'Check that it is running, then test again.');
  }
  steps.push(step('reach', `Reach ${s.name}`, true, `${found.models.length} model${found.models.length === 1 ? '' : 's'}`));
  const names = found.models.filter((m) => !m.embedding).map((m) => m.name);
  const chosen = model ?? names[0] ?? null;
  if (!chosen || !names.includes(chosen)) {
    steps.push(step('model', chosen ? `Find ${chosen}` : 'Find a model', false, chosen ? 'It is not on the server.' : 'The server holds no chat model.'));
    return fail(chosen ? `${chosen} is not on ${s.name}.` : `${s.name} holds no chat model.`, 'Pick a model it holds, or download one, then test again.');
  }
  steps.push(step('model', `Find ${chosen}`, true));
  const messages = [{ role: 'user', content: 'Reply with the single word: ready' }];
  try {
    const reply = await client.chat(s.origin, { model: chosen, messages }, { timeoutMs: left(), key });
    steps.push(step('reply', 'Get an answer', reply.trim() !== '', reply.trim() === '' ? 'The answer was empty.' : null));
  } catch (err) {
    if (!(err instanceof ModelError)) throw err;
    steps.push(step('reply', 'Get an answer', false, err.message));
    return { ...fail(err.message, 'The first answer can take a minute while the model loads; test again.'), model: chosen };
  }
  let tools = false;
  try {
    tools = await client.callsTool(s.origin, {
      model: chosen,
      messages: [{ role: 'user', content: 'What time is it now? Use the tool.' }],
      tools: [TOOL],
    }, { timeoutMs: left(), key });
  } catch (err) {
    if (!(err instanceof ModelError)) throw err;
  }
  steps.push(step('tools', 'Use a tool', tools, tools ? null : 'The model did not call the tool it was offered.'));
  return { steps, error: null, model: chosen, limited: !tools };
}

function verdictOf(result) {
  if (result.error) return 'not_ready';
  return result.limited ? 'limited' : 'ready';
}

// A provider of the catalogue is reached over the internet at an address
// this server does not hold, so its key is kept but never tried here.
function providerTest(keys, preset) {
  const name = catalogue.provider(preset)?.name ?? 'The provider';
  if (!keys.isKept(preset)) {
    return { steps: [step('key', 'Use the access key', false, 'No key is saved yet.')], error: { message: `${name} needs your access key.`, hint: 'Paste it above and save it.' } };
  }
  return {
    steps: [step('key', 'Use the access key', true, 'Kept in your system keyring.'), step('reach', `Reach ${name}`, false, 'Not reached from this computer.')],
    error: { message: `Norva can't reach ${name} from this computer, so it could not test the key.`, hint: 'Use your own server instead.' },
  };
}

async function modelTest(ctx, env, keys) {
  const deadline = Date.now() + routeBudgetMs('bots_model_test', env);
  const store = readBots(ctx);
  const m = store.model && typeof store.model === 'object' ? store.model : {};
  const s = typeof m.preset === 'string' ? own.findServer(store, m.preset) : null;
  let result;
  if (!s) {
    result = providerTest(keys, typeof m.preset === 'string' ? m.preset : null);
  } else {
    const kept = await keptKeyOf(keys, s);
    result = kept.error
      ? { steps: [step('key', 'Use the access key', false, kept.error)], error: { message: kept.error, hint: 'Then test again.' } }
      : await runTest(s, typeof m.model === 'string' ? m.model : null, kept.key, deadline);
  }
  const test = {
    verdict: verdictOf(result),
    steps: result.steps,
    error: result.error,
    preset: typeof m.preset === 'string' ? m.preset : null,
    model: result.model ?? (typeof m.model === 'string' ? m.model : null),
  };
  changeBots(ctx, (st) => {
    st.model = { ...(st.model && typeof st.model === 'object' ? st.model : {}), last_test: test };
  });
  return test;
}

// --- OpenAI-compatible servers added by hand ----------------------------------------------------

// The key typed in the form, else the one kept for the server being edited.
async function customTest(ctx, body, env, keys) {
  const deadline = Date.now() + routeBudgetMs('bots_custom_test', env);
  const origin = own.originOf(typeof body.base_url === 'string' ? body.base_url : '');
  let key = givenKey(body);
  const saved = key === null && typeof body.id === 'string' ? own.findServer(readBots(ctx), body.id) : null;
  if (saved) {
    const kept = await keptKeyOf(keys, saved);
    if (kept.error) return { ok: false, model: null, error: kept.error };
    key = kept.key;
  }
  const model = typeof body.model === 'string' && body.model.trim() !== '' ? body.model.trim() : null;
  const started = Date.now();
  const result = await runTest({ origin, name: shownAddress(origin), kind: 'openai' }, model, key, deadline);
  if (result.error) return { ok: false, model: result.model ?? model, error: `${result.error.message} ${result.error.hint}` };
  return { ok: true, model: result.model, ms: Date.now() - started };
}

// An empty key keeps the one kept for the server; a new one replaces it.
async function customSave(ctx, body, keys) {
  const key = givenKey(body);
  const origin = own.originOf(typeof body.base_url === 'string' ? body.base_url : '');
  const model = typeof body.model === 'string' && body.model.trim() !== '' ? body.model.trim() : null;
  const store = readBots(ctx);
  const existing = typeof body.id === 'string' ? own.findServer(store, body.id) : null;
  if (typeof body.id === 'string' && body.id !== '' && !existing) throw new UserError('That server was not found.');
  const name = existing ? existing.name : text(body.name, 'A name', MAX_NAME);
  const id = existing ? existing.id : newId('srv');
  let useKey = key;
  if (key === null && existing) {
    const kept = await keptKeyOf(keys, existing);
    useKey = kept.key ?? null;
  }
  const found = await own.inspect(origin, { kind: 'openai', key: useKey });
  const reachable = !found.error && !found.needsKey;
  const listed = reachable ? own.keptModels(found.models) : [];
  const models = model ? [{ ...(listed.find((m) => m.id === model) || { id: model, tools: null }) }] : listed;
  if (key) {
    const refused = await keepKey(keys, id, name, key);
    if (refused) return { ok: false, error: refused, server: { id: existing ? existing.id : '' } };
  }
  const { here, local } = own.where(origin);
  changeBots(ctx, (st) => {
    const list = own.serversOf(st).filter((s) => s.id !== id);
    list.push({
      id, name, origin, kind: 'openai', custom: true, here, local, window: existing ? existing.window ?? null : null, reachable, checked_at: Date.now(), models,
      needs_key: key !== null || existing?.needs_key === true || found.needsKey === true,
    });
    st.servers = list;
  });
  return { ok: true, view: viewNow(ctx), reachable, server: { id } };
}

// --- models pulled for the model finder ---------------------------------------------------------

function createPulls(ctx, env) {
  let current = { tag: null, state: 'idle', completed: 0, total: 0, error: null };
  let running = null;
  const status = () => ({ ...current, installed: onPath('ollama', env) !== null });

  async function start(body) {
    const tag = text(body.tag, 'A model tag', MAX_TAG);
    if (running) return status();
    const ai = localAI(ctx, env);
    const ensured = await ai.ensureRunning();
    if (!ensured.running) {
      current = { tag, state: 'no_ollama', completed: 0, total: 0, error: ensured.error ?? null };
      return status();
    }
    const controller = new AbortController();
    current = { tag, state: 'checking', completed: 0, total: 0, error: null };
    running = controller;
    pullModel(ai.ollamaBase(), tag, { signal: controller.signal, idleMs: ai.limits.pullIdleMs }, (p) => {
      current = { tag, state: p.state === 'verifying' ? 'downloading' : p.state, completed: p.completed, total: p.total, error: null };
    }).then(() => {
      current = { ...current, state: 'done', completed: current.total };
    }, (err) => {
      const cancelled = err instanceof ModelError && err.kind === 'cancelled';
      current = { ...current, state: cancelled ? 'cancelled' : 'error', error: cancelled ? null : err.message };
    }).finally(() => {
      running = null;
      ai.forget();
    });
    return status();
  }

  async function cancel() {
    if (running) {
      running.abort();
      while (running) await new Promise((resolve) => { setImmediate(resolve); });
    }
    return status();
  }

  return { start, status, cancel };
}

function handlers(ctx, _index, env = process.env) {
  const pulls = createPulls(ctx, env);
  const keys = keptKeys(ctx, env);
  return {
    bots_servers_detect: () => detect(ctx, env),
    bots_server_add: (body) => serverAdd(ctx, body, keys),
    bots_server_refresh: (body) => serverRefresh(ctx, body, keys),
    bots_server_remove: (body) => serverRemove(ctx, body, keys),
    bots_server_set: (body) => serverSet(ctx, body),
    bots_model_test: () => modelTest(ctx, env, keys),
    bots_custom_test: (body) => customTest(ctx, body, env, keys),
    bots_custom_save: (body) => customSave(ctx, body, keys),
    bots_hf_pull_start: (body) => pulls.start(body),
    bots_hf_pull_status: () => pulls.status(),
    bots_hf_pull_cancel: () => pulls.cancel(),
  };
}

module.exports = { handlers };
