'use strict';
// The bots home routes: managing bots, sending and following runs (with a
// fake Claude Code on PATH, without one, and scripted by the hooks file),
// stopping, attachments and the chat's AI choice.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, writeJson } = require('./helpers');

const readStore = (s) => JSON.parse(fs.readFileSync(path.join(s.dataDir, 'bots.json'), 'utf8'));

// A folder holding a fake `claude` made of a shell script body.
function fakeClaude(t, body) {
  const bin = tempDir(t, 'tovak-claude-');
  // Its help answers at once, as the real program's does.
  fs.writeFileSync(path.join(bin, 'claude'), `#!/bin/sh\ncase "$1" in --help) echo 'Usage: claude [options]'; exit 0;; esac\n${body}\n`, { mode: 0o755 });
  return bin;
}

// Follows a run through bots_wait until it ends; answers every event seen.
async function follow(s, runId) {
  const events = [];
  for (let i = 0; i < 50; i++) {
    const r = await s.data('bots_wait', { run_id: runId, after: events.length ? events.at(-1).seq : 0, wait_ms: 2000 });
    events.push(...r.events);
    if (!r.active && r.events.length === 0) return events;
  }
  throw new Error('run never ended');
}

test('bots are made, renamed, pinned and deleted to the bots trash', async (t) => {
  const s = await startServer(t, { env: { PATH: '/nonexistent' } });
  const std = await s.data('bots_ensure_standard');
  const made = await s.data('bots_create', { name: '  Scout ', role: 'Finds things' });
  await s.data('bots_update', { id: std.id, patch: { name: 'Otto' } });
  await s.data('bots_meta_set', { key: 'name_prompt_done', value: '1' });
  await s.data('bots_rail_pins', { pins: [made.id, 'gone', made.id] });

  const list = await s.data('bots_list');
  assert.deepEqual(list.bots.map((b) => [b.name, b.active_run_id]), [['Otto', null], ['Scout', null]]);
  assert.deepEqual(list.rail_pins, [made.id]);
  assert.equal(list.name_prompt_done, true);
  assert.ok(fs.statSync(made.bot.folder).isDirectory());

  // An empty name keeps the old one; bad patches and the standard bot's delete are refused.
  await s.data('bots_update', { id: std.id, patch: { name: '   ' } });
  assert.equal(readStore(s).bots[0].name, 'Otto');
  for (const [op, body, error] of [
    ['bots_update', { id: std.id, patch: { skip_approvals: 'yes' } }, 'skip_approvals must be true or false.'],
    ['bots_update', { id: 'nope', patch: {} }, 'Unknown bot.'],
    ['bots_delete', { id: std.id }, 'Your everyday bot cannot be deleted.'],
    ['bots_create', { name: '' }, 'A bot needs a name.'],
    ['bots_messages', { id: '../../etc' }, 'Unknown bot.'],
  ]) {
    assert.equal((await s.call(op, body)).json.error, error, op);
  }

  await s.data('bots_delete', { id: made.id });
  const store = readStore(s);
  assert.deepEqual(store.bots.map((b) => b.name), ['Otto']);
  assert.deepEqual(store.meta.rail_pins, []);
  const [trashed] = fs.readdirSync(path.join(s.dataDir, 'bots-trash'));
  assert.ok(trashed.startsWith(made.id));
  assert.ok(fs.statSync(path.join(s.dataDir, 'bots-trash', trashed, 'folder')).isDirectory());
});

test('without Claude Code a run ends at once with an honest error', async (t) => {
  const s = await startServer(t, { env: { PATH: '/nonexistent' } });
  const { id } = await s.data('bots_ensure_standard');
  assert.deepEqual((await s.data('bots_claude_status')).error.code, 'not_installed');
  assert.equal((await s.call('bots_send', { id, text: '  ', attachments: [] })).json.error, 'empty_message');

  const sent = await s.data('bots_send', { id, text: 'hello', attachments: [] });
  assert.equal(sent.message.text, 'hello');
  const events = await follow(s, sent.run.id);
  assert.deepEqual(events.map((e) => e.type), ['start', 'title', 'end']);
  const msgs = await s.data('bots_messages', { id, limit: 120 });
  assert.deepEqual(msgs.map((m) => [m.role, m.run_id]), [['user', sent.run.id], ['bot', sent.run.id]]);
  assert.deepEqual([msgs[1].data.error.code, msgs[1].data.error.message, msgs[1].data.error.action], ['no_engine', 'No AI engine is connected to Norva on this computer.', 'install']);
  // "hello" leaves no title once its greeting is dropped: the thread list says what the chat says.
  const overview = await s.data('bots_threads_overview');
  assert.deepEqual(overview.bots[id].map((th) => [th.run, th.title, th.status, th.end]), [[sent.run.id, 'New task', 'done', 'failed']]);
});

