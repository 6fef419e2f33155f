'use strict';
// Thread marks, deleting and archiving threads, searching, bot icons, the
// ship state and hand-offs, against the stand-in with scripted runs.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, writeJson } = require('./helpers');
const { threadsOfLog, titleFromText, buildThreads } = require('../lib/bots/threads');
const THREAD_CASES = require('./fixtures/thread-cases.json').cases;

const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a3d3a1d80000000049454e44ae426082', 'hex');

async function waitFor(check) {
  for (let i = 0; i < 200; i++) {
    const v = await check();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('condition never held');
}

async function scripted(t, runs) {
  const hooks = path.join(tempDir(t), 'hooks.json');
  writeJson(hooks, { '@bots_run': runs });
  const s = await startServer(t, { env: { PATH: '/nonexistent', NORVA_TOVAK_TEST: hooks } });
  const { id } = await s.data('bots_ensure_standard');
  return { s, id };
}

const done = (s, id, n) => waitFor(async () => {
  const o = (await s.data('bots_threads_overview')).bots[id];
  return o.length === n && o.every((x) => x.status !== 'live' && x.status !== 'queued') ? o : null;
});

test('thread marks are kept per run and laid into the run state and overview', async (t) => {
  const { s, id } = await scripted(t, [{ events: [{ type: 'end' }], messages: [{ role: 'bot', text: 'Sure.' }] }]);
  const sent = await s.data('bots_send', { id, text: 'Plan the launch', attachments: [] });
  const run = sent.run.id;
  await done(s, id, 1);

  await s.data('bots_thread_pin', { id, runs: [run, 'r_alias'], on: true });
  await s.data('bots_thread_keep', { id, runs: [run], on: true });
  await s.data('bots_thread_unread', { id, runs: [run], on: true });
  await s.data('bots_thread_snooze', { id, runs: [run], until: 0, busy: true, on: true });
  await s.data('bots_thread_rename', { id, runs: [run], title: '  Launch   plan ' });
  await s.data('bots_task_close', { id, runs: [run] });
  let rs = await s.data('bots_runstate', { id });
  assert.equal(typeof rs.pins[run], 'number');
  assert.equal(typeof rs.pins.r_alias, 'number');
  assert.deepEqual([rs.snooze[run][0], rs.snooze[run][2]], [0, 1]);
  assert.equal(rs.names[run][0], 'Launch plan');
  assert.ok(rs.closed[run] > 0);
  const [summary] = (await s.data('bots_threads_overview')).bots[id];
  assert.deepEqual([summary.title, summary.unread], ['Launch plan', true]);

  await s.data('bots_task_reopen', { id, runs: [run] });
  await s.data('bots_thread_pin', { id, runs: [run], on: false });
  await s.data('bots_thread_snooze', { id, runs: [run], on: false });
  await s.data('bots_thread_rename', { id, runs: [run], title: '' });
  rs = await s.data('bots_runstate', { id });
  assert.deepEqual([rs.closed[run], rs.pins[run], rs.snooze[run], rs.names[run]], [0, undefined, undefined, undefined]);
  assert.equal((await s.data('bots_threads_overview')).bots[id][0].title, 'Plan the launch');

  for (const [route, body, error] of [
    ['bots_thread_pin', { id, runs: [run] }, 'on must be true or false.'],
    ['bots_thread_pin', { id, runs: [], on: true }, 'runs must be a list of run ids.'],
    ['bots_thread_rename', { id, runs: [run], title: 'x'.repeat(81) }, 'title is longer than 80 characters.'],
    ['bots_thread_snooze', { id, runs: [run], until: -1, on: true }, 'until must be a time in milliseconds.'],
    ['bots_task_close', { id: 'nobody', runs: [run] }, 'Unknown bot.'],
  ]) {
    assert.equal((await s.call(route, body)).json.error, error, route);
  }
});

test('threads are archived with their marks, searched, and deleted unless busy', async (t) => {
  const { s, id } = await scripted(t, [
    { events: [{ type: 'end' }], messages: [{ role: 'bot', text: 'The Budget is ready.' }] },
    { events: [{ type: 'status', data: { text: 'Working' }, delay_ms: 60_000 }] },
  ]);
  const first = (await s.data('bots_send', { id, text: 'Draft the budget', attachments: [] })).run.id;
  await done(s, id, 1);
  await s.data('bots_task_close', { id, runs: [first] });
  const busy = (await s.data('bots_send', { id, text: 'Long research', attachments: [] })).run.id;

  const archived = (await s.data('bots_threads_archive')).bots[id];
  assert.deepEqual(archived.map((a) => [a.run, a.closed > 0, a.status]), [[first, true, 'done'], [busy, false, 'live']]);

  const chats = await s.data('bots_search', { q: 'BUDGET' });
  assert.deepEqual(chats.map((c) => c.text), ['The Budget is ready.', 'Draft the budget']);
  const titles = await s.data('bots_threads_search', { q: 'budget' });
  assert.deepEqual(titles.map((x) => [x.run, x.closed, x.state]), [[first, true, 'done']]);
  assert.deepEqual(await s.data('bots_search', { q: '  ' }), []);

  assert.equal((await s.call('bots_thread_delete', { id, run: busy })).json.error, 'thread_busy');
  assert.equal((await s.call('bots_thread_delete', { id, run: 'r_nothing' })).json.error, 'thread_not_found');
  assert.deepEqual(await s.data('bots_thread_delete', { id, run: first }), { deleted: 2 });
  const left = await s.data('bots_messages', { id });
  assert.ok(left.every((m) => m.run_id !== first));
  assert.equal((await s.data('bots_runstate', { id })).closed[first], undefined);
  await s.data('bots_stop', { run_id: busy });
});

test('icon pictures come only from regular picture files under the home, and icons are saved', async (t) => {
  const s = await startServer(t, { env: { PATH: '/nonexistent' } });
  const { id } = await s.data('bots_ensure_standard');
  const pics = path.join(s.home, 'Pictures');
  fs.mkdirSync(pics, { recursive: true });
  const write = (name, bytes) => {
    fs.writeFileSync(path.join(pics, name), bytes);
    return path.join(pics, name);
  };
  const outside = path.join(tempDir(t), 'out.png');
  fs.writeFileSync(outside, PNG);
  const cases = [
    [write('a.png', PNG), 'image/png'],
    [write('b.jpg', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2])), 'image/jpeg'],
    [write('c.gif', Buffer.from('GIF89a....')), 'image/gif'],
    [write('d.webp', Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(4), Buffer.from('WEBPVP8 ')])), 'image/webp'],
    [write('e.svg', '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>'), 'image/svg+xml'],
  ];
  for (const [p, mime] of cases) assert.equal((await s.data('bots_icon_source', { path: p })).mime, mime, p);
  assert.equal(Buffer.from((await s.data('bots_icon_source', { path: cases[0][0] })).data, 'base64').equals(PNG), true);
  const big = write('big.png', Buffer.concat([PNG, Buffer.alloc(10 * 1024 * 1024)]));
  fs.symlinkSync(outside, path.join(pics, 'link.png'));
  for (const [p, error] of [
    [write('note.png', 'just text'), 'Pick a PNG, JPG, WebP, GIF or SVG picture.'],
    [big, 'That picture is larger than 10 MB.'],
    [outside, 'Only pictures in your home folder can be used.'],
    [path.join(pics, 'link.png'), 'Only pictures in your home folder can be used.'],
    [pics, 'That picture could not be opened.'],
    ['relative.png', 'That picture could not be opened.'],
  ]) {
    assert.equal((await s.call('bots_icon_source', { path: p })).json.error, error, p);
  }

  await s.data('bots_set_icon', { id, image: PNG.toString('base64') });
  const file = path.join(s.dataDir, 'bots', id, 'icon.png');
  assert.equal(fs.readFileSync(file).equals(PNG), true);
  assert.equal((await s.data('bots_list')).bots[0].avatar.src, file);
  await s.data('bots_set_icon', { id, icon: { emoji: '🦊', tint: 'amber' } });
  assert.deepEqual((await s.data('bots_list')).bots[0].avatar, { emoji: '🦊', tint: 'amber' });
  await s.data('bots_set_icon', { id });
  assert.equal((await s.data('bots_list')).bots[0].avatar, undefined);
  assert.equal((await s.call('bots_set_icon', { id, image: Buffer.from('nope').toString('base64') })).json.error, 'image must be base64 PNG data.');
  assert.equal((await s.call('bots_set_icon', { id, icon: { cut: 'ring', tint: 'plaid' } })).json.error, 'Unknown tint.');
});

