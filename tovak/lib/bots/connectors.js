'use strict';
// The user's own apps (MCP servers) that bots may load: the ones set up for
// the engine (its user configuration and a code bot's project `.mcp.json`),
// with their state and actions as a probe finds them, and the ones brought
// over from the user's other AI apps (Cursor, Claude Desktop, Codex, Hermes,
// OpenClaw) into the engine's configuration.
//
// Keys and passwords never pass through a store of Norva's: what is brought
// over arrives without them and lists them as needed; a key the user types is
// written straight into the engine's own configuration, where the engine reads
// it. The record of what was brought over (`bots-connectors.json`) holds
// names, origins and which keys are needed, never a value.

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readJson, writeJsonAtomic } = require('../store');
const { readConfig, editConfig } = require('../config-edit');
const { probeMcpServer } = require('../mcp-entry');
const { claudeCode } = require('../exec-path');
const { readBots } = require('./store');
const engine = require('./engine');

const PROBE_KEEP_MS = 5 * 60_000;
const PROBE_MS = 10_000;
const LIST_MS = 60_000;
const MAX_SOURCE_BYTES = 4 * 1024 * 1024;
const NAME = /^[A-Za-z0-9][A-Za-z0-9-]{0,79}$/;
// Names of settings that carry a key, a token or a password.
const SECRET_NAME = /(key|token|secret|passw|pwd|auth|credential|cookie|session|bearer|private)/i;
// Values that are keys whatever their name says.
const SECRET_VALUE = /^(sk-|ghp_|gho_|github_pat_|xox[abpr]-|glpat-|AKIA|AIza|Bearer\s)/;
const OWN_NAMES = new Set([engine.NORVA_SERVER, engine.BOTS_SERVER]);

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const strings = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);

function stringMap(v) {
  const out = {};
  if (isObject(v)) for (const [k, x] of Object.entries(v)) if (typeof x === 'string' || typeof x === 'number' || typeof x === 'boolean') out[k] = String(x);
  return out;
}

// ---- the engine's own configuration -------------------------------------------------

/** The engine's user configuration file, as the engine finds it. */
function engineConfigFile(ctx, env = process.env) {
  const dir = typeof env.CLAUDE_CONFIG_DIR === 'string' && path.isAbsolute(env.CLAUDE_CONFIG_DIR) ? env.CLAUDE_CONFIG_DIR : ctx.home;
  return path.join(dir, '.claude.json');
}

function readConfigAt(file, home) {
  try {
    return readConfig(file, { home, maxBytes: MAX_SOURCE_BYTES }).value;
  } catch {
    return {};
  }
}

function readServersAt(file, home) {
  const value = readConfigAt(file, home);
  return isObject(value.mcpServers) ? value.mcpServers : {};
}

// One server entry as the engine takes it, from whatever an app wrote; null
// for one that names no program and no address.
function entryOf(raw) {
  if (!isObject(raw)) return null;
  const url = typeof raw.url === 'string' ? raw.url : typeof raw.serverUrl === 'string' ? raw.serverUrl : null;
  if (url && /^https?:\/\//i.test(url)) {
    const type = raw.type === 'sse' || raw.transport === 'sse' ? 'sse' : 'http';
    return { type, url, headers: stringMap(raw.headers) };
  }
  if (typeof raw.command !== 'string' || !raw.command) return null;
  return { type: 'stdio', command: raw.command, args: strings(raw.args), env: stringMap(raw.env) };
}

/**
 * The user's servers a bot may load, by name: the engine's user configuration,
 * then for a code bot its project's own (kept for that folder in the engine's
 * configuration, and the project's `.mcp.json`). Norva's own names are not the
 * user's to take.
 */
function userServers(ctx, env = process.env, bot = null) {
  const out = new Map();
  const add = (servers, scope) => {
    for (const [name, raw] of Object.entries(servers)) {
      const entry = entryOf(raw);
      if (entry && NAME.test(name) && !OWN_NAMES.has(name) && !out.has(name)) out.set(name, { name, scope, entry });
    }
  };
  const config = readConfigAt(engineConfigFile(ctx, env), ctx.home);
  add(isObject(config.mcpServers) ? config.mcpServers : {}, 'user');
  const projects = bot ? [bot] : readBots(ctx).bots;
  for (const b of projects) {
    const home = isObject(b.project) && typeof b.project.home === 'string' && path.isAbsolute(b.project.home) ? b.project.home : null;
    if (!home) continue;
    const local = isObject(config.projects) && isObject(config.projects[home]) ? config.projects[home].mcpServers : null;
    add(isObject(local) ? local : {}, 'local');
    add(readServersAt(path.join(home, '.mcp.json'), ctx.home), 'project');
  }
  return out;
}

