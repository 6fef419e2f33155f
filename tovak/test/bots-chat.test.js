'use strict';
// The chat's bots routes: files a bot wrote, messages that wait in line,
// rewinding a thread, and pausing on a plan limit (scripted runs).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, writeJson } = require('./helpers');

async function follow(s, runId) {
  const events = [];
  for (let i = 0; i < 50; i++) {
    const r = await s.data('bots_wait', { run_id: runId, after: events.length ? events.at(-1).seq : 0, wait_ms: 2000 });
    events.push(...r.events);
    if (!r.active && r.events.length === 0) return events;
  }
  throw new Error('run never ended');
}

// A run that keeps going until it is stopped (its events are spaced far apart).
const LONG = { events: [{ type: 'status', data: { text: 'Working' }, delay_ms: 10 }, { type: 'text', data: { delta: 'x' }, delay_ms: 30_000 }], messages: [] };

test('outputs list the regular files a bot changed in the window, never through a link', async (t) => {
  const s = await startServer(t, { env: { PATH: '/nonexistent' } });
  const { id } = await s.data('bots_ensure_standard');
  const folder = path.join(s.dataDir, 'bots', id);
  const outside = tempDir(t);
  fs.writeFileSync(path.join(outside, 'secret.csv'), 'x');
  fs.mkdirSync(path.join(folder, 'out'), { recursive: true });
  const file = (rel, at) => {
    fs.writeFileSync(path.join(folder, rel), 'a;b;c');
    fs.utimesSync(path.join(folder, rel), at / 1000, at / 1000);
  };
  const t0 = Date.parse('2026-03-01T10:00:00Z');
  file('out/data.csv', t0);
  file('old.md', t0 - 3_600_000);
  file('out/chart.png', t0 + 60_000);
  fs.symlinkSync(path.join(outside, 'secret.csv'), path.join(folder, 'out', 'link.csv'));
  fs.symlinkSync(outside, path.join(folder, 'elsewhere'));

  const got = await s.data('bots_outputs', { id, since: t0 - 1000, until: 0, limit: 40 });
  assert.deepEqual(got.files.map((f) => [f.name, f.kind, f.size]), [[path.join('out', 'chart.png'), 'image', 5], [path.join('out', 'data.csv'), 'table', 5]]);
  assert.ok(got.files.every((f) => f.path.startsWith(folder + path.sep)));
  const closed = await s.data('bots_outputs', { id, since: t0 - 7_200_000, until: t0, limit: 1 });
  assert.deepEqual(closed.files.map((f) => f.name), ['old.md']);
  // The gallery's counts and total cover every file, also those past the limit.
  const gallery = await s.data('bots_outputs', { id, limit: 1 });
  assert.deepEqual([gallery.files.length, gallery.total, gallery.counts], [1, 3, { image: 1, table: 1, markdown: 1 }]);
  assert.equal((await s.call('bots_outputs', { id: '../x' })).json.error, 'Unknown bot.');
});

test('a message waiting behind a live run is edited, removed or steered in', async (t) => {
  const hooks = path.join(tempDir(t), 'hooks.json');
  writeJson(hooks, { '@bots_run': [LONG, { events: [{ type: 'text', data: { delta: 'Steered.' }, delay_ms: 10 }], messages: [{ role: 'bot', text: 'Steered.' }] }] });
  const s = await startServer(t, { env: { PATH: '/nonexistent', NORVA_TOVAK_TEST: hooks } });
  const { id } = await s.data('bots_ensure_standard');
  const first = await s.data('bots_send', { id, text: 'long job', attachments: [] });
  const a = await s.data('bots_send', { id, text: 'also this', attachments: [] });
  const b = await s.data('bots_send', { id, text: 'and that', attachments: [] });
  assert.deepEqual((await s.data('bots_runstate', { id })).queued.map((q) => [q.message_id, q.position]), [[a.message.id, 1], [b.message.id, 2]]);

  await s.data('bots_queue_action', { id, message_id: a.message.id, action: 'edit', text: '  also THIS ' });
  await s.data('bots_queue_action', { id, message_id: a.message.id, action: 'cancel' });
  for (const [body, error] of [
    [{ message_id: a.message.id, action: 'steer' }, 'That message is not waiting any more.'],
    [{ message_id: b.message.id, action: 'edit', text: '  ' }, 'empty_message'],
    [{ message_id: b.message.id, action: 'separate' }, 'Only a message read into the live answer can be answered on its own.'],
  ]) {
    assert.equal((await s.call('bots_queue_action', { id, ...body })).json.error, error);
  }
  const steered = await s.data('bots_queue_action', { id, message_id: b.message.id, action: 'steer' });
  assert.equal(steered.run.id, b.run.id);
  await follow(s, first.run.id);
  await follow(s, b.run.id);
  const msgs = await s.data('bots_messages', { id });
  assert.deepEqual(msgs.map((m) => [m.text, m.data.cancelled ?? false, m.data.queued ?? false]), [
    ['long job', false, false], ['also THIS', true, false], ['and that', false, false], ['Steered.', false, false],
  ]);
});

