'use strict';
// The contract with the real engine program: the `claude` command from the npm
// registry (a dev dependency, installed by scripts/setup.sh) run by the
// stand-in as the bots run it, against a loopback stand-in for its model
// service that streams scripted answers. What the project's fake engine
// models is checked here against the real thing: a resumed conversation keeps
// its first system prompt unless told otherwise, approvals go through the
// permission prompt tool, and failed calls are tried again with notices.
//
// Nothing leaves this computer: the engine's model service is the loopback
// stand-in, its proxy a trap that lets nothing through (and must see nothing),
// its telemetry, error reports and updates are off, and its home and settings
// folders are the test's own.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, until: waitUntil } = require('./helpers');
const { startFakeClaudeApi, startTrap } = require('./fake-claude-api');

const ENGINE = path.join(__dirname, '..', 'node_modules', '@anthropic-ai', 'claude-code', 'bin', 'claude.exe');
const KEY = 'sk-ant-api03-contract-test-not-a-key';

const until = (what, probe, ms = 30000) => waitUntil(what, probe, ms);

// The engine's environment: its own folders, the stand-in as its model service,
// the trap as its proxy, and whatever it would do on its own switched off.
function engineEnv(home, api, trap) {
  return {
    HOME: home,
    CLAUDE_CONFIG_DIR: path.join(home, '.claude'),
    ANTHROPIC_BASE_URL: api.url,
    ANTHROPIC_API_KEY: KEY,
    DISABLE_AUTOUPDATER: '1',
    DISABLE_TELEMETRY: '1',
    DISABLE_ERROR_REPORTING: '1',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    // Two retries instead of ten keep each failure to a few seconds.
    CLAUDE_CODE_MAX_RETRIES: '2',
    HTTPS_PROXY: trap.url,
    HTTP_PROXY: trap.url,
    https_proxy: trap.url,
    http_proxy: trap.url,
    NO_PROXY: '127.0.0.1,localhost',
    no_proxy: '127.0.0.1,localhost',
  };
}

// A stand-in server whose PATH finds the real engine, with a bot to talk to.
async function withRealEngine(t) {
  assert.ok(fs.existsSync(ENGINE), `the engine program is not installed at ${ENGINE}: run scripts/setup.sh`);
  const api = await startFakeClaudeApi();
  const trap = await startTrap();
  t.after(() => Promise.all([api.close(), trap.close()]));
  const bin = tempDir(t, 'tovak-engine-');
  fs.symlinkSync(ENGINE, path.join(bin, 'claude'));
  const home = tempDir(t, 'tovak-home-');
  const env = { PATH: `${bin}:/usr/bin:/bin`, ...engineEnv(home, api, trap) };
  // Settings of the machine that runs the test (another provider, another sign-in) stay out.
  const s = await startServer(t, { home, env, dropEnv: ['ANTHROPIC_', 'CLAUDE_CODE_', 'AWS_', 'GOOGLE_CLOUD_'] });
  const { id } = await s.data('bots_ensure_standard');
  t.after(() => {
    // Every call went to the stand-in, with the test's key; nothing else was tried.
    assert.deepEqual(trap.tried, [], 'the engine tried to reach the network');
    assert.ok(api.requests.filter((r) => !r.other).every((r) => r.headers['x-api-key'] === '[set]'));
  });
  return { s, api, trap, id, home, env, bin };
}

async function follow(s, runId) {
  const events = [];
  for (let i = 0; i < 100; i++) {
    const r = await s.data('bots_wait', { run_id: runId, after: events.length ? events.at(-1).seq : 0, wait_ms: 8000 });
    events.push(...r.events);
    if (!r.active && r.events.length === 0) return events;
  }
  throw new Error('the run never ended');
}

async function say(s, id, text) {
  const sent = await s.data('bots_send', { id, text, attachments: [] });
  const events = await follow(s, sent.run.id);
  const reply = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role !== 'user').at(-1);
  return { sent, events, reply };
}

const calls = (api) => api.requests.filter((r) => !r.other);
const statuses = (events) => events.filter((e) => e.type === 'status').map((e) => e.data.text);