test('the ship state holds what scripted runs left; hand-offs come back by run; file and code routes find nothing of a plain run', async (t) => {
  const { s, id } = await scripted(t, [{
    events: [{ type: 'end' }],
    messages: [
      { role: 'bot', text: 'Here is the draft.', data: { email: { status: 'pending', to: ['Ann <ann@x.org>'], subject: 'Hi', body: 'Hello' } } },
      { role: 'bot', text: 'Posts', data: { content_set: { id: 's1', name: 'Week', status: 'waiting', posts: [{ id: 'p1', number: 1 }], checks: 2 } } },
      { role: 'bot', text: 'Asked Scout.', data: { delegations: [{ bot_id: 'b_gone', run_id: 'r_x', ask: 'Find sources', status: 'working' }] } },
    ],
  }]);
  const run = (await s.data('bots_send', { id, text: 'Send the week', attachments: [] })).run.id;
  const [summary] = await done(s, id, 1);
  assert.equal(summary.status, 'needs');
  const shipState = await s.data('bots_ship', { id });
  assert.deepEqual(shipState.emails.map((e) => [e.to, e.subject, e.body]), [['Ann <ann@x.org>', 'Hi', 'Hello']]);
  assert.deepEqual(shipState.content.map((c) => [c.set_id, c.run_id, c.posts.length, c.checks]), [['s1', run, 1, 2]]);
  assert.deepEqual([shipState.files, shipState.code], [[], []]);
  assert.deepEqual(await s.data('bots_code_pending', { id }), { code: [] });

  const d = await s.data('bots_delegations', { bot_id: id, run_ids: [run, 'r_other'] });
  assert.deepEqual(d[run].map((x) => [x.bot.name, x.ask, x.status]), [['A bot', 'Find sources', 'working']]);
  assert.deepEqual(d.r_other, []);
  for (const [route, error] of [
    ['bots_changes', 'Those changes are gone.'], ['bots_changes_keep', 'Those changes are gone.'], ['bots_changes_undo', 'Those changes are gone.'],
    ['bots_code_changes', 'copy_not_found'], ['bots_code_merge', 'copy_not_found'],
  ]) {
    assert.equal((await s.call(route, { run_id: run, id, thread: run, paths: [] })).json.error, error, route);
  }
});

