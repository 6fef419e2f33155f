'use strict';
// A bot's runs on the recording fake engine as the real engine behaves: what a
// bot is told reaches every run of a thread that goes on, the engine's retries
// show while they happen, a run cut off by a restart ends with its card, and a
// bot sets up its own routines through its tools.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, until: waitUntil, follow, say } = require('./helpers');
const { installFakeClaude, fakeCalls, fakeSystems, flagValue, FAKE } = require('./fake-engine');

const until = (what, probe, ms = 20000) => waitUntil(what, probe, ms);

async function withEngine(t, more = {}, { bin = null } = {}) {
  const dir = bin || tempDir(t, 'tovak-engine-');
  if (!bin) installFakeClaude(dir);
  const env = { PATH: `${dir}:/usr/bin:/bin`, ...more };
  const s = await startServer(t, { env });
  s.env = env;
  s.fake = path.join(s.home, '.fake-claude');
  s.runs = () => fakeCalls(s.fake);
  s.systems = () => fakeSystems(s.fake);
  return s;
}

test("a thread that goes on is told the bot's current name, role, instructions and memory rules; an engine without the switch goes on in a new session", async (t) => {
  const told = async (s) => {
    const { id } = await s.data('bots_ensure_standard');
    await s.data('bots_update', { id, patch: { instructions: 'Answer in one line.' } });
    fs.writeFileSync(path.join(s.dataDir, 'bots', id, 'memory.md'), '- The user likes tea\n');
    const first = await say(s, id, 'first');
    await s.data('bots_update', { id, patch: { name: 'Otto', role: 'Plans trips', instructions: 'Answer in two lines.' } });
    fs.writeFileSync(path.join(s.dataDir, 'bots', id, 'memory.md'), '- The user likes coffee\n');
    const second = await say(s, id, 'second');
    const third = await say(s, id, 'third');
    return { first, second, third, used: s.systems().map((r) => r.system) };
  };

  const s = await withEngine(t);
  const { first, second, used } = await told(s);
  assert.equal(flagValue(second.call.argv, '--resume'), flagValue(first.call.argv, '--session-id'));
  assert.equal(second.reply.text, 'Heard: second. Earlier: first.');
  assert.equal(flagValue(second.call.argv, '--system-prompt-snapshot'), 'off');
  assert.match(used[0], /^You are Assistant, one of the user's bots in Norva\. What you do: Your everyday helper\n\nAnswer in one line\.\n\n.*- The user likes tea/s);
  assert.match(used[1], /^You are Otto, one of the user's bots in Norva\. What you do: Plans trips\n\nAnswer in two lines\.\n\n.*- The user likes coffee/s);
  assert.match(used[1], /save_routine tool of norva-bots/);

  // An engine whose help lacks the switch is not given it: once the instructions changed, the thread
  // goes on in a new session that is told what was said, and is resumed while they stay the same.
  const older = tempDir(t, 'tovak-engine-');
  fs.writeFileSync(path.join(older, 'claude'), `#!/bin/sh\nif [ "$1" = --help ]; then echo 'Usage: claude [options]'; exit 0; fi\nexec "${process.execPath}" "${FAKE}" "$@"\n`, { mode: 0o755 });
  const o = await withEngine(t, {}, { bin: older });
  const before = await told(o);
  assert.ok(!before.second.call.argv.includes('--system-prompt-snapshot'));
  const renewed = flagValue(before.second.call.argv, '--session-id');
  assert.ok(renewed && renewed !== flagValue(before.first.call.argv, '--session-id'));
  assert.match(before.second.call.argv.at(-1), /^Earlier in this conversation \(your instructions have changed since; follow the ones you have now\):\n\nUser: first\n\nYou: Heard: first\.\n\nNow the user says:\n\nsecond$/);
  assert.match(before.used[1], /Answer in two lines\./);
  assert.equal(flagValue(before.third.call.argv, '--resume'), renewed);
});

test('a help that does not answer in time is waited for once per engine file, not on every run', async (t) => {
  const slow = tempDir(t, 'tovak-engine-');
  const helps = path.join(slow, 'helps');
  fs.writeFileSync(path.join(slow, 'claude'), `#!/bin/sh\nif [ "$1" = --help ]; then echo x >> "${helps}"; sleep 30; exit 0; fi\nexec "${process.execPath}" "${FAKE}" "$@"\n`, { mode: 0o755 });
  const hooks = path.join(tempDir(t), 'hooks.json');
  fs.writeFileSync(hooks, '{}');
  const s = await withEngine(t, { NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_HELP_MS: '300' }, { bin: slow });
  const { id } = await s.data('bots_ensure_standard');
  for (const text of ['one', 'two', 'three']) assert.match((await say(s, id, text)).reply.text, new RegExp(`^Heard: ${text}\\.`));
  assert.equal(fs.readFileSync(helps, 'utf8').split('\n').filter(Boolean).length, 1);
});

test("the engine's retries show as the working status; a cut answer starts over; a refused key ends the run at once with its card", async (t) => {
  const s = await withEngine(t, { CLAUDE_CODE_MAX_RETRIES: '2', FAKE_CLAUDE_RETRY_MS: '200' });
  const { id } = await s.data('bots_ensure_standard');
  const statuses = (events) => events.filter((e) => e.type === 'status').map((e) => e.data.text);

  // Cut after "Hello…", then a server error, then the whole answer: the live text starts over, once.
  const cut = await say(s, id, 'hello\nfake: cut Hello…\nfake: retry 500 server_error 1');
  const live = cut.events.filter((e) => e.type === 'text' || e.type === 'text_reset');
  assert.deepEqual(live.slice(0, 2).map((e) => [e.type, e.data.delta ?? e.data.text]), [['text', 'Hello…'], ['text_reset', '']]);
  assert.equal(live.slice(2).map((e) => e.data.delta).join(''), 'Heard: hello.');
  assert.deepEqual(statuses(cut.events), [
    'The connection to Claude dropped. Trying again, attempt 1 of 2.',
    "Claude's service had a problem. Trying again, attempt 2 of 2.",
    '',
  ]);
  assert.ok(cut.events.filter((e) => e.type === 'status').every((e) => e.data.bot_set === false && e.data.needs_you === false));
  assert.equal(cut.reply.text, 'Heard: hello.');

  // Busy past every retry: each try shows, then the card.
  const busy = await say(s, id, 'again\nfake: retry 429 rate_limit 3');
  assert.deepEqual(statuses(busy.events), [
    'Claude is busy: too many requests right now. Trying again, attempt 1 of 2.',
    'Claude is busy: too many requests right now. Trying again, attempt 2 of 2.',
  ]);
  assert.deepEqual([busy.reply.kind, busy.reply.data.error.code], ['error', 'usage_limit']);
  await s.data('bots_cancel_retry', { message_id: busy.reply.id });

  // A refused key: the first notice ends the run; the engine would have tried for 10 s.
  const slow = await withEngine(t, { FAKE_CLAUDE_RETRY_MS: '1000' });
  const bot = (await slow.data('bots_ensure_standard')).id;
  fs.mkdirSync(slow.fake, { recursive: true });
  fs.writeFileSync(path.join(slow.fake, 'key-refused'), '');
  const started = Date.now();
  const refused = await say(slow, bot, 'hello');
  assert.ok(Date.now() - started < 6000, 'the run waited for every retry');
  assert.deepEqual(statuses(refused.events), ['Claude refused the sign-in of Claude Code. Trying again will not help, so Norva stopped.']);
  assert.deepEqual(
    [refused.reply.kind, refused.reply.data.error.code, refused.reply.data.error.action, refused.reply.data.error.message],
    ['error', 'not_signed_in', 'signin', 'Claude refused the sign-in of Claude Code. Claude Code is not signed in, or the key it uses is not valid.'],
  );
});

test('a chat run cut off by a restart ends with its card and a retry; what waited behind it is marked unanswered', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const working = await s.data('bots_send', { id, text: 'a long one\nfake: sleep', attachments: [] });
  const waiting = await s.data('bots_send', { id, text: 'then this', attachments: [] });
  assert.equal(waiting.message.data.queued, true);
  await until('the engine at work', () => fs.existsSync(path.join(s.fake, 'sleeping.json')));
  s.child.kill('SIGKILL');

  const next = await startServer(t, { home: s.home, env: s.env });
  const msgs = await next.data('bots_messages', { id });
  const card = msgs.find((m) => m.run_id === working.run.id && m.role !== 'user');
  assert.deepEqual([card.kind, card.data.error.code, card.data.error.message, card.data.error.action], ['error', 'interrupted', 'Norva stopped while this ran.', 'retry']);
  const dropped = msgs.find((m) => m.id === waiting.message.id);
  assert.deepEqual([dropped.data.dropped, 'queued' in dropped.data], [true, false]);
  const state = await next.data('bots_runstate', { id });
  assert.deepEqual([state.live, state.queued], [null, []]);
  const threads = (await next.data('bots_threads_overview')).bots[id];
  assert.ok(threads.every((th) => th.status === 'done'), JSON.stringify(threads));

  // Said once: a second start finds nothing left.
  const again = await startServer(t, { home: s.home, env: s.env });
  assert.equal((await again.data('bots_messages', { id })).filter((m) => m.kind === 'error').length, 1);
});

test('a bot sets up, changes and pauses its own routines through its tools; a run of one reports only its own changes', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const other = (await s.data('bots_create', { name: 'Scout', role: 'Finds things' })).id;
  const tool = (args) => `fake: tool mcp__norva-bots__save_routine ${JSON.stringify(args)}`;

  // Asked in the chat, in the user's words.
  const asked = await say(s, id, 'Every Monday at 9, send me a summary');
  const [job] = await s.data('bots_jobs', {});
  assert.deepEqual(
    [job.bot_id, job.what, job.when, job.schedule.rrule, job.frequency, job.enabled, job.skip_approvals],
    [id, 'send me a summary', 'Every Monday at 9', 'FREQ=WEEKLY;BYDAY=MO;BYHOUR=9;BYMINUTE=0', 'weekly', true, false],
  );
  assert.equal(new Date(job.next_run_at).getDay(), 1);
  assert.match(asked.reply.text, new RegExp(`save_routine: Saved\\. ${job.id}: "send me a summary", Every Monday at 9 \\(on, next run Mon `));
  // Nobody was asked: setting up its own routines is the bot's to do.
  assert.deepEqual((await s.data('bots_approvals_list')).items, []);
  assert.match((await say(s, id, 'what runs?\nfake: tool mcp__norva-bots__list_routines {}')).reply.text, new RegExp(`list_routines: ${job.id}: "send me a summary"`));

  // Words it cannot read come back to the bot as bots_job_save's error; another bot's routine is not its own.
  assert.match((await say(s, id, `x\n${tool({ what: 'water the plants', when: 'when the moon is full' })}`)).reply.text, /failed: schedule_not_understood: Norva could not read that schedule\./);
  assert.match((await say(s, other, `x\n${tool({ id: job.id, paused: true })}`)).reply.text, /failed: That routine belongs to another bot\./);
  assert.equal((await s.data('bots_jobs', {})).length, 1);

  // Paused and changed by the bot: its run writes a file of its own and renames the routine while it works.
  const task = ['write the summary', `fake: tool Write ${JSON.stringify({ file_path: 'summary.md', content: 'All done.\n' })}`, tool({ id: job.id, name: 'Monday summary' })].join('\n');
  await say(s, id, `change it\n${tool({ id: job.id, what: task, when: 'every Tuesday at 8:30', paused: true })}`);
  const changed = (await s.data('bots_jobs', {}))[0];
  assert.deepEqual([changed.schedule.rrule, changed.enabled, changed.next_run_at], ['FREQ=WEEKLY;BYDAY=TU;BYHOUR=8;BYMINUTE=30', false, null]);

  await s.data('bots_job_run_now', { id: job.id });
  const ran = await until('the routine ran', async () => {
    const j = (await s.data('bots_jobs', {}))[0];
    return j.last_status && j.last_status !== 'running' && j;
  });
  assert.deepEqual([ran.last_status, ran.name], ['done', 'Monday summary']);
  const msg = (await s.data('bots_messages', { id })).at(-1);
  assert.deepEqual([msg.kind, msg.data.status, msg.data.changes && msg.data.changes.files], ['routine', 'done', 1]);
  // What it wrote in its own folder is listed with the run, Norva's routine records left out, and can be kept or put back.
  const written = (await s.data('bots_changes', { run_id: msg.run_id })).files.map((f) => path.relative(path.join(s.dataDir, 'bots', id), f.path));
  assert.ok(written.includes('summary.md') && !written.some((p) => p.startsWith('routines')), JSON.stringify(written));
  const shipped = (await s.data('bots_ship', { id })).files.flatMap((r) => r.files.map((f) => path.relative(path.join(s.dataDir, 'bots', id), f.path)));
  assert.deepEqual(shipped, written);
});

