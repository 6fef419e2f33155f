'use strict';
// Bots on the engine, with the recording fake engine on PATH: conversations that
// go on in their sessions, the bot's settings on the command line, the user's
// OK from a real run, hand-offs, failures, stopping, and the engine's state.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, until: waitUntil, follow, say } = require('./helpers');
const { installFakeClaude, fakeCalls, flagValue, flagList } = require('./fake-engine');
const { limitResetOf } = require('../lib/bots/runner');

async function withEngine(t, more = {}) {
  const bin = tempDir(t, 'tovak-engine-');
  installFakeClaude(bin);
  const env = { PATH: `${bin}:/usr/bin:/bin`, ...more };
  const s = await startServer(t, { env });
  s.env = env;
  s.fake = path.join(s.home, '.fake-claude');
  s.runs = () => fakeCalls(s.fake);
  return s;
}

const until = (what, probe, ms = 20000) => waitUntil(what, probe, ms);

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !/^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
};

test('a conversation goes on in its session; a new thread has its own; an edit starts afresh from what stands', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  await s.data('bots_update', { id, patch: { instructions: 'Answer in one line.', effort: 'high' } });
  fs.writeFileSync(path.join(s.dataDir, 'bots', id, 'memory.md'), '- The user likes tea\n');
  await s.data('bots_ai_choose', { bot_id: id, ai: 'claude_code', model: 'opus', as_bot_default: true });

  const first = await say(s, id, 'first');
  const second = await say(s, id, 'second');
  const started = flagValue(first.call.argv, '--session-id');
  assert.match(started, /^[0-9a-f-]{36}$/);
  assert.deepEqual([flagValue(second.call.argv, '--resume'), second.call.argv.includes('--session-id')], [started, false]);
  assert.equal(second.reply.text, 'Heard: second. Earlier: first.');
  for (const { call } of [first, second]) {
    assert.deepEqual([flagValue(call.argv, '--model'), flagValue(call.argv, '--effort')], ['opus', 'high']);
    assert.match(flagValue(call.argv, '--append-system-prompt'), /^You are Assistant, one of the user's bots in Norva\. What you do: Your everyday helper\n\nAnswer in one line\.\n\n.*- The user likes tea/s);
    assert.deepEqual(Object.keys(call.mcp), ['norva', 'norva-bots']);
    assert.deepEqual(call.mcp['norva-bots'].env, ['NORVA_BOTS_SOCKET', 'NORVA_BOTS_RUN_TOKEN']);
    assert.equal(call.cwd, path.join(s.dataDir, 'bots', id));
  }
  // The run's MCP file holds its token: it is gone with the run.
  assert.deepEqual(fs.readdirSync(path.join(s.dataDir, 'bots-runs')), []);

  const apart = await say(s, id, 'other topic', { separate: true });
  assert.notEqual(flagValue(apart.call.argv, '--session-id'), started);
  const more = await say(s, id, 'more on it', { for_run: apart.sent.run.id });
  assert.deepEqual([flagValue(more.call.argv, '--resume'), more.reply.text], [flagValue(apart.call.argv, '--session-id'), 'Heard: more on it. Earlier: other topic.']);

  // Editing "second": the main chat's session starts again, knowing only "first".
  const edited = await s.data('bots_send', { id, text: 'second, edited', rewind_from: second.sent.message.id });
  await follow(s, edited.run.id);
  const rewound = s.runs().at(-1);
  const fresh = flagValue(rewound.argv, '--session-id');
  assert.ok(fresh && ![started, flagValue(apart.call.argv, '--session-id')].includes(fresh));
  const prompt = rewound.argv.at(-1);
  assert.match(prompt, /User: first\n\nYou: Heard: first\.\n\nNow the user says:\n\nsecond, edited$/);
  assert.doesNotMatch(prompt, /User: second\n/);
  const after = await say(s, id, 'third');
  assert.equal(flagValue(after.call.argv, '--resume'), fresh);
});

