'use strict';
// A bot's live session: with the switch on, its chat runs show in the tmux
// session norva-<id> (a tmux server of the test's own), which goes when the
// switch goes off; without tmux the details say it cannot be watched.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startServer, tempDir, until, say } = require('./helpers');
const { installFakeClaude } = require('./fake-engine');

test('with the live switch on a chat run shows in tmux session norva-<id>; off, the session is gone', async (t) => {
  const bin = tempDir(t, 'tovak-engine-');
  installFakeClaude(bin);
  const env = { PATH: `${bin}:/usr/bin:/bin`, TMUX_TMPDIR: tempDir(t, 'tovak-tmux-') };
  const tmux = (...args) => execFileSync('tmux', args, { env: { ...process.env, ...env }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => {
    try {
      tmux('kill-server');
    } catch {
      // no server left
    }
  });
  const s = await startServer(t, { env });
  const { id } = await s.data('bots_ensure_standard');
  await s.data('bots_update', { id, patch: { live: true } });
  assert.equal((await s.data('bots_get', { id })).bot.live_watch, true);
  // What the panel tells the user to type works before the first run.
  tmux('has-session', '-t', `norva-${id}`);

  const { reply } = await say(s, id, 'hello live session');
  const shown = await until('the run in the session', () => {
    const pane = tmux('capture-pane', '-p', '-J', '-t', `norva-${id}`);
    return pane.includes('hello live session') && pane.includes(reply.text.trim().split('\n')[0]) && /── Done ──/.test(pane) ? pane : null;
  });
  assert.match(shown, /── \d\d:\d\d You ──/);

  await s.data('bots_update', { id, patch: { live: false } });
  assert.throws(() => tmux('has-session', '-t', `norva-${id}`));
  assert.equal((await s.data('bots_get', { id })).bot.live_watch, undefined);
});

test('without tmux a live bot still runs, and its details say the session cannot be watched', async (t) => {
  const bin = tempDir(t, 'tovak-engine-');
  installFakeClaude(bin);
  const s = await startServer(t, { env: { PATH: bin } });
  const { id } = await s.data('bots_ensure_standard');
  await s.data('bots_update', { id, patch: { live: true } });
  assert.equal((await s.data('bots_get', { id })).bot.live_watch, false);
  const { reply } = await say(s, id, 'hello');
  assert.equal(reply.kind, undefined);
  assert.ok(reply.text);
});
