'use strict';
// The AI-app operations on a fixture home: which apps are found and
// connected, connecting and disconnecting through each app's own file (and
// nothing else in it), the files Norva must not change, Codex left to the
// manual set-up, OpenClaw's state and its sign-in, and the probe of the MCP
// server from the entry, including servers that are missing, hang or talk
// nonsense.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, tempDir } = require('./helpers');
const { mcpServerEntry, probeMcpServer } = require('../lib/mcp-entry');
const { BACKUP_SUFFIX } = require('../lib/config-edit');
const { KEY_RE } = require('../lib/agent-keys');
const { connect, call } = require('./mcp-helpers');

const MCP_SCRIPT = path.join(__dirname, '..', 'mcp', 'norva-mcp.js');
const TOOLS = ['search_notes', 'read_note', 'related_notes', 'recent_notes', 'list_tags', 'ask_notes', 'recall_memories',
  'get_memory_source', 'memory_stats', 'update_memory', 'forget_memory', 'create_note'];
// Every key the interface reads of an app, and the extra one this server adds.
const APP_KEYS = ['id', 'name', 'kind', 'installed', 'detected', 'connected', 'canConnect', 'canDisconnect', 'needsRestart',
  'scope', 'status', 'detail', 'diagnostics', 'configParseError', 'installUrl', 'connectMode', 'legacyLocalmd', 'configPath'];

