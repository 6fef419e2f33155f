'use strict';
// The lock that several processes take around one store's read-modify-write.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { tempDir } = require('./helpers');
const { withStoreLock, lockPathOf, StoreBusyError, STALE_MS } = require('../lib/store-lock');
const { readJson, writeJsonAtomic } = require('../lib/store');

const LOCK = require.resolve('../lib/store-lock');
const STORE = require.resolve('../lib/store');

// A child that adds `rounds` entries of its own to `file`, each one a whole
// read-change-write under the lock, as the stores' writers do.
function adder(file, name, rounds) {
  const script = `
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    const { readJson, writeJsonAtomic } = require(${JSON.stringify(STORE)});
    const file = ${JSON.stringify(file)};
    const step = () => {
      const s = readJson(file, { items: [] });
      s.items.push(${JSON.stringify(name)} + ':' + i);
      writeJsonAtomic(file, s);
    };
    for (var i = 0; i < ${rounds}; i += 1) withStoreLock(file, step);
  `;
  const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve) => child.on('close', (code) => resolve({ code, stderr })));
}

const OWNER = require.resolve('../lib/owner-id');
const recordScript = `process.stdout.write(require(${JSON.stringify(OWNER)}).ownerRecord('0123abcd'))`;

// The lock record a process wrote before it ended.
function deadRecord() {
  return spawnSync(process.execPath, ['-e', recordScript], { encoding: 'utf8' }).stdout;
}

// The lock record of a process that stays alive until the test ends.
async function liveRecord(t) {
  const child = spawn(process.execPath, ['-e', `${recordScript}; setInterval(() => {}, 1000)`], { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => child.kill('SIGKILL'));
  return new Promise((resolve) => child.stdout.once('data', (d) => resolve(String(d))));
}

test('processes adding to one store at once lose nothing', async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'inbox.json');
  const results = await Promise.all([0, 1, 2, 3].map((n) => adder(file, `p${n}`, 40)));
  for (const r of results) assert.equal(r.code, 0, r.stderr);
  const items = readJson(file, null).items;
  assert.equal(items.length, 160);
  assert.equal(new Set(items).size, 160);
  // Each process's own entries keep their order.
  for (const n of [0, 1, 2, 3]) {
    assert.deepEqual(items.filter((x) => x.startsWith(`p${n}:`)), Array.from({ length: 40 }, (_, i) => `p${n}:${i}`));
  }
  assert.equal(fs.existsSync(lockPathOf(file)), false, 'the lock is given back');
  assert.deepEqual(fs.readdirSync(dir), ['inbox.json'], 'no scratch or lock file is left');
});

test('a lock left behind is taken over; a live holder is waited for, then refused by name', async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'memories.json');
  const lock = lockPathOf(file);
  const old = new Date(Date.now() - STALE_MS - 5000);
  const live = await liveRecord(t);
  const [livePid, , ns, start, timens] = live.trim().split(' ');
  const dead = deadRecord();
  const deadPid = dead.split(' ')[0];
  const BUSY = 'memories.json is busy: another Norva process has been changing it for more than 1 second. Try again in a moment.';
  const SANDBOXED = /^memories\.json is held by a Norva process in another sandbox, whose processes can't be seen from here, so Norva can't tell whether it still runs\. If it has ended, its hold is taken over 30 seconds after it began, in about (29|30) seconds\. Try again then\.$/;
  const cases = [
    { name: 'owner killed', text: dead, takes: true },
    { name: 'a live process id handed out again', text: `${livePid} 0123abcd ${ns} ${Number(start) + 1} ${timens}\n`, takes: true },
    { name: 'live owner, but far older than any hold', text: live, mtime: old, takes: true },
    { name: 'older writer without its owner, far older than any hold', text: `${deadPid}`, mtime: old, takes: true },
    { name: 'older two-field record of a process that ended: read by its id', text: `${deadPid} feed\n`, takes: true },
    { name: 'older two-field record of a running process', text: `${livePid} feed\n`, takes: false, says: BUSY },
    // Four fields, from before time namespaces were told apart: the start may be on a clock that runs ahead.
    { name: 'older four-field record, start on its own clock', text: `${livePid} 0123abcd ${ns} ${Number(start) + 100000} \n`, takes: false, says: BUSY },
    { name: 'older four-field record whose id ended', text: `${deadPid} 0123abcd ${ns} ${start}\n`, takes: true },
    { name: 'an owner in a namespace not seen from here', text: `${deadPid} 0123abcd ${Number(ns) + 1} ${start} ${timens}\n`, takes: false, says: SANDBOXED },
    { name: 'empty file being written, young', text: '', takes: false, says: BUSY },
    { name: 'live owner', text: live, takes: false, says: BUSY },
  ];
  for (const c of cases) {
    fs.writeFileSync(lock, c.text);
    if (c.mtime) fs.utimesSync(lock, c.mtime, c.mtime);
    let ran = false;
    const started = Date.now();
    const attempt = () => withStoreLock(file, () => { ran = true; return 'done'; }, { waitMs: 300 });
    if (c.takes) {
      assert.equal(attempt(), 'done', c.name);
      assert.ok(Date.now() - started < 2000, `${c.name}: taken over, not waited out`);
      assert.equal(fs.existsSync(lock), false, `${c.name}: given back`);
    } else {
      assert.throws(attempt, (err) => err instanceof StoreBusyError
        && (typeof c.says === 'string' ? err.message === c.says : c.says.test(err.message)), c.name);
      assert.equal(ran, false, c.name);
      assert.ok(Date.now() - started >= 300, `${c.name}: waited`);
      assert.equal(fs.readFileSync(lock, 'utf8'), c.text, `${c.name}: another's lock is left alone`);
      fs.rmSync(lock);
    }
  }
  // A link planted at the lock's name is moved aside, never followed.
  const target = path.join(dir, 'target');
  fs.writeFileSync(target, 'keep');
  fs.symlinkSync(target, lock);
  assert.equal(withStoreLock(file, () => 1), 1);
  assert.equal(fs.readFileSync(target, 'utf8'), 'keep');
  assert.equal(fs.existsSync(lock), false);
});

