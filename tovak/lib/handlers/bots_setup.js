'use strict';
// The bots routes of first-run set-up: the standard bot, which AI assistants
// are on this computer, their engine checks and plan usage, bringing Claude
// Code agents over as bots, and the bots' default AI. Assistants are found by
// looking at files; the only one ever run is Claude Code (the engine the bots
// run on here): asked whether it is signed in when a check is asked again, and
// sent one short message only when the user asks for a test. What needs a model, a terminal or the network (sign-ins,
// Grok Bot, connected apps, model downloads) keeps the server's "not
// available" answer.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readFdWhole } = require('../fs-beneath');
const { isFolder } = require('../store');
const { claudeCode, claudeCodeFound, onPath } = require('../exec-path');
const engineState = require('../bots/engine-state');
const { routeBudgetMs } = require('../route-waits');
const { readBots, changeBots, unchanged, botsOf, makeBot } = require('../bots/store');
const catalogue = require('../model-catalogue');
const { ownProviders } = require('../own-servers');
const { keysView } = require('../bots/kept-keys');

// The three assistants, their command-line tools and the names shown.
const ENGINES = {
  claude_code: { exe: 'claude', name: 'Claude Code' },
  codex: { exe: 'codex', name: 'Codex' },
  grok: { exe: 'grok', name: 'Grok' },
};

// The apps whose agents come over as bots, found by their folder in the home.
const AGENT_APPS = { hermes: '.hermes', openclaw: '.openclaw' };

const IMPORT_SOURCES = ['claude', 'codex', 'hermes', 'openclaw'];
const MODEL_MODES = ['open_model', 'claude_code', 'codex', 'grok'];
const DEFAULT_MODE = 'claude_code';

const STANDARD_BOT = { name: 'Assistant', role: 'Your everyday helper' };

const MAX_AGENT_FILES = 500;
const MAX_AGENT_BYTES = 256 * 1024;
const MAX_NAME = 40;
const MAX_ROLE = 200;
const MAX_SETTING = 200;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// ---- Claude Code agents ------------------------------------------------

