'use strict';
// Notes written into the confirmed memory locations are read without anyone
// asking: while the server runs (or held for the user's OK in "ask" mode),
// and, for those written while it was not running, after its next start.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, until } = require('./helpers');

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

async function texts(s) {
  return (await s.data('memories_list', {})).memories.map((m) => m.text);
}

async function located(t) {
  const { home } = fixtureHome(t);
  const v = path.join(home, 'notes');
  write(path.join(v, 'first.md'), '# First\nThe first note was there before anything started.\n');
  const s = await startServer(t, { home });
  await s.data('memory_scope_set', { folders: [v] });
  await until('the first build', async () => (await texts(s)).length === 1);
  return { home, v, s };
}

const READ_WITHIN_MS = 30000;

test('a note written into a memory location while the server runs is read on its own; one removed takes its memories', async (t) => {
  const { home, v, s } = await located(t);
  // In a folder made after the location was watched, and beside ones the walk leaves out.
  write(path.join(v, 'later', 'deeper', 'new.md'), '# New\nThe second note arrived while the server ran.\n');
  write(path.join(v, '.hidden', 'secret.md'), '# Hidden\nA note in a hidden folder is never read.\n');
  await s.data('ignore_cascade', { path: path.join(v, 'private'), kind: 'folder' });
  write(path.join(v, 'private', 'diary.md'), '# Diary\nA note in an ignored folder is never read.\n');
  write(path.join(v, 'changed.md'), '# Changed\nThis note changes once it is read.\n');
  await until('the new notes read', async () => {
    const now = await texts(s);
    return now.includes('The second note arrived while the server ran.') && now.includes('This note changes once it is read.');
  }, READ_WITHIN_MS);
  write(path.join(v, 'changed.md'), '# Changed\nThis note was changed after it was read.\n');
  await until('the changed note read again', async () => (await texts(s)).includes('This note was changed after it was read.'), READ_WITHIN_MS);
  fs.rmSync(path.join(v, 'first.md'));
  await until('the removed note\'s memories gone', async () => !(await texts(s)).includes('The first note was there before anything started.'), READ_WITHIN_MS);
  const now = await texts(s);
  assert.ok(!now.some((x) => /hidden folder|ignored folder/.test(x)), JSON.stringify(now));
  assert.ok(!now.includes('This note changes once it is read.'));

  // Written while the server is not running: read after its next start.
  s.child.kill('SIGTERM');
  await s.closed;
  write(path.join(v, 'while-closed.md'), '# Closed\nThis note was written while Norva was closed.\n');
  const again = await startServer(t, { home });
  await until('the note written while closed read', async () => (await texts(again)).includes('This note was written while Norva was closed.'), READ_WITHIN_MS);
  assert.equal((await again.data('progress')).build.pending, 0);
});

test('in "ask" mode a note written into a memory location waits for the user\'s OK', async (t) => {
  const { v, s } = await located(t);
  await s.data('memories_build_mode_ask');
  write(path.join(v, 'asked.md'), '# Asked\nThis note waits until the user says yes.\n');
  const waiting = await until('the note listed pending', async () => {
    const p = await s.data('progress');
    return p.build.approval.needed ? p : null;
  }, READ_WITHIN_MS);
  assert.equal(waiting.build.approval.pending, 1);
  assert.ok(!(await texts(s)).includes('This note waits until the user says yes.'));
  await s.data('memories_build_approve');
  await until('the approved note read', async () => (await texts(s)).includes('This note waits until the user says yes.'));
});