function put(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

const CURSOR_CONFIG = '{\n  "mcpServers": {\n    "github": {\n      "command": "gh-mcp",\n      "args": ["--stdio"]\n    },\n'
  + '    "zeta": {"url": "http://127.0.0.1:9"}\n  },\n  "theme": "dark"\n}\n';
const CLAUDE_CODE_CONFIG = '{"numStartups":41,"projects":{"/work":{"allowedTools":[]}},"userID":"abc"}';

// Claude Code and Cursor with configurations of their own, Claude Desktop's
// folder without a file (under a custom XDG_CONFIG_HOME), Windsurf with a
// broken file, Codex connected by hand, OpenClaw present.
function machine(t) {
  const { home } = fixtureHome(t);
  const xdg = path.join(home, 'xdg');
  put(path.join(home, '.claude.json'), CLAUDE_CODE_CONFIG);
  fs.mkdirSync(path.join(home, '.claude'));
  fs.mkdirSync(path.join(xdg, 'Claude'), { recursive: true });
  put(path.join(home, '.cursor', 'mcp.json'), CURSOR_CONFIG);
  put(path.join(home, '.codeium', 'windsurf', 'mcp_config.json'), '{"mcpServers": {');
  put(path.join(home, '.codex', 'config.toml'), 'model = "o4"\n\n[mcp_servers.norva]\ncommand = "node"\n');
  fs.mkdirSync(path.join(home, '.openclaw'));
  return { home, xdg, env: { XDG_CONFIG_HOME: xdg } };
}

const withKey = (entry, key) => ({ ...entry, env: { ...entry.env, NORVA_AGENT_KEY: key } });
const byId = (state) => Object.fromEntries(state.apps.map((a) => [a.id, a]));
const pick = (app, keys) => Object.fromEntries(keys.map((k) => [k, app[k]]));

test('the state lists every app with what the interface reads, found by its folder and its file', async (t) => {
  const m = machine(t);
  const s = await startServer(t, { home: m.home, env: m.env });
  const state = await s.data('ai_apps_state');
  assert.deepEqual(Object.keys(state), ['serverName', 'apps', 'totals']);
  assert.equal(state.serverName, 'norva');
  for (const app of state.apps) assert.deepEqual(Object.keys(app), APP_KEYS, app.id);
  const apps = byId(state);
  const keys = ['installed', 'connected', 'canConnect', 'canDisconnect', 'status', 'connectMode'];
  assert.deepEqual(Object.fromEntries(Object.entries(apps).map(([id, a]) => [id, pick(a, keys)])), {
    'claude-code': { installed: true, connected: false, canConnect: true, canDisconnect: false, status: 'available', connectMode: 'mcpServers' },
    'claude-desktop': { installed: true, connected: false, canConnect: true, canDisconnect: false, status: 'available', connectMode: 'mcpServers' },
    cursor: { installed: true, connected: false, canConnect: true, canDisconnect: false, status: 'available', connectMode: 'mcpServers' },
    windsurf: { installed: true, connected: false, canConnect: false, canDisconnect: false, status: 'detected', connectMode: 'mcpServers' },
    codex: { installed: true, connected: true, canConnect: false, canDisconnect: false, status: 'connected', connectMode: 'manual' },
    openclaw: { installed: true, connected: false, canConnect: true, canDisconnect: false, status: 'available', connectMode: 'remote-oauth' },
  });
  assert.equal(apps['claude-desktop'].configPath, path.join(m.xdg, 'Claude', 'claude_desktop_config.json'));
  assert.match(apps.windsurf.configParseError, /^~\/\.codeium\/windsurf\/mcp_config\.json is not valid JSON/);
  assert.ok(apps.windsurf.detail.startsWith(apps.windsurf.configParseError));
  assert.deepEqual(apps['claude-desktop'].diagnostics, ['~/xdg/Claude/claude_desktop_config.json does not exist yet; connecting creates it.']);
  for (const app of state.apps) {
    assert.deepEqual([app.scope, app.installUrl, app.legacyLocalmd, app.detected], ['user', null, false, app.installed], app.id);
  }
  assert.deepEqual(state.totals, { actionable: 4, connected: 1, installed: 6, total: 6 });

  // An empty home: nothing found, nothing to do, nothing written.
  const bare = fixtureHome(t);
  const s2 = await startServer(t, { home: bare.home, env: { XDG_CONFIG_HOME: 'relative/is/ignored' } });
  const empty = await s2.data('ai_apps_state');
  assert.deepEqual(empty.totals, { actionable: 0, connected: 0, installed: 0, total: 6 });
  assert.deepEqual(empty.apps.map((a) => a.status), ['not-found', 'not-found', 'not-found', 'not-found', 'manual', 'not-found']);
  assert.equal(byId(empty)['claude-desktop'].configPath, path.join(bare.home, '.config', 'Claude', 'claude_desktop_config.json'));
  assert.deepEqual(fs.readdirSync(bare.home).filter((n) => n !== '.norva'), []);
});

test('connecting and disconnecting Cursor changes only the norva entry and keeps the first original', async (t) => {
  const m = machine(t);
  const s = await startServer(t, { home: m.home, env: m.env });
  const file = path.join(m.home, '.cursor', 'mcp.json');
  const entry = mcpServerEntry({ dataDir: s.dataDir }, {});

  const on = await s.data('ai_app_set', { appId: 'cursor', connected: true });
  assert.equal(on.ok, true);
  assert.deepEqual(Object.keys(on.result), ['appId', 'connected', 'probe']);
  assert.deepEqual([on.result.appId, on.result.connected], ['cursor', true]);
  assert.deepEqual(on.result.probe.tools, TOOLS);
  const cursor = byId(on).cursor;
  assert.deepEqual(pick(cursor, ['connected', 'canDisconnect', 'status', 'needsRestart', 'diagnostics']),
    { connected: true, canDisconnect: true, status: 'connected', needsRestart: true, diagnostics: [] });
  assert.equal(on.totals.connected, 2);
  const written = fs.readFileSync(file, 'utf8');
  const parsed = JSON.parse(written);
  assert.deepEqual(Object.keys(parsed), ['mcpServers', 'theme']);
  assert.deepEqual(Object.keys(parsed.mcpServers), ['github', 'zeta', 'norva']);
  const key = parsed.mcpServers.norva.env.NORVA_AGENT_KEY;
  assert.match(key, KEY_RE, 'the app gets an agent key of its own');
  assert.deepEqual(parsed.mcpServers.norva, withKey(entry, key));
  const [listed] = (await s.data('agent_keys_list')).keys;
  assert.deepEqual([listed.name, listed.client, listed.status], ['Cursor', 'cursor', 'active']);
  assert.deepEqual(entry, {
    args: [MCP_SCRIPT], command: process.execPath, env: { NORVA_HOME: s.dataDir, OLLAMA_HOST: 'http://127.0.0.1:11434' },
  });
  assert.ok(written.startsWith(CURSOR_CONFIG.slice(0, CURSOR_CONFIG.indexOf('\n  },'))), 'the other servers stand as they were');
  assert.equal(fs.readFileSync(file + BACKUP_SUFFIX, 'utf8'), CURSOR_CONFIG);
  assert.equal(fs.statSync(file + BACKUP_SUFFIX).mode & 0o777, 0o600);

  // Connecting again writes nothing.
  const inode = fs.statSync(file).ino;
  assert.equal((await s.data('ai_app_set', { appId: 'cursor', connected: true })).ok, true);
  assert.equal(fs.statSync(file).ino, inode);

  const off = await s.data('ai_app_set', { appId: 'cursor', connected: false });
  assert.equal(off.ok, true);
  assert.deepEqual(off.result, { appId: 'cursor', connected: false, probe: null });
  assert.equal(byId(off).cursor.connected, false);
  assert.equal(fs.readFileSync(file, 'utf8'), CURSOR_CONFIG, 'disconnecting gives back the file as it was');
  assert.deepEqual((await s.data('agent_keys_list')).keys.map((k) => k.status), ['revoked'], 'and ends the key it made');
  assert.equal(fs.readFileSync(file + BACKUP_SUFFIX, 'utf8'), CURSOR_CONFIG);
  assert.deepEqual(fs.readdirSync(path.dirname(file)).sort(), ['mcp.json', `mcp.json${BACKUP_SUFFIX}`]);
});

test('the other apps: a file made where the app\'s folder exists, a broken one left alone, Codex by hand', async (t) => {
  const m = machine(t);
  const s = await startServer(t, { home: m.home, env: m.env });
  const desktop = path.join(m.xdg, 'Claude', 'claude_desktop_config.json');
  const made = await s.data('ai_app_set', { appId: 'claude-desktop', connected: true });
  assert.equal(made.ok, true);
  const desktopEntry = JSON.parse(fs.readFileSync(desktop, 'utf8')).mcpServers.norva;
  assert.deepEqual(desktopEntry, withKey(mcpServerEntry({ dataDir: s.dataDir }, {}), desktopEntry.env.NORVA_AGENT_KEY));
  assert.match(desktopEntry.env.NORVA_AGENT_KEY, KEY_RE);
  assert.equal(fs.statSync(desktop).mode & 0o777, 0o600);
  assert.equal(fs.existsSync(desktop + BACKUP_SUFFIX), false, 'nothing was there to keep');

  const code = await s.data('ai_app_set', { appId: 'claude-code', connected: true });
  assert.equal(code.ok, true);
  const claudeJson = fs.readFileSync(path.join(m.home, '.claude.json'), 'utf8');
  assert.ok(claudeJson.startsWith(CLAUDE_CODE_CONFIG.slice(0, -1) + ',"mcpServers":{"norva":{"args":['), 'one line stays one line');
  assert.equal(byId(code)['claude-code'].needsRestart, false);

  const windsurf = path.join(m.home, '.codeium', 'windsurf', 'mcp_config.json');
  for (const connected of [true, false]) {
    const refused = await s.data('ai_app_set', { appId: 'windsurf', connected });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /mcp_config\.json is not valid JSON, so Norva left it as it is\.$/);
    assert.deepEqual(refused.apps.map((a) => a.id), ['claude-code', 'claude-desktop', 'cursor', 'windsurf', 'codex', 'openclaw']);
  }
  assert.equal(fs.readFileSync(windsurf, 'utf8'), '{"mcpServers": {');
  assert.deepEqual(fs.readdirSync(path.dirname(windsurf)), ['mcp_config.json']);

  const toml = fs.readFileSync(path.join(m.home, '.codex', 'config.toml'), 'utf8');
  for (const connected of [true, false]) {
    const codex = await s.data('ai_app_set', { appId: 'codex', connected });
    assert.equal(codex.ok, false);
    assert.match(codex.error, /^Codex is set up by hand/);
  }
  assert.equal(fs.readFileSync(path.join(m.home, '.codex', 'config.toml'), 'utf8'), toml);

  // An app that is not on this computer is not connected by making its folder.
  fs.rmSync(path.join(m.home, '.cursor'), { recursive: true });
  const absent = await s.data('ai_app_set', { appId: 'cursor', connected: true });
  assert.deepEqual([absent.ok, absent.error], [false, 'Cursor was not found on this computer.']);
  assert.equal(fs.existsSync(path.join(m.home, '.cursor')), false);
});