test("each level's flags, trusted apps and allowed tools reach the engine", async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const cases = [
    // level, mode, Bash allowed, writes refused
    ['read_only', 'dontAsk', false, true],
    ['standard', 'acceptEdits', false, false],
    ['trusted', 'acceptEdits', true, false],
  ];
  for (const [level, mode, bash, refused] of cases) {
    await s.data('bots_update', { id, patch: { permissions: { level, trusted_apps: ['gmail'], allowed_tools: ['mcp__slack__post'] } } });
    const { call, reply } = await say(s, id, `at ${level}`);
    const allowed = flagList(call.argv, '--allowedTools');
    assert.ok(reply.text.startsWith(`Heard: at ${level}.`), reply.text);
    assert.deepEqual(
      [flagValue(call.argv, '--permission-mode'), allowed.includes('Bash'), flagList(call.argv, '--disallowedTools').includes('Write'), allowed.includes('mcp__gmail'), allowed.includes('mcp__slack__post')],
      [mode, bash, refused, level !== 'read_only', level !== 'read_only'],
      level,
    );
    // Every level gets both MCP servers; what is not allowed asks the user, except when looking only.
    assert.deepEqual(
      [Object.keys(call.mcp), call.argv.includes('--strict-mcp-config'), flagValue(call.argv, '--permission-prompt-tool')],
      [['norva', 'norva-bots'], true, level === 'read_only' ? undefined : 'mcp__norva-bots__approve'],
      level,
    );
  }
});

test("a tool the engine asks about waits for the user's answer; always, no and Auto are kept to", async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const ask = (tool, input) => `go\nfake: tool ${tool} ${JSON.stringify(input)}`;
  const pending = () => until('a request', async () => (await s.data('bots_approvals_list')).items.find((i) => i.card.tool));

  // Allow once: the run waits, then goes on.
  const sent = await s.data('bots_send', { id, text: ask('Bash', { command: 'ls -la', description: 'List the folder' }), attachments: [] });
  const item = await pending();
  assert.deepEqual([item.card.tool, item.card.command, item.card.why, item.stale], ['Bash', 'ls -la', 'List the folder', false]);
  assert.equal((await s.data('bots_runstate', { id })).live.run_id, sent.run.id);
  assert.deepEqual((await s.data('bots_approval', { id: item.id, decision: 'once' })).run, { id: sent.run.id });
  await follow(s, sent.run.id);
  const msgs = await s.data('bots_messages', { id });
  assert.equal(msgs.at(-1).text, 'Heard: go. Bash: ran Bash');
  const last = (text) => text.replace(/ Earlier: [^.]*\./, '');
  assert.equal(msgs.find((m) => m.kind === 'approval').data.status, 'approved');
  // The engine is told to wait on its tools (the prompt among them) for days, not its default.
  assert.ok(Number(s.runs().at(-1).toolTimeout) >= 7 * 24 * 3600_000, s.runs().at(-1).toolTimeout);

  // Always allow: kept on the bot, so the next run is not asked.
  const again = await s.data('bots_send', { id, text: ask('Bash', { command: 'pwd' }), attachments: [] });
  await s.data('bots_approval', { id: (await pending()).id, decision: 'always' });
  await follow(s, again.run.id);
  assert.deepEqual((await s.data('bots_get', { id })).bot.permissions.allowed_tools, ['Bash']);
  assert.equal(last((await say(s, id, ask('Bash', { command: 'date' }))).reply.text), 'Heard: go. Bash: ran Bash');

  // No: the engine hears it and answers without the tool.
  const denied = await s.data('bots_send', { id, text: ask('mcp__gmail__send', { to: 'ann@x.org' }), attachments: [] });
  await s.data('bots_approval', { id: (await pending()).id, decision: 'deny' });
  await follow(s, denied.run.id);
  assert.equal(last((await s.data('bots_messages', { id })).at(-1).text), 'Heard: go. mcp__gmail__send: denied: The user said no to this.');

  // Auto: nothing is asked.
  await s.data('bots_update', { id, patch: { skip_approvals: true } });
  assert.equal(last((await say(s, id, ask('mcp__slack__post', { text: 'hi' }))).reply.text), 'Heard: go. mcp__slack__post: failed: MCP server slack is not configured.');
  assert.deepEqual((await s.data('bots_approvals_list')).items.filter((i) => !i.stale), []);
});

