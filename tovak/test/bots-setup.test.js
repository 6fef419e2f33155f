'use strict';
// First-run set-up routes and the bots store they write: the standard bot,
// finding assistants without running them, Claude Code agents brought over
// as bots, the bots' default AI, and the routes this server cannot serve.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startServer, fixtureHome, tempDir, follow } = require('./helpers');
const { installFakeClaude, fakeCalls } = require('./fake-engine');
const botsStore = require('../lib/bots/store');

const botsFile = (s) => path.join(s.dataDir, 'bots.json');
const readStore = (s) => JSON.parse(fs.readFileSync(botsFile(s), 'utf8'));

// A folder of fake assistants: each runnable one leaves a mark when it is run,
// one line of its arguments each time.
function fakeBin(t, names, marks) {
  const bin = tempDir(t, 'tovak-bin-');
  for (const name of names) {
    const file = path.join(bin, name);
    fs.writeFileSync(file, `#!/bin/sh\necho "$@" >> ${JSON.stringify(path.join(marks, name))}\n`, { mode: 0o755 });
  }
  return bin;
}

function writeAgent(home, file, text) {
  const dir = path.join(home, '.claude', 'agents');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, file), text);
}

test('the store: one change at a time, written whole, a foreign file never replaced', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  const ctx = { dataDir, home };
  const file = path.join(dataDir, 'bots.json');

  assert.deepEqual(botsStore.readBots(ctx), { bots: [], meta: {} });
  const made = botsStore.changeBots(ctx, (store) => {
    store.bots.push(botsStore.makeBot({ name: 'A' }));
    return store.bots[0].id;
  });
  assert.match(made, /^b_[0-9a-z]+$/);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);

  // Keys of other areas, and malformed entries, survive a change.
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.writeFileSync(file, JSON.stringify({ ...stored, threads: { x: 1 }, bots: [...stored.bots, 'junk'] }));
  botsStore.changeBots(ctx, (store) => {
    botsStore.findBot(store, made).name = 'B';
  });
  const after = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(after.threads, { x: 1 });
  assert.equal(after.bots[1], 'junk');
  assert.deepEqual(botsStore.botsOf(botsStore.readBots(ctx)).map((b) => b.name), ['B']);

  // A change that throws, says it changed nothing, or is async writes nothing.
  const before = fs.readFileSync(file, 'utf8');
  assert.throws(() => botsStore.changeBots(ctx, (store) => {
    store.bots.length = 0;
    throw new Error('stop');
  }), /stop/);
  assert.equal(botsStore.changeBots(ctx, (store) => {
    store.bots.length = 0;
    return botsStore.unchanged('kept');
  }), 'kept');
  assert.throws(() => botsStore.changeBots(ctx, async () => {}), /synchronous/);
  assert.equal(fs.readFileSync(file, 'utf8'), before);
  assert.deepEqual(fs.readdirSync(dataDir), ['bots.json']);

  const ids = new Set(Array.from({ length: 200 }, () => botsStore.newId('t')));
  assert.equal(ids.size, 200);

  for (const foreign of ['[]', '{"bots": {"a": 1}}', '{"meta": []}', '{not json']) {
    fs.writeFileSync(file, foreign);
    assert.throws(() => botsStore.changeBots(ctx, () => 1), /bots\.json could not be read/, foreign);
    assert.equal(fs.readFileSync(file, 'utf8'), foreign);
  }
});

test('the standard bot is made once, even when asked for at the same time', async (t) => {
  const s = await startServer(t);
  const replies = await Promise.all(Array.from({ length: 6 }, () => s.data('bots_ensure_standard')));
  const ids = new Set(replies.map((r) => r.id));
  assert.equal(ids.size, 1);
  assert.equal(replies.filter((r) => r.created).length, 1);
  const [bot] = readStore(s).bots;
  assert.equal(readStore(s).bots.length, 1);
  assert.equal(bot.is_standard, true);
  assert.equal(bot.id, replies[0].id);
  assert.deepEqual(replies[0].bot, bot);
  assert.equal(readStore(s).meta.name_prompt_done, false);

  // A name already given is not asked for again when the bot is made anew.
  const store = readStore(s);
  fs.writeFileSync(botsFile(s), JSON.stringify({ ...store, bots: [], meta: { name_prompt_done: true } }));
  const again = await s.data('bots_ensure_standard');
  assert.equal(again.created, true);
  assert.equal(readStore(s).meta.name_prompt_done, true);
});

