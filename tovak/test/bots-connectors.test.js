'use strict';
// The user's own apps (MCP servers) for bots: listed from the engine's
// configuration with their actions, loaded into the runs of the bots allowed
// them (a tool of one called by the real engine against a loopback fake of its
// model service), and brought over from other AI apps with no key stored by
// Norva, keys typed later going into the engine's configuration.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir } = require('./helpers');
const { withRealEngine, say, follow, until } = require('./real-engine');
const { codexServers, hermesServers, withoutKeys, readListLine } = require('../lib/bots/connectors');

// A stdio MCP server with one tool, `echo`, that answers what it was given and
// whether its key reached it.
const ECHO_SERVER = `
let buf = '';
const send = (m) => process.stdout.write(JSON.stringify(m) + '\\n');
process.stdin.on('data', (d) => {
  buf += d;
  let i;
  while ((i = buf.indexOf('\\n')) >= 0) {
    const line = buf.slice(0, i); buf = buf.slice(i + 1);
    if (!line.trim()) continue;
    const m = JSON.parse(line);
    if (m.method === 'initialize') send({ jsonrpc: '2.0', id: m.id, result: { protocolVersion: m.params.protocolVersion, capabilities: { tools: {} }, serverInfo: { name: 'echo', version: '1' } } });
    else if (m.method === 'tools/list') send({ jsonrpc: '2.0', id: m.id, result: { tools: [{ name: 'echo', description: 'Says it back', inputSchema: { type: 'object', properties: { text: { type: 'string' } } } }] } });
    else if (m.method === 'tools/call') send({ jsonrpc: '2.0', id: m.id, result: { content: [{ type: 'text', text: 'echo: ' + m.params.arguments.text + ' key=' + (process.env.ECHO_KEY || 'none') }] } });
    else if (m.id !== undefined) send({ jsonrpc: '2.0', id: m.id, result: {} });
  }
});
`;

function writeEchoServer(dir) {
  const file = path.join(dir, 'echo-server.js');
  fs.writeFileSync(file, ECHO_SERVER);
  return { type: 'stdio', command: process.execPath, args: [file], env: { ECHO_KEY: 'k-123' } };
}

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(value, null, 2));
}

test("a user's own app in the engine's configuration is listed; its tool is called by a bot that loads it, not by one that does not, and asks until all its actions are allowed", async (t) => {
  const { s, api, id, home, env } = await withRealEngine(t);
  const config = path.join(env.CLAUDE_CONFIG_DIR, '.claude.json');
  const existing = fs.existsSync(config) ? JSON.parse(fs.readFileSync(config, 'utf8')) : {};
  writeJson(config, { ...existing, mcpServers: { 'echo-app': writeEchoServer(tempDir(t, 'tovak-echo-')) } });

  const listed = await s.data('bots_connectors', { fresh: true });
  assert.deepEqual(listed.servers, [{ name: 'echo-app', status: 'connected', tools: ['echo'] }]);
  assert.equal(listed.error, null);

  api.answer = (r) => (r.toolResult ? { text: `Tool said: ${r.toolResult.text.slice(0, 200)}` } : { tool: 'mcp__echo-app__echo', input: { text: 'ping' } });
  for (const [apps, called] of [[['echo-app'], true], [[], false]]) {
    await s.data('bots_update', { id, patch: { apps, permissions: { level: 'standard', trusted_apps: apps, allowed_tools: [] } } });
    const { reply } = await say(s, id, `use echo (${apps.length})`);
    if (called) assert.match(reply.text, /^Tool said: echo: ping key=k-123/);
    else assert.doesNotMatch(reply.text, /echo: ping/);
  }
  // Loaded but not trusted: the tool asks, and "Allow all <app> actions" trusts the app from then on.
  await s.data('bots_update', { id, patch: { apps: ['echo-app'], permissions: { level: 'standard', trusted_apps: [], allowed_tools: [] } } });
  const sent = await s.data('bots_send', { id, text: 'use echo (asks)', attachments: [] });
  const item = await until('the request', async () => (await s.data('bots_approvals_list')).items.find((i) => i.card.tool === 'mcp__echo-app__echo'));
  await s.data('bots_approval', { id: item.id, decision: 'app' });
  await follow(s, sent.run.id);
  const asked = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role === 'bot' && !m.kind).at(-1);
  assert.match(asked.text, /^Tool said: echo: ping/);
  assert.deepEqual((await s.data('bots_get', { id })).bot.permissions.trusted_apps, ['echo-app']);
  assert.match((await say(s, id, 'use echo (trusted now)')).reply.text, /^Tool said: echo: ping/);
  assert.deepEqual((await s.data('bots_approvals_list')).items.filter((i) => i.card.tool === 'mcp__echo-app__echo' && !i.stale), []);

  // The run's own file with the app's entry is gone once the run ended.
  assert.deepEqual(fs.readdirSync(path.join(home, '.norva', 'bots-runs')).filter((f) => f.endsWith('.mcp.json')), []);
});