test('a holder that lets go, or is killed, is followed at once; nesting, throwing and async work', async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'agent-keys.json');
  // Another process holds the lock for 300 ms.
  const holder = spawn(process.execPath, ['-e', `
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    withStoreLock(${JSON.stringify(file)}, () => {
      process.stdout.write('held\\n');
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 300);
    });
  `], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => holder.kill('SIGKILL'));
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  const started = Date.now();
  withStoreLock(file, () => writeJsonAtomic(file, { keys: [] }), { waitMs: 5000 });
  const waited = Date.now() - started;
  assert.ok(waited < 4000, `waited ${waited} ms`);

  // A holder killed in the middle of its hold: the next one goes ahead at once, and the store is whole.
  const killed = spawn(process.execPath, ['-e', `
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    const { writeJsonAtomic } = require(${JSON.stringify(STORE)});
    withStoreLock(${JSON.stringify(file)}, () => {
      writeJsonAtomic(${JSON.stringify(file)}, { keys: ['half'] });
      process.stdout.write('held\\n');
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 60000);
    });
  `], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => killed.kill('SIGKILL'));
  await new Promise((resolve) => killed.stdout.once('data', resolve));
  killed.kill('SIGKILL');
  await new Promise((resolve) => killed.on('close', resolve));
  const before = Date.now();
  assert.deepEqual(withStoreLock(file, () => readJson(file, null), { waitMs: 5000 }), { keys: ['half'] });
  assert.ok(Date.now() - before < 4000, 'not waited out');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['agent-keys.json']);

  // A hold inside a hold of the same store goes straight through.
  assert.equal(withStoreLock(file, () => withStoreLock(file, () => 'inner', { waitMs: 50 })), 'inner');
  // A failure gives the lock back.
  assert.throws(() => withStoreLock(file, () => { throw new Error('boom'); }), /boom/);
  assert.equal(fs.existsSync(lockPathOf(file)), false);
  // Work that would go on after the hold is a mistake, said at once.
  assert.throws(() => withStoreLock(file, async () => {}), TypeError);
  assert.equal(fs.existsSync(lockPathOf(file)), false);
  // A store in a folder not made yet.
  const fresh = path.join(dir, 'new', 'inbox.json');
  withStoreLock(fresh, () => writeJsonAtomic(fresh, { approvals: [] }));
  assert.deepEqual(readJson(fresh, null), { approvals: [] });
});

// Whether this machine lets a test start a process in a process-id namespace of its own.
function canUnshare() {
  const r = spawnSync('unshare', ['--pid', '--fork', process.execPath, '-e', '0'], { stdio: 'ignore' });
  return r.status === 0;
}

// Runs a script in a process-id namespace of its own, as an AI app's sandbox starts the MCP
// server; without that, as an ordinary process.
function inOwnNamespace(script, isolated) {
  const [cmd, args] = isolated
    ? ['unshare', ['--pid', '--fork', process.execPath, '-e', script]]
    : [process.execPath, ['-e', script]];
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  return { child, done: new Promise((resolve) => child.on('close', (code) => resolve({ code, stdout, stderr }))) };
}