test('the overview, the archive and the searches show the same threads with the same titles', async (t) => {
  const reply = { events: [{ type: 'end' }], messages: [{ role: 'bot', text: 'Done.' }] };
  const { s, id } = await scripted(t, [reply, reply, reply, reply]);
  const replies = [];
  const send = async (body) => {
    const sent = await s.data('bots_send', { id, attachments: [], separate: true, ...body });
    replies.push(sent.message);
    return sent.run.id;
  };
  // Two asks whose titles come out the same, a start with only an attachment, a follow-up for a thread.
  const launch = await send({ text: 'Draft the launch email' });
  await done(s, id, 1);
  const again = await send({ text: 'Please, draft the launch email.' });
  const file = path.join(s.home, 'brief.pdf');
  fs.writeFileSync(file, '%PDF-1.4\n');
  const attached = await send({ text: '', attachments: [file] });
  await waitFor(async () => (await s.data('bots_threads_overview')).bots[id].every((th) => th.status === 'done'));
  const follow = await send({ text: 'Shorter', for_run: again });
  await waitFor(async () => (await s.data('bots_threads_overview')).bots[id].every((th) => th.status === 'done'));

  const want = [[launch, 'Draft the launch email'], [attached, 'Attachment']];
  // Each send answers with its message as the log keeps it; the chat places it by the shared rule.
  const messages = await s.data('bots_messages', { id });
  assert.deepEqual(replies, messages.filter((m) => m.role === 'user'), 'send replies');
  const rows = (list) => list.map((th) => [th.run, th.title]).sort((a, b) => want.findIndex((w) => w[0] === a[0]) - want.findIndex((w) => w[0] === b[0]));
  const overview = (await s.data('bots_threads_overview')).bots[id];
  assert.deepEqual(rows(overview), want, 'thread list');
  assert.deepEqual(overview.find((th) => th.run === launch).runs.sort(), [launch, again, follow].sort());
  const archived = (await s.data('bots_threads_archive')).bots[id];
  assert.deepEqual(rows(archived), want, 'archive');
  for (const [run, title] of want) {
    assert.deepEqual((await s.data('bots_threads_search', { q: title.toLowerCase() })).map((h) => [h.run, h.title]), [[run, title]], `search ${title}`);
    assert.deepEqual((await s.data('bots_threads_pick', { id, q: title })).threads.map((h) => [h.run, h.title]), [[run, title]], `pick ${title}`);
  }
  // Deleting a thread takes all of it: the thread joined to it for its title and the follow-up too.
  assert.deepEqual(await s.data('bots_thread_delete', { id, run: launch }), { deleted: 6 });
  assert.deepEqual((await s.data('bots_threads_overview')).bots[id].map((th) => th.run), [attached]);
});