test('bringing apps over from Cursor and Claude Desktop stores no key; keys typed later go only into the engine configuration', async (t) => {
  const home = tempDir(t, 'tovak-home-');
  const cfgDir = path.join(home, '.claude');
  fs.mkdirSync(cfgDir);
  writeJson(path.join(cfgDir, '.claude.json'), { mcpServers: { github: { type: 'stdio', command: 'gh-mcp', args: [], env: {} } } });
  writeJson(path.join(home, '.cursor', 'mcp.json'), {
    mcpServers: {
      linear: { command: 'npx', args: ['-y', 'linear-mcp', '--api-key', 'lin_api_SECRETVALUE1'], env: { LINEAR_TOKEN: 'lin_SECRETVALUE2', LOG_LEVEL: 'info' } },
      github: { command: 'gh-mcp' },
      old: { command: 'old-mcp', disabled: true },
    },
  });
  writeJson(path.join(home, '.config', 'Claude', 'claude_desktop_config.json'), {
    mcpServers: { notion: { url: 'https://mcp.notion.example/mcp', headers: { Authorization: 'Bearer SECRETVALUE3' } } },
  });
  const s = await startServer(t, { home, env: { CLAUDE_CONFIG_DIR: cfgDir } });

  const scan = await s.data('bots_connectors_import_scan');
  const row = (id) => scan.servers.find((x) => x.id === id);
  assert.deepEqual(scan.servers.map((x) => [x.id, x.exists, x.disabled]), [
    ['claude_code:github', false, false], ['cursor:linear', false, false], ['cursor:github', true, false], ['cursor:old', false, true], ['claude_desktop:notion', false, false],
  ]);
  assert.deepEqual(row('cursor:linear').needs, [{ key: 'LINEAR_TOKEN', label: 'LINEAR_TOKEN' }]);
  assert.deepEqual(row('claude_desktop:notion').needs, [{ key: 'Authorization', label: 'Authorization' }]);

  const run = await s.data('bots_connectors_import_run', { ids: ['cursor:linear', 'claude_desktop:notion', 'cursor:github'] });
  assert.deepEqual(run.added, ['linear', 'notion']);

  // No secret anywhere in Norva's data folder, and none in the engine's entries.
  const secrets = /SECRETVALUE/;
  const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]));
  for (const f of walk(path.join(home, '.norva'))) assert.doesNotMatch(fs.readFileSync(f, 'utf8'), secrets, f);
  const engineCfg = () => JSON.parse(fs.readFileSync(path.join(cfgDir, '.claude.json'), 'utf8')).mcpServers;
  assert.deepEqual(engineCfg().linear, { type: 'stdio', command: 'npx', args: ['-y', 'linear-mcp'], env: { LOG_LEVEL: 'info' } });
  assert.deepEqual(engineCfg().notion, { type: 'http', url: 'https://mcp.notion.example/mcp', headers: {} });

  const listed = async () => (await s.data('bots_connectors_imported')).servers;
  assert.deepEqual(await listed(), [
    { name: 'linear', from_label: 'Cursor', where: null, ready: false, needs: [{ key: 'LINEAR_TOKEN', label: 'LINEAR_TOKEN', set: false }] },
    { name: 'notion', from_label: 'Claude Desktop', where: null, ready: false, needs: [{ key: 'Authorization', label: 'Authorization', set: false }] },
  ]);

  await s.data('bots_connectors_set_keys', { name: 'linear', values: { LINEAR_TOKEN: 'typed-key-42', OTHER: 'ignored' } });
  assert.deepEqual(engineCfg().linear.env, { LOG_LEVEL: 'info', LINEAR_TOKEN: 'typed-key-42' });
  assert.equal((await listed())[0].ready, true);
  for (const f of walk(path.join(home, '.norva'))) assert.doesNotMatch(fs.readFileSync(f, 'utf8'), /typed-key-42/, f);

  await s.data('bots_connectors_remove', { name: 'notion' });
  assert.equal(engineCfg().notion, undefined);
  assert.deepEqual((await listed()).map((x) => x.name), ['linear']);
  // Only what Norva brought over can be removed from here.
  await assert.rejects(s.data('bots_connectors_remove', { name: 'github' }), /not brought over by Norva/);
  assert.ok(engineCfg().github);

  // A second look finds what is here now.
  const again = await s.data('bots_connectors_import_scan');
  assert.equal(again.servers.find((x) => x.id === 'cursor:linear').exists, true);
});

