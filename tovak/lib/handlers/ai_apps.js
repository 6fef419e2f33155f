'use strict';
// The AI apps on this computer that can start Norva's MCP server: found by
// their folders, connected by the `norva` member of `mcpServers` in their own
// configuration file. Connecting writes that member and disconnecting removes
// it, through config-edit.js, which leaves every other byte of the file alone.
// Codex keeps its servers in TOML, which this server does not edit: it is set
// up by hand. OpenClaw connects by its own sign-in (openclaw.js).
//
// Each app connected here reads through an agent key of its own, named after
// the app, kept as NORVA_AGENT_KEY in its entry and listed (and revocable) in
// Security. Connecting again keeps the key the entry holds unless this Norva
// revoked it; a key the user put there that this Norva does not know is left
// as it is and named in the app's diagnostics.
//
// Outcomes travel in the data ({ok: false, error}), never as a failed call:
// the native core drops a failed call's text and answers its own
// "brain_offline", which would hide the reason from the user.

const fs = require('node:fs');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { UserError } = require('../errors');
const { readFileBytes, isFolder } = require('../store');
const { ConfigEditError, readConfig, editConfig } = require('../config-edit');
const { SERVER_NAME, mcpServerEntry, probeMcpServer } = require('../mcp-entry');
const { openclawState, disconnectOpenclaw } = require('./openclaw');
const { claudeCodeFound } = require('../exec-path');
const agentKeys = require('../agent-keys');
const { runOffLoop } = require('../off-loop');

const KEY_VAR = 'NORVA_AGENT_KEY';