test('a bot asks another: the hand-off shows in both chats and the answer comes back', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const scout = (await s.data('bots_create', { name: 'Scout', role: 'Finds sources' })).id;

  const { sent, reply } = await say(s, id, 'plan it\nfake: ask_bot Scout | find two sources');
  assert.equal(reply.text, 'Heard: plan it. Scout answered: Heard: From Assistant: find two sources.');
  assert.ok(reply.data.steps.some((st) => st.name === 'mcp__norva-bots__ask_bot' && st.status === 'done'));

  const [handoff] = (await s.data('bots_delegations', { bot_id: id, run_ids: [sent.run.id] }))[sent.run.id];
  assert.deepEqual([handoff.bot.name, handoff.ask, handoff.status, handoff.answer], ['Scout', 'find two sources', 'done', 'Heard: From Assistant: find two sources.']);
  const asked = (await s.data('bots_messages', { id: scout })).find((m) => m.role === 'user');
  assert.deepEqual([asked.text, asked.data.from_bot, asked.data.from_run], ['From Assistant: find two sources', { id, name: 'Assistant' }, sent.run.id]);
  assert.equal((await s.data('bots_threads_overview')).bots[scout][0].asked_by, id);

  // Stopping the asking run stops the run it asked, engine and all.
  fs.rmSync(path.join(s.fake, 'sleeping.json'), { force: true });
  const deep = await s.data('bots_send', { id, text: 'plan more\nfake: ask_bot Scout | look deeper\\nfake: sleep', attachments: [] });
  const pids = await until('Scout asleep', () => fs.existsSync(path.join(s.fake, 'sleeping.json')) && JSON.parse(fs.readFileSync(path.join(s.fake, 'sleeping.json'), 'utf8')));
  assert.deepEqual(await s.data('bots_stop', { run_id: deep.run.id }), { stopped: true });
  await follow(s, deep.run.id);
  await until("Scout's engine gone", () => !alive(pids.pid) && !alive(pids.child));
  // The hand-off is marked once Scout's run has closed, which may come a moment after its engine ended.
  const stopped = await until('the hand-off marked stopped', async () => {
    const [h] = (await s.data('bots_delegations', { bot_id: id, run_ids: [deep.run.id] }))[deep.run.id];
    return h.status !== 'working' && h;
  });
  assert.deepEqual([stopped.bot.name, stopped.status], ['Scout', 'stopped']);

  // An asked bot at its plan limit: the asker hears so and goes on; nobody waits
  // for a later answer, so Scout's is not sent again by itself.
  const limited = await say(s, id, `ask\nfake: ask_bot Scout | sum up\\nfake: error Claude AI usage limit reached|${Math.ceil(Date.now() / 1000) + 3600}`);
  assert.match(limited.reply.text, /Scout answered: Scout did not finish: Claude AI usage limit reached$/);
  const paused = (await s.data('bots_messages', { id: scout })).at(-1);
  assert.deepEqual([paused.data.error.code, paused.data.status, 'retry_at' in paused.data], ['usage_limit', 'waiting_limit', false]);

  // Nobody of that name, and a bot that would wait on itself.
  assert.match((await say(s, id, 'x\nfake: ask_bot Nobody | hi')).reply.text, /failed: There is no bot called "Nobody"\. The bots are: Assistant, Scout\./);
  assert.match((await say(s, id, 'x\nfake: ask_bot Assistant | hi')).reply.text, /failed: Assistant is already waiting on this task/);
});