/** The user's servers that `bot` loads (its `apps`: "all", or the names it keeps). */
function serversForBot(ctx, bot, env = process.env) {
  const all = userServers(ctx, env, bot);
  const apps = bot.apps === undefined || bot.apps === null || bot.apps === 'all' ? null : strings(bot.apps);
  const out = {};
  for (const { name, entry } of all.values()) if (!apps || apps.includes(name)) out[name] = entry;
  return out;
}

// ---- state and actions --------------------------------------------------------------

const probes = new Map();
let listed = null;

function forgetStates() {
  probes.clear();
  listed = null;
}

async function probeHttp(entry) {
  const call = (body, session) => fetch(entry.url, {
    method: 'POST',
    headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', ...entry.headers, ...(session ? { 'mcp-session-id': session } : {}) },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(PROBE_MS),
  });
  const read = async (res) => {
    const text = (await res.text()).slice(0, 1024 * 1024);
    const line = /^data:\s*(\{.*\})\s*$/m.exec(text);
    try {
      return JSON.parse(line ? line[1] : text);
    } catch {
      return null;
    }
  };
  try {
    const init = await call({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'norva-probe', version: '1.0.0' } } });
    if (init.status === 401 || init.status === 403) return { status: 'needs-auth', tools: [] };
    if (!init.ok) return { status: 'failed', tools: [] };
    await read(init);
    const session = init.headers.get('mcp-session-id');
    await call({ jsonrpc: '2.0', method: 'notifications/initialized' }, session).then((r) => r.text(), () => null);
    const list = await read(await call({ jsonrpc: '2.0', id: 2, method: 'tools/list', params: {} }, session));
    const tools = isObject(list) && isObject(list.result) && Array.isArray(list.result.tools) ? list.result.tools.filter((t) => isObject(t) && typeof t.name === 'string').map((t) => t.name) : [];
    return { status: 'connected', tools };
  } catch {
    return { status: 'failed', tools: [] };
  }
}

// What one server answers now: connected with its actions, waiting for a
// sign-in, or failed. Kept a few minutes per entry; `fresh` asks again.
function probe(ctx, entry, fresh) {
  const key = JSON.stringify(entry);
  const held = probes.get(key);
  if (held && !fresh && Date.now() - held.at < PROBE_KEEP_MS) return held.answer;
  const answer = entry.type === 'stdio'
    ? probeMcpServer(entry, { home: ctx.home, answerMs: PROBE_MS }).then((r) => (r.ok ? { status: 'connected', tools: r.tools } : { status: 'failed', tools: [] }))
    : probeHttp(entry);
  probes.set(key, { at: Date.now(), answer });
  return answer;
}

// One line of the engine's `mcp list`: "<name>: <what> - ✔ Connected", "… - ⚠ Needs
// authentication", "… - ✘ Failed to connect …". Answers { name, status } or null.
function readListLine(line) {
  const m = /^(.+?): .* - ([✔✓✘✗⚠⏸])\s*(.*)$/u.exec(line.trim());
  if (!m) return null;
  const said = m[3].toLowerCase();
  // Not started by the engine (a folder it does not trust, a server waiting for approval): the probe tells.
  if (/not checked|pending/.test(said)) return null;
  const status = /^connected/.test(said) ? 'connected' : /auth/.test(said) ? 'needs-auth' : 'failed';
  return { name: m[1], status };
}

// The engine's own view of every server it knows, its account's web connectors
// included: name -> status; empty when the engine cannot be asked.
function engineList(ctx, env, fresh) {
  if (listed && !fresh && Date.now() - listed.at < PROBE_KEEP_MS) return listed.answer;
  const exe = claudeCode(ctx.home, env).command;
  const answer = !exe ? Promise.resolve(new Map()) : new Promise((resolve) => {
    execFile(exe, ['mcp', 'list'], { cwd: ctx.home, env, timeout: LIST_MS, maxBuffer: 1024 * 1024 }, (err, stdout) => {
      const out = new Map();
      for (const line of String(stdout || '').split('\n')) {
        const row = readListLine(line);
        if (row) out.set(row.name, row.status);
      }
      resolve(out);
    });
  });
  listed = { at: Date.now(), answer };
  return answer;
}

