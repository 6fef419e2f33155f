'use strict';
// The bots home: the list and its management (create, rename, delete to the
// bots trash, pins, meta), each bot's settings (its name, role, instructions,
// level and apps, Auto by thread), and the chat's AI choice.
// ../handlers/bots_home.js answers the routes with these and with the bots'
// runs (./run-lifecycle.js), threads (./thread-list.js) and chat files
// (./chat-files.js).

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { replaceFile, outsideToUser, ensureDir } = require('../store');
const beneath = require('../fs-beneath');
const { onPath, claudeCode } = require('../exec-path');
const { readBots, changeBots, botsOf, findBot, botOrFail, makeBot, iconPackOf, botFolder, folderOfBot } = require('./store');
const { messagesFile } = require('./messages');
const approvals = require('./approvals');
const { runs, activeRunOf } = require('./run-registry');
const { stopRun, resume } = require('./run-lifecycle');
const engineState = require('./engine-state');
const engine = require('./engine');
const codeCopies = require('./code-copies');

const MAX_TEXT = 100_000;
const MAX_NAME = 40;
const MAX_ROLE = 120;

const AIS = [
  { ai: 'claude_code', exe: 'claude', name: 'Claude Code' },
  { ai: 'codex', exe: 'codex', name: 'ChatGPT' },
  { ai: 'grok', exe: 'grok', name: 'Grok' },
];
// The model names the engine takes (`--model`), and their names in the menus.
const CLAUDE_MODELS = [
  { id: 'fable', label: 'Claude Fable 5.2', line: 'Newest' },
  { id: 'opus', label: 'Claude Opus 5.5', line: 'Most capable' },
  { id: 'sonnet', label: 'Claude Sonnet 5.5', line: 'Fast and capable' },
  { id: 'haiku', label: 'Claude Haiku 5.5', line: 'Fastest' },
];
const EFFORTS = ['low', 'medium', 'high', 'xhigh', 'max'];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The words for a field in a refusal of what the engine cannot take.
const FIELD_WORDS = { name: 'the name', role: 'what the bot does', instructions: 'the instructions' };

function text(v, what, max) {
  const words = FIELD_WORDS[what] || `the ${what}`;
  const said = words[0].toUpperCase() + words.slice(1);
  if (typeof v !== 'string') throw new UserError(`${said} must be a text.`);
  const t = v.trim();
  if (t.length > max) throw new UserError(`${said} is longer than ${max} characters.`);
  return engine.checkEngineText(t, words);
}

// ---- the list and each bot's settings ------------------------------------------

function withActive(bot) {
  const run = activeRunOf(bot.id);
  return { ...bot, active_run_id: run ? run.id : null };
}

function list(ctx) {
  const store = readBots(ctx);
  const pending = approvals.pendingCounts(ctx);
  return {
    bots: botsOf(store).map((b) => ({ ...withActive(b), pending_approvals: pending[b.id] || 0 })),
    teams: Array.isArray(store.teams) ? store.teams : [],
    ...(Array.isArray(store.meta.rail_pins) ? { rail_pins: store.meta.rail_pins } : {}),
    icon_pack: iconPackOf(store),
    device: null,
    name_prompt_done: store.meta.name_prompt_done !== false,
    folder: path.join(ctx.dataDir, 'bots'),
  };
}

const LEVELS = ['read_only', 'standard', 'trusted'];

function namesOf(v, what) {
  if (!Array.isArray(v) || v.some((x) => typeof x !== 'string' || !x || x.length > 200)) throw new UserError(`${what} must be a list of names.`);
  for (const name of v) engine.checkEngineText(name, `the name "${engine.cleanEngineText(name)}"`);
  return [...new Set(v)];
}

// "all", or the app names the bot loads.
function appsOf(v) {
  return v === 'all' ? 'all' : namesOf(v, 'apps');
}

