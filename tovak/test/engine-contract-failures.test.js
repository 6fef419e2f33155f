'use strict';
// The contract with the real engine program when its model service fails
// (./real-engine.js): a refused key, too many requests and a cut stream each
// show while the engine tries again and end with their card, a service that
// keeps failing ends the run in Norva's words well before the engine's own
// retries would, and the engine check and Claude status say "not signed in"
// for a refused key in time, until a test message goes through.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { tempDir, writeJson } = require('./helpers');
const { withRealEngine, say, calls, statuses, follow, until } = require('./real-engine');

test('a 401, a 429 and a cut stream each show a status while the engine retries and end with their card', async (t) => {
  const { s, api, id } = await withRealEngine(t);

  // A refused key: the first notice ends the run, before the engine's own retries.
  api.answer = () => ({ status: 401, type: 'authentication_error', message: 'invalid x-api-key' });
  const refused = await say(s, id, 'hello');
  assert.deepEqual(statuses(refused.events), ['Claude refused the sign-in of Claude Code. Trying again will not help, so Norva stopped.']);
  assert.deepEqual([refused.reply.kind, refused.reply.data.error.code, refused.reply.data.error.action], ['error', 'not_signed_in', 'signin']);
  assert.ok(calls(api).length < 3, `the engine tried ${calls(api).length} times`);

  // Too many requests, every time: each retry shows, then the limit card.
  let n = calls(api).length;
  api.answer = () => ({ status: 429, type: 'rate_limit_error', message: 'rate limited' });
  const busy = await say(s, id, 'hello again');
  assert.deepEqual(statuses(busy.events), [
    'Claude is busy: too many requests right now. Trying again, attempt 1 of 2.',
    'Claude is busy: too many requests right now. Trying again, attempt 2 of 2.',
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
  // As the chat folds the live answer: never one attempt's text after another's. How much of each
  // attempt's text the engine shows before the cut depends on the machine's pace, so the resets are
  // counted against the attempts that showed some.
  let shown = '';
  let attemptsShown = 0;
  for (const e of cut.events) {
    if (e.type === 'text') {
      if (shown === '') attemptsShown += 1;
      shown += e.data.delta ?? e.data.text;
    }
    if (e.type === 'text_reset') shown = '';
    assert.ok(!shown.includes('Hello… Hello…'), `the live answer repeats: ${shown}`);
  }
  assert.ok(attemptsShown >= 1, 'the cut text was shown');
  // Every attempt's fragment is taken back, the last one's too: none stays live until the card.
  assert.ok(cut.events.filter((e) => e.type === 'text_reset').length >= attemptsShown);
  assert.equal(shown, '', 'a fragment stayed live');
  assert.deepEqual(statuses(cut.events).filter(Boolean), [
    'The connection to Claude dropped. Trying again, attempt 1 of 2.',
    'The connection to Claude dropped. Trying again, attempt 2 of 2.',
  ]);
  assert.deepEqual([cut.reply.kind, cut.reply.data.error.code, cut.reply.data.error.action], ['error', 'engine_failed', 'retry']);
  assert.equal(cut.reply.data.error.message, 'The connection to Claude dropped. Claude Code tried again and gave up.');
});

test('with a refused key the engine check and the Claude status say "not signed in", within the route\'s time', async (t) => {
  const { s, api } = await withRealEngine(t);
  api.answer = () => ({ status: 401, type: 'authentication_error', message: 'invalid x-api-key' });
  const check = await s.data('bots_engine_check', { engine: 'claude_code', live: true, refresh: true });
  assert.deepEqual([check.found, check.ready, check.state, check.signed_in, check.fix.kind], [true, false, 'not_signed_in', false, 'signin']);
  assert.equal(check.reason, 'Claude Code is not signed in: Claude refused the sign-in of Claude Code.');
  assert.match(check.version, /^2\.1\.\d+$/);
  const status = await s.data('bots_claude_status', { tiny: true });
  assert.deepEqual([status.ok, status.summary, status.error.code], [false, null, 'not_signed_in']);

  // A good key: the same checks say ready.
  api.answer = () => ({ text: 'ready' });
  const ready = await s.data('bots_engine_check', { engine: 'claude_code', live: true, refresh: true });
  assert.deepEqual([ready.ready, ready.state, ready.signed_in], [true, 'ready', true]);
});

test('a service that fails every attempt ends the run with Norva\'s own card, long before the engine would give up', async (t) => {
  const hooks = path.join(tempDir(t), 'hooks.json');
  writeJson(hooks, {});
  // The engine would try ten times over minutes; Norva's wait, shortened here, ends it first.
  const { s, api, id } = await withRealEngine(t, { CLAUDE_CODE_MAX_RETRIES: '10', NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_GIVE_UP_MS: '3000' });
  api.answer = () => ({ status: 500, type: 'api_error', message: 'Internal server error' });
  const started = Date.now();
  const failed = await say(s, id, 'hello');
  const took = Date.now() - started;
  assert.ok(took < 30_000, `the run took ${took} ms`);
  assert.equal(statuses(failed.events)[0], "Claude's service had a problem. Trying again, attempt 1 of 10.");
  const { code, message, action } = failed.reply.data.error;
  assert.deepEqual([failed.reply.kind, code, action], ['error', 'server_error', 'retry']);
  assert.equal(message, "Claude's service had a problem. Norva stopped waiting for it.");
  assert.ok(calls(api).length < 10, `the engine tried ${calls(api).length} times`);

  // "Try later" while it waits ends the run at once with the same card.
  const sent = await s.data('bots_send', { id, text: 'again', attachments: [] });
  await until('a retry notice', async () => (await s.data('bots_wait', { run_id: sent.run.id, after: 0, wait_ms: 0 })).events.some((e) => e.type === 'status' && e.data.text));
  assert.deepEqual(await s.data('bots_stop', { run_id: sent.run.id, later: true }), { stopped: true });
  await follow(s, sent.run.id);
  const later = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role !== 'user').at(-1);
  assert.deepEqual([later.data.error.code, later.data.error.action], ['server_error', 'retry']);
});

test('a key refused with 403 is "not signed in" everywhere, and stays so until a test message goes through', async (t) => {
  const { s, api, id } = await withRealEngine(t);
  api.answer = () => ({ status: 403, type: 'permission_error', message: 'This key may not use this model.' });
  const check = await s.data('bots_engine_check', { engine: 'claude_code', live: true, refresh: true });
  assert.deepEqual([check.state, check.signed_in, check.fix.kind], ['not_signed_in', false, 'signin']);
  assert.equal(check.reason, 'Claude Code is not signed in: Claude refused this key: it may not be used here, or not with this model.');
  // Remembered: a check without the test, the Claude status and "Check again" all say so.
  const later = await s.data('bots_engine_check', { engine: 'claude_code', refresh: true });
  assert.deepEqual([later.state, later.signed_in], ['not_signed_in', false]);
  for (const body of [{}, { fresh: true }, { tiny: true }]) {
    const status = await s.data('bots_claude_status', body);
    assert.deepEqual([status.ok, status.summary, status.error.code], [false, null, 'not_signed_in'], JSON.stringify(body));
  }
  const run = await say(s, id, 'hello');
  assert.deepEqual([run.reply.data.error.code, run.reply.data.error.action], ['not_signed_in', 'signin']);
  assert.doesNotMatch(run.reply.data.error.message, /127\.0\.0\.1|API Error/);

  // The key is taken again: "Check again" runs the test and clears the refusal.
  api.answer = () => ({ text: 'ready' });
  const again = await s.data('bots_claude_status', { fresh: true });
  assert.deepEqual([again.ok, again.error, again.verdict], [true, undefined, 'ready']);
  assert.match(again.summary, /^Signed in/);
  const ready = await s.data('bots_engine_check', { engine: 'claude_code', refresh: true });
  assert.deepEqual([ready.state, ready.signed_in], ['ready', true]);
});