test('an app id that is not one of ours, to the byte, answers unknown_app with the state', async (t) => {
  const m = machine(t);
  const s = await startServer(t, { home: m.home, env: m.env });
  for (const appId of ['', ' cursor', 'Cursor', 'cursor\n', '../cursor', 'toString', '__proto__', 5, null]) {
    const reply = await s.data('ai_app_set', { appId, connected: true });
    assert.equal(reply.ok, false, JSON.stringify(appId));
    assert.equal(reply.error, 'unknown_app');
    assert.equal(reply.apps.length, 6);
  }
  assert.equal(fs.readFileSync(path.join(m.home, '.cursor', 'mcp.json'), 'utf8'), CURSOR_CONFIG);
  const odd = await s.call('ai_app_set', { appId: 'cursor', connected: 'true' });
  assert.deepEqual(odd.json, { ok: false, error: 'connected must be true or false.' });
});

test('OpenClaw: its state, disconnecting, and a sign-in that needs the internet', async (t) => {
  const m = machine(t);
  const s = await startServer(t, { home: m.home, env: m.env });
  const record = path.join(s.dataDir, 'openclaw.json');
  assert.deepEqual(await s.data('openclaw_state'), { connected: false, detected: true, installed: true });
  assert.deepEqual(await s.data('openclaw_set', { connected: true }),
    { connected: false, detected: true, installed: true, ok: false, error: 'remote_signin_required' });
  assert.equal(fs.existsSync(record), false, 'asking to connect writes nothing');

  fs.writeFileSync(record, JSON.stringify({ connected: true, account: 'kept' }));
  assert.equal(byId(await s.data('ai_apps_state')).openclaw.status, 'connected');
  assert.deepEqual(await s.data('openclaw_set', { connected: false }), { connected: false, detected: true, installed: true, ok: true });
  const kept = JSON.parse(fs.readFileSync(record, 'utf8'));
  assert.deepEqual([kept.connected, kept.account], [false, 'kept']);
  assert.equal(fs.statSync(record).mode & 0o777, 0o600);

  fs.writeFileSync(record, JSON.stringify({ connected: true }));
  const off = await s.data('ai_app_set', { appId: 'openclaw', connected: false });
  assert.deepEqual([off.ok, byId(off).openclaw.connected], [true, false]);
  const on = await s.data('ai_app_set', { appId: 'openclaw', connected: true });
  assert.deepEqual([on.ok, on.error], [false, 'remote_signin_required']);

  for (const [op, body] of [['openclaw_windows_connect_start', {}], ['openclaw_windows_connect_finish', { code: 'abcd' }]]) {
    const r = await s.call(op, body);
    assert.deepEqual([r.status, r.json], [200, { ok: false, error: 'OpenClaw sign-in needs an internet connection.' }], op);
  }
  fs.writeFileSync(record, '[]');
  assert.deepEqual((await s.call('openclaw_state')).json, { ok: false, error: 'openclaw.json could not be read: it is not an object.' });
  fs.rmSync(path.join(m.home, '.openclaw'), { recursive: true });
  fs.rmSync(record);
  assert.deepEqual(await s.data('openclaw_state'), { connected: false, detected: false, installed: false });
});