// What a bot may do, always whole: the level and both lists.
function permissionsOf(v) {
  if (!isObject(v)) throw new UserError('permissions must be an object.');
  const level = v.level === undefined ? 'standard' : v.level;
  if (!LEVELS.includes(level)) throw new UserError('Unknown permission level.');
  return { level, trusted_apps: namesOf(v.trusted_apps ?? [], 'trusted_apps'), allowed_tools: namesOf(v.allowed_tools ?? [], 'allowed_tools') };
}

function update(ctx, body) {
  if (!isObject(body.patch)) throw new UserError('patch must be an object.');
  const patch = {};
  if (body.patch.name !== undefined) {
    const name = text(body.patch.name, 'name', MAX_NAME);
    if (name) patch.name = name;
  }
  if (body.patch.role !== undefined) patch.role = text(body.patch.role, 'role', MAX_ROLE);
  if (body.patch.skip_approvals !== undefined) {
    if (typeof body.patch.skip_approvals !== 'boolean') throw new UserError('skip_approvals must be true or false.');
    patch.skip_approvals = body.patch.skip_approvals;
  }
  if (body.patch.effort !== undefined) {
    if (body.patch.effort !== null && !EFFORTS.includes(body.patch.effort)) throw new UserError('Unknown reasoning level.');
    patch.effort = body.patch.effort;
  }
  if (body.patch.live !== undefined) {
    if (typeof body.patch.live !== 'boolean') throw new UserError('live must be true or false.');
    patch.live = body.patch.live;
  }
  if (body.patch.apps !== undefined) patch.apps = appsOf(body.patch.apps);
  if (body.patch.permissions !== undefined) patch.permissions = permissionsOf(body.patch.permissions);
  if (body.patch.avatar !== undefined && body.patch.avatar !== null && !isObject(body.patch.avatar)) throw new UserError('avatar must be an object.');
  if (body.patch.avatar !== undefined) patch.avatar = body.patch.avatar;
  const instructions = body.patch.instructions === undefined ? undefined : text(body.patch.instructions, 'instructions', MAX_TEXT);
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    // The instructions are the bot's own file, so Claude Code reads the same.
    if (instructions !== undefined) {
      replaceFile(path.join(folderOfBot(ctx, bot), 'instructions.md'), instructions ? `${instructions}\n` : '', { create: true, mode: 0o600 });
    }
    for (const [k, v] of Object.entries(patch)) {
      if (v === null) delete bot[k];
      else bot[k] = v;
    }
    bot.updated_at = Date.now();
    return { bot };
  });
}

const META_KEYS = { name_prompt_done: (v) => v === '1' || v === true };

function metaSet(ctx, body) {
  if (!Object.hasOwn(META_KEYS, body.key)) throw new UserError('Unknown setting.');
  return changeBots(ctx, (store) => {
    store.meta[body.key] = META_KEYS[body.key](body.value);
    return { ok: true };
  });
}

function create(ctx, body) {
  const name = text(body.name ?? '', 'name', MAX_NAME);
  if (!name) throw new UserError('A bot needs a name.');
  const role = text(body.role ?? '', 'role', MAX_ROLE);
  return changeBots(ctx, (store) => {
    const bot = makeBot({ name, role });
    bot.folder = botFolder(ctx, bot.id);
    ensureDir(bot.folder);
    store.bots.push(bot);
    return { id: bot.id, bot };
  });
}

function createProject(ctx, body) {
  if (typeof body.path !== 'string' || !path.isAbsolute(body.path.trim())) throw new UserError('That folder could not be opened.');
  const home = path.resolve(body.path.trim());
  let st;
  try {
    st = fs.statSync(home);
  } catch {
    throw new UserError('That folder could not be opened.');
  }
  if (!st.isDirectory()) throw new UserError('That folder could not be opened.');
  let git = false;
  try {
    git = fs.statSync(path.join(home, '.git')) !== null;
  } catch {
    git = false;
  }
  const name = (path.basename(home) || 'Code').slice(0, MAX_NAME);
  // The branch checked out now is what the bot's copies start from.
  const base = git ? codeCopies.baseBranchOf(home) : null;
  return changeBots(ctx, (store) => {
    const bot = makeBot({ name, role: `Works on ${name}`, project: { home, git, default_branch: base } });
    // Without git there is no copy to work in: the bot works in the folder itself, which takes the Trusted level.
    if (!git) bot.permissions = { level: 'trusted', trusted_apps: [], allowed_tools: [] };
    bot.folder = botFolder(ctx, bot.id);
    ensureDir(bot.folder);
    store.bots.push(bot);
    return { bot: { id: bot.id, name: bot.name }, project: { git } };
  });
}

