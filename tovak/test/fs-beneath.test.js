'use strict';
// The descriptor walk under every write: which links it walks (only those
// that stay inside the home folder), what it refuses, and the writes made
// relative to an open folder.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');
const beneath = require('../lib/fs-beneath');
const store = require('../lib/store');
const owner = require('../lib/owner-id');

// A home folder of its own for each test, and a folder outside it.
function homes(t) {
  const home = tempDir(t, 'norva-home-');
  const outside = tempDir(t, 'norva-outside-');
  const saved = process.env.HOME;
  process.env.HOME = home;
  t.after(() => {
    process.env.HOME = saved;
  });
  fs.mkdirSync(path.join(home, 'real', 'deep'), { recursive: true });
  fs.writeFileSync(path.join(home, 'real', 'note.md'), 'inside\n');
  fs.writeFileSync(path.join(outside, 'note.md'), 'outside\n');
  fs.symlinkSync(path.join(home, 'real'), path.join(home, 'abs-in'));
  fs.symlinkSync('real/deep/..', path.join(home, 'rel-in'));
  fs.symlinkSync(outside, path.join(home, 'abs-out'));
  fs.symlinkSync('../'.repeat(12) + outside.slice(1), path.join(home, 'rel-out'));
  fs.symlinkSync('rel-out', path.join(home, 'chain-out'));
  fs.symlinkSync('loop-b', path.join(home, 'loop-a'));
  fs.symlinkSync('loop-a', path.join(home, 'loop-b'));
  return { home, outside };
}

test('folders are walked through links only while they stay inside the home folder', (t) => {
  const { home } = homes(t);
  const cases = [
    ['a plain folder', 'real', null],
    ['a link to a folder inside, absolute', 'abs-in', null],
    ['a link to a folder inside, relative with ..', 'rel-in', null],
    ['a link out, absolute', 'abs-out', 'EXDEV'],
    ['a link out, climbing with ..', 'rel-out', 'EXDEV'],
    ['a link to a link out', 'chain-out', 'EXDEV'],
    ['a loop of links', 'loop-a', 'ELOOP'],
    ['a file where a folder should be', 'real/note.md', 'ENOTDIR'],
    ['nothing there', 'gone', 'ENOENT'],
  ];
  for (const [what, rel, code] of cases) {
    const dir = path.join(home, rel);
    if (code === null) {
      const folder = beneath.openFolder(dir);
      assert.deepEqual(fs.readdirSync(`/proc/self/fd/${folder.fd}`).sort(), ['deep', 'note.md'], what);
      folder.close();
    } else {
      assert.throws(() => beneath.openFolder(dir), (err) => err.code === code, what);
    }
  }
  const file = beneath.openBeneath(path.join(home, 'abs-in', 'note.md'), fs.constants.O_RDONLY);
  assert.equal(fs.readFileSync(file, 'utf8'), 'inside\n');
  fs.closeSync(file);
  assert.throws(() => beneath.openBeneath(path.join(home, 'abs-out', 'note.md'), fs.constants.O_RDONLY), beneath.OutsideError);
  fs.symlinkSync(path.join(home, 'real', 'note.md'), path.join(home, 'note-link'));
  assert.throws(() => beneath.openBeneath(path.join(home, 'note-link'), fs.constants.O_RDONLY, 0, { followLast: false }),
    (err) => err.code === 'ELOOP', 'a link as the last name, when asked not to follow it');
});

test('writes land in the folder that was opened, replace links instead of following them, and never write over', (t) => {
  const { home, outside } = homes(t);
  const made = path.join(home, 'new', 'a', 'b');
  store.replaceFile(path.join(made, 'x.json'), '{}\n', { create: true });
  assert.equal(fs.readFileSync(path.join(made, 'x.json'), 'utf8'), '{}\n');
  assert.equal(fs.statSync(path.join(home, 'new')).mode & 0o777, 0o700);
  assert.equal(fs.statSync(path.join(made, 'x.json')).mode & 0o777, 0o600);

  // A link at the target's name is replaced, and what it pointed at is untouched.
  fs.symlinkSync(path.join(outside, 'note.md'), path.join(home, 'real', 'target.md'));
  store.replaceFile(path.join(home, 'real', 'target.md'), 'new\n', { mode: 0o644 });
  assert.equal(fs.lstatSync(path.join(home, 'real', 'target.md')).isFile(), true);
  assert.equal(fs.statSync(path.join(home, 'real', 'target.md')).mode & 0o777, 0o644, 'the bits asked for, whatever the mask');
  assert.equal(fs.readFileSync(path.join(outside, 'note.md'), 'utf8'), 'outside\n');

  // A new file never lands on anything, a dangling link included.
  fs.symlinkSync(path.join(outside, 'made-through-link'), path.join(home, 'real', 'dangling'));
  assert.equal(store.createFile(path.join(home, 'real', 'dangling'), 'x'), false);
  assert.equal(store.createFile(path.join(home, 'real', 'note.md'), 'x'), false);
  assert.equal(fs.readFileSync(path.join(home, 'real', 'note.md'), 'utf8'), 'inside\n');
  assert.equal(fs.existsSync(path.join(outside, 'made-through-link')), false);
  assert.equal(store.createFile(path.join(home, 'real', 'fresh'), 'x'), true);

  // Through a folder link out: refused in the user's words, nothing written outside.
  assert.throws(() => store.writeJsonAtomic(path.join(home, 'abs-out', 'y.json'), {}), /leads outside your home folder/);
  assert.throws(() => store.readJson(path.join(home, 'abs-out', 'note.md'), null), /leads outside your home folder/);
  assert.deepEqual(fs.readdirSync(outside), ['note.md']);
  assert.deepEqual(fs.readdirSync(path.join(home, 'real')).filter((n) => n.includes('.tmp-')), [], 'no scratch file is left');
});

