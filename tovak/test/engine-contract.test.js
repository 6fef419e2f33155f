'use strict';
// The contract with the real engine program: the `claude` command from the npm
// registry run by the stand-in as the bots run it, against a loopback stand-in
// for its model service that streams scripted answers (./real-engine.js). What
// the project's fake engine models is checked here against the real thing: a
// resumed conversation keeps its first system prompt unless told otherwise, and
// approvals go through the permission prompt tool and are honoured; a bot
// without a model runs on the one its label names; a request of a run that
// ended takes no answer; text the command line cannot carry never fails a run.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const { withRealEngine, follow, say, calls, runEngine, until } = require('./real-engine');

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

test('a bot with no model picked runs on the model its label names', async (t) => {
  const { s, api, id } = await withRealEngine(t);
  api.answer = () => ({ text: 'Hi.' });
  const view = await s.data('bots_ai_models', { bot_id: id });
  // The chooser reports the model the run will name.
  assert.deepEqual([view.current.ai, view.current.model, view.current.source], ['claude_code', 'sonnet', 'app']);
  await say(s, id, 'hello');
  // The label of a bot without a model reads "Claude Sonnet": the engine must ask for a Sonnet model.
  assert.deepEqual([...new Set(calls(api).map((r) => /^claude-([a-z]+)/.exec(r.body.model)?.[1]))], ['sonnet']);
  // A model picked for the chat is the one asked for.
  await s.data('bots_ai_choose', { bot_id: id, ai: 'claude_code', model: 'haiku' });
  const n = calls(api).length;
  await say(s, id, 'again');
  assert.deepEqual([...new Set(calls(api).slice(n).map((r) => /^claude-([a-z]+)/.exec(r.body.model)?.[1]))], ['haiku']);
});

test('a request left by a stopped run takes no answer and grants nothing', async (t) => {
  const { s, api, id, home } = await withRealEngine(t);
  api.answer = () => ({ tool: 'Bash', input: { command: `mkdir ${path.join(home, 'never')}`, description: 'Make a folder' } });
  const before = (await s.data('bots_get', { id })).bot.permissions.allowed_tools;
  const sent = await s.data('bots_send', { id, text: 'make it', attachments: [] });
  const item = await until('the request', async () => (await s.data('bots_approvals_list')).items[0]);
  await s.data('bots_stop', { run_id: sent.run.id });
  await follow(s, sent.run.id);
  const answer = await s.call('bots_approval', { id: item.id, decision: 'always' });
  assert.equal(answer.json.error, 'approval_expired');
  assert.deepEqual((await s.data('bots_get', { id })).bot.permissions.allowed_tools, before);
  const card = (await s.data('bots_messages', { id })).find((m) => m.kind === 'approval' && m.data.approval_id === item.id);
  assert.equal(card.data.status, 'expired');
  assert.equal(fs.existsSync(path.join(home, 'never')), false);
});

test('a control character is refused where each text enters, and one already stored never fails a run', async (t) => {
  const { s, api, id } = await withRealEngine(t);
  api.answer = (r) => ({ text: `Got: ${r.lastUser}` });
  const refusals = [
    ['bots_send', { id, text: 'hi\u0000there', attachments: [] }, 'the message'],
    ['bots_update', { id, patch: { name: 'Ot\u0000to' } }, 'the name'],
    ['bots_update', { id, patch: { role: 'Plans\u0000trips' } }, 'what the bot does'],
    ['bots_update', { id, patch: { instructions: 'Be brief.\u0000' } }, 'the instructions'],
    ['bots_update', { id, patch: { permissions: { level: 'standard', trusted_apps: [], allowed_tools: ['Bash(ls\u0000:*)'] } } }, 'the name "Bash(ls:*)"'],
    ['bots_memory_md_save', { id, text: '- Likes tea\u0000\n' }, "the bot's memory"],
    ['bots_memory_edit', { id, rule_id: 'x-1', text: 'Likes\u0001 tea' }, 'the memory'],
    ['bots_job_save', { job: { bot_id: id, what: 'Sum up\u0000 my mail', when: 'every day at 9' } }, '"What to do"'],
    ['bots_send', { id, text: 'lone \ud800 half', attachments: [] }, 'the message'],
  ];
  for (const [op, body, what] of refusals) {
    const r = await s.call(op, body);
    assert.equal(r.json.ok, false, op);
    assert.equal(r.json.error, `There is an invisible control character in ${what} that Norva can't pass on to the AI. Remove it (it often comes with pasted text) and try again.`, op);
  }
  // Tabs and line breaks are text.
  await s.data('bots_update', { id, patch: { instructions: 'Be brief.\n\tAlways.' } });

  // What reached the bot's files some other way (the bot writes its own memory.md) is cleaned at the run.
  const { bot } = await s.data('bots_get', { id });
  fs.writeFileSync(path.join(bot.folder, 'memory.md'), '- Likes\u0000 green tea\n');
  const ran = await say(s, id, 'hello');
  assert.equal(ran.reply.text, 'Got: hello');
  assert.match(calls(api).at(-1).system, /- Likes green tea/);
});