test('a bot makes at most 50 routines of its own, each shown in its chat; an id of the wrong type is refused', { timeout: 120_000 }, async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const tool = (args) => `fake: tool mcp__norva-bots__save_routine ${JSON.stringify(args)}`;
  const lines = Array.from({ length: 300 }, (_, i) => tool({ name: `Ping ${i + 1}`, what: 'ping me', when: 'every minute', paused: true }));
  // Followed to its end by hand: its 300 steps are more events than say() follows.
  const sent = await s.data('bots_send', { id, text: ['make 300 routines', ...lines].join('\n'), attachments: [] });
  await until('the run ends', async () => !(await s.data('bots_wait', { run_id: sent.run.id, after: 1e9, wait_ms: 2000 })).active, 100_000);
  const asked = { sent, reply: (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role === 'bot' && !m.kind).at(-1) };
  const mine = (await s.data('bots_jobs', {})).filter((j) => j.bot_id === id);
  assert.equal(mine.length, 50);
  const notes = (await s.data('bots_messages', { id })).filter((m) => m.kind === 'note' && m.run_id === asked.sent.run.id);
  assert.deepEqual(notes.map((m) => m.data.job_id).sort(), mine.map((j) => j.id).sort());
  assert.equal(notes[0].text, 'Set up the routine "Ping 1" (every minute), paused.');
  assert.match(asked.reply.text, /save_routine: failed: You already have 50 routines, the most one bot may have/);

  // A routine id that is not a text never makes a new one.
  for (const bad of [7, { id: 'x' }, ['j_1']]) {
    assert.match((await say(s, id, `x\n${tool({ id: bad, what: 'ping', when: 'daily at 9' })}`)).reply.text, /failed: id must be the id of one of your routines/);
    const r = await s.call('bots_job_save', { job: { id: bad, bot_id: id, what: 'ping', when: 'daily at 9' } });
    assert.equal(r.json.error, 'id must be a routine id.');
  }
  assert.equal((await s.data('bots_jobs', {})).filter((j) => j.bot_id === id).length, 50);
});