test('assistants are found on PATH and apps by their folder; only Claude Code is asked its sign-in, and no message is sent', async (t) => {
  const { home } = fixtureHome(t);
  const marks = tempDir(t, 'tovak-marks-');
  const bin = fakeBin(t, ['claude'], marks);
  // A file that is not runnable and a folder do not count.
  const other = tempDir(t, 'tovak-bin-');
  fs.writeFileSync(path.join(other, 'codex'), '#!/bin/sh\n', { mode: 0o644 });
  fs.mkdirSync(path.join(other, 'grok'));
  fs.mkdirSync(path.join(home, '.openclaw'));
  fs.writeFileSync(path.join(home, '.hermes'), 'not a folder');
  writeAgent(home, 'writer.md', 'Write.');

  const s = await startServer(t, { home, env: { PATH: [bin, other, process.env.PATH].join(':') } });

  assert.deepEqual(await s.data('bots_ai_detect'), {
    claude_code: { installed: true, has_agents: true },
    codex: { installed: false, signed_in: null },
    grok: { installed: false, signed_in: null },
    grok_bot: { installed: false },
    hermes: { installed: false },
    openclaw: { installed: true },
  });

  const checks = {};
  for (const engine of ['claude_code', 'codex']) checks[engine] = await s.data('bots_engine_check', { engine, refresh: true });
  assert.equal(checks.claude_code.found, true);
  assert.equal(checks.codex.found, false);
  for (const c of Object.values(checks)) {
    assert.equal(c.ready, false);
    assert.equal(c.reply_ok, false);
  }
  // Only a test, asked for by the user, sends Claude Code a message.
  assert.deepEqual(checks.claude_code.fix, { kind: 'test', label: 'Test it' });
  assert.match(checks.claude_code.reason, /has not been tested yet/);
  assert.deepEqual(checks.codex.fix, { kind: 'retry', label: 'Check again' });
  assert.equal((await s.call('bots_engine_check', { engine: 'gemini' })).json.error, 'Unknown AI engine.');

  const accounts = await s.data('bots_accounts', { fresh: true });
  assert.deepEqual(accounts, {
    providers: [{
      provider: 'claude_code',
      name: 'Claude Code',
      installed: true,
      accounts: [{
        id: 'claude_code', label: 'Claude Code', plan: null, email: null, is_default: true, signed_in: null,
        limited_until: null, same_as_main: false, usage: { available: false, reason: 'not_supported' },
      }],
    }],
    cross_auto: false,
  });
  // A check asked again reads Claude Code's version and sign-in from Claude Code itself; nothing else runs.
  assert.deepEqual(fs.readdirSync(marks), ['claude'], 'an assistant was run');
  assert.deepEqual(fs.readFileSync(path.join(marks, 'claude'), 'utf8').trim().split('\n').sort(), ['--version', 'auth status --json']);
});

