// The AI-app and OpenClaw commands through the headless driver: their exact replies while the brain
// server is down and when its calls fail, their argument checks, the stand-in connecting apps in a
// fixture home (and refusing a file it must not change), the probe of the MCP server, the OpenClaw
// sign-in failing for want of the internet, and the OpenClaw callback link from the shell to
// `take_openclaw_callback`.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, repoRoot, until } from './driver.mjs';
import { invalidArgs as why, noServer as skip, scripted as scriptedHome, serverDown, up, valueText } from './standin.mjs';

// A scripted home whose server the core watches at its own pace.
const scripted = (t, hooks = {}, extraEnv = {}, options = {}) =>
  scriptedHome(t, hooks, extraEnv, { quickRestart: false, ...options });

const mcpScript = path.join(repoRoot, 'tovak', 'mcp', 'norva-mcp.js');

const OFFLINE_APPS = '{"apps":[],"error":"brain_offline","serverName":"norva",'
  + '"totals":{"actionable":0,"connected":0,"installed":0,"total":0}}';
const offlineChange = (appId) => `{"changedAppId":${JSON.stringify(appId)},"error":"brain_offline","ok":false}`;
const REFUSAL = '{"error":"brain_offline","ok":false}';
const OFFLINE_OPENCLAW = '{"connected":false,"detected":false,"error":"brain_offline","installed":false}';
const SERVICE_DOWN = '{"error":"Norva\'s local service is not running yet. Try again in a moment.","ok":false}';
const NO_INTERNET = '{"error":"OpenClaw sign-in needs an internet connection.","ok":false}';
const TOOLS = ['search_notes', 'read_note', 'related_notes', 'recent_notes', 'list_tags', 'ask_notes', 'recall_memories',
  'get_memory_source', 'memory_stats', 'update_memory', 'forget_memory', 'create_note'];

// Each command with arguments, and its reply while the server is down.
const COMMANDS = [
  ['ai_apps_state', {}, OFFLINE_APPS],
  ['ai_app_set', { appId: 'cursor', connected: true }, offlineChange('cursor')],
  ['ai_app_set', { appId: '', connected: true }, offlineChange('')],
  ['ai_app_set', { appId: '  claude-code ', connected: false }, offlineChange('  claude-code ')],
  ['ai_app_probe', {}, REFUSAL],
  ['openclaw_state', {}, OFFLINE_OPENCLAW],
  ['openclaw_set', { connected: true }, OFFLINE_OPENCLAW],
  ['openclaw_set', { connected: false }, OFFLINE_OPENCLAW],
  ['openclaw_windows_connect_start', {}, SERVICE_DOWN],
  ['openclaw_windows_connect_finish', { code: 'abcd' }, SERVICE_DOWN],
];

const REJECTIONS = [
  ['ai_app_set', {}, why('appId', 'ai_app_set', 'command ai_app_set missing required key appId')],
  ['ai_app_set', { appId: 'cursor' }, why('connected', 'ai_app_set', 'command ai_app_set missing required key connected')],
  ['ai_app_set', { appId: 'cursor', connected: null }, why('connected', 'ai_app_set', 'invalid type: null, expected a boolean')],
  ['ai_app_set', { appId: 5 }, why('appId', 'ai_app_set', 'invalid type: integer, expected a string')],
  ['openclaw_set', {}, why('connected', 'openclaw_set', 'command openclaw_set missing required key connected')],
  ['openclaw_set', { connected: 'true' }, why('connected', 'openclaw_set', 'invalid type: string, expected a boolean')],
  ['openclaw_windows_connect_finish', {}, why('code', 'openclaw_windows_connect_finish', 'command openclaw_windows_connect_finish missing required key code')],
  ['openclaw_windows_connect_finish', { code: null }, why('code', 'openclaw_windows_connect_finish', 'invalid type: null, expected a string')],
];