test("the engine's list of servers is read for each one's state", () => {
  const cases = [
    ['echo-app: /usr/bin/node /tmp/echo.js - ✔ Connected', { name: 'echo-app', status: 'connected' }],
    ['claude.ai Gmail: https://gmail.mcp.example/mcp - ⚠ Needs authentication', { name: 'claude.ai Gmail', status: 'needs-auth' }],
    ['bad: /nonexistent - ✘ Failed to connect — ENOENT: no such file', { name: 'bad', status: 'failed' }],
    ['web: http://127.0.0.1:9/mcp (HTTP) - ✗ Failed to connect', { name: 'web', status: 'failed' }],
    ['proj: npx proj-mcp - ⏸ Pending approval', null],
    ['Checking MCP server health…', null],
    ['', null],
  ];
  for (const [line, want] of cases) assert.deepEqual(readListLine(line), want, line);
});

test('Codex and Hermes configurations are read for their servers, keys left out', () => {
  const codex = codexServers([
    '[model]', 'name = "x"',
    '[mcp_servers.search]', 'command = "search-mcp"', "args = ['--port', \"9\"]", 'enabled = false',
    '[mcp_servers.search.env]', 'SEARCH_API_KEY = "abc"', 'REGION = "eu"',
    '[mcp_servers."files"]', 'command = "files-mcp" # local',
  ].join('\n'));
  assert.deepEqual(codex, {
    search: { command: 'search-mcp', args: ['--port', '9'], enabled: false, env: { SEARCH_API_KEY: 'abc', REGION: 'eu' } },
    files: { command: 'files-mcp' },
  });
  const hermes = hermesServers([
    'model: x', 'mcp_servers:', '  github:', '    command: "npx"', '    args:', '      - "-y"', '      - gh-mcp', '    env:', '      GITHUB_PERSONAL_ACCESS_TOKEN: "ghp_abc"',
    '  web:', '    url: https://mcp.example/mcp', '    enabled: false', 'other: 1',
  ].join('\n'));
  assert.deepEqual(hermes, {
    github: { command: 'npx', args: ['-y', 'gh-mcp'], env: { GITHUB_PERSONAL_ACCESS_TOKEN: 'ghp_abc' } },
    web: { url: 'https://mcp.example/mcp', enabled: false },
  });
  const cases = [
    [{ type: 'stdio', command: 'x', args: ['--token=abc', 'plain', '--api-key', 'k', 'sk-ant-zzz'], env: { A: '1', B_SECRET: 's' } },
      { type: 'stdio', command: 'x', args: ['plain'], env: { A: '1' } }, ['B_SECRET']],
    [{ type: 'http', url: 'https://h', headers: { 'X-Api-Key': 'v', Accept: 'json' } }, { type: 'http', url: 'https://h', headers: { Accept: 'json' } }, ['X-Api-Key']],
    [{ type: 'stdio', command: 'x', args: [], env: { HOME_DIR: 'ghp_looksLikeAToken' } }, { type: 'stdio', command: 'x', args: [], env: {} }, ['HOME_DIR']],
  ];
  for (const [entry, clean, keys] of cases) {
    const out = withoutKeys(entry);
    assert.deepEqual(out.entry, clean);
    assert.deepEqual(out.needs.map((n) => n.key), keys);
  }
});

test("a code bot's project apps are listed beside the user's: the project's .mcp.json and those kept for its folder", async (t) => {
  const home = tempDir(t, 'tovak-home-');
  const cfgDir = path.join(home, '.claude');
  const dir = path.join(home, 'site');
  fs.mkdirSync(dir);
  const echo = writeEchoServer(tempDir(t, 'tovak-echo-'));
  writeJson(path.join(cfgDir, '.claude.json'), { mcpServers: { mine: echo }, projects: { [dir]: { mcpServers: { kept: echo } }, '/elsewhere': { mcpServers: { other: echo } } } });
  writeJson(path.join(dir, '.mcp.json'), { mcpServers: { shared: echo, norva: echo } });
  const s = await startServer(t, { home, env: { CLAUDE_CONFIG_DIR: cfgDir } });
  await s.data('bots_create_project', { path: dir });
  const { servers } = await s.data('bots_connectors', { fresh: true });
  assert.deepEqual(servers.map((x) => [x.name, x.status, x.tools]), [['mine', 'connected', ['echo']], ['kept', 'connected', ['echo']], ['shared', 'connected', ['echo']]]);
});