test('the entry names the published runtime and script only when both are published', () => {
  const ctx = { dataDir: '/home/ann/.norva' };
  const fallback = { args: [MCP_SCRIPT], command: process.execPath, env: { NORVA_HOME: '/home/ann/.norva', OLLAMA_HOST: 'http://127.0.0.1:11434' } };
  assert.deepEqual(mcpServerEntry(ctx, { NORVA_MCP_NODE: '/opt/n/node', NORVA_MCP_ENTRY: '/opt/n/mcp.js', OLLAMA_HOST: 'http://x:1' }),
    { ...fallback, args: ['/opt/n/mcp.js'], command: '/opt/n/node' });
  assert.deepEqual(mcpServerEntry(ctx, { NORVA_MCP_NODE: '', NORVA_MCP_ENTRY: '' }), { ...fallback, args: [''], command: '' });
  assert.deepEqual(mcpServerEntry(ctx, { NORVA_MCP_NODE: '/opt/n/node' }), fallback);
  assert.deepEqual(mcpServerEntry(ctx, { NORVA_MCP_ENTRY: '/opt/n/mcp.js' }), fallback);
});

test('the probe lists the server\'s tools, and ends a server that is missing, hangs or talks nonsense', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const dir = tempDir(t, 'probe-');
  const script = (name, body) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, `'use strict';\nrequire('node:fs').writeFileSync(${JSON.stringify(path.join(dir, `${name}.pid`))}, String(process.pid));\n${body}\n`);
    return file;
  };
  const entry = (file) => ({ command: process.execPath, args: [file], env: { NORVA_HOME: dataDir } });

  const real = await probeMcpServer(mcpServerEntry({ dataDir }, {}), { home });
  assert.deepEqual(real, { ok: true, toolCount: 12, tools: TOOLS, protocolVersion: '2025-06-18' });

  const readLines = "require('node:readline').createInterface({ input: process.stdin }).on('line', (l) => {";
  const cases = [
    ['the script is missing', { command: process.execPath, args: [path.join(dir, 'gone.js')], env: {} }, `The MCP server script is missing: ${path.join(dir, 'gone.js')}`],
    ['the runtime is missing', { command: path.join(dir, 'no-node'), args: [], env: {} }, 'The MCP server could not be started: it was not found.'],
    ['no runtime named', { command: '', args: [], env: {} }, 'The MCP server entry names no program to start.'],
    ['it hangs and ignores SIGTERM', entry(script('hang.js', "process.on('SIGTERM', () => {});\nsetInterval(() => {}, 1000);")),
      'The MCP server did not answer within 1 seconds.'],
    ['it prints garbage', entry(script('garbage.js', "process.stdout.write('Hello from a banner\\n');\nsetInterval(() => {}, 1000);")),
      'The MCP server answered with something that is not MCP.'],
    ['it exits', entry(script('exits.js', 'process.exit(3);')), 'The MCP server stopped before answering (exit code 3).'],
    ['it refuses the session', entry(script('refuses.js', `${readLines}\n  const m = JSON.parse(l);\n  if (m.id === 1) console.log(JSON.stringify({ jsonrpc: '2.0', id: 1, error: { code: -32602, message: 'no' } }));\n});`)),
      'The MCP server refused the session: no'],
    ['its tool list is not one', entry(script('badlist.js', `${readLines}\n  const m = JSON.parse(l);\n  if (m.id) console.log(JSON.stringify({ jsonrpc: '2.0', id: m.id, result: m.id === 1 ? {} : { tools: [{ title: 'x' }] } }));\n});`)),
      'The MCP server answered with something that is not MCP.'],
  ];
  for (const [what, e, error] of cases) {
    const reply = await probeMcpServer(e, { home, answerMs: 1000, killGraceMs: 200 });
    assert.deepEqual(reply, { ok: false, error }, what);
  }
  // Every server the probe started is gone by the time it answers.
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.pid'))) {
    const pid = Number(fs.readFileSync(path.join(dir, name), 'utf8'));
    assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' }, name);
  }
});