test("a run is titled as its thread: the run's title event, its record in the log and the thread list agree", async (t) => {
  const s = await startServer(t, { env: { PATH: '/nonexistent' } });
  const { id } = await s.data('bots_ensure_standard');
  // [text, attachments, the title]: a greeting and filler dropped, a quoted lead and markup dropped, files alone.
  const cases = [
    ['Hey, can you plan the trip to Lisbon next week? Thanks', [], 'Plan the trip to Lisbon next'],
    ['> what you said before\n\n**Fix** the build', [], 'Fix the build'],
    ['', ['/tmp/a.png'], 'Attachment'],
  ];
  const titled = [];
  for (const [text, attachments] of cases) {
    const sent = await s.data('bots_send', { id, text, attachments, separate: true });
    const events = await follow(s, sent.run.id);
    titled.push([sent.run.id, events.find((e) => e.type === 'title').data.text]);
  }
  const log = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'bots-messages', `${id}.json`), 'utf8'));
  const overview = (await s.data('bots_threads_overview')).bots[id];
  for (const [i, [runId, event]] of titled.entries()) {
    const want = cases[i][2];
    assert.deepEqual(
      [event, log.runs.find((r) => r.id === runId).title, overview.find((th) => th.run === runId).title],
      [want, want, want],
      cases[i][0] || 'files alone',
    );
  }
});

test('with Claude Code on PATH a run streams its output into events and stores the reply', async (t) => {
  const stream = [
    { type: 'system', subtype: 'init' },
    { type: 'assistant', message: { content: [{ type: 'thinking', thinking: 'hmm' }, { type: 'tool_use', name: 'Read' }] } },
    { type: 'assistant', message: { content: [{ type: 'text', text: 'Hi ' }] } },
    { type: 'assistant', message: { content: [{ type: 'text', text: 'there' }] } },
    { type: 'result', subtype: 'success', result: 'Hi there', is_error: false },
  ].map((l) => JSON.stringify(l)).join('\n');
  // The fake leaves its folder and its arguments behind, then prints the stream.
  const bin = fakeClaude(t, `pwd > "$HOME/claude-cwd"\nprintf '%s\\n' "$@" > "$HOME/claude-args"\ncat <<'EOF'\n${stream}\nEOF`);
  const s = await startServer(t, { env: { PATH: `${bin}:/usr/bin:/bin` } });
  const { id } = await s.data('bots_ensure_standard');
  assert.equal((await s.data('bots_claude_status')).ok, true);

  const sent = await s.data('bots_send', { id, text: "it's $(rm -rf /) time", attachments: [] });
  const events = await follow(s, sent.run.id);
  assert.deepEqual(events.map((e) => e.type), ['start', 'title', 'thinking', 'step', 'text', 'text', 'end']);
  assert.equal(events.filter((e) => e.type === 'text').map((e) => e.data.delta).join(''), 'Hi there');
  const reply = (await s.data('bots_messages', { id })).at(-1);
  assert.equal(reply.text, 'Hi there');
  assert.equal(fs.readFileSync(path.join(s.home, 'claude-cwd'), 'utf8').trim(), path.join(s.dataDir, 'bots', id));
  // The message reached the engine as one argument, last, after the end of the options, untouched by any shell.
  const args = fs.readFileSync(path.join(s.home, 'claude-args'), 'utf8').trimEnd().split('\n');
  assert.deepEqual(args.slice(-2), ['--', "it's $(rm -rf /) time"]);
});

test('a busy bot queues the next message; stop ends the engine and its children', async (t) => {
  // The fake starts a child that would outlive it, and both would run for minutes.
  const bin = fakeClaude(t, 'sleep 300 &\necho $! > "$HOME/child-pid"\nsleep 300');
  const s = await startServer(t, { env: { PATH: `${bin}:/usr/bin:/bin` } });
  const { id } = await s.data('bots_ensure_standard');
  const first = await s.data('bots_send', { id, text: 'long job', attachments: [] });
  const second = await s.data('bots_send', { id, text: 'and then this', attachments: [], mode: 'steer' });
  assert.equal(second.steer_fallback, true);
  assert.equal(second.message.data.queued, true);
  const state = await s.data('bots_runstate', { id });
  assert.equal(state.live.run_id, first.run.id);
  assert.deepEqual(state.queued.map((q) => [q.run_id, q.position]), [[second.run.id, 1]]);
  assert.equal((await s.data('bots_list')).bots[0].active_run_id, first.run.id);

  for (let i = 0; i < 100 && !fs.existsSync(path.join(s.home, 'child-pid')); i++) await new Promise((r) => setTimeout(r, 50));
  const childPid = Number(fs.readFileSync(path.join(s.home, 'child-pid'), 'utf8'));
  await s.data('bots_stop', { run_id: first.run.id });
  const events = await follow(s, first.run.id);
  assert.equal(events.at(-1).type, 'end');
  // Gone, or a zombie left for a reaper that this container may not run.
  const procState = () => {
    try {
      return /^State:\s+(\S)/m.exec(fs.readFileSync(`/proc/${childPid}/status`, 'utf8'))[1];
    } catch {
      return 'gone';
    }
  };
  assert.ok(['gone', 'Z'].includes(procState()), `the engine child is still ${procState()}`);
  // A stop drops what waited behind the stopped run.
  assert.equal((await s.data('bots_list')).bots[0].active_run_id, null);
});