test('rewinding drops what followed in that thread and runs the edited text, unless the thread works or the message is gone', async (t) => {
  const hooks = path.join(tempDir(t), 'hooks.json');
  const reply = (text) => ({ events: [{ type: 'text', data: { delta: text }, delay_ms: 5 }], messages: [{ role: 'bot', text }] });
  writeJson(hooks, { '@bots_run': [reply('one'), reply('two'), LONG, reply('edited')] });
  const s = await startServer(t, { env: { PATH: '/nonexistent', NORVA_TOVAK_TEST: hooks } });
  const { id } = await s.data('bots_ensure_standard');
  const q1 = await s.data('bots_send', { id, text: 'first', attachments: [] });
  await follow(s, q1.run.id);
  const q2 = await s.data('bots_send', { id, text: 'second', attachments: [] });
  await follow(s, q2.run.id);
  const q3 = await s.data('bots_send', { id, text: 'third, long', attachments: [] });

  assert.equal((await s.call('bots_send', { id, text: 'x', rewind_from: q3.message.id })).json.error, 'thread_busy');
  assert.equal((await s.call('bots_send', { id, text: 'x', rewind_from: 42 })).json.error, 'rewind_target_not_found');
  await s.data('bots_stop', { run_id: q3.run.id });
  await follow(s, q3.run.id);

  const again = await s.data('bots_send', { id, text: 'second, better', rewind_from: q2.message.id });
  await follow(s, again.run.id);
  const msgs = await s.data('bots_messages', { id });
  assert.deepEqual(msgs.map((m) => m.text), ['first', 'one', 'third, long', 'second, better', 'edited']);
  assert.equal(msgs[3].data.for_run, q2.run.id);
});

test('a run paused on a plan limit is resumed now, once, or told not to resume', async (t) => {
  const hooks = path.join(tempDir(t), 'hooks.json');
  const limit = {
    role: 'bot', kind: 'error', text: '',
    data: { status: 'waiting_limit', retry_at: Date.now() + 3_600_000, retry_known: false, error: { code: 'usage_limit', message: 'Plan limit reached.', offer: { ai: 'codex', name: 'ChatGPT' } } },
  };
  writeJson(hooks, { '@bots_run': [{ events: [], messages: [limit] }, { events: [], messages: [{ role: 'bot', text: 'Picked up.' }] }, { events: [], messages: [limit] }] });
  const s = await startServer(t, { env: { PATH: '/nonexistent', NORVA_TOVAK_TEST: hooks } });
  const { id } = await s.data('bots_ensure_standard');
  const sent = await s.data('bots_send', { id, text: 'summarise', attachments: [] });
  await follow(s, sent.run.id);
  const paused = (await s.data('bots_messages', { id })).at(-1);
  assert.equal(paused.data.error.code, 'usage_limit');

  const resumed = await s.data('bots_retry_now', { message_id: paused.id });
  assert.equal(resumed.ok, true);
  await follow(s, resumed.run.id);
  assert.deepEqual(await s.data('bots_retry_now', { message_id: paused.id }), { ok: false });
  let msgs = await s.data('bots_messages', { id });
  assert.equal(msgs.find((m) => m.id === paused.id).data.retried, true);
  assert.deepEqual(msgs.map((m) => [m.role, m.text]), [['user', 'summarise'], ['bot', ''], ['bot', 'Picked up.']]);

  const other = await s.data('bots_send', { id, text: 'next', attachments: [] });
  await follow(s, other.run.id);
  const second = (await s.data('bots_messages', { id })).at(-1);
  await s.data('bots_cancel_retry', { message_id: second.id });
  assert.deepEqual(await s.data('bots_retry_now', { message_id: second.id }), { ok: false });
  msgs = await s.data('bots_messages', { id });
  assert.equal(msgs.at(-1).data.retry_cancelled, true);
  assert.equal((await s.call('bots_cancel_retry', { message_id: 42 })).json.error, 'That message is gone.');
});