test('a failing engine ends the run with its error card and leaves the thread usable and no process behind', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  for (const [text, code, message] of [
    ['fake: exit 3', 'engine_failed', 'The fake engine failed on purpose.'],
    ['fake: garbage', 'engine_output', 'The AI engine sent something Norva could not read, so this answer was stopped.'],
    ['fake: error Invalid API key · Please run /login', 'not_signed_in', 'Invalid API key · Please run /login'],
    ['fake: error There\'s an issue with the selected model (opus-9). It may not exist or you may not have access to it.', 'model_unsupported',
      'There\'s an issue with the selected model (opus-9). It may not exist or you may not have access to it.'],
  ]) {
    const { reply } = await say(s, id, text);
    assert.deepEqual([reply.kind, reply.data.error.code, reply.data.error.message], ['error', code, message], text);
    if (code === 'model_unsupported') assert.equal(reply.data.error.ai, 'claude_code');
  }
  assert.ok(s.runs().every((c) => !alive(c.pid)), 'an engine was left running');

  // Killed from outside, stopped by the user, its bot deleted: nothing of it stays.
  for (const how of ['killed', 'stopped', 'deleted']) {
    fs.rmSync(path.join(s.fake, 'sleeping.json'), { force: true });
    const botId = how === 'deleted' ? (await s.data('bots_create', { name: 'Brief', role: 'Gone soon' })).id : id;
    const sent = await s.data('bots_send', { id: botId, text: 'fake: sleep', attachments: [] });
    const pids = await until('the engine asleep', () => fs.existsSync(path.join(s.fake, 'sleeping.json')) && JSON.parse(fs.readFileSync(path.join(s.fake, 'sleeping.json'), 'utf8')));
    if (how === 'killed') process.kill(pids.pid, 'SIGKILL');
    else if (how === 'stopped') assert.deepEqual(await s.data('bots_stop', { run_id: sent.run.id }), { stopped: true });
    else assert.deepEqual(await s.data('bots_delete', { id: botId }), { ok: true });
    await follow(s, sent.run.id);
    if (how === 'deleted') {
      await until('its engine gone', () => !alive(pids.pid) && !alive(pids.child));
      continue;
    }
    const answers = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role !== 'user');
    if (how === 'killed') assert.deepEqual(answers.map((m) => m.data.error.code), ['engine_killed']);
    else assert.deepEqual(answers, [], 'a stopped run that said nothing leaves no answer');
    await until('its child gone', () => !alive(pids.child));
  }
  assert.equal((await say(s, id, 'still there?')).reply.text.startsWith('Heard: still there?.'), true);
});

test("the end of a plan limit is read from the engine's words, in the zone they name", () => {
  const now = Date.UTC(2026, 0, 1, 14, 20, 30);
  const cases = [
    ['Claude AI usage limit reached|1767283200', { at: 1767283200000, known: true }],
    // A reset already past is tried again in a minute, not at once.
    ['Claude AI usage limit reached|1767200000', { at: now + 60_000, known: true }],
    ["You've hit your limit · resets 3pm (UTC)", { at: Date.UTC(2026, 0, 1, 15), known: true }],
    ['5-hour limit reached ∙ resets 2am (UTC)', { at: Date.UTC(2026, 0, 2, 2), known: true }],
    ['Your limit will reset at 11:45pm (Asia/Tokyo)', { at: Date.UTC(2026, 0, 1, 14, 45), known: true }],
    ['Usage limit reached. Try again later.', { at: now + 30 * 60_000, known: false }],
    ['Limit reached · resets 3pm (Mars/Olympus)', { at: now + 30 * 60_000, known: false }],
  ];
  for (const [text, want] of cases) assert.deepEqual(limitResetOf(text, now), want, text);
});