test('a scripted run plays its events through bots_wait and leaves its messages', async (t) => {
  const hooks = path.join(tempDir(t), 'hooks.json');
  writeJson(hooks, {
    '@bots_run': [{
      events: [
        { type: 'status', data: { text: 'Reading' }, delay_ms: 300 },
        { type: 'text', data: { delta: 'Done.' }, delay_ms: 10 },
        { type: 'end' },
      ],
      messages: [{ role: 'bot', text: 'Done.' }],
    }],
  });
  const s = await startServer(t, { env: { PATH: '/nonexistent', NORVA_TOVAK_TEST: hooks } });
  const { id } = await s.data('bots_ensure_standard');
  const sent = await s.data('bots_send', { id, text: 'go', attachments: [] });
  // Sent while the script plays, the next message waits, then runs as usual: the script is used once.
  const next = await s.data('bots_send', { id, text: 'again', attachments: [] });
  assert.equal(next.message.data.queued, true);
  const events = await follow(s, sent.run.id);
  assert.deepEqual(events.map((e) => e.type), ['start', 'title', 'status', 'text', 'end']);
  await follow(s, next.run.id);
  const msgs = await s.data('bots_messages', { id });
  assert.deepEqual(msgs.map((m) => [m.role, m.text, m.data.queued ?? false]), [
    ['user', 'go', false], ['user', 'again', false], ['bot', 'Done.', false], ['bot', '', false],
  ]);
  assert.equal(msgs.at(-1).data.error.code, 'no_engine');
  // Sent while the bot worked, the second message went on in the same thread.
  assert.deepEqual((await s.data('bots_threads_overview')).bots[id].map((t) => [t.runs.length, t.status, t.end]), [[2, 'done', 'failed']]);
});

test('attachments copy regular files only; the chat AI choice is kept per chat or per bot', async (t) => {
  const s = await startServer(t, { env: { PATH: '/nonexistent' } });
  const { id } = await s.data('bots_ensure_standard');
  const src = tempDir(t);
  fs.writeFileSync(path.join(src, 'notes.md'), '# hi');
  fs.symlinkSync(path.join(src, 'notes.md'), path.join(src, 'link.md'));
  const got = await s.data('bots_attach', {
    id,
    paths: [path.join(src, 'notes.md'), src, path.join(src, 'link.md'), 'relative.txt', path.join(src, 'missing.png')],
    files: [{ name: '../../evil.png', data: 'data:image/png;base64,iVBORw0=' }, { name: '', data: 'data:image/png;base64,AA==' }],
  });
  const folder = path.join(s.dataDir, 'bots', id, 'files');
  assert.deepEqual(got.files.map((f) => [path.dirname(f.path), f.name, f.kind]), [
    [folder, 'notes.md', 'markdown'], [folder, 'evil.png', 'image'], [folder, got.files[2].name, 'image'],
  ]);
  assert.equal(got.errors.length, 4);
  assert.equal(fs.readFileSync(got.files[0].path, 'utf8'), '# hi');

  const view = await s.data('bots_ai_models', { bot_id: id });
  // Nothing picked: the model a run names, so the label and the run agree.
  assert.deepEqual(view.current, { ai: 'claude_code', model: 'sonnet', preset: null, label: null, where: null, source: 'app' });
  const chat = await s.data('bots_ai_choose', { bot_id: id, ai: 'claude_code', model: 'opus', as_bot_default: false, thread: 'r_1' });
  assert.deepEqual([chat.current.model, chat.current.source], ['opus', 'chat']);
  assert.equal((await s.data('bots_ai_models', { bot_id: id })).current.source, 'app');
  const bot = await s.data('bots_ai_choose', { bot_id: id, ai: 'claude_code', model: 'haiku', as_bot_default: true });
  assert.deepEqual([bot.current.model, bot.current.source], ['haiku', 'bot']);
  const back = await s.data('bots_ai_choose', { bot_id: id, ai: 'app_default', model: null, thread: 'r_1' });
  assert.equal(back.current.source, 'bot');
  assert.equal((await s.call('bots_ai_choose', { bot_id: id, ai: 'gemini' })).json.error, 'Unknown AI.');
});