test('Claude Code is found by one rule on every screen and route that says so: its command, where its installers put it, or its own folder', async (t) => {
  const cases = [
    // name, what is made, found, the command that runs it (relative to the home, or "bin")
    ['its command on PATH', (home, bin) => fs.writeFileSync(path.join(bin, 'claude'), '#!/bin/sh\n', { mode: 0o755 }), true, 'bin'],
    ['its command where its installer puts it', (home) => {
      fs.mkdirSync(path.join(home, '.local', 'bin'), { recursive: true });
      fs.writeFileSync(path.join(home, '.local', 'bin', 'claude'), '#!/bin/sh\n', { mode: 0o755 });
    }, true, '.local/bin/claude'],
    ['its folder alone', (home) => fs.mkdirSync(path.join(home, '.claude')), true, null],
    ['its settings file alone', (home) => fs.writeFileSync(path.join(home, '.claude.json'), '{}'), true, null],
    ['nothing of it', () => {}, false, null],
  ];
  for (const [name, make, want, command] of cases) {
    const { home } = fixtureHome(t);
    const bin = tempDir(t, 'tovak-bin-');
    make(home, bin);
    const s = await startServer(t, { home, env: { PATH: bin } });
    const detect = await s.data('bots_ai_detect');
    const row = (await s.data('ai_apps_state')).apps.find((a) => a.id === 'claude-code');
    const check = await s.data('bots_engine_check', { engine: 'claude_code' });
    const tool = (await s.data('bots_agents_status', {})).agents.find((a) => a.engine === 'claude_code');
    const menu = (await s.data('bots_ai_models', {})).groups.find((g) => g.ai === 'claude_code');
    const reach = (await s.data('bots_bridge_get', {})).reach.claude_code.installed;
    assert.deepEqual([detect.claude_code.installed, row.installed, check.found, tool.found, menu.installed, reach], Array(6).fill(want), name);
    const runs = command === 'bin' ? path.join(bin, 'claude') : command && path.join(home, command);
    assert.equal(tool.path, runs, name);
    // Found without a command to run: said plainly, never "ready".
    if (want && !command) assert.deepEqual([check.state, check.fix.kind, tool.state], ['failing', 'install', 'failing'], name);
    // A row that reads "found" can be connected.
    if (want) assert.equal((await s.data('ai_app_set', { appId: 'claude-code', connected: true })).ok, true, name);
  }
});

test('the engine check follows the engine: a test answer makes it ready; signed out, or with a refused key, it is not signed in and says why', async (t) => {
  const bin = tempDir(t, 'tovak-bin-');
  installFakeClaude(bin);
  const s = await startServer(t, { env: { PATH: `${bin}:/usr/bin:/bin`, CLAUDE_CODE_MAX_RETRIES: '10', FAKE_CLAUDE_RETRY_MS: '500' } });
  const fake = path.join(s.home, '.fake-claude');
  const check = (more) => s.data('bots_engine_check', { engine: 'claude_code', ...more });
  const messages = () => fakeCalls(fake).length;

  const tested = await check({ live: true });
  assert.deepEqual([tested.ready, tested.reply_ok, tested.state, tested.signed_in, tested.fix], [true, true, 'ready', true, null]);
  assert.equal(messages(), 1);
  const later = await check({});
  assert.deepEqual([later.ready, messages()], [true, 1], 'a plain check sends nothing');

  // Signed out in the engine: a check asked again says so, whatever answered before.
  fs.writeFileSync(path.join(fake, 'signed-out'), '');
  const out = await check({ refresh: true });
  assert.deepEqual([out.ready, out.state, out.signed_in, out.fix.kind, out.reason], [false, 'not_signed_in', false, 'signin', 'Claude Code is not signed in.']);
  assert.equal((await check({})).ready, false, 'the earlier answer no longer counts');

  // A key the model service refuses: signed in by the engine's own check, but the
  // test ends at the first refusal (the fake would try ten times, 5 s in all).
  fs.rmSync(path.join(fake, 'signed-out'));
  fs.writeFileSync(path.join(fake, 'key-refused'), '');
  const started = Date.now();
  const refused = await check({ live: true, refresh: true });
  assert.deepEqual([refused.ready, refused.state, refused.signed_in, refused.fix.kind], [false, 'not_signed_in', false, 'signin']);
  assert.equal(refused.reason, 'Claude Code is not signed in: Claude refused the sign-in of Claude Code.');
  assert.ok(Date.now() - started < 4500, 'the check waited for the retries');
  const status = await s.data('bots_claude_status', { tiny: true });
  assert.deepEqual([status.ok, status.summary, status.error.code, status.error.message], [false, null, 'not_signed_in', 'Claude refused the sign-in of Claude Code.']);
});