test('with the server down each command answers its fixed reply, and bad arguments are refused', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  assert.equal(await up(norva), false);
  for (const [command, args, expected] of COMMANDS) {
    assert.equal(valueText(await norva.call(command, args)), expected, `${command} ${JSON.stringify(args)}`);
  }
  for (const [command, args, expected] of REJECTIONS) {
    assert.equal(valueText(await norva.call(command, args)), expected, `${command} ${JSON.stringify(args)}`);
  }
  assert.equal(valueText(await norva.call('ai_app_set', null, { bytes: true })),
    why('appId', 'ai_app_set', 'command ai_app_set expected a value for key appId but the IPC call used a bytes payload'));
  assert.equal((await norva.close()).code, 0);
});

function put(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

const CURSOR = '{\n  "mcpServers": {\n    "github": {\n      "command": "gh-mcp"\n    },\n    "local": {"url": "http://127.0.0.1:7"}\n  },\n'
  + '  "theme": "dark"\n}\n';
const BROKEN = '{\n  "mcpServers": {\n    "x": {},\n  }\n}\n';

test('the stand-in on a fixture home: apps found, Cursor connected and disconnected, a broken file untouched', { skip }, async (t) => {
  // Both variables published, as an installed application does: the core's entry and the one
  // written into the app's file must then be the same.
  const s = scripted(t, {}, { NORVA_MCP_NODE: process.execPath, NORVA_MCP_ENTRY: mcpScript });
  const cursorFile = path.join(s.home, '.cursor', 'mcp.json');
  const windsurfFile = path.join(s.home, '.codeium', 'windsurf', 'mcp_config.json');
  put(cursorFile, CURSOR);
  put(windsurfFile, BROKEN);
  mkdirSync(path.join(s.home, '.claude'));
  mkdirSync(path.join(s.home, '.openclaw'));
  const norva = s.start();
  assert.equal(await up(norva), true);

  const state = await norva.invoke('ai_apps_state');
  assert.equal(state.serverName, 'norva');
  assert.deepEqual(state.apps.map((a) => [a.id, a.status, a.installed, a.connected]), [
    ['claude-code', 'available', true, false],
    ['claude-desktop', 'not-found', false, false],
    ['cursor', 'available', true, false],
    ['windsurf', 'detected', true, false],
    ['codex', 'manual', false, false],
    ['openclaw', 'available', true, false],
  ]);
  assert.deepEqual(state.totals, { actionable: 3, connected: 0, installed: 4, total: 6 });
  assert.match(state.apps[3].configParseError, /mcp_config\.json is not valid JSON/);

  const on = await norva.invoke('ai_app_set', { appId: 'cursor', connected: true });
  assert.equal(on.ok, true);
  assert.equal(on.changedAppId, undefined, 'a success passes as the server gave it');
  assert.deepEqual([on.result.appId, on.result.connected, on.result.probe.ok, on.result.probe.tools], ['cursor', true, true, TOOLS]);
  const written = JSON.parse(readFileSync(cursorFile, 'utf8'));
  assert.deepEqual(Object.keys(written), ['mcpServers', 'theme']);
  assert.deepEqual(Object.keys(written.mcpServers), ['github', 'local', 'norva']);
  const { config } = await norva.invoke('claude_mode_config');
  const { NORVA_AGENT_KEY: key, ...env } = written.mcpServers.norva.env;
  assert.match(key, /^nvk_[A-Za-z0-9_-]{43}$/, 'the app gets an agent key of its own');
  assert.deepEqual({ ...written.mcpServers.norva, env }, config.mcpServers.norva, 'the same entry as the manual set-up shows');
  assert.equal(readFileSync(`${cursorFile}.before-norva`, 'utf8'), CURSOR);
  assert.equal(statSync(`${cursorFile}.before-norva`).mode & 0o777, 0o600);

  const off = await norva.invoke('ai_app_set', { appId: 'cursor', connected: false });
  assert.deepEqual([off.ok, off.result.connected, off.apps[2].connected], [true, false, false]);
  assert.equal(readFileSync(cursorFile, 'utf8'), CURSOR, 'the file as it was, byte for byte');
  assert.equal(readFileSync(`${cursorFile}.before-norva`, 'utf8'), CURSOR);

  for (const connected of [true, false]) {
    const refused = await norva.invoke('ai_app_set', { appId: 'windsurf', connected });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /is not valid JSON, so Norva left it as it is\.$/);
  }
  assert.equal(readFileSync(windsurfFile, 'utf8'), BROKEN);
  assert.deepEqual(readdirSync(path.dirname(windsurfFile)), ['mcp_config.json']);

  const unknown = await norva.invoke('ai_app_set', { appId: 'Cursor', connected: true });
  assert.deepEqual([unknown.ok, unknown.error, unknown.apps.length], [false, 'unknown_app', 6]);

  assert.deepEqual(await norva.invoke('ai_app_probe'), { ok: true, toolCount: 12, tools: TOOLS, protocolVersion: '2025-06-18' });
  assert.deepEqual(await norva.invoke('openclaw_state'), { connected: false, detected: true, installed: true });
  assert.deepEqual(await norva.invoke('openclaw_set', { connected: true }),
    { connected: false, detected: true, installed: true, ok: false, error: 'remote_signin_required' });
  assert.deepEqual(await norva.invoke('openclaw_set', { connected: false }), { connected: false, detected: true, installed: true, ok: true });
  assert.equal(valueText(await norva.call('openclaw_windows_connect_start')), NO_INTERNET);
  assert.equal(valueText(await norva.call('openclaw_windows_connect_finish', { code: 'abcd' })), NO_INTERNET);
  assert.equal((await norva.close()).code, 0);
});

