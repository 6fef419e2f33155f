'use strict';
// The ship panel's file edits of a plain bot: what its run changed in its own
// folder, from the run's change record, and never what the user changed there
// while the run waited on them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, until, follow } = require('./helpers');
const { installFakeClaude } = require('./fake-engine');

const tool = (name, input) => `fake: tool ${name} ${JSON.stringify(input)}`;

test("a plain bot's own edits are listed to keep or undo; the user's edit made while the run waited is not", async (t) => {
  const bin = tempDir(t, 'tovak-engine-');
  installFakeClaude(bin);
  const s = await startServer(t, { env: { PATH: `${bin}:/usr/bin:/bin` } });
  const { id } = await s.data('bots_ensure_standard');
  const { folder } = (await s.data('bots_get', { id })).bot;
  const text = ['tidy up', tool('Bash', { command: 'touch cmd-made.txt' }), tool('Write', { file_path: 'bot-note.md', content: 'by the bot\n' }), tool('Bash', { command: 'echo done' })].join('\n');
  const sent = await s.data('bots_send', { id, text, attachments: [] });
  const item = await until('the request', async () => (await s.data('bots_approvals_list')).items.find((i) => i.card.command === 'echo done'));
  // The user's own edit in the bot's folder, while the run waits on them.
  fs.writeFileSync(path.join(folder, 'user-note.md'), 'mine\n');
  await s.data('bots_approval', { id: item.id, decision: 'once' });
  await follow(s, sent.run.id);

  const [rec, ...more] = (await s.data('bots_ship', { id })).files;
  assert.deepEqual(more, []);
  assert.equal(rec.run_id, sent.run.id);
  assert.deepEqual(rec.files.map((f) => [path.basename(f.path), f.op, f.state]), [['bot-note.md', 'created', 'ok'], ['cmd-made.txt', 'created', 'ok']]);
  await s.data('bots_changes_undo', { run_id: rec.run_id, paths: rec.files.map((f) => f.path) });
  assert.deepEqual(fs.readdirSync(folder).filter((f) => /note|made/.test(f)).sort(), ['user-note.md']);
  assert.deepEqual((await s.data('bots_ship', { id })).files, []);
});