test('a check that Claude Code does not answer ends within the route\'s time, saying why it kept failing', async (t) => {
  const bin = tempDir(t, 'tovak-bin-');
  installFakeClaude(bin);
  // The engine would try for 100 s; the route may wait 5 s here, far more than the engine takes to
  // say its first failure even on a busy machine.
  const env = { PATH: `${bin}:/usr/bin:/bin`, FAKE_CLAUDE_RETRY_MS: '10000', NORVA_TOVAK_TEST: path.join(tempDir(t), 'no-hooks.json'), NORVA_TOVAK_TEST_ROUTE_WAIT_MS: '5000' };
  const s = await startServer(t, { env });
  const fake = path.join(s.home, '.fake-claude');
  fs.mkdirSync(fake, { recursive: true });
  fs.writeFileSync(path.join(fake, 'api-failing'), '500 server_error');
  const started = Date.now();
  const check = await s.data('bots_engine_check', { engine: 'claude_code', live: true });
  assert.ok(Date.now() - started < 50000, 'the check waited for the engine');
  assert.deepEqual([check.ready, check.state, check.signed_in, check.fix.kind], [false, 'error', true, 'test']);
  assert.match(check.reason, /^Claude Code did not answer the test message: Claude Code did not answer in time\. Claude's service had a problem\. It tried [12] times?\.$/);
});

test('Claude Code agents come over as bots once; other sources have nothing to bring', async (t) => {
  const { home } = fixtureHome(t);
  writeAgent(home, 'reviewer.md', '---\nname: "Code Reviewer"\ndescription: Reviews   pull requests\ntools: Read\n---\nYou review code.\n');
  writeAgent(home, 'plain.md', 'Just instructions, no front matter.');
  writeAgent(home, 'notes.txt', 'not an agent');
  writeAgent(home, 'long.md', `---\nname: ${'N'.repeat(60)}\n---\nx`);
  const outside = path.join(home, 'elsewhere.md');
  fs.writeFileSync(outside, '---\nname: Linked\n---\nvia a link');
  fs.symlinkSync(outside, path.join(home, '.claude', 'agents', 'linked.md'));
  fs.mkdirSync(path.join(home, '.claude', 'agents', 'folder.md'));
  spawnSync('mkfifo', [path.join(home, '.claude', 'agents', 'pipe.md')]);
  writeAgent(home, 'huge.md', 'x'.repeat(300 * 1024));

  const s = await startServer(t, { home });
  await s.data('bots_ensure_standard');
  const scan = await s.data('bots_importfrom_scan', { source: 'claude' });
  assert.equal(scan.source, 'claude');
  // A link is not followed: it could lead anywhere.
  assert.deepEqual(scan.items.map((i) => [i.id, i.name, i.role, i.kind, i.exists, i.fresh]), [
    ['long', 'N'.repeat(40), '', 'agent', false, false],
    ['plain', 'plain', '', 'agent', false, false],
    ['reviewer', 'Code Reviewer', 'Reviews pull requests', 'agent', false, false],
  ]);

  const run = await s.data('bots_importfrom_run', { source: 'claude', ids: ['reviewer', 'plain', 'reviewer', 'nope', '../../etc/passwd'] });
  assert.deepEqual(run.created.map((c) => c.name), ['Code Reviewer', 'plain']);
  assert.deepEqual(run.skipped, [
    { id: 'nope', name: 'nope', reason: 'not_found' },
    { id: '../../etc/passwd', name: '../../etc/passwd', reason: 'not_found' },
  ]);
  const bots = readStore(s).bots;
  const reviewer = bots.find((b) => b.name === 'Code Reviewer');
  assert.deepEqual([reviewer.role, reviewer.instructions, reviewer.imported_from, reviewer.is_standard],
    ['Reviews pull requests', 'You review code.', { source: 'claude', id: 'reviewer' }, false]);
  assert.equal(bots.length, 3);

  // Brought over once: the scan marks them, a second run skips them.
  const rescan = await s.data('bots_importfrom_scan', { source: 'claude' });
  assert.deepEqual(rescan.items.filter((i) => i.exists).map((i) => i.id), ['plain', 'reviewer']);
  const again = await s.data('bots_importfrom_run', { source: 'claude', ids: ['reviewer'] });
  assert.deepEqual(again, { created: [], skipped: [{ id: 'reviewer', name: 'Code Reviewer', reason: 'already_in_norva' }], routines: [] });
  assert.equal(readStore(s).bots.length, 3);

  for (const source of ['codex', 'hermes', 'openclaw']) {
    assert.deepEqual(await s.data('bots_importfrom_scan', { source }), { source, items: [], secrets: 0 });
  }
  const refusals = [
    ['bots_importfrom_scan', { source: 'grok_bot' }, 'Unknown import source.'],
    ['bots_importfrom_run', { source: 'claude', ids: 'reviewer' }, 'ids must be a list of texts.'],
    ['bots_importfrom_run', { source: 'claude', ids: [1] }, 'ids must be a list of texts.'],
  ];
  for (const [route, body, error] of refusals) assert.deepEqual((await s.call(route, body)).json, { ok: false, error });
});

test('skills and agents come over from the home, added projects, Codex, Hermes and OpenClaw', async (t) => {
  const { home } = fixtureHome(t);
  const put = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
    fs.writeFileSync(path.join(home, rel), text);
  };
  put('.claude/skills/deploy/SKILL.md', '---\nname: Deploy\ndescription: Ships it\n---\nRun the deploy.\n');
  put('.claude/skills/deploy/run.sh', 'echo hi');
  put('.claude/skills/empty/notes.md', 'no SKILL.md here');
  put('code/shop/.claude/agents/helper.md', '---\nname: Shop helper\n---\nHelp the shop.');
  put('.codex/skills/lint/SKILL.md', 'Lint everything.');
  put('.hermes/agents/scout.md', '---\nname: Scout\n---\nScout around.');
  put('.openclaw/skills/notes/SKILL.md', 'Keep notes.');
  const s = await startServer(t, { home });
  const project = path.join(home, 'code', 'shop');

  const scan = await s.data('bots_importfrom_scan', { source: 'claude', projects: [project, project] });
  assert.deepEqual(scan.items.map((i) => [i.id, i.name, i.kind, i.origin, i.extra_files]), [
    ['skill:deploy', 'Deploy', 'skill', null, ['run.sh']],
    [`${project}#helper`, 'Shop helper', 'agent', 'Project shop', []],
  ]);
  assert.deepEqual([scan.items[0].preview, scan.items[0].chars, scan.items[0].secrets, scan.secrets], ['Run the deploy.', 15, 0, 0]);
  const run = await s.data('bots_importfrom_run', { source: 'claude', projects: [project], ids: ['skill:deploy', `${project}#helper`] });
  assert.deepEqual(run.created.map((c) => c.name), ['Deploy', 'Shop helper']);
  assert.equal(readStore(s).bots.find((b) => b.name === 'Deploy').instructions, 'Run the deploy.');

  const names = async (source) => (await s.data('bots_importfrom_scan', { source })).items.map((i) => i.name);
  assert.deepEqual(await names('codex'), ['lint']);
  assert.deepEqual(await names('hermes'), ['Scout']);
  assert.deepEqual(await names('openclaw'), ['notes']);
  assert.deepEqual((await s.call('bots_importfrom_scan', { source: 'claude', projects: ['code/shop'] })).json,
    { ok: false, error: 'code/shop is not a full folder path.' });
});