test('"Try again" on a failed answer asks once: the card stops offering it, the question is marked as its retry, the engine is not asked it twice', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const question = 'sum up my week\nfake: error-once The service failed.';
  const failed = await say(s, id, question);
  assert.deepEqual([failed.reply.data.error.code, failed.reply.data.error.action], ['engine_failed', 'retry']);
  const again = await say(s, id, question, { retry: true });
  const log = await s.data('bots_messages', { id });
  const card = log.find((m) => m.id === failed.reply.id);
  assert.equal(card.data.retried, true);
  const asked = log.find((m) => m.id === again.sent.message.id);
  assert.deepEqual([asked.data.retry_of, asked.data.retry_run], [failed.sent.message.id, failed.sent.run.id]);
  // The session took the question with the failed run: the retry does not send it again.
  assert.equal(flagValue(again.call.argv, '--resume'), flagValue(failed.call.argv, '--session-id'));
  assert.equal(again.call.argv.at(-1), 'Your answer to my last message did not come through. Please answer it now.');

  // A new question after an answer is not a retry, even when asked to be one.
  const next = await say(s, id, 'sum up my week', { retry: true });
  assert.equal(next.call.argv.at(-1), 'sum up my week');
  assert.equal((await s.data('bots_messages', { id })).find((m) => m.id === next.sent.message.id).data.retry_of, undefined);
});