test('a message waiting behind live work and an edited question stay in the thread they stand in', async (t) => {
  const { s, id } = await scripted(t, [
    { events: [{ type: 'status', data: { text: 'Working' }, delay_ms: 60_000 }] },
    { events: [{ type: 'end' }], messages: [{ role: 'bot', text: 'Noted.' }] },
    { events: [{ type: 'end' }], messages: [{ role: 'bot', text: 'Booked.' }] },
  ]);
  const first = await s.data('bots_send', { id, text: 'Plan the trip to Oslo', attachments: [] });
  const trip = first.run.id;
  const threads = async () => (await s.data('bots_threads_overview')).bots[id].map((th) => [th.run, th.title, [...th.runs].sort()]);
  assert.deepEqual(await threads(), [[trip, 'Plan the trip to Oslo', [trip]]]);

  const waiting = await s.data('bots_send', { id, text: 'Add a museum day', attachments: [] });
  assert.equal(waiting.message.data.queued, true);
  assert.deepEqual(await threads(), [[trip, 'Plan the trip to Oslo', [trip, waiting.run.id].sort()]]);
  await s.data('bots_queue_action', { id, message_id: waiting.message.id, action: 'steer' });
  await done(s, id, 1);

  const edited = await s.data('bots_send', { id, text: 'Plan a weekend in Bergen', rewind_from: first.message.id });
  assert.deepEqual(await threads(), [[trip, 'Plan a weekend in Bergen', [trip, edited.run.id].sort()]]);
  await waitFor(async () => (await s.data('bots_threads_overview')).bots[id].every((th) => th.status === 'done'));
  assert.equal((await s.data('bots_messages', { id })).some((m) => m.data && m.data.thread), false, 'the log keeps no thread of its own');
});

test('the thread rule: keys through aliases and title merges, and titles made from the question', () => {
  let n = 0;
  const m = (label, role, fields = {}) => ({ id: ++n, label, role, text: `ask ${label}`, run_id: null, data: {}, ...fields });
  const cases = [
    ['a user message keys by for_run, then folded_into, then run_id, then ask_run_id, never by its top-level run', [
      m('u1', 'user', { data: { run_id: 'r1' } }),
      m('u2', 'user', { data: { for_run: 'r1', run_id: 'r2' } }),
      m('u3', 'user', { data: { folded_into: 'r1', run_id: 'r3' } }),
      m('u4', 'user', { data: { ask_run_id: 'r9' } }),
      m('u5', 'user', { run_id: 'r5' }),
    ], { u1: 'r1', u2: 'r1', u3: 'r1', u4: 'r9', u5: null }],
    ['a bot message of a run that went on with a thread joins it; a resumed run stands for the one it resumes', [
      m('u1', 'user', { data: { run_id: 'r1' } }),
      m('u2', 'user', { data: { for_run: 'r1', run_id: 'r2' } }),
      m('a2', 'bot', { run_id: 'r2' }),
      m('a3', 'bot', { run_id: 'r3', data: { resumes_run: 'r2' } }),
    ], { u1: 'r1', u2: 'r1', a2: 'r1', a3: 'r1' }],
    ['session notes key by their run, a message without any key belongs nowhere', [
      m('s', 'system', { data: { marker: 'session', run: 'r4' } }),
      m('x', 'system'),
    ], { s: 'r4', x: null }],
    ['threads titled alike merge into the first, "New task" never merges, an approval\'s title is not the thread\'s', [
      m('q1', 'user', { data: { run_id: 'r1' } }),
      m('a1', 'bot', { run_id: 'r1', data: { title: 'Weekly report' } }),
      m('q2', 'user', { data: { run_id: 'r2' } }),
      m('a2', 'bot', { run_id: 'r2', data: { title: ' weekly REPORT ' } }),
      m('q3', 'user', { text: 'hi', data: { run_id: 'r3' } }),
      m('q4', 'user', { text: 'ok', data: { run_id: 'r4' } }),
      m('q5', 'user', { text: 'Tidy up', data: { run_id: 'r5' } }),
      m('p5', 'bot', { run_id: 'r5', kind: 'approval', data: { title: 'Weekly report' } }),
    ], { q1: 'r1', a1: 'r1', q2: 'r1', a2: 'r1', q3: 'r3', q4: 'r4', q5: 'r5', p5: 'r5' }],
  ];
  for (const [name, messages, want] of cases) {
    const { keyOf } = threadsOfLog(messages);
    assert.deepEqual(Object.fromEntries(messages.map((x) => [x.label, keyOf(x)])), want, name);
  }
  const titles = [
    ['Hey, can you draft the launch email? Thanks', 'Draft the launch email'],
    ['> quoted\nplease just FIX THE BUILD NOW', 'Fix the build now'],
    ['> quoted\n\n@Pip could you summarise "the" notes for me please and more words', 'Summarise the notes for me please'],
    ["Hey, hi, please just fix 'the' build. Then tell me", 'Fix the build'],
    ['hi', 'New task'],
  ];
  for (const [text, title] of titles) assert.equal(titleFromText(text), title, text);
  const ask = [m('q', 'user', { text: 'From Pen: find the brief', data: { run_id: 'r1', from_bot: { id: 'b_pen', name: 'Pen' } } }), m('a', 'bot', { run_id: 'r1', data: { title: 'Not this one' } })];
  assert.equal(threadsOfLog(ask).titleOf('r1'), 'Find the brief');
});