test('scripted replies: the sign-in accepts any object, passes anything else, keeps a failure\'s text', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const signIn = [['openclaw_windows_connect_start', {}], ['openclaw_windows_connect_finish', { code: 'code-from-link' }]];
  const cases = [
    [{ data: { authUrl: 'https://signin.example/authorize?state=st-1' } }, '{"authUrl":"https://signin.example/authorize?state=st-1","ok":true}'],
    [{ data: { ok: false, error: 'pending' } }, '{"error":"pending","ok":true}'],
    [{ data: null }, 'null'],
    [{ raw: { ok: true } }, 'null'],
    [{ data: ['x'] }, '["x"]'],
    [{ data: 'text' }, '"text"'],
    [{ error: 'the sign-in expired' }, '{"error":"the sign-in expired","ok":false}'],
    [{ raw: { ok: 'true', data: {} } }, '{"error":"tovak error","ok":false}'],
  ];
  for (const [hook, expected] of cases) {
    s.setHooks(Object.fromEntries(signIn.map(([c]) => [c, hook])));
    for (const [command, args] of signIn) {
      assert.equal(valueText(await norva.call(command, args)), expected, `${command} ${JSON.stringify(hook)}`);
    }
  }
  const finish = s.journal().filter((e) => e.op === 'openclaw_windows_connect_finish');
  assert.equal(finish.length, cases.length);
  for (const e of finish) assert.deepEqual(e.body, { code: '[redacted]' }, 'the journal never holds the code');

  // The other five: a failed call is answered like a server that is down, a success unchanged.
  const others = [
    ['ai_apps_state', {}, OFFLINE_APPS],
    ['ai_app_set', { appId: ' x ', connected: true }, offlineChange(' x ')],
    ['ai_app_probe', {}, REFUSAL],
    ['openclaw_state', {}, OFFLINE_OPENCLAW],
    ['openclaw_set', { connected: true }, OFFLINE_OPENCLAW],
  ];
  s.setHooks(Object.fromEntries(others.map(([c]) => [c, { error: 'disk full' }])));
  for (const [command, args, expected] of others) assert.equal(valueText(await norva.call(command, args)), expected, command);
  s.setHooks(Object.fromEntries(others.map(([c]) => [c, { data: [c] }])));
  for (const [command, args] of others) assert.equal(valueText(await norva.call(command, args)), JSON.stringify([command]), command);
  const sent = s.journal().filter((e) => e.op === 'ai_app_set').map((e) => JSON.stringify(e.body));
  assert.deepEqual(sent, ['{"appId":" x ","connected":true}', '{"appId":" x ","connected":true}']);
  assert.equal((await norva.close()).code, 0);
});

