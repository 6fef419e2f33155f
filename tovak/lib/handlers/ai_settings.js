'use strict';
// The bots routes of "AI and models" that need no model, key store or
// network: which command-line AIs are on PATH, the default model per AI, the
// small-jobs model, connector sharing and the plan fall-over switch (the
// user's own model servers are own_servers.js's), and the access keys of the
// catalogue's providers and of a Grok Bot routine's webhook, which go to the
// system keyring and nowhere else. Downloads, sign-ins, extra accounts and
// rented GPUs need what this server does not have, so they say so.

const { UserError } = require('../errors');
const { onPath, claudeCode } = require('../exec-path');
const { readBots, changeBots } = require('../bots/store');
const { modelView } = require('./bots_setup');
const { keptKeys } = require('../bots/kept-keys');
const { KeyringError, keyText } = require('../keyring');
const catalogue = require('../model-catalogue');

const NOT_HERE = 'Not available on this computer.';

const CLIS = { claude_code: 'claude', codex: 'codex', grok: 'grok' };
const CHORE_SETTINGS = ['auto', 'off'];
const MAX_MODEL = 120;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function refuse() {
  throw new UserError(NOT_HERE);
}

// Whether a tool is installed is known from PATH; a sign-in only by running
// it, which this server never does.
const cliStatus = (exe, env) => ({ installed: onPath(exe, env) !== null, signed_in: false });

function meta(ctx) {
  return readBots(ctx).meta;
}

function setMeta(ctx, apply) {
  return changeBots(ctx, (store) => {
    apply(store.meta);
  });
}

function aiDefaultsSet(ctx, body) {
  if (!isObject(body.cli_models)) throw new UserError('cli_models must be an object.');
  const entries = Object.entries(body.cli_models);
  for (const [ai, model] of entries) {
    if (!Object.hasOwn(CLIS, ai)) throw new UserError('Unknown AI.');
    if (model !== null && (typeof model !== 'string' || !model || model.length > MAX_MODEL || /\p{Cc}/u.test(model))) {
      throw new UserError('A model must be a short text or null.');
    }
  }
  setMeta(ctx, (m) => {
    const cli = isObject(m.cli_models) ? m.cli_models : {};
    for (const [ai, model] of entries) {
      if (model === null) delete cli[ai];
      else cli[ai] = model;
    }
    m.cli_models = cli;
  });
  return ctx.operations.bots_ai_models({});
}

// No plan is linked here, so there is no cheap model to offer: the choice is
// Auto or Off, and Auto has nothing to use.
function chore(ctx) {
  const m = meta(ctx);
  return { held: false, auto: null, options: [], setting: CHORE_SETTINGS.includes(m.chore) ? m.chore : 'auto' };
}

function choreSet(ctx, body) {
  if (!CHORE_SETTINGS.includes(body.setting)) throw new UserError('Unknown small-jobs setting.');
  setMeta(ctx, (m) => {
    m.chore = body.setting;
  });
  return chore(ctx);
}

const BRIDGE_KEY = 'grok_bot_webhook';

function bridge(ctx, env, keys) {
  const reach = {};
  for (const [ai, exe] of Object.entries(CLIS)) {
    reach[ai] = { installed: ai === 'claude_code' ? claudeCode(ctx.home, env).found : onPath(exe, env) !== null, apps: [] };
  }
  const m = meta(ctx);
  return { on: m.bridge_on === true, reach, key_set: keys.isKept(BRIDGE_KEY), webhook_url: typeof m.bridge_webhook === 'string' ? m.bridge_webhook : '' };
}

// Either the sharing switch (`on`), or a Grok Bot routine's webhook address
// with, when typed, its key. The key is kept before the address is written,
// so a keyring that refuses it leaves both as they were.
async function bridgeSet(ctx, body, env, keys) {
  if (body.webhook_url !== undefined) {
    const url = typeof body.webhook_url === 'string' ? body.webhook_url.trim() : '';
    if (url !== '' && !/^https:\/\/[^\s/]+\S*$/i.test(url)) throw new UserError('The webhook address must start with https://.');
    if (body.key !== undefined && body.key !== null && body.key !== '') {
      await keys.keep('bridge', BRIDGE_KEY, 'Norva: Grok Bot webhook key', keyText(body.key));
    }
    setMeta(ctx, (m) => {
      m.bridge_webhook = url;
    });
    return bridge(ctx, env, keys);
  }
  if (typeof body.on !== 'boolean') throw new UserError('on must be true or false.');
  setMeta(ctx, (m) => {
    m.bridge_on = body.on;
  });
  return bridge(ctx, env, keys);
}

// A provider's key, for the provider the model view lists under `preset`.
async function keySave(ctx, body, keys) {
  const p = typeof body.preset === 'string' ? catalogue.provider(body.preset) : null;
  if (!p) return { ok: false, error: 'That provider was not found.' };
  try {
    await keys.keep('provider', p.id, `Norva: ${p.name} access key`, keyText(body.key));
  } catch (err) {
    if (err instanceof KeyringError || err instanceof UserError) return { ok: false, error: err.message };
    throw err;
  }
  return { ok: true, error: null };
}

function crossSet(ctx, body) {
  if (typeof body.on !== 'boolean') throw new UserError('on must be true or false.');
  setMeta(ctx, (m) => {
    m.cross_auto = body.on;
  });
  return { ok: true };
}

function handlers(ctx, _index, env = process.env) {
  const keys = keptKeys(ctx, env);
  const routes = {
    bots_codex_status: () => cliStatus('codex', env),
    bots_grok_status: () => cliStatus('grok', env),
    bots_ai_defaults_set: (body) => aiDefaultsSet(ctx, body),
    bots_team_rules_set: () => {
      throw new UserError('Only a team admin can set team rules.');
    },
    bots_chore_get: () => chore(ctx),
    bots_chore_set: (body) => choreSet(ctx, body),
    bots_bridge_get: () => bridge(ctx, env, keys),
    bots_bridge_set: (body) => bridgeSet(ctx, body, env, keys),
    bots_accounts_cross_set: (body) => crossSet(ctx, body),
    bots_team_rules: () => ({ admin: false, team: null, rules: null }),
    bots_key_save: (body) => keySave(ctx, body, keys),
    bots_key_clear: async (body) => {
      if (typeof body.preset === 'string' && catalogue.provider(body.preset)) await keys.forget(body.preset);
      return null;
    },
    bots_model_download_status: () => ({ download: null, view: modelView(readBots(ctx)) }),
  };
  for (const route of [
    'bots_model_download', 'bots_memory_use_server',
    'bots_account_add', 'bots_account_signin', 'bots_account_rename', 'bots_account_remove',
    'bots_accounts_order', 'bots_own_view', 'bots_own_connect', 'bots_own_disconnect', 'bots_own_check',
    'bots_own_create', 'bots_own_update', 'bots_own_sleep', 'bots_own_wake', 'bots_own_retry', 'bots_own_duplicate',
    'bots_own_remove', 'bots_own_api_rename', 'bots_own_api_duplicate', 'bots_own_api_remove', 'bots_own_disk_delete',
    'bots_own_prefs',
  ]) routes[route] = refuse;
  return routes;
}

module.exports = { handlers, NOT_HERE };