// One run of the engine on its own, as the fake engine is run: answers its exit code.
function runEngine(args, { env, cwd }) {
  return new Promise((resolve) => {
    const child = spawn(ENGINE, args, { env: { PATH: '/usr/bin:/bin', ...env }, cwd, stdio: ['ignore', 'ignore', 'ignore'] });
    child.on('close', (code) => resolve(code));
  });
}

test("a resumed thread carries the bot's edited instructions; the engine alone resends a conversation's first system prompt", async (t) => {
  const { s, api, id, home, env } = await withRealEngine(t);
  api.answer = (r) => ({ text: `Got: ${r.lastUser}` });
  await s.data('bots_update', { id, patch: { instructions: 'Always answer in French.' } });
  const first = await say(s, id, 'bonjour');
  assert.equal(first.reply.text, 'Got: bonjour');
  await s.data('bots_update', { id, patch: { name: 'Otto', role: 'Plans trips', instructions: 'Always answer in German.' } });
  const second = await say(s, id, 'hallo');
  assert.equal(second.reply.text, 'Got: hallo');

  const [a, b] = calls(api);
  assert.match(a.system, /You are Assistant, one of the user's bots in Norva\. What you do: Your everyday helper/);
  assert.match(a.system, /Always answer in French\./);
  assert.match(b.system, /You are Otto, one of the user's bots in Norva\. What you do: Plans trips/);
  assert.match(b.system, /Always answer in German\./);
  assert.doesNotMatch(b.system, /French/);
  // The same conversation went on: the first turn is in the second call.
  assert.match(JSON.stringify(b.body.messages), /bonjour[\s\S]*Got: bonjour[\s\S]*hallo/);

  // What the fake engine models: left to itself, a resumed conversation is sent
  // the prompt recorded at its first run, and the switch turns that off.
  const session = crypto.randomUUID();
  const cwd = tempDir(t, 'tovak-work-');
  const once = (more, prompt) => runEngine(['-p', '--output-format', 'json', ...more, '--', prompt], { env: { ...env, HOME: home }, cwd });
  const n = calls(api).length;
  assert.equal(await once(['--session-id', session, '--append-system-prompt', 'RULE-ONE'], 'one'), 0);
  assert.equal(await once(['--resume', session, '--append-system-prompt', 'RULE-TWO'], 'two'), 0);
  assert.equal(await once(['--resume', session, '--append-system-prompt', 'RULE-THREE', '--system-prompt-snapshot', 'off'], 'three'), 0);
  const used = calls(api).slice(n).map((r) => ['RULE-ONE', 'RULE-TWO', 'RULE-THREE'].filter((w) => r.system.includes(w)));
  assert.deepEqual(used, [['RULE-ONE'], ['RULE-ONE'], ['RULE-THREE']]);
});

test('an approval allowed lets the command run; one denied tells the engine no', async (t) => {
  const { s, api, id, home } = await withRealEngine(t);
  // A folder outside the bot's own: making it asks, even at the standard level.
  const target = (name) => path.join(home, name);
  api.answer = (r) => {
    if (r.toolResult) return { text: `Tool said: ${r.toolResult.text.slice(0, 300)}` };
    const name = /make (\S+)/.exec(r.lastUser)[1];
    return { tool: 'Bash', input: { command: `mkdir ${target(name)}`, description: `Make ${name}` } };
  };
  for (const [name, decision] of [['allowed-dir', 'once'], ['denied-dir', 'deny']]) {
    const sent = await s.data('bots_send', { id, text: `make ${name}`, attachments: [] });
    const item = await until('the request', async () => (await s.data('bots_approvals_list')).items.find((i) => i.card.command === `mkdir ${target(name)}`));
    assert.deepEqual([item.card.tool, item.card.why], ['Bash', `Make ${name}`]);
    // The engine waits on the answer: nothing was made yet.
    assert.equal(fs.existsSync(target(name)), false);
    await s.data('bots_approval', { id: item.id, decision });
    await follow(s, sent.run.id);
    const reply = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role === 'bot' && !m.kind).at(-1);
    assert.match(reply.text, /^Tool said: /, name);
    assert.equal(fs.existsSync(target(name)), decision === 'once', name);
    if (decision === 'deny') assert.match(reply.text, /The user said no to this\./);
  }
});

test('a 401, a 429 and a cut stream each show a status while the engine retries and end with their card', async (t) => {
  const { s, api, id } = await withRealEngine(t);

  // A refused key: the first notice ends the run, before the engine's own retries.
  api.answer = () => ({ status: 401, type: 'authentication_error', message: 'invalid x-api-key' });
  const refused = await say(s, id, 'hello');
  assert.deepEqual(statuses(refused.events), ['Claude refused the sign-in of Claude Code (401). Trying again will not help, so Norva stopped.']);
  assert.deepEqual([refused.reply.kind, refused.reply.data.error.code, refused.reply.data.error.action], ['error', 'not_signed_in', 'signin']);
  assert.ok(calls(api).length < 3, `the engine tried ${calls(api).length} times`);

  // Too many requests, every time: each retry shows, then the limit card.
  let n = calls(api).length;
  api.answer = () => ({ status: 429, type: 'rate_limit_error', message: 'rate limited' });
  const busy = await say(s, id, 'hello again');
  assert.deepEqual(statuses(busy.events), [
    'Claude is busy: too many requests right now (429). Trying again, attempt 1 of 2.',
    'Claude is busy: too many requests right now (429). Trying again, attempt 2 of 2.',
  ]);
  assert.deepEqual([busy.reply.kind, busy.reply.data.error.code], ['error', 'usage_limit']);
  assert.equal(calls(api).length - n, 3);
  await s.data('bots_cancel_retry', { message_id: busy.reply.id });

  // Cut once, then answered: the live answer starts over instead of repeating.
  n = calls(api).length;
  api.answer = () => (calls(api).length - n === 1 ? { cut: 'Hello… ' } : { text: 'Hello, the whole answer.' });
  const mended = await say(s, id, 'tell me');
  const live = mended.events.filter((e) => e.type === 'text' || e.type === 'text_reset');
  assert.deepEqual(live.slice(0, 2).map((e) => [e.type, e.data.delta ?? e.data.text]), [['text', 'Hello… '], ['text_reset', '']]);
  assert.equal(live.slice(2).map((e) => e.data.delta).join(''), 'Hello, the whole answer.');
  assert.deepEqual(statuses(mended.events), ['The connection to Claude dropped. Trying again, attempt 1 of 2.', '']);
  assert.equal(mended.reply.text, 'Hello, the whole answer.');

  // Cut every time: each attempt starts over, then the engine's own reason on the card.
  api.answer = () => ({ cut: 'Hello… ' });
  const cut = await say(s, id, 'and again');
  assert.equal(cut.events.filter((e) => e.type === 'text_reset').length, 2);
  assert.deepEqual(statuses(cut.events).filter(Boolean), [
    'The connection to Claude dropped. Trying again, attempt 1 of 2.',
    'The connection to Claude dropped. Trying again, attempt 2 of 2.',
  ]);
  assert.deepEqual([cut.reply.kind, cut.reply.data.error.code, cut.reply.data.error.action], ['error', 'engine_failed', 'retry']);
  assert.match(cut.reply.data.error.message, /Connection to the API was lost/);
});

test('with a refused key the engine check and the Claude status say "not signed in", within the route\'s time', async (t) => {
  const { s, api } = await withRealEngine(t);
  api.answer = () => ({ status: 401, type: 'authentication_error', message: 'invalid x-api-key' });
  const check = await s.data('bots_engine_check', { engine: 'claude_code', live: true, refresh: true });
  assert.deepEqual([check.found, check.ready, check.state, check.signed_in, check.fix.kind], [true, false, 'not_signed_in', false, 'signin']);
  assert.equal(check.reason, 'Claude Code is not signed in: Claude refused the sign-in of Claude Code (401).');
  assert.match(check.version, /^2\.1\.\d+$/);
  const status = await s.data('bots_claude_status', { tiny: true });
  assert.deepEqual([status.ok, status.summary, status.error.code], [false, null, 'not_signed_in']);

  // A good key: the same checks say ready.
  api.answer = () => ({ text: 'ready' });
  const ready = await s.data('bots_engine_check', { engine: 'claude_code', live: true, refresh: true });
  assert.deepEqual([ready.ready, ready.state, ready.signed_in], [true, 'ready', true]);
});
