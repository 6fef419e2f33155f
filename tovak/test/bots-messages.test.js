'use strict';
// The chat's messages in the stand-in: where a sent message goes (its thread,
// now or after the current work), the shapes the route list gives, and a log
// of the earlier format read and rewritten once with nothing lost.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const routes = require('../lib/bots-routes');
const { fixtureHome, startServer, tempDir, writeJson } = require('./helpers');

// A run that keeps going until it is stopped.
const LONG = { events: [{ type: 'status', data: { text: 'Working' }, delay_ms: 10 }, { type: 'text', data: { delta: 'x' }, delay_ms: 30_000 }], messages: [] };

test('a sent message goes to its thread: now beside other work, or after the work of its thread', async (t) => {
  const hooks = path.join(tempDir(t), 'hooks.json');
  writeJson(hooks, { '@bots_run': [LONG, LONG, LONG] });
  const s = await startServer(t, { env: { PATH: '/nonexistent', NORVA_TOVAK_TEST: hooks } });
  const { id } = await s.data('bots_ensure_standard');
  const send = async (text, extra = {}) => {
    const r = await s.data('bots_send', { id, text, attachments: [], ...extra });
    assert.deepEqual(routes.replyProblems('bots_send', r), [], text);
    return r;
  };
  const first = await send('Research the market');
  const more = await send('and the prices');
  const beside = await send('Draft the memo', { separate: true });
  const follow = await send('add Spain', { for_run: first.run.id, separate: true });
  const toMemo = await send('shorter please', { for_run: beside.run.id });

  const where = (r) => [r.message.data.for_run ?? null, r.message.data.queued === true];
  assert.deepEqual(
    [first, more, beside, follow, toMemo].map(where),
    [
      [null, false],
      // Without a target, a message sent while the bot works joins the thread it works on.
      [first.run.id, true],
      // Separate: a thread of its own, started at once beside the other.
      [null, false],
      // A thread never runs twice at once: its follow-up waits, even when sent as separate.
      [first.run.id, true],
      [beside.run.id, true],
    ],
  );
  const msgs = await s.data('bots_messages', { id });
  assert.deepEqual(routes.replyProblems('bots_messages', msgs), []);
  // Every user message names the run it started, where the chat reads its thread from.
  for (const [m, r] of msgs.map((m, i) => [m, [first, more, beside, follow, toMemo][i]])) assert.equal(m.data.run_id, r.run.id);
  assert.ok(msgs.every((m, i) => i === 0 || m.id > msgs[i - 1].id), 'ids grow with time');

  const rs = await s.data('bots_runstate', { id });
  assert.deepEqual(routes.replyProblems('bots_runstate', rs), []);
  assert.equal(rs.live.run_id, first.run.id);
  assert.deepEqual(rs.running.map((r) => r.run_id), [beside.run.id]);
  assert.deepEqual(rs.queued.map((q) => [q.run_id, q.message_id]), [
    [more.run.id, more.message.id], [follow.run.id, follow.message.id], [toMemo.run.id, toMemo.message.id],
  ]);
  // The overview lists threads, not runs: a follow-up's run is one of its thread's runs.
  const ov = await s.data('bots_threads_overview');
  assert.deepEqual(routes.replyProblems('bots_threads_overview', ov), []);
  assert.deepEqual(ov.bots[id].map((th) => [th.run, th.runs, th.status]), [
    [first.run.id, [first.run.id, more.run.id, follow.run.id], 'live'],
    [beside.run.id, [beside.run.id, toMemo.run.id], 'live'],
  ]);
  assert.equal((await s.call('bots_send', { id, text: 'x', for_run: 7 })).json.error, 'for_run must be a run id.');
  for (const r of [first, beside]) await s.data('bots_stop', { run_id: r.run.id });
});