test('the bots default AI is kept, checked and answered as the model view', async (t) => {
  const s = await startServer(t);
  const view = await s.data('bots_model_get');
  assert.equal(view.settings.mode, 'claude_code');
  assert.deepEqual(view.policy, {
    locked: false, own_servers_only: false, in_region_only: false, allow_own_servers: true,
    allowed_regions: [], allowed_providers: [], set_by: null,
  });
  const set = await s.data('bots_model_set', { mode: 'codex', model: 'gpt-5.4', backup: null, shiny: true });
  assert.equal(set.settings.mode, 'codex');
  assert.equal(set.settings.model, 'gpt-5.4');
  assert.deepEqual((await s.data('bots_model_get')).settings, set.settings);

  const before = fs.readFileSync(botsFile(s), 'utf8');
  for (const [body, error] of [
    [{ mode: 'gemini' }, 'Unknown AI for bots.'],
    [{ mode: 'grok', model: 7 }, 'model must be a short text or null.'],
    [{ backup: 'x' }, 'backup must be an object or null.'],
  ]) {
    assert.deepEqual((await s.call('bots_model_set', body)).json, { ok: false, error }, JSON.stringify(body));
  }
  assert.equal(fs.readFileSync(botsFile(s), 'utf8'), before);
});

test('the set-up engine choice is kept with the local model settings', async (t) => {
  const s = await startServer(t);
  const view = await s.data('local_models_set', { settings: { aiMode: 'managed', engineChosen: true } });
  assert.deepEqual([view.settings.aiMode, view.settings.engineChosen, view.settings.subscriptionEngine], ['managed', true, null]);
  await s.data('local_models_set', { settings: { aiMode: 'subscription', subscriptionEngine: 'codex' } });
  const stored = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'models.json'), 'utf8'));
  assert.deepEqual([stored.aiMode, stored.engineChosen, stored.subscriptionEngine], ['subscription', true, 'codex']);
});