test("the sweep removes a dead writer's scratch files, never a live one's, under the name scheme the native core uses too", (t) => {
  const { home } = homes(t);
  const dir = path.join(home, 'real');
  const me = owner.selfOwner();
  // A writer that ended: the name it gave its scratch file.
  const deadName = spawnSync(process.execPath, ['-e', `process.stdout.write(require(${JSON.stringify(require.resolve('../lib/owner-id'))}).scratchName('memories.json'))`]).stdout.toString();
  const deadPid = Number(/tmp-(\d+)-/.exec(deadName)[1]);
  const mark = (ns, start) => `${ns.toString(16).padStart(8, '0')}${start.toString(16).padStart(12, '0')}0a1b2c3d`;
  const old = new Date(Date.now() - beneath.SCRATCH_IDLE_MS - 60000);
  const cases = [
    ['a dead writer of this namespace', deadName, false],
    ['this process', beneath.scratchName('memories.json'), true],
    ['a live writer of this namespace', `.x.tmp-${process.ppid}-${mark(me.ns, owner.startOf(fs.readFileSync(`/proc/${process.ppid}/stat`, 'utf8')))}`, true],
    ['a live process id handed out again', `.x.tmp-${process.ppid}-${mark(me.ns, 12345)}`, false],
    ['a writer in another namespace, as its id says nothing here', `.inbox.json.tmp-${deadPid}-${mark(me.ns + 1, 777)}`, true],
    ['the same, untouched far longer than any write', `.agents.json.tmp-${deadPid}-${mark(me.ns + 1, 777)}`, false, old],
    ['an older name without its owner, young', `.memories.json.tmp-${deadPid}-0a1b2c`, true],
    ['an older name without its owner, old', `.notes.md.tmp-${deadPid}-0a1b2c`, false, old],
    ['not a scratch name', '.memories.json.tmp-notapid-ff', true],
    ['not hidden', 'memories.json.tmp-1-ff', true],
  ];
  for (const [, name, , mtime] of cases) {
    fs.writeFileSync(path.join(dir, name), '');
    if (mtime) fs.utimesSync(path.join(dir, name), mtime, mtime);
  }
  // A folder and a link named like a dead writer's scratch file are the
  // user's: kept, and a write beside them still succeeds.
  const folder = `.notes.tmp-${deadPid}-${mark(me.ns, 99)}`;
  const link = `.link.tmp-${deadPid}-${mark(me.ns, 99)}`;
  fs.mkdirSync(path.join(dir, folder));
  fs.writeFileSync(path.join(dir, folder, 'kept.md'), 'kept\n');
  fs.symlinkSync(path.join(dir, 'note.md'), path.join(dir, link));
  cases.push(['a folder so named', folder, true], ['a link so named', link, true]);
  store.sweepDeadScratch(dir);
  store.writeJsonAtomic(path.join(dir, 'beside.json'), { ok: true });
  assert.equal(store.createFile(path.join(dir, 'new.json'), '{}'), true);
  for (const [what, name, kept] of cases) assert.equal(fs.existsSync(path.join(dir, name)), kept, what);
  assert.equal(fs.readFileSync(path.join(dir, folder, 'kept.md'), 'utf8'), 'kept\n');
  assert.match(path.basename(beneath.scratchName('memories.json')), beneath.SCRATCH_RE);
  assert.deepEqual(owner.scratchOwner(beneath.scratchName('memories.json')), { pid: me.pid, ns: me.ns, start: me.start });
  assert.ok(Buffer.byteLength(beneath.scratchName('n'.repeat(300))) <= 255);
});