test('a plan limit pauses the answer until it is over, then the thread takes it up by itself unless told not to', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  // The engine names each reset 3 s after its run: far above the milliseconds until the server reads it.
  const { reply } = await say(s, id, 'go on\nfake: limit-once 3 Claude AI usage limit reached');
  const reset = Number(fs.readFileSync(path.join(s.fake, 'limit-reset'), 'utf8'));
  assert.deepEqual(
    [reply.data.error.code, reply.data.error.message, reply.data.status, reply.data.retry_at, reply.data.retry_known],
    ['usage_limit', 'Claude AI usage limit reached', 'waiting_limit', reset * 1000, true],
  );
  const answer = await until('the answer picked up again', async () =>
    (await s.data('bots_messages', { id })).find((m) => m.role !== 'user' && typeof m.text === 'string' && m.text.startsWith('Heard: go on.')), 15000);
  assert.ok(answer.created_at >= reset * 1000, 'taken up before the limit was over');
  const paused = (await s.data('bots_messages', { id })).find((m) => m.id === reply.id);
  assert.deepEqual([paused.data.retried, Number.isFinite(paused.data.resumed_at)], [true, true]);
  const [failed, again] = s.runs().slice(-2);
  assert.equal(flagValue(again.argv, '--resume'), flagValue(failed.argv, '--session-id'));

  // "Don't send it again": the paused answer waits for the user.
  const held = await say(s, id, 'hold on\nfake: limit-once 3 Claude AI usage limit reached');
  const later = Number(fs.readFileSync(path.join(s.fake, 'limit-reset'), 'utf8'));
  await s.data('bots_cancel_retry', { message_id: held.reply.id });
  const runsBefore = s.runs().length;
  await new Promise((r) => setTimeout(r, later * 1000 - Date.now() + 1500));
  assert.equal(s.runs().length, runsBefore);

  // Paused when the server ends: taken up after its next start, once.
  await say(s, id, 'after a restart\nfake: limit-once 3 Claude AI usage limit reached');
  s.child.kill('SIGKILL');
  const next = await startServer(t, { home: s.home, env: s.env });
  await until('taken up after the restart', async () =>
    (await next.data('bots_messages', { id })).some((m) => m.role !== 'user' && typeof m.text === 'string' && m.text.startsWith('Heard: after a restart.')), 15000);
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(s.runs().filter((c) => c.argv.at(-1).startsWith('after a restart')).length, 2);
});

test('a run past its time limit is stopped; a killed server takes its engines along', async (t) => {
  const s = await withEngine(t, { NORVA_TOVAK_TEST: path.join(tempDir(t), 'no-hooks.json'), NORVA_TOVAK_TEST_RUN_LIMIT_MS: '2000' });
  const { id } = await s.data('bots_ensure_standard');
  const { reply } = await say(s, id, 'fake: sleep');
  assert.equal(reply.data.error.code, 'run_limit');
  const slept = JSON.parse(fs.readFileSync(path.join(s.fake, 'sleeping.json'), 'utf8'));
  await until('the engine gone', () => !alive(slept.pid) && !alive(slept.child));

  fs.rmSync(path.join(s.fake, 'sleeping.json'));
  await s.data('bots_send', { id, text: 'fake: sleep', attachments: [] });
  const pids = await until('the engine asleep', () => fs.existsSync(path.join(s.fake, 'sleeping.json')) && JSON.parse(fs.readFileSync(path.join(s.fake, 'sleeping.json'), 'utf8')));
  s.child.kill('SIGKILL');
  await until('the engine gone with the server', () => !alive(pids.pid) && !alive(pids.child));
});