test('"Try again" on an earlier failed card asks that card\'s question once, in its thread; the question after it in that thread is not asked again', async (t) => {
  const s = await withEngine(t);
  const { id } = await s.data('bots_ensure_standard');
  const first = 'what should I pack\nfake: error-once The service failed.';
  const failed = await say(s, id, first);
  const later = await say(s, id, 'sum up my week', { for_run: failed.sent.run.id });
  assert.match(later.reply.text, /^Heard: sum up my week/);
  // The card names its own question and thread, as the chat sends it.
  const again = await say(s, id, first, { retry: true, for_run: failed.sent.run.id });
  const log = await s.data('bots_messages', { id });
  assert.equal(log.find((m) => m.id === failed.reply.id).data.retried, true);
  const asked = log.find((m) => m.id === again.sent.message.id);
  assert.deepEqual([asked.data.retry_of, asked.data.retry_run, asked.data.for_run], [failed.sent.message.id, failed.sent.run.id, failed.sent.run.id]);
  assert.match(again.reply.text, /^Heard: what should I pack/);
  assert.equal(s.runs().filter((c) => /sum up my week$/.test(c.argv.at(-1))).length, 1);
  assert.equal(log.filter((m) => m.role === 'user' && m.text === 'sum up my week').length, 1);
});