// A file's text when it is a regular file of a sensible size, else null.
// Opened without waiting, so a FIFO in the folder cannot hold the server.
function readSmallText(file) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch {
    return null;
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > MAX_AGENT_BYTES) return null;
    return readFdWhole(fd, st.size).toString('utf8');
  } catch {
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

function unquote(value) {
  const v = value.trim();
  if (v.length >= 2 && ((v[0] === '"' && v.endsWith('"')) || (v[0] === "'" && v.endsWith("'")))) return v.slice(1, -1).trim();
  return v;
}

// The `key: value` lines of a leading front-matter block, and the text after it.
function splitFrontMatter(text) {
  const m = /^---[ \t]*\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(text.replace(/^\uFEFF/, ''));
  if (!m) return { fields: {}, body: text };
  const fields = {};
  for (const line of m[1].split(/\r?\n/)) {
    const kv = /^([A-Za-z_][\w-]*)\s*:\s*(.*)$/.exec(line);
    if (kv) fields[kv[1].toLowerCase()] = unquote(kv[2]);
  }
  return { fields, body: text.slice(m[0].length) };
}

function clampText(text, max) {
  const flat = String(text).replace(/\s+/g, ' ').trim();
  return flat.length > max ? flat.slice(0, max).trimEnd() : flat;
}

// The entries of a folder that are what they claim, never through a link:
// a link could lead the scan out of the folder the user was told about.
function plainEntries(dir) {
  try {
    return fs.readdirSync(dir, { withFileTypes: true }).filter((e) => e.isFile() || e.isDirectory()).sort((a, b) => (a.name < b.name ? -1 : 1));
  } catch {
    return [];
  }
}

function isPlainFile(file) {
  try {
    return fs.lstatSync(file).isFile();
  } catch {
    return false;
  }
}

const PREVIEW_CHARS = 300;

// One agent or skill as a candidate: its name from the front matter, else
// the file's (or the skill folder's) name.
function candidateFrom(file, id, fallbackName, kind, origin, extraFiles = []) {
  const text = isPlainFile(file) ? readSmallText(file) : null;
  if (text === null) return null;
  const { fields, body } = splitFrontMatter(text);
  const name = clampText(fields.name || fallbackName, MAX_NAME) || clampText(fallbackName, MAX_NAME);
  const instructions = body.trim();
  return {
    id, name, kind, origin, role: clampText(fields.description || '', MAX_ROLE), instructions,
    preview: instructions.slice(0, PREVIEW_CHARS), chars: instructions.length, extra_files: extraFiles,
  };
}

// `agents/*.md` and `skills/<name>/SKILL.md` of one root. Ids of a root other
// than the home's Claude folder carry the root's prefix, so two projects'
// agents of the same name stay apart.
function rootCandidates(root, prefix, origin) {
  const out = [];
  const agents = path.join(root, 'agents');
  for (const e of plainEntries(agents).filter((x) => x.isFile() && /\.md$/i.test(x.name)).slice(0, MAX_AGENT_FILES)) {
    const base = e.name.replace(/\.md$/i, '');
    const c = candidateFrom(path.join(agents, e.name), `${prefix}${base}`, base, 'agent', origin);
    if (c) out.push(c);
  }
  const skills = path.join(root, 'skills');
  for (const e of plainEntries(skills).filter((x) => x.isDirectory()).slice(0, MAX_AGENT_FILES)) {
    const dir = path.join(skills, e.name);
    const extra = plainEntries(dir).filter((x) => x.name !== 'SKILL.md').map((x) => x.name);
    const c = candidateFrom(path.join(dir, 'SKILL.md'), `${prefix}skill:${e.name}`, e.name, 'skill', origin, extra);
    if (c) out.push(c);
  }
  return out;
}

function claudeAgents(ctx) {
  return rootCandidates(path.join(ctx.home, '.claude'), '', null).filter((c) => c.kind === 'agent');
}

// The added project folders: absolute paths of folders that exist, without repeats.
function projectsOf(body) {
  if (body.projects === undefined || body.projects === null) return [];
  if (!Array.isArray(body.projects) || !body.projects.every((p) => typeof p === 'string')) throw new UserError('projects must be a list of folder paths.');
  const out = [];
  for (const p of body.projects) {
    if (!path.isAbsolute(p)) throw new UserError(`${p} is not a full folder path.`);
    const dir = path.resolve(p);
    if (!out.includes(dir)) out.push(dir);
  }
  return out;
}

function candidates(ctx, source, projects = []) {
  switch (source) {
    case 'claude':
      return [
        ...rootCandidates(path.join(ctx.home, '.claude'), '', null),
        ...projects.flatMap((dir) => rootCandidates(path.join(dir, '.claude'), `${dir}#`, `Project ${path.basename(dir)}`)),
      ];
    case 'codex':
      return rootCandidates(path.join(ctx.home, '.codex'), '', null).filter((c) => c.kind === 'skill');
    default:
      return rootCandidates(path.join(ctx.home, AGENT_APPS[source]), '', null);
  }
}

function sameName(a, b) {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

// An agent is already here when a bot was imported from it, or a bot has its name.
function alreadyHere(store, source, agent) {
  return botsOf(store).some((b) =>
    (isObject(b.imported_from) && b.imported_from.source === source && b.imported_from.id === agent.id)
      || (typeof b.name === 'string' && sameName(b.name, agent.name)));
}

function importSource(body) {
  if (!IMPORT_SOURCES.includes(body.source)) throw new UserError('Unknown import source.');
  return body.source;
}

// Nothing is stripped here, as only the instructions are copied: `secrets` 0 says so.
function importScan(ctx, body) {
  const source = importSource(body);
  const projects = projectsOf(body);
  const store = readBots(ctx);
  const items = candidates(ctx, source, projects).map((a) => ({
    id: a.id, name: a.name, role: a.role, kind: a.kind, exists: alreadyHere(store, source, a), fresh: false,
    secrets: 0, secret_kinds: {}, origin: a.origin, memory: 0, routines: 0, preview: a.preview, chars: a.chars, extra_files: a.extra_files,
  }));
  return { source, items, secrets: 0 };
}

function importRun(ctx, body) {
  const source = importSource(body);
  if (!Array.isArray(body.ids) || !body.ids.every((id) => typeof id === 'string')) throw new UserError('ids must be a list of texts.');
  const found = new Map(candidates(ctx, source, projectsOf(body)).map((a) => [a.id, a]));
  return changeBots(ctx, (store) => {
    const created = [];
    const skipped = [];
    for (const id of new Set(body.ids)) {
      const agent = found.get(id);
      if (!agent) {
        skipped.push({ id, name: id, reason: 'not_found' });
      } else if (alreadyHere(store, source, agent)) {
        skipped.push({ id, name: agent.name, reason: 'already_in_norva' });
      } else {
        const bot = makeBot({
          name: agent.name, role: agent.role, instructions: agent.instructions, imported_from: { source, id },
        });
        store.bots.push(bot);
        created.push({ id: bot.id, name: bot.name });
      }
    }
    const result = { created, skipped, routines: [] };
    return created.length > 0 ? result : unchanged(result);
  });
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
    claude_code: { installed: claudeCodeFound(ctx.home, env), has_agents: claudeAgents(ctx).length > 0 },
    // A sign-in is only known by running the tool, which this server never does.
    codex: { installed: installed('codex'), signed_in: null },
    grok: { installed: installed('grok'), signed_in: null },
    // Grok Bot is a web app: nothing on this computer shows it.
    grok_bot: { installed: false },
    hermes: { installed: isFolder(path.join(ctx.home, AGENT_APPS.hermes)) },
    openclaw: { installed: isFolder(path.join(ctx.home, AGENT_APPS.openclaw)) },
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
    bots_importfrom_scan: (body) => importScan(ctx, body),
    bots_importfrom_run: (body) => importRun(ctx, body),
    bots_model_get: () => modelView(readBots(ctx)),
    bots_model_set: (body) => modelSet(ctx, body),
  };
}

module.exports = { handlers, modelView };
