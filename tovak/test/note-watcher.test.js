'use strict';
// Notes written into the confirmed memory locations are read without anyone
// asking: while the server runs (or held for the user's OK in "ask" mode),
// and, for those written while it was not running, after its next start.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, until } = require('./helpers');
const { NoteWatcher } = require('../lib/note-watcher');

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

// The watcher alone, with a builder that counts the looks it is asked for.
function watcherOn(t, folders, options) {
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  const made = folders.map((f) => path.join(home, f));
  for (const f of made) fs.mkdirSync(f, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'memory-scope.json'), JSON.stringify({ confirmed: true, folders: [made[0]] }));
  const looks = [];
  const worker = { hasBuilt: () => true, scanNew: async (body) => looks.push(body.root) };
  const w = new NoteWatcher({ home, dataDir, appVersion: null }, worker, options);
  t.after(() => w.stop());
  return { w, looks, home, root: made[0] };
}

test('a burst of changes is looked at once it settles, and a very large tree is watched only up to the bound', async (t) => {
  const { w, looks, root } = watcherOn(t, ['notes', 'notes/a/x', 'notes/b', 'notes/c', 'notes/.hidden', 'notes/node_modules'], { settleMs: 300, mostWaitMs: 5000, everyMs: 60000, maxFolders: 3 });
  await w.lookNow();
  assert.equal(looks.length, 1);
  // The first folders of the walk, hidden and skipped folders never among them.
  assert.equal(w.watches.size, 3);
  assert.equal(w.capped, true);
  assert.ok([...w.watches.keys()].every((d) => !/hidden|node_modules/.test(d)), JSON.stringify([...w.watches.keys()]));
  assert.ok(w.watches.has(root));
  for (let i = 0; i < 40; i += 1) write(path.join(root, `burst-${i}.md`), `# Burst ${i}\n`);
  // The burst is written well within the settling time: its first look comes after all of it.
  await until('the burst looked at', () => looks.length >= 2, 10000);
  assert.equal(looks.length, 2, 'one look for the whole burst');
});

test('nothing is read on its own before the user confirmed locations and started the first build', async (t) => {
  for (const [why, confirmed, built] of [['no confirmed locations', false, true], ['no build yet', true, false]]) {
    const { home, dataDir } = fixtureHome(t);
    fs.mkdirSync(path.join(home, 'notes'), { recursive: true });
    fs.mkdirSync(dataDir, { recursive: true });
    fs.writeFileSync(path.join(dataDir, 'memory-scope.json'), JSON.stringify({ confirmed, folders: [path.join(home, 'notes')] }));
    const looks = [];
    const w = new NoteWatcher({ home, dataDir, appVersion: null }, { hasBuilt: () => built, scanNew: async () => looks.push(1) }, {});
    t.after(() => w.stop());
    await w.lookNow();
    assert.equal(looks.length, 0, why);
  }
});

test('a location added or removed is followed as its file is written, with no wait for a periodic read', async (t) => {
  // A periodic read of the file, were it what followed the change, would come only after a minute.
  const { w, home, root } = watcherOn(t, ['notes', 'more'], { everyMs: 60000, scopeEveryMs: 60000 });
  const more = path.join(home, 'more');
  const scopeFile = path.join(w.ctx.dataDir, 'memory-scope.json');
  w.start();
  await until('the first location watched', () => w.watches.has(root), 5000);
  // Written as the stand-in writes it: a new file put in place of the old one.
  const replace = (folders) => {
    fs.writeFileSync(`${scopeFile}.tmp`, JSON.stringify({ confirmed: true, folders }));
    fs.renameSync(`${scopeFile}.tmp`, scopeFile);
  };
  const FOLLOWED_WITHIN_MS = 5000;
  replace([root, more]);
  await until('the added location watched', () => w.watches.has(more), FOLLOWED_WITHIN_MS);
  replace([more]);
  await until('the removed location no longer watched', () => !w.watches.has(root), FOLLOWED_WITHIN_MS);
  assert.ok(w.watches.has(more));
});

test('a folder that cannot be listed for a moment keeps its watches, and is looked at again soon, less often while it stays so', async (t) => {
  const { w, looks, root } = watcherOn(t, ['notes', 'notes/a', 'notes/a/deeper'], { settleMs: 100, mostWaitMs: 5000, everyMs: 600000 });
  await w.lookNow();
  const a = path.join(root, 'a');
  assert.deepEqual([...w.watches.keys()].sort(), [root, a, path.join(a, 'deeper')]);
  // The folder's bits taken away: the test runs as any user, so the listing itself is refused.
  const fsp = require('node:fs/promises');
  const realReaddir = fsp.readdir;
  let locked = true;
  t.mock.method(fsp, 'readdir', (dir, ...rest) => {
    if (locked && dir === a) return Promise.reject(Object.assign(new Error('EACCES: permission denied'), { code: 'EACCES' }));
    return realReaddir(dir, ...rest);
  });
  await w.lookNow();
  assert.deepEqual([...w.watches.keys()].sort(), [root, a, path.join(a, 'deeper')], 'the watches are kept');
  // Looked at again on its own, each time after a longer wait.
  const at = looks.length;
  await until('two more looks', () => looks.length >= at + 2, 10000);
  assert.ok(w.retryMs >= 400, `the next wait is ${w.retryMs} ms`);
  locked = false;
  await until('a look with the folder back', () => looks.length >= at + 3, 10000);
  assert.equal(w.retryMs, 100);
  write(path.join(a, 'deeper', 'note.md'), '# Note\nWritten once the folder is back.\n');
  const after = looks.length;
  await until('the note seen through the kept watch', () => looks.length > after, 10000);
});