test("the engine's own answers say whether it is connected, and a test sends one message", async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const claude = async (fresh) => (await s.data('bots_ai_models', { bot_id: id, fresh })).groups.find((g) => g.ai === 'claude_code');
  assert.equal((await claude(true)).connected, true);
  assert.deepEqual((await claude(false)).models.map((m) => m.id), ['fable', 'opus', 'sonnet', 'haiku']);
  const status = await s.data('bots_claude_status', { tiny: true });
  assert.deepEqual([status.ok, status.version, status.verdict], [true, '2.1.0', 'ready']);
  const tested = s.runs().at(-1);
  assert.deepEqual([flagValue(tested.argv, '--max-turns'), tested.argv.includes('--no-session-persistence')], ['1', true]);
  const live = await s.data('bots_engine_check', { engine: 'claude_code', live: true });
  assert.deepEqual([live.ready, live.reply_ok, live.state], [true, true, 'ready']);

  // Signed out: the menus say so, the check that answered before follows the engine, a run fails with the engine's own words.
  fs.writeFileSync(path.join(s.fake, 'signed-out'), '');
  assert.equal((await claude(true)).connected, false);
  assert.equal((await s.data('bots_claude_status', { fresh: true })).error.code, 'not_signed_in');
  const failed = await s.data('bots_engine_check', { engine: 'claude_code', live: true });
  assert.deepEqual([failed.ready, failed.state, failed.signed_in], [false, 'not_signed_in', false]);
  const { reply } = await say(s, id, 'hello');
  assert.deepEqual([reply.data.error.code, reply.data.error.action], ['not_signed_in', 'signin']);
});

test('the AI-assisted import has Claude Code read its setup and shows what it wrote', async (t) => {
  const s = await withEngine(t);
  assert.deepEqual(await s.data('bots_importfrom_ai_ready', { source: 'claude' }), { available: true, name: 'Claude Code', kind: 'claude_code', plan: null });
  assert.equal((await s.data('bots_importfrom_ai_ready', { source: 'codex' })).available, false);
  assert.equal((await s.data('bots_importfrom_ai_start', { source: 'claude' })).state, 'running');
  const done = await until('the import done', async () => {
    const st = await s.data('bots_importfrom_ai_status', { source: 'claude' });
    return st.state !== 'running' && st;
  });
  assert.deepEqual([done.state, done.preview.ok, done.default_name], ['done', true, 'Claude Code setup']);
  assert.match(done.text, /^Heard: I am moving this assistant into another app/);
  const call = s.runs().at(-1);
  assert.deepEqual([flagValue(call.argv, '--permission-mode'), call.cwd], ['dontAsk', s.home]);
  assert.equal((await s.data('bots_importfrom_ai_cancel', { source: 'claude' })).state, 'idle');
  assert.equal((await s.call('bots_importfrom_ai_start', { source: 'codex' })).json.error, 'Codex was not found on this computer.');
});

test('Usage counts the runs made on the engine with the tokens and cost it reported, by day, bot and model', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const empty = await s.data('bots_usage', {});
  assert.deepEqual([empty.windows.d7, empty.by_bot, empty.by_model], [{ runs: 0, tracked: 0, tokens: null, cost: null }, [], []]);

  await s.data('bots_ai_choose', { bot_id: id, ai: 'claude_code', model: 'opus', as_bot_default: true });
  await say(s, id, 'first');
  await say(s, id, 'second', { separate: true });
  // The fake engine reports 10 + 5 + 3 tokens and $0.0012 for each run.
  const u = await s.data('bots_usage', {});
  for (const w of ['today', 'd7', 'd30']) {
    assert.deepEqual({ ...u.windows[w], cost: Math.round(u.windows[w].cost * 1e6) }, { runs: 2, tracked: 2, tokens: 36, cost: 2400 }, w);
  }
  assert.deepEqual(u.by_day.at(-1).runs, 2);
  assert.deepEqual(u.by_day.slice(0, -1).map((d) => d.runs), Array(29).fill(0));
  assert.deepEqual(u.by_bot.map((b) => [b.bot_id, b.runs, b.tokens]), [[id, 2, 36]]);
  assert.equal(typeof u.by_bot[0].name, 'string');
  assert.deepEqual(u.by_model.map((m) => [m.model, m.runs]), [['opus', 2]]);
  assert.equal(u.more_bots, 0);
  assert.deepEqual((await s.data('bots_usage', { bot_id: 'b_other' })).windows.d30.runs, 0, 'another bot ran nothing');
});