function remove(ctx, body) {
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    if (bot.is_standard === true) throw new UserError('Your everyday bot cannot be deleted.');
    for (const run of runs.values()) if (run.botId === bot.id && run.active) stopRun(run.id);
    const folder = botFolder(ctx, bot.id);
    const trash = path.join(ctx.dataDir, 'bots-trash', `${bot.id}-${Date.now()}`);
    // Moved by their folders, each opened by the descriptor walk.
    beneath.withFolder(trash, { create: true, mode: 0o700 }, (into) => {
      for (const [from, to] of [[folder, 'folder'], [messagesFile(ctx, bot.id), 'messages.json']]) {
        let parent;
        try {
          parent = beneath.openFolder(path.dirname(from));
        } catch (err) {
          if (err.code === 'ENOENT') continue;
          throw outsideToUser(err, from);
        }
        try {
          if (parent.lstat(path.basename(from)) !== null) fs.renameSync(parent.at(path.basename(from)), into.at(to));
        } finally {
          parent.close();
        }
      }
    });
    replaceFile(path.join(trash, 'bot.json'), JSON.stringify(bot, null, 2), { mode: 0o600 });
    store.bots = store.bots.filter((b) => b !== bot);
    if (Array.isArray(store.meta.rail_pins)) store.meta.rail_pins = store.meta.rail_pins.filter((id) => id !== bot.id);
    return { ok: true };
  });
}

function railPins(ctx, body) {
  if (!Array.isArray(body.pins) || !body.pins.every((p) => typeof p === 'string')) throw new UserError('pins must be a list of bot ids.');
  return changeBots(ctx, (store) => {
    const known = new Set(botsOf(store).map((b) => b.id));
    store.meta.rail_pins = [...new Set(body.pins)].filter((id) => known.has(id));
    return { pins: store.meta.rail_pins };
  });
}

function threadSkip(ctx, body) {
  if (!Array.isArray(body.runs) || !body.runs.every((r) => typeof r === 'string')) throw new UserError('runs must be a list of run ids.');
  if (typeof body.on !== 'boolean') throw new UserError('on must be true or false.');
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    const skips = isObject(bot.thread_skips) ? bot.thread_skips : {};
    for (const r of body.runs) skips[r] = [body.on, Date.now()];
    bot.thread_skips = skips;
    return { ok: true };
  });
}

// ---- the chat's AI ------------------------------------------------------------

function threadKey(body) {
  return typeof body.thread === 'string' && body.thread ? body.thread : null;
}

// An AI's command-line tool on this computer; Claude Code by the one rule every screen goes by.
function aiInstalled(ctx, ai, env) {
  return ai.ai === 'claude_code' ? claudeCode(ctx.home, env).found : onPath(ai.exe, env) !== null;
}