// The landed format: text ids, "assistant", a question of kind "choice", a
// user message whose run only sits at the top, and the drafts store naming a message.
function writeOldStore(dataDir) {
  const at = Date.parse('2026-06-01T09:00:00Z');
  writeJson(path.join(dataDir, 'bots.json'), {
    bots: [
      { id: 'b_pip', name: 'Pip', role: '', is_standard: true, created_at: at, updated_at: at },
      { id: 'b_otto', name: 'Otto', role: '', is_standard: false, created_at: at, updated_at: at },
    ],
    meta: { name_prompt_done: true },
  });
  const log = (bot, msgs) => writeJson(path.join(dataDir, 'bots-messages', `${bot}.json`), {
    messages: msgs.map(([id, role, text, run, data, kind]) => ({ id, role, text, bot_id: bot, run_id: run, created_at: at, data, ...(kind ? { kind } : {}) })),
    runs: [{ id: 'r_1', started_at: at, ended_at: at + 1, title: 'Mail Ann', status: 'done' }],
  });
  log('b_pip', [
    ['m_mq0a1', 'user', 'Mail Ann about Monday', 'r_1', { attachments: [] }],
    ['m_mq0a2', 'assistant', 'Here is a draft.', 'r_1', { email: { status: 'pending', to: ['ann@x.io'], subject: 'Monday', body: 'Hi' } }],
    ['m_mq0a3', 'assistant', 'Which day?', 'r_1', { choice: { approval_id: 'ap_1', question: 'Which day?', options: ['Mon'], status: 'pending' } }, 'choice'],
    ['m_mq0a4', 'user', 'Monday', 'r_2', { for_run: 'r_1', run_id: 'r_2' }],
  ]);
  // Written in the same millisecond as Pip's: its new ids must not meet Pip's.
  log('b_otto', [['m_mq0b1', 'user', 'Hello', 'r_9', {}], ['m_mq0b2', 'assistant', 'Hi.', 'r_9', {}]]);
  writeJson(path.join(dataDir, 'bots-asks.json'), {
    requests: [{ id: 'ap_1', kind: 'choice', bot_id: 'b_pip', run_ids: ['r_1'], card: {}, status: 'pending', created_at: at, origins: [], message_id: 'm_mq0a3' }],
    sets: [],
    emails: [{ message_id: 'm_mq0a2', bot_id: 'b_pip', status: 'pending', created_at: at }],
  });
}

test('a log of the earlier format is read and rewritten once, with nothing lost', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  writeOldStore(dataDir);
  const file = path.join(dataDir, 'bots-messages', 'b_pip.json');
  const before = JSON.parse(fs.readFileSync(file, 'utf8')).messages;

  const s = await startServer(t, { home, env: { PATH: '/nonexistent' } });
  const pip = await s.data('bots_messages', { id: 'b_pip' });
  const otto = await s.data('bots_messages', { id: 'b_otto' });
  assert.deepEqual(routes.replyProblems('bots_messages', [...pip, ...otto]), []);
  assert.deepEqual(pip.map((m) => [m.role, m.text, m.kind ?? null]), [
    ['user', 'Mail Ann about Monday', null], ['bot', 'Here is a draft.', null], ['bot', 'Which day?', null], ['user', 'Monday', null],
  ]);
  // Everything else a message held is kept; the user's first message now names its run.
  assert.deepEqual(pip.map((m) => m.data), [{ attachments: [], run_id: 'r_1' }, before[1].data, before[2].data, before[3].data]);
  assert.ok(pip.every((m, i) => Number.isSafeInteger(m.id) && (i === 0 || m.id > pip[i - 1].id)), 'integer ids in the order of the log');
  assert.equal(new Set([...pip, ...otto].map((m) => m.id)).size, 6, 'no id shared between bots');
  const asks = JSON.parse(fs.readFileSync(path.join(dataDir, 'bots-asks.json'), 'utf8'));
  assert.deepEqual([asks.emails[0].message_id, asks.requests[0].message_id], [pip[1].id, pip[2].id]);

  // Rewritten once: a second start reads the new format and leaves the file alone.
  const written = fs.readFileSync(file, 'utf8');
  const mtime = fs.statSync(file).mtimeMs;
  s.child.kill('SIGTERM');
  await s.closed;
  const again = await startServer(t, { home, env: { PATH: '/nonexistent' } });
  assert.deepEqual((await again.data('bots_messages', { id: 'b_pip' })).map((m) => m.id), pip.map((m) => m.id));
  assert.equal(fs.readFileSync(file, 'utf8'), written);
  assert.equal(fs.statSync(file).mtimeMs, mtime);

  // The draft is still the user's to handle, under its new id.
  assert.deepEqual(await again.data('bots_email', { message_id: pip[1].id, action: 'discard' }), { ok: true, run: null });
  assert.equal((await again.data('bots_messages', { id: 'b_pip' }))[1].data.email.status, 'discarded');
  // New messages come after the old ones.
  const sent = await again.data('bots_send', { id: 'b_pip', text: 'thanks', attachments: [] });
  assert.ok(sent.message.id > pip[3].id);
});