/**
 * `bots_connectors`: the user's servers with their state (as the engine
 * reports it, else as a probe finds it) and actions (the probe's list), and
 * the engine's web connectors, which it holds for the user's account.
 */
async function listConnectors(ctx, body, env = process.env) {
  let servers;
  try {
    servers = [...userServers(ctx, env).values()];
  } catch (err) {
    return { servers: [], error: err instanceof UserError ? err.message : 'Norva could not read the apps set up for Claude Code.' };
  }
  const fresh = isObject(body) && body.fresh === true;
  const [states, engineSays] = await Promise.all([Promise.all(servers.map((s) => probe(ctx, s.entry, fresh))), engineList(ctx, env, fresh)]);
  const out = servers.map((s, i) => ({ name: s.name, status: engineSays.get(s.name) || states[i].status, tools: states[i].tools }));
  for (const [name, status] of engineSays) if (!out.some((s) => s.name === name) && !OWN_NAMES.has(name)) out.push({ name, status, tools: [] });
  return { servers: out, error: null };
}

// ---- bringing servers over from other apps -----------------------------------------

function readText(file) {
  try {
    const st = fs.statSync(file);
    if (!st.isFile() || st.size > MAX_SOURCE_BYTES) return null;
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

function readJsonText(file) {
  const text = readText(file);
  if (text === null) return null;
  try {
    const v = JSON.parse(text);
    return isObject(v) ? v : null;
  } catch {
    return null;
  }
}

// The `[mcp_servers.<name>]` tables of a Codex config.toml: strings, string
// arrays and booleans, the one-line forms Codex writes.
function codexServers(text) {
  const out = {};
  let at = null;
  const value = (raw) => {
    const v = raw.trim();
    if (v === 'true' || v === 'false') return v === 'true';
    if (/^".*"$/.test(v) || /^'.*'$/.test(v)) {
      try {
        return v.startsWith('"') ? JSON.parse(v) : v.slice(1, -1);
      } catch {
        return v.slice(1, -1);
      }
    }
    if (v.startsWith('[')) {
      try {
        return JSON.parse(v.replace(/'([^']*)'/g, (_, s) => JSON.stringify(s)).replace(/,\s*\]$/, ']'));
      } catch {
        return [];
      }
    }
    if (v.startsWith('{')) {
      const map = {};
      for (const m of v.slice(1, -1).matchAll(/([\w.-]+|"[^"]*")\s*=\s*("(?:[^"\\]|\\.)*"|'[^']*')/g)) map[m[1].replace(/"/g, '')] = value(m[2]);
      return map;
    }
    return v;
  };
  for (const line of text.split('\n')) {
    const l = line.replace(/^\s+/, '');
    if (!l || l.startsWith('#')) continue;
    const table = /^\[\s*mcp_servers\.("?)([\w-]+)\1(\.env)?\s*\]/.exec(l);
    if (table) {
      out[table[2]] = out[table[2]] || {};
      at = table[3] ? (out[table[2]].env = out[table[2]].env || {}) : out[table[2]];
      continue;
    }
    if (l.startsWith('[')) {
      at = null;
      continue;
    }
    const kv = /^([\w-]+|"[^"]*")\s*=\s*(.*)$/.exec(l);
    if (at && kv) at[kv[1].replace(/"/g, '')] = value(kv[2].replace(/\s+#.*$/, ''));
  }
  return out;
}

// The `mcp_servers:` block of a Hermes config.yaml, in the block style it is
// written in: names, then `command`, `args` (a list), `env`/`headers` (maps),
// `url`, `enabled`.
function hermesServers(text) {
  const out = {};
  const lines = text.split('\n');
  const start = lines.findIndex((l) => /^mcp_servers:\s*$/.test(l));
  if (start < 0) return out;
  const scalar = (v) => {
    const t = v.trim().replace(/\s+#.*$/, '');
    if (/^".*"$/.test(t)) {
      try {
        return JSON.parse(t);
      } catch {
        return t.slice(1, -1);
      }
    }
    if (/^'.*'$/.test(t)) return t.slice(1, -1);
    if (t === 'true' || t === 'false') return t === 'true';
    if (t.startsWith('[') && t.endsWith(']')) return t.slice(1, -1).split(',').map((x) => scalar(x)).filter((x) => x !== '');
    return t;
  };
  let server = null;
  let field = null;
  for (const line of lines.slice(start + 1)) {
    if (/^\S/.test(line)) break;
    if (!line.trim() || line.trim().startsWith('#')) continue;
    const indent = line.length - line.trimStart().length;
    const t = line.trim();
    if (indent <= 2) {
      const m = /^([\w-]+):\s*$/.exec(t);
      server = m ? (out[m[1]] = {}) : null;
      field = null;
    } else if (server && indent <= 4) {
      const m = /^([\w-]+):\s*(.*)$/.exec(t);
      if (!m) continue;
      field = m[1];
      server[field] = m[2] ? scalar(m[2]) : field === 'args' ? [] : {};
    } else if (server && field) {
      if (t.startsWith('- ') && Array.isArray(server[field])) server[field].push(scalar(t.slice(2)));
      else if (isObject(server[field])) {
        const m = /^([\w.-]+):\s*(.*)$/.exec(t);
        if (m) server[field][m[1]] = scalar(m[2]);
      }
    }
  }
  return out;
}

// Where each app keeps its servers, and how each server says it is off there.
function sources(ctx, env) {
  const home = ctx.home;
  const xdg = typeof env.XDG_CONFIG_HOME === 'string' && path.isAbsolute(env.XDG_CONFIG_HOME) ? env.XDG_CONFIG_HOME : path.join(home, '.config');
  const jsonServers = (file, pick) => {
    const v = readJsonText(file);
    return v ? pick(v) : {};
  };
  return [
    { from: 'claude_code', label: 'Claude Code', read: () => readServersAt(engineConfigFile(ctx, env), home) },
    { from: 'cursor', label: 'Cursor', read: () => jsonServers(path.join(home, '.cursor', 'mcp.json'), (v) => v.mcpServers) },
    { from: 'claude_desktop', label: 'Claude Desktop', read: () => jsonServers(path.join(xdg, 'Claude', 'claude_desktop_config.json'), (v) => v.mcpServers) },
    { from: 'codex', label: 'Codex', read: () => codexServers(readText(path.join(home, '.codex', 'config.toml')) || '') },
    { from: 'hermes', label: 'Hermes', read: () => hermesServers(readText(path.join(home, '.hermes', 'config.yaml')) || '') },
    {
      from: 'openclaw', label: 'OpenClaw',
      read: () => jsonServers(path.join(home, '.openclaw', 'openclaw.json'), (v) => (isObject(v.mcp) && isObject(v.mcp.servers) ? v.mcp.servers : v.mcpServers)),
    },
  ];
}

const isSecret = (name, value) => SECRET_NAME.test(name) || SECRET_VALUE.test(value);

/**
 * A server as it comes over: the entry without any key, and the keys it needs
 * (`where` says which part of the entry takes each).
 */
function withoutKeys(entry) {
  const needs = [];
  const clean = { ...entry };
  for (const part of ['env', 'headers']) {
    if (!isObject(entry[part])) continue;
    clean[part] = {};
    for (const [k, v] of Object.entries(entry[part])) {
      if (isSecret(k, v)) needs.push({ key: k, label: k, part });
      else clean[part][k] = v;
    }
  }
  // A key written into the program's arguments is left out with its option.
  if (Array.isArray(entry.args)) {
    clean.args = [];
    for (let i = 0; i < entry.args.length; i += 1) {
      const a = entry.args[i];
      const opt = /^--?([\w-]+)(=(.*))?$/.exec(a);
      if (opt && SECRET_NAME.test(opt[1]) && (opt[2] || (i + 1 < entry.args.length && !entry.args[i + 1].startsWith('-')))) {
        if (!opt[2]) i += 1;
        continue;
      }
      if (SECRET_VALUE.test(a)) continue;
      clean.args.push(a);
    }
  }
  return { entry: clean, needs };
}

function found(ctx, env) {
  const here = userServers(ctx, env);
  const seen = new Set();
  const out = [];
  for (const src of sources(ctx, env)) {
    let servers;
    try {
      servers = src.read();
    } catch {
      servers = {};
    }
    for (const [name, raw] of Object.entries(isObject(servers) ? servers : {})) {
      const entry = entryOf(raw);
      if (!entry || !NAME.test(name) || OWN_NAMES.has(name)) continue;
      const { entry: clean, needs } = withoutKeys(entry);
      const disabled = raw.disabled === true || raw.enabled === false;
      const sameAs = JSON.stringify(clean);
      out.push({
        id: `${src.from}:${name}`, name, from: src.from, from_label: src.label, where: null,
        needs: needs.map(({ key, label }) => ({ key, label })), disabled,
        duplicate: seen.has(sameAs), exists: src.from !== 'claude_code' && here.has(name),
        entry: clean, keys: needs,
      });
      seen.add(sameAs);
    }
  }
  return out;
}

const RECORD = 'bots-connectors.json';

function readRecord(ctx) {
  const raw = readJson(path.join(ctx.dataDir, RECORD), {});
  return { servers: Array.isArray(raw.servers) ? raw.servers.filter((s) => isObject(s) && typeof s.name === 'string') : [] };
}

function writeRecord(ctx, record) {
  writeJsonAtomic(path.join(ctx.dataDir, RECORD), record);
}

const publicFound = ({ entry, keys, ...shown }) => shown;

/** `bots_connectors_import_scan`: servers set up in the user's other AI apps. */
function importScan(ctx, env = process.env) {
  return { servers: found(ctx, env).map(publicFound) };
}

function configEdit(ctx, env, changes) {
  editConfig(engineConfigFile(ctx, env), () => changes, { home: ctx.home, createIfMissing: true });
}

/** `bots_connectors_import_run`: the ticked servers into the engine's configuration, keys left out. */
function importRun(ctx, body, env = process.env) {
  const ids = strings(isObject(body) ? body.ids : []);
  const picked = found(ctx, env).filter((s) => ids.includes(s.id) && s.from !== 'claude_code' && !s.exists && !s.duplicate);
  // The first of each name, all written in one edit of the engine's file and one of the record.
  const chosen = picked.filter((s, i) => picked.findIndex((x) => x.name === s.name) === i);
  const added = chosen.map((s) => s.name);
  if (chosen.length > 0) {
    configEdit(ctx, env, chosen.map((s) => ({ path: ['mcpServers', s.name], value: s.entry })));
    const record = readRecord(ctx);
    record.servers = record.servers.filter((r) => !added.includes(r.name));
    record.servers.push(...chosen.map((s) => ({ name: s.name, from: s.from, from_label: s.from_label, where: s.where, needs: s.keys })));
    writeRecord(ctx, record);
  }
  forgetStates();
  return { added };
}

/** `bots_connectors_imported`: what was brought over, with the keys each still needs. */
function imported(ctx, env = process.env) {
  const servers = readServersAt(engineConfigFile(ctx, env), ctx.home);
  return {
    servers: readRecord(ctx).servers.filter((r) => isObject(servers[r.name])).map((r) => {
      const entry = servers[r.name];
      const needs = (Array.isArray(r.needs) ? r.needs : []).filter(isObject).map((n) => ({
        key: n.key, label: n.label || n.key, set: isObject(entry[n.part]) && typeof entry[n.part][n.key] === 'string' && entry[n.part][n.key] !== '',
      }));
      return { name: r.name, from_label: r.from_label || '', where: r.where || null, ready: needs.every((n) => n.set), needs };
    }),
  };
}

function broughtOver(ctx, name) {
  const r = readRecord(ctx).servers.find((s) => s.name === name);
  if (!r) throw new UserError('That app was not brought over by Norva.');
  return r;
}

/** `bots_connectors_set_keys`: the typed keys into the engine's configuration, nowhere else. */
function setKeys(ctx, body, env = process.env) {
  const name = isObject(body) && typeof body.name === 'string' ? body.name : '';
  const r = broughtOver(ctx, name);
  const values = isObject(body.values) ? body.values : {};
  const changes = [];
  for (const n of (Array.isArray(r.needs) ? r.needs : []).filter(isObject)) {
    const v = values[n.key];
    if (typeof v !== 'string' || v === '') continue;
    if (v.length > 8192 || /[\u0000-\u001f\u007f]/.test(v)) throw new UserError(`${n.label || n.key} has characters a key cannot have.`);
    changes.push({ path: ['mcpServers', name, n.part === 'headers' ? 'headers' : 'env', n.key], value: v });
  }
  if (changes.length) configEdit(ctx, env, changes);
  forgetStates();
  return {};
}

/** `bots_connectors_remove`: a brought-over server out of the engine's configuration. */
function removeConnector(ctx, body, env = process.env) {
  const name = isObject(body) && typeof body.name === 'string' ? body.name : '';
  broughtOver(ctx, name);
  configEdit(ctx, env, [{ path: ['mcpServers', name], remove: true }]);
  const record = readRecord(ctx);
  record.servers = record.servers.filter((s) => s.name !== name);
  writeRecord(ctx, record);
  forgetStates();
  return {};
}

module.exports = {
  listConnectors, serversForBot, importScan, importRun, imported, setKeys, removeConnector, engineConfigFile, codexServers, hermesServers, withoutKeys, readListLine,
};