// The table the interface's thread model runs too: the same log and run state
// must give the same keys, threads, titles, states and order on both sides.
test('the shared table of thread cases', async (t) => {
  for (const c of THREAD_CASES) {
    await t.test(c.name, () => {
      const { keyOf } = threadsOfLog(c.messages);
      assert.deepEqual(Object.fromEntries(c.messages.map((m) => [String(m.id), keyOf(m)])), c.keys, 'keys');
      const got = buildThreads(c.messages, c.runstate).map((th) => ({
        ...th, asks: th.asks.map((m) => m.id), replies: th.replies.map((m) => m.id),
      }));
      assert.deepEqual(got, c.threads);
    });
  }
});

test('the overview says a thread needs the user for a pending approval, choice or e-mail draft left by an ended run, and how a stopped one ended', async (t) => {
  const ended = (message) => ({ events: [{ type: 'end' }], messages: [message] });
  const { s, id } = await scripted(t, [
    ended({ role: 'bot', kind: 'approval', text: '', data: { approval_id: 'a1', title: 'Delete 40 files', tool: 'Bash', status: 'pending' } }),
    ended({ role: 'bot', text: 'Which day?', data: { choice: { approval_id: 'q1', question: 'Which day?', options: ['Monday', 'Tuesday'], status: 'pending' } } }),
    ended({ role: 'bot', text: 'A reply for Ann.', data: { email: { status: 'pending', to: ['Ann <ann@x.io>'], subject: 'Re: Call', body: 'Monday works.' } } }),
    ended({ role: 'bot', text: 'Sent.', data: { email: { status: 'sent', to: ['Bo <bo@x.io>'], subject: 'Invoice', body: 'Attached.' } } }),
    ended({ role: 'bot', text: 'I started on', data: { status: 'stopped', stopped: true } }),
  ]);
  const runs = [];
  for (const text of ['Clean the downloads', 'Pick a day for the call', 'Reply to Ann', 'Send the invoice', 'Rewrite the site']) {
    runs.push((await s.data('bots_send', { id, text, attachments: [], separate: true })).run.id);
    await waitFor(async () => (await s.data('bots_threads_overview')).bots[id].every((th) => th.status !== 'live' && th.status !== 'queued'));
  }
  const overview = (await s.data('bots_threads_overview')).bots[id];
  assert.deepEqual(runs.map((r) => overview.find((th) => th.run === r)).map((th) => [th.title, th.status, th.end ?? null]), [
    ['Clean the downloads', 'needs', null],
    ['Pick a day for the call', 'needs', null],
    ['Reply to Ann', 'needs', null],
    ['Send the invoice', 'done', null],
    ['Rewrite the site', 'done', 'stopped'],
  ]);
});
