'use strict';
// A confirmed memory location in the home folder that is swapped for a link
// to a folder outside it is held as the native core holds it: not read
// through, by the watcher's looks or by a build, and its own memories wait
// for it rather than being dropped.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, tempDir, until } = require('./helpers');

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

async function texts(s) {
  return (await s.data('memories_list', {})).memories.filter((m) => m.status !== 'forgotten').map((m) => m.text);
}

const OWN = 'The location holds this note of its own.';
const OUTSIDE = 'A note outside the home folder is never read.';

test('a location swapped for a link out of home is not read through, and keeps its memories until it is back', async (t) => {
  const { home } = fixtureHome(t);
  const v = path.join(home, 'notes');
  write(path.join(v, 'own.md'), `# Own\n${OWN}\n`);
  const outside = tempDir(t);
  write(path.join(outside, 'own.md'), `# Elsewhere\n${OUTSIDE}\n`);
  write(path.join(outside, 'more.md'), `# More\n${OUTSIDE} Neither is this one.\n`);
  const s = await startServer(t, { home });
  await s.data('memory_scope_set', { folders: [v] });
  await until('the first build', async () => (await texts(s)).includes(OWN));

  fs.renameSync(v, path.join(home, 'notes-away'));
  fs.symlinkSync(outside, v);
  // Each way the notes of the home folder are looked at: the watcher's look, a build of the home folder.
  await s.data('build_scan_new', { root: home });
  await s.data('memories_build', { root: home });
  await until('the looks to end', async () => (await s.data('progress')).memories.phase !== 'running');
  let now = await texts(s);
  assert.ok(!now.some((x) => x.startsWith(OUTSIDE)), JSON.stringify(now));
  assert.ok(now.includes(OWN), 'the location\'s own memories wait for it');

  // Back in place, the location is read again on its own, the link's notes never.
  fs.rmSync(v);
  fs.renameSync(path.join(home, 'notes-away'), v);
  write(path.join(v, 'later.md'), '# Later\nThe location is read again once it is back.\n');
  await until('the location read again', async () => (await texts(s)).includes('The location is read again once it is back.'));
  now = await texts(s);
  assert.ok(!now.some((x) => x.startsWith(OUTSIDE)), JSON.stringify(now));
  assert.ok(now.includes(OWN));
});

test('a data folder swapped for a link out of home never hands its bits to the folder the link leads to', (t) => {
  const { home, dataDir } = fixtureHome(t);
  const outside = tempDir(t);
  fs.chmodSync(outside, 0o755);
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o755 });
  fs.chmodSync(dataDir, 0o755);
  const { ensureDataDir } = require('../lib/store');
  // The home folder as the server knows it.
  const before = process.env.HOME;
  process.env.HOME = home;
  t.after(() => {
    process.env.HOME = before;
  });
  // The folder is swapped for the link just as its bits are looked at.
  const swap = () => {
    if (fs.lstatSync(dataDir).isSymbolicLink()) return;
    fs.renameSync(dataDir, `${dataDir}-away`);
    fs.symlinkSync(outside, dataDir);
  };
  for (const name of ['statSync', 'fstatSync']) {
    const real = fs[name];
    t.mock.method(fs, name, (...args) => {
      swap();
      return real(...args);
    });
  }
  try {
    ensureDataDir(dataDir);
  } catch {
    // Refused or not, what matters is where the bits went.
  }
  t.mock.restoreAll();
  assert.equal(fs.statSync(outside).mode & 0o777, 0o755, 'the folder outside keeps its bits');
  assert.equal(fs.statSync(`${dataDir}-away`).mode & 0o777, 0o700, 'the data folder opened is made private');
});