const MAX_TOML_BYTES = 4 * 1024 * 1024;
const CODEX_TABLE_RE = /^[ \t]*\[[ \t]*mcp_servers[ \t]*\.[ \t]*(?:norva|"norva"|'norva')[ \t]*\][ \t]*(?:#.*)?$/m;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// XDG_CONFIG_HOME counts only when absolute, as the base directory rules say.
function configHome(ctx, env) {
  const given = env.XDG_CONFIG_HOME;
  return typeof given === 'string' && path.isAbsolute(given) ? given : path.join(ctx.home, '.config');
}

// way: "mcpServers" (a JSON file this server edits), "manual" (Codex),
// "remote-oauth" (OpenClaw). restart: the app reads its servers only when it
// starts.
function catalog(ctx, env = process.env) {
  const home = ctx.home;
  const claude = path.join(configHome(ctx, env), 'Claude');
  return [
    { id: 'claude-code', name: 'Claude Code', kind: 'cli', way: 'mcpServers', folder: path.join(home, '.claude'), config: path.join(home, '.claude.json'), restart: false },
    { id: 'claude-desktop', name: 'Claude Desktop', kind: 'desktop', way: 'mcpServers', folder: claude, config: path.join(claude, 'claude_desktop_config.json'), restart: true },
    { id: 'cursor', name: 'Cursor', kind: 'editor', way: 'mcpServers', folder: path.join(home, '.cursor'), config: path.join(home, '.cursor', 'mcp.json'), restart: true },
    { id: 'windsurf', name: 'Windsurf', kind: 'editor', way: 'mcpServers', folder: path.join(home, '.codeium', 'windsurf'), config: path.join(home, '.codeium', 'windsurf', 'mcp_config.json'), restart: true },
    { id: 'codex', name: 'Codex', kind: 'cli', way: 'manual', folder: path.join(home, '.codex'), config: path.join(home, '.codex', 'config.toml'), restart: false },
    { id: 'openclaw', name: 'OpenClaw', kind: 'agent', way: 'remote-oauth', folder: path.join(home, '.openclaw'), config: null, restart: false },
  ];
}

function exists(p) {
  try {
    fs.lstatSync(p);
    return true;
  } catch {
    return false;
  }
}

function shown(ctx, p) {
  return p.startsWith(ctx.home + path.sep) ? `~${p.slice(ctx.home.length)}` : p;
}

function row(app, fields) {
  return {
    id: app.id,
    name: app.name,
    kind: app.kind,
    installed: fields.installed,
    detected: fields.installed,
    connected: fields.connected,
    canConnect: fields.canConnect,
    canDisconnect: fields.canDisconnect,
    needsRestart: fields.connected && app.restart,
    scope: 'user',
    status: fields.status,
    detail: fields.detail,
    diagnostics: fields.diagnostics || [],
    configParseError: fields.configParseError || null,
    installUrl: null,
    connectMode: app.way,
    legacyLocalmd: false,
    configPath: app.config,
  };
}

// The agent key an entry holds, or null.
function keyOf(member) {
  return isObject(member) && isObject(member.env) && typeof member.env[KEY_VAR] === 'string' ? member.env[KEY_VAR] : null;
}

// The entry without its key, to be compared with this installation's.
function withoutKey(member) {
  if (!isObject(member) || !isObject(member.env) || !Object.hasOwn(member.env, KEY_VAR)) return member;
  const env = { ...member.env };
  delete env[KEY_VAR];
  return { ...member, env };
}

function keyProblem(ctx, app, key, where) {
  if (key === null) return `The norva entry in ${where} holds no agent key; connect again to give ${app.name} one.`;
  const check = agentKeys.checkKey(ctx.dataDir, key);
  if (check.ok) return null;
  if (check.reason === 'revoked') return `The agent key in ${where} was revoked, so ${app.name} can't read your memory; connect again to give it a new one.`;
  if (check.reason === 'unreadable') return check.error;
  return `The agent key in ${where} is not one of this Norva's agent keys, so ${app.name} can't read your memory.`;
}

// The norva member of a parsed configuration: undefined when absent.
function norvaMember(value) {
  return isObject(value.mcpServers) && Object.hasOwn(value.mcpServers, SERVER_NAME) ? value.mcpServers[SERVER_NAME] : undefined;
}

// Whether the app is on this computer: Claude Code by the one rule every
// screen goes by, the others by their folder or configuration file. The row and
// connecting both ask here, so a row that reads "found" can be connected.
function installedApp(ctx, app, env = process.env) {
  return app.id === 'claude-code' ? claudeCodeFound(ctx.home, env) : isFolder(app.folder) || exists(app.config);
}

function configAppRow(ctx, app, entry, env) {
  const installed = installedApp(ctx, app, env);
  const where = shown(ctx, app.config);
  let parseError = null;
  let member;
  let fileExists = false;
  try {
    const config = readConfig(app.config, { home: ctx.home });
    fileExists = config.exists;
    if (config.exists && Object.hasOwn(config.value, 'mcpServers') && !isObject(config.value.mcpServers)) {
      parseError = `"mcpServers" in ${where} is not an object, so Norva will not change it.`;
    } else {
      member = norvaMember(config.value);
    }
  } catch (err) {
    if (!(err instanceof ConfigEditError)) throw err;
    parseError = err.message;
  }
  const connected = member !== undefined;
  const diagnostics = [];
  if (connected && !isDeepStrictEqual(withoutKey(member), entry)) {
    diagnostics.push(`The norva entry in ${where} is not this installation's; connect again to update it.`);
  } else if (connected) {
    const problem = keyProblem(ctx, app, keyOf(member), where);
    if (problem) diagnostics.push(problem);
  }
  if (installed && !fileExists && !parseError) diagnostics.push(`${where} does not exist yet; connecting creates it.`);
  let status;
  let detail;
  if (connected) {
    status = 'connected';
    detail = `Norva is listed in ${where}.`;
  } else if (parseError) {
    status = installed ? 'detected' : 'not-found';
    detail = `${parseError} Fix the file or set Norva up by hand.`;
  } else if (installed) {
    status = 'available';
    detail = `Connecting adds Norva to ${where}.`;
  } else {
    status = 'not-found';
    detail = `${app.name} was not found on this computer.`;
  }
  return row(app, {
    installed,
    connected,
    canConnect: installed && !parseError,
    canDisconnect: connected && !parseError,
    status,
    detail,
    diagnostics,
    configParseError: parseError,
  });
}

function codexRow(ctx, app) {
  const installed = isFolder(app.folder);
  const where = shown(ctx, app.config);
  let connected = false;
  const diagnostics = [];
  try {
    const bytes = readFileBytes(app.config, MAX_TOML_BYTES);
    connected = bytes !== null && CODEX_TABLE_RE.test(bytes.toString('utf8'));
  } catch (err) {
    if (!(err instanceof UserError)) throw err;
    diagnostics.push(err.message);
  }
  return row(app, {
    installed,
    connected,
    canConnect: false,
    canDisconnect: false,
    status: connected ? 'connected' : 'manual',
    detail: connected
      ? `Norva is listed in ${where}.`
      : `Codex keeps its MCP servers in ${where}, which Norva does not edit. Add Norva with the manual setup.`,
    diagnostics,
  });
}

function openclawRow(ctx, app) {
  const { installed, connected } = openclawState(ctx);
  let status = 'not-found';
  if (connected) status = 'connected';
  else if (installed) status = 'available';
  return row(app, {
    installed,
    connected,
    canConnect: installed && !connected,
    canDisconnect: connected,
    status,
    detail: connected ? 'Connected through your OpenClaw sign-in.' : 'OpenClaw connects by signing in through your browser.',
  });
}

function aiAppsState(ctx, env = process.env) {
  const entry = mcpServerEntry(ctx);
  const apps = catalog(ctx, env).map((app) => {
    if (app.way === 'manual') return codexRow(ctx, app);
    if (app.way === 'remote-oauth') return openclawRow(ctx, app);
    return configAppRow(ctx, app, entry, env);
  });
  return {
    serverName: SERVER_NAME,
    apps,
    totals: {
      actionable: apps.filter((a) => !a.connected && a.canConnect).length,
      connected: apps.filter((a) => a.connected).length,
      installed: apps.filter((a) => a.installed).length,
      total: apps.length,
    },
  };
}

// Writes or removes the norva member; nothing is written when the file
// already says what is asked. Answers the entry written (null when removed).
function setConfigApp(ctx, app, connected) {
  if (!connected) {
    let key = null;
    editConfig(app.config, (value) => {
      const member = norvaMember(value);
      key = keyOf(member);
      return member === undefined ? [] : [{ path: ['mcpServers', SERVER_NAME], remove: true }];
    }, { home: ctx.home });
    revokeMinted(ctx, app, key);
    return null;
  }
  if (!installedApp(ctx, app)) throw new UserError(`${app.name} was not found on this computer.`);
  const base = mcpServerEntry(ctx);
  let minted = null;
  let entry = null;
  try {
    editConfig(app.config, (value) => {
      const member = norvaMember(value);
      const held = keyOf(member);
      let key = held;
      if (held === null || agentKeys.checkKey(ctx.dataDir, held).reason === 'revoked') {
        minted = mint(ctx, app);
        key = minted.secret;
      }
      entry = { ...base, env: { ...base.env, [KEY_VAR]: key } };
      return isDeepStrictEqual(member, entry) ? [] : [{ path: ['mcpServers', SERVER_NAME], value: entry }];
    }, { home: ctx.home, createIfMissing: true });
  } catch (err) {
    // A key made for an entry that was not written would be live and unused.
    if (minted) agentKeys.revoke(ctx.dataDir, { id: minted.id });
    throw err;
  }
  return entry;
}

function mint(ctx, app) {
  const issued = agentKeys.issue(ctx.dataDir, { name: app.name, client: app.id });
  if (!issued.ok) throw new UserError(issued.error);
  return issued;
}

// Disconnecting ends the key that connecting made for this app; a key the
// user gave it by hand may serve elsewhere too, and stays.
function revokeMinted(ctx, app, key) {
  if (key === null) return;
  const check = agentKeys.checkKey(ctx.dataDir, key);
  if (check.ok && check.key.client === app.id && check.key.name === app.name) agentKeys.revoke(ctx.dataDir, { id: check.key.id });
}

// The worker's entry: the app looked up again from the plain context it was handed.
function setConfigAppById(ctx, appId, connected) {
  return setConfigApp(ctx, catalog(ctx).find((a) => a.id === appId), connected);
}

async function aiAppSet(ctx, body) {
  if (typeof body.connected !== 'boolean') throw new UserError('connected must be true or false.');
  const { appId, connected } = body;
  const app = typeof appId === 'string' ? catalog(ctx).find((a) => a.id === appId) : undefined;
  if (!app) return { ...aiAppsState(ctx), ok: false, error: 'unknown_app' };
  let written = null;
  try {
    if (app.way === 'mcpServers') {
      // An app's config can be megabytes: edited off the loop, one edit at a time.
      written = await runOffLoop('ai-app-config', __filename, 'setConfigAppById', ctx, app.id, connected);
    } else if (app.way === 'manual') {
      throw new UserError(connected
        ? `Codex is set up by hand: run the Codex command of the manual setup in a terminal.`
        : `Codex is set up by hand: remove the [mcp_servers.norva] table from ${shown(ctx, app.config)}.`);
    } else if (connected) {
      return { ...aiAppsState(ctx), ok: false, error: 'remote_signin_required' };
    } else {
      disconnectOpenclaw(ctx);
    }
  } catch (err) {
    if (!(err instanceof UserError)) throw err;
    return { ...aiAppsState(ctx), ok: false, error: err.message };
  }
  const probe = connected ? await probeMcpServer(written ?? mcpServerEntry(ctx), { home: ctx.home }) : null;
  return { ...aiAppsState(ctx), ok: true, result: { appId, connected, probe } };
}

function handlers(ctx) {
  return {
    ai_apps_state: () => aiAppsState(ctx),
    ai_app_set: (body) => aiAppSet(ctx, body),
    ai_app_probe: () => probeMcpServer(mcpServerEntry(ctx), { home: ctx.home }),
  };
}

module.exports = { handlers, setConfigAppById };
