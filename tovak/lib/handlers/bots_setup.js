'use strict';
// The bots routes of first-run set-up: the standard bot, which AI assistants
// are on this computer, their engine checks and plan usage, bringing agents
// over from other AI apps (../bots/app-import.js), and the bots' default AI. Assistants are found by
// looking at files; the only one ever run is Claude Code (the engine the bots
// run on here): asked whether it is signed in when a check is asked again, and
// sent one short message only when the user asks for a test. What needs a model, a terminal or the network (sign-ins,
// Grok Bot, connected apps, model downloads) keeps the server's "not
// available" answer.

const path = require('node:path');
const { UserError } = require('../errors');
const { isFolder } = require('../store');
const { claudeCode, claudeCodeFound, onPath } = require('../exec-path');
const engineState = require('../bots/engine-state');
const { routeBudgetMs } = require('../route-waits');
const { readBots, changeBots, unchanged, botsOf, makeBot } = require('../bots/store');
const catalogue = require('../model-catalogue');
const appImport = require('../bots/app-import');
const { ownProviders } = require('../own-servers');
const { keysView } = require('../bots/kept-keys');

// The three assistants, their command-line tools and the names shown.
const ENGINES = {
  claude_code: { exe: 'claude', name: 'Claude Code' },
  codex: { exe: 'codex', name: 'Codex' },
  grok: { exe: 'grok', name: 'Grok' },
};

const MODEL_MODES = ['open_model', 'claude_code', 'codex', 'grok'];
const DEFAULT_MODE = 'claude_code';

const STANDARD_BOT = { name: 'Assistant', role: 'Your everyday helper' };

const MAX_SETTING = 200;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// ---- the standard bot ---------------------------------------------------

function ensureStandard(ctx) {
  return changeBots(ctx, (store) => {
    const existing = botsOf(store).find((b) => b.is_standard === true);
    if (existing) return unchanged({ id: existing.id, created: false, bot: existing });
    const bot = makeBot({ ...STANDARD_BOT, is_standard: true });
    store.bots.push(bot);
    // The bots home asks the user to name the new bot once.
    if (typeof store.meta.name_prompt_done !== 'boolean') store.meta.name_prompt_done = false;
    return { id: bot.id, created: true, bot };
  });
}

// ---- detection, engine checks and plan usage ---------------------------

function aiDetect(ctx, env) {
  const installed = (engine) => onPath(ENGINES[engine].exe, env) !== null;
  return {
    claude_code: { installed: claudeCodeFound(ctx.home, env), has_agents: appImport.claudeAgents(ctx.home).length > 0 },
    // A sign-in is only known by running the tool, which this server never does.
    codex: { installed: installed('codex'), signed_in: null },
    grok: { installed: installed('grok'), signed_in: null },
    // Grok Bot is a web app: nothing on this computer shows it.
    grok_bot: { installed: false },
    hermes: { installed: isFolder(path.join(ctx.home, appImport.FOLDERS.hermes)) },
    openclaw: { installed: isFolder(path.join(ctx.home, appImport.FOLDERS.openclaw)) },
  };
}

function engineOf(body) {
  if (!Object.hasOwn(ENGINES, body.engine)) throw new UserError('Unknown AI engine.');
  return body.engine;
}

const TEST_FIX = { kind: 'test', label: 'Test it' };
const SIGNIN_FIX = { kind: 'signin', label: 'Sign in', command: 'claude' };

// An assistant's command-line tool on this computer; Claude Code by the one
// rule every screen goes by.
function engineFound(ctx, engine, env) {
  if (engine === 'claude_code') {
    const cc = claudeCode(ctx.home, env);
    return { found: cc.found, command: cc.command };
  }
  const file = onPath(ENGINES[engine].exe, env);
  return { found: file !== null, command: file };
}

// The sign-in follows the engine: asked of it again whenever the check is
// asked with `refresh` or `live`, and a key the model service refuses is "not
// signed in" with the engine's reason. Everything ends within the route's
// budget, so the interface always gets this answer.
async function engineCheck(ctx, body, env) {
  const started = Date.now();
  const budgetMs = routeBudgetMs('bots_engine_check', env);
  const engine = engineOf(body);
  const { name } = ENGINES[engine];
  const { found, command } = engineFound(ctx, engine, env);
  const base = {
    engine, state: found ? 'unconfirmed' : 'not_found', ready: false, found, signed_in: null, reply_ok: false, version: null,
    summary: found ? `${name} is installed on this computer.` : null,
  };
  if (!found) return { ...base, reason: `${name} was not found on this computer.`, fix: { kind: 'retry', label: 'Check again' } };
  if (engine !== 'claude_code') {
    return { ...base, reason: `Norva cannot confirm sign-ins here, so it cannot tell whether ${name} is ready.`, fix: { kind: 'retry', label: 'Check again' } };
  }
  if (!command) return { ...base, state: 'failing', reason: `${engineState.NO_COMMAND} Install it again, or put it on your PATH.`, fix: { kind: 'install', label: 'Install Claude Code' } };
  const asked = body.refresh === true || body.live === true;
  const status = await engineState.engineStatus(env, ctx.home, { fresh: asked, ask: asked });
  const known = { ...base, version: status.version, signed_in: status.signedIn };
  if (status.signedIn === false && (!body.live || status.ownSignedIn === false)) {
    engineState.forgetAnswer(command);
    return { ...known, state: 'not_signed_in', reason: status.refused ? `${name} is not signed in: ${status.refused}` : `${name} is not signed in.`, fix: SIGNIN_FIX };
  }
  if (body.live === true) {
    const test = await engineState.liveTest(env, ctx.home, { budgetMs: Math.max(1000, budgetMs - (Date.now() - started)) });
    if (!test.ok) engineState.forgetAnswer(command);
    if (test.refused) return { ...known, state: 'not_signed_in', signed_in: false, reason: `${name} is not signed in: ${test.error}`, fix: SIGNIN_FIX };
    if (!test.ok) return { ...known, state: 'error', reason: `${name} did not answer the test message: ${test.error}`, fix: TEST_FIX };
  }
  if (!engineState.hasAnswered(command)) {
    return { ...known, reason: `${name} has not been tested yet. Testing sends it one short message.`, fix: TEST_FIX };
  }
  return {
    ...known, state: 'ready', ready: true, signed_in: true, reply_ok: true, summary: `${name} answered a test message.`, reason: null, fix: null,
  };
}