const CODE = 'c0de-Ab_9';
const STATE = 'st4te-XY_z';
const link = (query) => `norva://openclaw-callback${query}`;

test('an OpenClaw callback link is announced and handed over once; a link outside its limits is dropped', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  norva.send({ deeplink: [`  \t${link(`?code=${CODE}&state=${STATE}&extra=%20`)} \n`] });
  const event = await norva.nextEvent('deep-link://openclaw-callback');
  assert.equal(JSON.stringify(event.payload), JSON.stringify({ code: CODE, state: STATE }));
  assert.equal(valueText(await norva.call('take_openclaw_callback', { ignored: 1 })), JSON.stringify({ code: CODE, state: STATE }));
  assert.equal(valueText(await norva.call('take_openclaw_callback')), 'null');

  // Accepted shapes: the scheme as a URL parser writes it, a fragment, a later key replacing an
  // earlier one, the shortest and longest values, and a newer link replacing one not taken.
  const long = 'a'.repeat(128);
  const accepted = [
    [`NORVA://openclaw-callback?state=${STATE}&code=${CODE}#frag`, { code: CODE, state: STATE }],
    [link(`?code=bad!&code=${CODE}&state=${STATE}`), { code: CODE, state: STATE }],
    [link(`?code=abcd&state=${long}`), { code: 'abcd', state: long }],
  ];
  for (const [url, pair] of accepted) {
    norva.send({ deeplink: [url] });
    assert.deepEqual((await norva.nextEvent('deep-link://openclaw-callback')).payload, pair, url);
    assert.deepEqual(await norva.invoke('take_openclaw_callback'), pair, url);
  }
  norva.send({ deeplink: [link(`?code=first1&state=${STATE}`)] });
  norva.send({ deeplink: [link(`?code=second2&state=${STATE}`)] });
  await until('two announcements', () => norva.events.filter((e) => e.event === 'deep-link://openclaw-callback').length === 2);
  assert.deepEqual(await norva.invoke('take_openclaw_callback'), { code: 'second2', state: STATE });
  norva.events.length = 0;

  const dropped = [
    link(`?code=${CODE}`),
    link(`?state=${STATE}`),
    link(`?code=abc&state=${STATE}`),
    link(`?code=${CODE}&state=${'b'.repeat(129)}`),
    link(`?code=${CODE}&state=`),
    link(`?code&state=${STATE}`),
    link(`?code=ab.cd&state=${STATE}`),
    link(`?code=ab%41cd&state=${STATE}`),
    link(`?code=ab+cd&state=${STATE}`),
    link(`?code=${CODE}&code=b!d12&state=${STATE}`),
    link(`?Code=${CODE}&state=${STATE}`),
    link(`#?code=${CODE}&state=${STATE}`),
    link(`?state=${STATE}#&code=${CODE}`),
    `norva://openclaw-callbackx?code=${CODE}&state=${STATE}`,
    `norva://openclaw-callback/?code=${CODE}&state=${STATE}`,
    `norva://OpenClaw-callback?code=${CODE}&state=${STATE}`,
    `norvaai://openclaw-callback?code=${CODE}&state=${STATE}`,
    `norva://invite?code=${CODE}&state=${STATE}`,
  ];
  for (const url of dropped) norva.send({ deeplink: [url] });
  // A link the shell does take, sent last, shows that every line before it was read.
  norva.send({ deeplink: ['norva://import?code=marker1'] });
  await norva.nextEvent('deep-link://import');
  assert.equal(await norva.invoke('take_openclaw_callback'), null);
  assert.deepEqual(norva.events.filter((e) => e.event === 'deep-link://openclaw-callback'), []);
  assert.equal((await norva.close()).code, 0);
});
