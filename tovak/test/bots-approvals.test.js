'use strict';
// Requests, questions, e-mail drafts and content sets raised by scripted runs:
// what the approvals list shows, what each answer records, and how the
// waiting run goes on or ends.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startServer, tempDir, writeJson } = require('./helpers');

const ask = (data) => ({ events: [{ type: 'status', data: { text: 'Working' } }, { type: 'ask', data }, { type: 'text', data: { delta: 'Done.' } }], messages: [{ text: 'Done.' }] });
const RUN_TESTS = { kind: 'approval', card: { title: 'Run the tests', command: 'npm test', tool: 'Bash' } };

async function scripted(t, runs) {
  const hooks = path.join(tempDir(t), 'hooks.json');
  writeJson(hooks, { '@bots_run': runs });
  const s = await startServer(t, { env: { PATH: '/nonexistent', NORVA_TOVAK_TEST: hooks } });
  const { id } = await s.data('bots_ensure_standard');
  return { s, id };
}

// Polls until `pick` finds something in the approvals list.
async function waitFor(s, pick) {
  for (let i = 0; i < 200; i++) {
    const found = pick(await s.data('bots_approvals_list'));
    if (found) return found;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('never listed');
}

async function ended(s, runId) {
  for (let i = 0; i < 50; i++) {
    const r = await s.data('bots_wait', { run_id: runId, after: 0, wait_ms: 2000 });
    if (!r.active) return r.events;
  }
  throw new Error('run never ended');
}

const errorOf = async (s, op, body) => (await s.call(op, body)).json.error;

test('a permission request waits for its answer, is answered once, and lets the run finish', async (t) => {
  const { s, id } = await scripted(t, [ask(RUN_TESTS), ask(RUN_TESTS)]);
  const run = (await s.data('bots_send', { id, text: 'test it', attachments: [] })).run.id;
  const item = await waitFor(s, (l) => l.items[0]);
  assert.deepEqual([item.kind, item.bot.id, item.card.command, item.count, item.stale, item.group], ['approval', id, 'npm test', 1, false, 'today']);
  assert.deepEqual(item.origins, [{ bot_id: id, run_id: run }]);
  assert.equal((await s.data('bots_list')).bots[0].pending_approvals, 1);
  assert.equal((await s.data('bots_wait', { run_id: run, after: 0, wait_ms: 0 })).active, true);

  const answer = await s.data('bots_approval', { id: item.id, decision: 'once' });
  assert.equal(answer.run.id, run);
  assert.equal(await errorOf(s, 'bots_approval', { id: item.id, decision: 'once' }), 'approval_not_pending');
  assert.equal(await errorOf(s, 'bots_approval', { id: 'ap_unknown', decision: 'deny' }), 'approval_not_pending');
  assert.equal(await errorOf(s, 'bots_approval', { id: item.id, decision: 'maybe' }), 'Unknown decision.');
  assert.deepEqual((await ended(s, run)).map((e) => e.type), ['start', 'title', 'status', 'ask', 'text', 'end']);
  const msgs = await s.data('bots_messages', { id });
  assert.deepEqual(msgs.map((m) => m.kind ?? m.text), ['test it', 'approval', 'Done.']);
  assert.deepEqual([msgs[1].data.status, msgs[1].data.decision, msgs[1].data.approval_id], ['approved', 'once', item.id]);
  assert.deepEqual((await s.data('bots_approvals_list')).items, []);
  assert.equal((await s.data('bots_list')).bots[0].pending_approvals, 0);

  // No: the run ends there.
  const second = (await s.data('bots_send', { id, text: 'again', attachments: [] })).run.id;
  const next = await waitFor(s, (l) => l.items[0]);
  await s.data('bots_approval', { id: next.id, decision: 'deny' });
  assert.deepEqual((await ended(s, second)).map((e) => e.type), ['start', 'title', 'status', 'ask', 'end']);
  assert.equal((await s.data('bots_messages', { id })).at(-1).data.status, 'denied');
});

test('a request made for another bot names that bot in the chat; one of its own names nobody', async (t) => {
  const { s, id } = await scripted(t, [ask({ ...RUN_TESTS, from_bot: { id: 'b_pip', name: 'Pip' } }), ask(RUN_TESTS)]);
  for (const text of ['for Pip', 'for me']) {
    await s.data('bots_send', { id, text, attachments: [] });
    const item = await waitFor(s, (l) => l.items[0]);
    await s.data('bots_approval', { id: item.id, decision: 'once' });
    await waitFor(s, (l) => l.items.length === 0 && l);
  }
  const approvals = (await s.data('bots_messages', { id })).filter((m) => m.kind === 'approval');
  assert.deepEqual(approvals.map((m) => m.data.asked_by), [{ name: 'Pip' }, undefined]);
});

test('a request asked again is counted once; it is stale once the user wrote after it', async (t) => {
  const { s, id } = await scripted(t, [ask(RUN_TESTS), ask(RUN_TESTS)]);
  await s.data('bots_send', { id, text: 'one', attachments: [] });
  const item = await waitFor(s, (l) => l.items[0]);
  assert.equal(item.stale, false);

  // A second thread asks the same while the first waits: one request, counted twice.
  await s.data('bots_send', { id, text: 'two', attachments: [], separate: true });
  const again = await waitFor(s, (l) => l.items.find((i) => i.count === 2));
  assert.deepEqual([again.id, again.stale, again.origins.length], [item.id, false, 2]);

  // Written to while it waits: the request no longer looks current.
  await new Promise((r) => setTimeout(r, 5));
  await s.data('bots_send', { id, text: 'never mind', attachments: [] });
  assert.equal((await s.data('bots_approvals_list')).items[0].stale, true);
  await s.data('bots_approval', { id: item.id, decision: 'dismiss' });
  assert.deepEqual((await s.data('bots_approvals_list')).items, []);
});

test('the end of a run closes what it asked: its card says so and no answer grants anything', async (t) => {
  const { s, id } = await scripted(t, [ask(RUN_TESTS), ask(RUN_TESTS), ask(RUN_TESTS)]);
  const before = (await s.data('bots_get', { id })).bot.permissions;
  for (const decision of ['always', 'once', 'app']) {
    const run = (await s.data('bots_send', { id, text: `go ${decision}`, attachments: [] })).run.id;
    const item = await waitFor(s, (l) => l.items[0]);
    await s.data('bots_stop', { run_id: run });
    await ended(s, run);
    assert.deepEqual((await s.data('bots_approvals_list')).items, [], decision);
    assert.equal(await errorOf(s, 'bots_approval', { id: item.id, decision }), 'approval_expired');
    const card = (await s.data('bots_messages', { id })).find((m) => m.kind === 'approval' && m.data.approval_id === item.id);
    assert.equal(card.data.status, 'expired');
  }
  assert.deepEqual((await s.data('bots_get', { id })).bot.permissions, before);
});

test('questions take options or the user own words', async (t) => {
  const question = { kind: 'choice', card: { question: 'Which day?', options: ['Monday', 'Tuesday'], mode: 'multi' } };
  const { s, id } = await scripted(t, [ask(question), ask({ ...question, card: { ...question.card, question: 'Which hour?' } })]);
  const run = (await s.data('bots_send', { id, text: 'plan it', attachments: [] })).run.id;
  const q = await waitFor(s, (l) => l.items[0]);
  assert.equal(q.kind, 'choice');
  assert.equal(await errorOf(s, 'bots_approval', { id: q.id, answer: [] }), 'Pick at least one answer.');
  await s.data('bots_approval', { id: q.id, answer: ['Monday', 'Tuesday'] });
  await ended(s, run);
  assert.deepEqual((await s.data('bots_messages', { id }))[1].data.choice, {
    question: 'Which day?', options: ['Monday', 'Tuesday'], mode: 'multi', approval_id: q.id, status: 'answered', answer: ['Monday', 'Tuesday'], other: false,
  });

  await s.data('bots_send', { id, text: 'and then', attachments: [] });
  const q2 = await waitFor(s, (l) => l.items[0]);
  assert.equal(await errorOf(s, 'bots_approval', { id: q2.id, decision: 'other', answer: '  ' }), 'answer must not be empty.');
  await s.data('bots_approval', { id: q2.id, decision: 'other', answer: ' After lunch ' });
  const choice = (await s.data('bots_messages', { id })).find((m) => m.data.choice?.approval_id === q2.id).data.choice;
  assert.deepEqual([choice.answer, choice.other], [['After lunch'], true]);
});

test('e-mail drafts are discarded or skipped, never sent from here', async (t) => {
  const draft = { kind: 'email', text: 'Here is the reply.', email: { to: ['Ann <ann@x.io>'], subject: 'Hi', body: 'Hello', queue: 'inbox' } };
  const { s, id } = await scripted(t, [ask(draft), ask(draft)]);
  const run = (await s.data('bots_send', { id, text: 'reply to Ann', attachments: [] })).run.id;
  let message;
  for (let i = 0; i < 200 && !message; i++) {
    message = (await s.data('bots_messages', { id })).find((m) => m.data.email);
    if (!message) await new Promise((r) => setTimeout(r, 10));
  }
  assert.equal(message.data.email.status, 'pending');
  const mail = { to: ['ann@x.io'], cc: [], subject: 'Hi', body: 'Hello' };
  assert.equal(await errorOf(s, 'bots_email', { message_id: message.id, action: 'send', email: mail }), 'Sending e-mail from a bot is not available on this computer.');
  await s.data('bots_email', { message_id: message.id, action: 'discard' });
  assert.equal(await errorOf(s, 'bots_email', { message_id: message.id, action: 'skip' }), 'email_not_pending');
  assert.deepEqual((await ended(s, run)).map((e) => e.type).slice(-2), ['ask', 'end']);
  assert.equal((await s.data('bots_messages', { id })).find((m) => m.id === message.id).data.email.status, 'discarded');

  // Skipped, the run goes on to its end.
  const next = (await s.data('bots_send', { id, text: 'next one', attachments: [] })).run.id;
  let second;
  for (let i = 0; i < 200 && !second; i++) {
    second = (await s.data('bots_messages', { id })).find((m) => m.data.email?.status === 'pending');
    if (!second) await new Promise((r) => setTimeout(r, 10));
  }
  await s.data('bots_email', { message_id: second.id, action: 'skip' });
  assert.deepEqual((await ended(s, next)).map((e) => e.type).slice(-3), ['ask', 'text', 'end']);
});

test('content decisions are recorded per post, check and set, and the run goes on once nothing waits', async (t) => {
  const set = {
    name: 'Launch week',
    posts: [
      { number: 1, platforms: ['LinkedIn'], copy: ['We grew 40% in May.'], batch: 1, scheduled_at: '2026-01-08T09:00' },
      { number: 2, platforms: ['X'], copy: ['Thread 1', 'Thread 2'], batch: 1 },
      { number: 3, platforms: ['X'], copy: ['Later'], batch: 2 },
    ],
    checks: [{ question: 'Is this true as written?', posts: [1], claim: 'We grew 40% in May' }],
  };
  const { s, id } = await scripted(t, [ask({ kind: 'content', text: 'Three posts for launch week.', set })]);
  const run = (await s.data('bots_send', { id, text: 'write posts', attachments: [] })).run.id;
  const got = await waitFor(s, (l) => l.content.sets[0]);
  assert.deepEqual([got.name, got.waiting, got.bot.id, got.posts.map((p) => p.id), got.checks[0].letter], ['Launch week', 3, id, ['p1', 'p2', 'p3'], 'A']);
  const msg = (await s.data('bots_messages', { id })).find((m) => m.kind === 'content');
  assert.deepEqual(msg.data, { set_id: got.id, set_name: 'Launch week', first_at: '2026-01-08T09:00', posts: 3 });

  assert.equal((await s.data('bots_content_decide', { id: 'p2', action: 'save_copy', copy: ['Thread one', 'Thread 2'] })).changed, 1);
  assert.equal((await s.data('bots_content_decide', { id: 'p1', action: 'approve' })).changed, 1);
  let now = (await s.data('bots_approvals_list')).content.sets[0];
  assert.deepEqual(now.checks[0].answer, { verdict: 'true', via_post: 1, text: null });
  assert.deepEqual([now.posts[1].edited, now.posts[1].copy[0], now.waiting], [true, 'Thread one', 2]);
  await s.data('bots_content_decide', { id: now.checks[0].id, action: 'undo' });
  await s.data('bots_content_decide', { id: now.checks[0].id, action: 'answer', verdict: 'answer', text: 'It was 38%' });
  assert.equal(await errorOf(s, 'bots_content_decide', { id: 'nope', action: 'approve' }), 'not_found');

  assert.equal((await s.data('bots_content_decide', { set_id: got.id, action: 'hold', batch: 2 })).changed, 1);
  assert.equal((await s.data('bots_wait', { run_id: run, after: 0, wait_ms: 0 })).active, true);
  assert.equal((await s.data('bots_content_decide', { set_id: got.id, action: 'approve' })).changed, 1);
  assert.equal(await errorOf(s, 'bots_content_decide', { set_id: got.id, action: 'approve' }), 'not_found');
  await ended(s, run);
  now = (await s.data('bots_approvals_list')).content.sets[0];
  assert.deepEqual([now.waiting, now.posts.map((p) => p.status), now.checks[0].answer.text], [0, ['approved', 'approved', 'held'], 'It was 38%']);
});