function aiView(ctx, botId, env, claudeConnected) {
  const bot = botOrFail(ctx, botId);
  const chats = isObject(bot.chat_ai) ? bot.chat_ai : {};
  return (thread) => {
    const chat = chats[thread || 'main'];
    const source = isObject(chat) ? 'chat' : bot.ai ? 'bot' : 'app';
    const pick = isObject(chat) ? chat : { ai: bot.ai || 'claude_code', model: bot.model || null };
    // The model a run of this chat names (the runner's rule): with none picked, the app's default, else Norva's own.
    const cli = isObject(readBots(ctx).meta.cli_models) ? readBots(ctx).meta.cli_models : {};
    const model = pick.model || ((pick.ai || 'claude_code') === 'claude_code' ? (typeof cli.claude_code === 'string' && cli.claude_code) || engine.DEFAULT_MODEL : null);
    return {
      current: { ai: pick.ai, model: model ?? null, preset: pick.preset ?? null, label: null, where: null, source },
      groups: AIS.filter((a) => aiInstalled(ctx, a, env)).map((a) => ({
        ai: a.ai, name: a.name, logo: a.ai, tag: null, acp: false,
        // Claude Code says itself whether it is signed in; the other tools are not run here.
        connected: a.ai === 'claude_code' && claudeConnected, blocked: false, models: a.ai === 'claude_code' ? CLAUDE_MODELS : [],
      })),
      open_groups: [],
      accounts: {},
      chat_account: isObject(chat) && typeof chat.account === 'string' ? chat.account : null,
      locked: false,
    };
  };
}

// Without a bot: the AIs on this computer and the default model of each, as
// Settings shows them.
function appAiModels(ctx, env, claude) {
  const meta = readBots(ctx).meta;
  const cli = isObject(meta.cli_models) ? meta.cli_models : {};
  return {
    groups: AIS.map((a) => {
      const installed = aiInstalled(ctx, a, env);
      return {
        ai: a.ai, name: a.name, logo: a.ai, tag: null, acp: false, installed,
        connected: a.ai === 'claude_code' && claude.signedIn === true,
        blocked: false,
        state: !installed ? 'not_found' : a.ai !== 'claude_code' || claude.signedIn === null ? 'signin_unknown' : claude.signedIn ? 'ready' : 'signed_out',
        summary: a.ai === 'claude_code' && claude.version ? `Claude Code ${claude.version}` : null,
        models: a.ai === 'claude_code' ? CLAUDE_MODELS : [], more_need_plan: false,
      };
    }),
    app_default: { cli_models: cli },
  };
}

async function aiModels(ctx, body, env) {
  const claude = await engineState.engineStatus(env, ctx.home, { fresh: body.fresh === true });
  if (body.bot_id === undefined) return appAiModels(ctx, env, claude);
  return aiView(ctx, body.bot_id, env, claude.signedIn === true)(threadKey(body));
}

function aiChoose(ctx, body, env) {
  const known = ['open_model', 'app_default', ...AIS.map((a) => a.ai), 'grok_acp'];
  if (!known.includes(body.ai)) throw new UserError('Unknown AI.');
  const model = body.model === null || body.model === undefined ? null : text(body.model, 'model', 120);
  const thread = threadKey(body) || 'main';
  changeBots(ctx, (store) => {
    const bot = findBot(store, body.bot_id);
    if (!bot) throw new UserError('Unknown bot.');
    const chats = isObject(bot.chat_ai) ? bot.chat_ai : {};
    if (body.ai === 'app_default') {
      delete chats[thread];
    } else {
      const pick = { ai: body.ai, model };
      if (body.ai === 'open_model') pick.preset = body.preset == null ? null : text(body.preset, 'preset', 120);
      if (typeof body.account === 'string') pick.account = body.account.slice(0, 120);
      if (body.as_bot_default === true) {
        bot.ai = pick.ai;
        bot.model = pick.model;
        delete chats[thread];
      } else {
        chats[thread] = pick;
      }
    }
    bot.chat_ai = chats;
    bot.updated_at = Date.now();
  });
  return aiModels(ctx, body, env);
}

// The stand-in runs no other AI, so only a scripted run can carry on "elsewhere".
function continueOn(ctx, body, env) {
  const ai = AIS.find((a) => a.ai === body.ai);
  if (!ai || !env.NORVA_TOVAK_TEST) return { ok: false };
  return resume(ctx, body, env, { from: 'Claude Code', to: ai.name });
}

module.exports = {
  list, update, metaSet, create, createProject, remove, railPins, threadSkip, aiModels, aiChoose, continueOn,
};