test('the probe operation starts the server from the entry of this server\'s data folder', async (t) => {
  const { home } = fixtureHome(t);
  const s = await startServer(t, { home });
  assert.deepEqual(await s.data('ai_app_probe'), { ok: true, toolCount: 12, tools: TOOLS, protocolVersion: '2025-06-18' });
  const broken = await startServer(t, { home, env: { NORVA_MCP_NODE: process.execPath, NORVA_MCP_ENTRY: path.join(home, 'nowhere.js') } });
  assert.deepEqual(await broken.data('ai_app_probe'), { ok: false, error: `The MCP server script is missing: ${path.join(home, 'nowhere.js')}` });
});

test('each app connected gets its own key, recognised and revocable; a key put there by hand is kept', async (t) => {
  const m = machine(t);
  const s = await startServer(t, { home: m.home, env: m.env });
  const cursorFile = path.join(m.home, '.cursor', 'mcp.json');
  const claudeFile = path.join(m.home, '.claude.json');
  const keyIn = (file) => JSON.parse(fs.readFileSync(file, 'utf8')).mcpServers.norva.env.NORVA_AGENT_KEY;
  const diagnostics = async (id) => byId(await s.data('ai_apps_state'))[id].diagnostics;

  await s.data('ai_app_set', { appId: 'cursor', connected: true });
  await s.data('ai_app_set', { appId: 'claude-code', connected: true });
  const cursorKey = keyIn(cursorFile);
  assert.notEqual(keyIn(claudeFile), cursorKey);
  const keys = (await s.data('agent_keys_list')).keys;
  assert.deepEqual(keys.map((k) => [k.name, k.client, k.status]), [['Cursor', 'cursor', 'active'], ['Claude Code', 'claude-code', 'active']]);
  assert.deepEqual(await diagnostics('cursor'), [], 'an entry with this Norva\'s key is this installation\'s');
  assert.equal(fs.readFileSync(path.join(s.dataDir, 'agent-keys.json'), 'utf8').includes(cursorKey), false, 'only its hash is kept');

  // The app reads through its key, recorded under its name; revoked, its next read is refused.
  const { client } = await connect(t, m.home, { env: { NORVA_AGENT_KEY: cursorKey } });
  assert.equal(typeof (await call(client, 'memory_stats')).data.total, 'number');
  const reads = (await s.data('audit_list', {})).events.filter((e) => e.action === 'access.agent_read');
  assert.deepEqual(reads.map((e) => e.actorName), ['Cursor']);
  await s.data('agent_key_revoke', { id: keys[0].id });
  assert.deepEqual(await call(client, 'memory_stats'), { error: 'This agent key was revoked in Norva.' });
  assert.match((await diagnostics('cursor'))[0], /^The agent key in ~\/\.cursor\/mcp\.json was revoked/);
  // Connecting again gives it a new key.
  await s.data('ai_app_set', { appId: 'cursor', connected: true });
  assert.notEqual(keyIn(cursorFile), cursorKey);
  assert.deepEqual(await diagnostics('cursor'), []);

  // A key the user issued and put in the entry by hand is kept by connecting again, and outlives disconnecting.
  const byHand = await s.data('agent_key_issue', { name: 'My Cursor', client: null });
  const config = JSON.parse(fs.readFileSync(cursorFile, 'utf8'));
  config.mcpServers.norva.env.NORVA_AGENT_KEY = byHand.secret;
  fs.writeFileSync(cursorFile, JSON.stringify(config));
  await s.data('ai_app_set', { appId: 'cursor', connected: true });
  assert.equal(keyIn(cursorFile), byHand.secret);
  await s.data('ai_app_set', { appId: 'cursor', connected: false });
  const after = (await s.data('agent_keys_list')).keys;
  assert.equal(after.find((k) => k.name === 'My Cursor').status, 'active');
  assert.equal(after.find((k) => k.name === 'Claude Code').status, 'active', 'another app\'s key is untouched');

  // A key this Norva does not know (another computer's) is left as it is, and said to be foreign.
  const foreign = `nvk_${'A'.repeat(43)}`;
  config.mcpServers.norva.env.NORVA_AGENT_KEY = foreign;
  fs.writeFileSync(cursorFile, JSON.stringify(config));
  await s.data('ai_app_set', { appId: 'cursor', connected: true });
  assert.equal(keyIn(cursorFile), foreign);
  assert.deepEqual(await diagnostics('cursor'), ["The agent key in ~/.cursor/mcp.json is not one of this Norva's agent keys, so Cursor can't read your memory."]);

  // No key can be made: the app is not connected without one, and its file is left alone.
  const desktop = path.join(m.xdg, 'Claude', 'claude_desktop_config.json');
  fs.writeFileSync(path.join(s.dataDir, 'agent-keys.json'), '{"keys": 5}');
  const refused = await s.data('ai_app_set', { appId: 'claude-desktop', connected: true });
  assert.deepEqual([refused.ok, refused.error], [false, 'agent-keys.json could not be read: it holds no list of keys.']);
  assert.equal(fs.existsSync(desktop), false);
});

test('a large app config is edited while the server keeps answering', async (t) => {
  const { home } = fixtureHome(t);
  const config = path.join(home, '.claude.json');
  const projects = Object.fromEntries(Array.from({ length: 60000 }, (_, i) => [`/p/${i}`, { note: 'x'.repeat(80) }]));
  put(config, JSON.stringify({ projects, mcpServers: { norva: { command: 'node', args: ['x'] }, other: { command: 'o' } } }, null, 2));
  const s = await startServer(t, { home });
  let done = false;
  const edit = s.data('ai_app_set', { appId: 'claude-code', connected: false }).then((r) => {
    done = true;
    return r;
  });
  let answeredMeanwhile = 0;
  while (!done) {
    assert.equal((await s.call('status')).status, 200);
    if (!done) answeredMeanwhile += 1;
  }
  const r = await edit;
  assert.equal(r.ok, true, r.error);
  assert.deepEqual(Object.keys(JSON.parse(fs.readFileSync(config, 'utf8')).mcpServers), ['other']);
  assert.ok(answeredMeanwhile > 0, 'status was answered during the edit');
});