test('what needs a terminal or the network is not available here', async (t) => {
  const s = await startServer(t);
  // Pulling a model is Ollama's (own-servers.test.js); searching Hugging Face needs the network.
  assert.deepEqual((await s.call('bots_hf_search', {})).json, { ok: false, error: 'bots_hf_search is not available on this computer.' });
});

test('signing in to an engine says plainly that it needs a terminal this server does not open', async (t) => {
  const s = await startServer(t);
  for (const [engine, error] of [
    ['claude_code', 'Norva cannot open a terminal here, so it cannot sign you in to Claude Code. Start Claude Code ("claude") in a terminal and sign in there.'],
    ['codex', 'Norva cannot open a terminal here, so it cannot sign you in to Codex. Start Codex ("codex") in a terminal and sign in there.'],
    ['../claude', 'Unknown AI engine.'],
    [undefined, 'Unknown AI engine.'],
  ]) {
    assert.deepEqual((await s.call('bots_engine_signin', { engine })).json, { ok: false, error }, String(engine));
  }
});

test('a key without credit is not called signed out; after a refusal "Check again" sends the test, and the tiles and the Claude panel then agree', async (t) => {
  const bin = tempDir(t, 'tovak-bin-');
  installFakeClaude(bin);
  const s = await startServer(t, { env: { PATH: `${bin}:/usr/bin:/bin`, CLAUDE_CODE_MAX_RETRIES: '1', FAKE_CLAUDE_RETRY_MS: '50' } });
  const fake = path.join(s.home, '.fake-claude');
  fs.mkdirSync(fake, { recursive: true });
  const tile = async () => (await s.data('bots_ai_models', {})).groups.find((g) => g.ai === 'claude_code').state;
  const { id } = await s.data('bots_ensure_standard');
  const sendAndCard = async (text) => {
    const sent = await s.data('bots_send', { id, text, attachments: [] });
    await follow(s, sent.run.id);
    return (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role !== 'user').at(-1).data.error;
  };

  // No credit: the key is refused for this model, but signing in again would not help.
  fs.writeFileSync(path.join(fake, 'api-failing'), '403 billing_error');
  const broke = await sendAndCard('sum up my week');
  assert.deepEqual([broke.code, broke.action], ['no_access', 'retry']);
  assert.doesNotMatch(`${broke.message} ${broke.hint}`, /sign in/i);
  assert.equal(await tile(), 'ready');

  // A refused sign-in: the tile says so until a test goes through.
  fs.rmSync(path.join(fake, 'api-failing'));
  fs.writeFileSync(path.join(fake, 'key-refused'), '');
  assert.equal((await sendAndCard('and now?')).code, 'not_signed_in');
  assert.equal(await tile(), 'signed_out');
  fs.rmSync(path.join(fake, 'key-refused'));
  const before = fakeCalls(fake).length;
  await s.data('bots_agents_status', { refresh: true });
  const tests = fakeCalls(fake).slice(before);
  assert.equal(tests.length, 1, '"Check again" sends one test message');
  // The test asks for the model every label names when none is picked.
  assert.equal(tests[0].argv[tests[0].argv.indexOf('--model') + 1], 'sonnet');
  const panel = await s.data('bots_claude_status', { fresh: false, tiny: false });
  assert.deepEqual([await tile(), panel.ok], ['ready', true]);
});