test('a holder in another process-id namespace: its lock is waited for, its scratch files stay, and nothing is lost', async (t) => {
  const isolated = canUnshare();
  const dir = tempDir(t);
  const file = path.join(dir, 'inbox.json');
  const FS = require.resolve('../lib/fs-beneath');

  // A live writer here, midway: it holds the lock and its scratch file is half written.
  const release = path.join(dir, 'release');
  const holder = spawn(process.execPath, ['-e', `
    const fs = require('node:fs');
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    const beneath = require(${JSON.stringify(FS)});
    withStoreLock(${JSON.stringify(file)}, () => {
      const folder = beneath.openFolder(${JSON.stringify(dir)});
      const scratch = beneath.scratchName('inbox.json');
      fs.writeFileSync(folder.at(scratch), '{"approvals": [');
      process.stdout.write(scratch + '\\n');
      while (!fs.existsSync(${JSON.stringify(release)})) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
      fs.appendFileSync(folder.at(scratch), '"kept"]}');
      fs.renameSync(folder.at(scratch), folder.at('inbox.json'));
    });
  `], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => holder.kill('SIGKILL'));
  const scratch = String(await new Promise((resolve) => holder.stdout.once('data', resolve))).trim();
  const holderClosed = new Promise((resolve) => holder.on('close', resolve));

  // The sandboxed process looks: the holder's id means nothing there (or, without a namespace of
  // its own here, the record is forged to say so), so neither may be taken for dead.
  let forged = null;
  const record = fs.readFileSync(lockPathOf(file), 'utf8');
  if (!isolated) {
    const [pid, tag, ns, start] = record.trim().split(' ');
    fs.writeFileSync(lockPathOf(file), `${pid} ${tag} ${Number(ns) + 1} ${start}\n`);
    forged = `.memories.json.tmp-${pid}-${(Number(ns) + 1).toString(16).padStart(8, '0')}${scratch.slice(-20)}`;
    fs.writeFileSync(path.join(dir, forged), '{"memories": [');
  }
  const looker = inOwnNamespace(`
    const { withStoreLock, StoreBusyError } = require(${JSON.stringify(LOCK)});
    const { sweepDeadScratch } = require(${JSON.stringify(STORE)});
    sweepDeadScratch(${JSON.stringify(dir)});
    let busy = false;
    try {
      withStoreLock(${JSON.stringify(file)}, () => {}, { waitMs: 300 });
    } catch (err) {
      busy = err instanceof StoreBusyError;
    }
    process.stdout.write(JSON.stringify({ pid: process.pid, busy }));
  `, isolated);
  const looked = await looker.done;
  assert.equal(looked.code, 0, looked.stderr);
  const seen = JSON.parse(looked.stdout);
  if (isolated) assert.ok(seen.pid < holder.pid, 'the looker runs in a namespace of its own');
  assert.equal(seen.busy, true, 'the live lock was waited for, not taken');
  assert.ok(fs.existsSync(path.join(dir, scratch)), 'the live writer\'s scratch file is left');
  if (forged) {
    assert.ok(fs.existsSync(path.join(dir, forged)), 'a scratch file of an owner in another namespace is left');
    fs.rmSync(path.join(dir, forged));
    // The holder gives back only the lock it wrote.
    fs.writeFileSync(lockPathOf(file), record);
  }
  fs.writeFileSync(release, '');
  await holderClosed;
  assert.deepEqual(readJson(file, null), { approvals: ['kept'] });

  // Writers on both sides of the namespace adding at once lose nothing.
  fs.rmSync(release);
  const script = (name) => `
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    const { readJson, writeJsonAtomic } = require(${JSON.stringify(STORE)});
    const file = ${JSON.stringify(file)};
    for (let i = 0; i < 30; i += 1) withStoreLock(file, () => {
      const s = readJson(file, { approvals: [] });
      s.approvals.push(${JSON.stringify(name)} + ':' + i);
      writeJsonAtomic(file, s);
    });
  `;
  const runs = [inOwnNamespace(script('sandbox'), isolated), inOwnNamespace(script('app'), false), inOwnNamespace(script('other'), isolated)];
  for (const r of await Promise.all(runs.map((x) => x.done))) assert.equal(r.code, 0, r.stderr);
  const items = readJson(file, null).approvals;
  assert.equal(items.length, 91);
  assert.equal(new Set(items).size, 91);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['inbox.json'], 'no lock or scratch file is left');
});