// Signing in runs the tool's own sign-in in a terminal window, and this
// server opens none: it says so, and what to run instead.
function engineSignin(body) {
  const { exe, name } = ENGINES[engineOf(body)];
  throw new UserError(`Norva cannot open a terminal here, so it cannot sign you in to ${name}. Start ${name} ("${exe}") in a terminal and sign in there.`);
}

function accounts(ctx, env) {
  const providers = Object.entries(ENGINES)
    .filter(([engine]) => engineFound(ctx, engine, env).found)
    .map(([provider, e]) => ({
      provider,
      name: e.name,
      installed: true,
      accounts: [{
        id: provider,
        label: e.name,
        plan: null,
        email: null,
        is_default: true,
        signed_in: null,
        limited_until: null,
        same_as_main: false,
        usage: { available: false, reason: 'not_supported' },
      }],
    }));
  return { providers, cross_auto: readBots(ctx).meta.cross_auto === true };
}

// ---- the bots' default AI ------------------------------------------------

const NO_POLICY = {
  locked: false, own_servers_only: false, in_region_only: false, allow_own_servers: true,
  allowed_regions: [], allowed_providers: [], set_by: null,
};

function modelSettings(store) {
  const m = isObject(store.model) ? store.model : {};
  const text = (v) => (typeof v === 'string' ? v : null);
  return {
    mode: MODEL_MODES.includes(m.mode) ? m.mode : DEFAULT_MODE,
    preset: text(m.preset),
    model: text(m.model),
    region: text(m.region),
    params: isObject(m.params) ? m.params : {},
    last_test: isObject(m.last_test) ? m.last_test : null,
    backup: isObject(m.backup) ? m.backup : null,
  };
}

// The providers come from the catalogue shipped with this server, then the
// user's own model servers, with the keys kept for them; it downloads nothing.
function modelView(store) {
  const settings = modelSettings(store);
  return {
    settings,
    providers: [...catalogue.viewProviders(), ...ownProviders(store)],
    keys: keysView(store),
    policy: NO_POLICY,
    default_preset: catalogue.catalogue().default_preset,
    destination: settings.mode === 'open_model' ? catalogue.destination(settings.preset) : null,
    groups: catalogue.catalogue().groups,
    suggested_download: null,
    downloads: {},
  };
}

function settingText(value, what) {
  if (value === null) return null;
  if (typeof value !== 'string' || value.length > MAX_SETTING || /\p{Cc}/u.test(value)) throw new UserError(`${what} must be a short text or null.`);
  return value;
}

// Every given key is checked before anything is written; keys this route
// does not know are ignored, as every argument record does.
function modelSet(ctx, body) {
  const changes = {};
  if (body.mode !== undefined) {
    if (!MODEL_MODES.includes(body.mode)) throw new UserError('Unknown AI for bots.');
    changes.mode = body.mode;
  }
  for (const key of ['preset', 'model', 'region']) {
    if (body[key] !== undefined) changes[key] = settingText(body[key], key);
  }
  if (body.params !== undefined) {
    if (!isObject(body.params)) throw new UserError('params must be an object.');
    changes.params = body.params;
  }
  if (body.backup !== undefined) {
    if (body.backup !== null && !isObject(body.backup)) throw new UserError('backup must be an object or null.');
    changes.backup = body.backup === null
      ? null
      : { preset: settingText(body.backup.preset ?? null, 'backup preset'), model: settingText(body.backup.model ?? null, 'backup model') };
  }
  return changeBots(ctx, (store) => {
    store.model = { ...(isObject(store.model) ? store.model : {}), ...changes, updated_at: Date.now() };
    return modelView(store);
  });
}

function handlers(ctx, _index, env = process.env) {
  return {
    bots_ensure_standard: () => ensureStandard(ctx),
    bots_ai_detect: () => aiDetect(ctx, env),
    bots_engine_check: (body) => engineCheck(ctx, body, env),
    bots_engine_signin: (body) => engineSignin(body),
    bots_accounts: () => accounts(ctx, env),
    bots_importfrom_scan: (body) => appImport.scan(ctx, body),
    bots_importfrom_run: (body) => appImport.run(ctx, body),
    bots_model_get: () => modelView(readBots(ctx)),
    bots_model_set: (body) => modelSet(ctx, body),
  };
}

module.exports = { handlers, modelView };
