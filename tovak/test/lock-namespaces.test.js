'use strict';
// Locks shared with MCP servers that AI apps start in sandboxes: a time
// namespace whose boot clock runs ahead, a process-id namespace of its own.
// Owners there are judged as what they are: alive while they run, gone once
// they are seen to have ended, and, where nothing can be seen, waited for and
// taken over after a stated time, while the brain goes on answering.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startServer, spawnOwned } = require('./helpers');
const { fixture, rawServer } = require('./mcp-helpers');
const { withStoreLock, StoreBusyError, STALE_MS, lockPathOf } = require('../lib/store-lock');
const { bootOffsetOf } = require('../lib/owner-id');

const LOCK = require.resolve('../lib/store-lock');
const BOOT_AHEAD = ['unshare', '--time', '--boottime', '86400', '--monotonic', '3600', '--fork', '--kill-child'];
const OWN_PIDS = ['unshare', '--pid', '--fork', '--kill-child'];

// Why a sandbox of this kind can't be made here, or null when it can.
function cannotSandbox(wrap) {
  const r = spawnSync(wrap[0], [...wrap.slice(1), process.execPath, '-e', '0'], { stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  if (r.error) return `${wrap[0]} is not installed`;
  return r.status === 0 ? null : `this machine does not let a test run ${wrap.slice(0, 3).join(' ')} (${r.stderr.trim() || `status ${r.status}`})`;
}

async function openSession(t, home, name, wrap) {
  const server = rawServer(t, home, { wrap });
  server.send({ jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name, version: '1' } } });
  await server.line(1);
  server.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
  return server;
}

const timeSkip = cannotSandbox(BOOT_AHEAD);

test('a boot clock offset is read from the offsets text, the native core\'s way', () => {
  const cases = [
    ['monotonic           0         0\nboottime            0         0\n', false, 0],
    ['monotonic        3600         0\nboottime        86400         0\n', false, 8640000],
    ['boottime 2 500000000\n', false, 250],
    ['boottime -5 0\n', false, -500],
    ['monotonic 5 0\n', false, null],
    [null, true, 0], // a kernel without time namespaces has no offsets file
    [null, false, null], // one that would not be read
  ];
  for (const [text, missing, ticks] of cases) assert.equal(bootOffsetOf(text, missing), ticks, JSON.stringify(text));
});

test('MCP servers racing on the inbox, four in a sandbox whose boot clock runs a day ahead: every answered suggestion is kept', { skip: timeSkip ?? false }, async (t) => {
  const fx = fixture(t);
  const inboxFile = path.join(fx.dataDir, 'inbox.json');
  const EACH = 25;
  const apps = await Promise.all([0, 1, 2, 3, 4, 5, 6, 7].map((n) => openSession(t, fx.home, `app-${n}`, n < 4 ? BOOT_AHEAD : [])));
  for (const [n, app] of apps.entries()) {
    for (let i = 1; i <= EACH; i += 1) {
      app.send({ jsonrpc: '2.0', id: i, method: 'tools/call', params: { name: 'forget_memory', arguments: { id: 1 + (i % 3), reason: `app ${n} #${i}` } } });
    }
  }
  const saved = [];
  const refused = [];
  for (const app of apps) {
    for (let line = 2; line <= EACH + 1; line += 1) {
      const r = await app.line(line);
      if (r.result && r.result.structuredContent && r.result.structuredContent.suggested === true) saved.push(r.result.structuredContent.approvalId);
      else refused.push(JSON.stringify(r));
    }
  }
  const stored = JSON.parse(fs.readFileSync(inboxFile, 'utf8')).approvals.map((a) => a.id).filter((id) => id.startsWith('mcp:'));
  assert.deepEqual(refused, [], 'no suggestion was refused');
  assert.equal(saved.length, 8 * EACH);
  assert.deepEqual([...stored].sort(), [...saved].sort(), 'every suggestion answered as saved is stored, once');
  assert.deepEqual(fs.readdirSync(fx.dataDir).filter((f) => f.endsWith('.lock') || f.includes('.tmp-')), []);
});

test('a lock owner in a sandbox whose boot clock runs ahead is judged alive while it runs and gone once it ends', { skip: timeSkip ?? false }, async (t) => {
  const fx = fixture(t);
  const file = path.join(fx.dataDir, 'memories.json');
  const { child, closed } = spawnOwned(t, BOOT_AHEAD[0], [...BOOT_AHEAD.slice(1), process.execPath, '-e', `
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    withStoreLock(${JSON.stringify(file)}, () => {
      process.stdout.write('held\\n');
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 60000);
    });
  `], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => child.stdout.once('data', resolve));
  assert.throws(() => withStoreLock(file, () => 'mine', { waitMs: 300 }), (err) => err instanceof StoreBusyError
    && /another Norva process has been changing it/.test(err.message), 'a live holder is waited for, not taken for dead');
  process.kill(-child.pid, 'SIGKILL');
  await closed;
  const started = Date.now();
  assert.equal(withStoreLock(file, () => 'mine', { waitMs: 5000 }), 'mine');
  assert.ok(Date.now() - started < 1000, 'a holder that ended is taken over at once');
});

const pidSkip = cannotSandbox(OWN_PIDS);

// A process in a process-id namespace of its own that takes `file`'s lock and
// keeps it; `keepNamespace` leaves the namespace running after it ends.
async function sandboxedHolder(t, file, { keepNamespace = false } = {}) {
  const hold = `
    const { withStoreLock } = require(${JSON.stringify(LOCK)});
    withStoreLock(${JSON.stringify(file)}, () => {
      process.stdout.write(process.pid + '\\n');
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 60000);
    });
  `;
  const args = keepNamespace
    ? [...OWN_PIDS.slice(1), 'sh', '-c', `"$0" -e "$1" & sleep 60`, process.execPath, hold]
    : [...OWN_PIDS.slice(1), process.execPath, '-e', hold];
  const { child, closed } = spawnOwned(t, OWN_PIDS[0], args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const inner = Number(await new Promise((resolve) => child.stdout.once('data', resolve)));
  // The holder as this namespace numbers it: below the sandbox's `unshare`
  // (its first process, or a child of that), with `inner` as its own id.
  const statusOf = (n) => {
    try {
      return fs.readFileSync(`/proc/${n}/status`, 'utf8');
    } catch {
      return '';
    }
  };
  const childrenOf = (ppid) => fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))
    .filter((n) => (/^PPid:\s*(\d+)\s*$/m.exec(statusOf(n)) || [])[1] === String(ppid)).map(Number);
  const ownId = (n) => Number((/^NSpid:.*?(\d+)\s*$/m.exec(statusOf(n)) || [])[1]);
  const first = childrenOf(child.pid)[0];
  const outer = keepNamespace ? childrenOf(first).find((n) => ownId(n) === inner) : first;
  assert.ok(outer > 0, 'the holder is found from here');
  // Ends the holder, and waits until it is reaped (by the sandbox, or by
  // `unshare` when it was the sandbox's first process).
  const kill = async () => {
    process.kill(outer, 'SIGKILL');
    while (fs.existsSync(`/proc/${outer}`) && !keepNamespace) await new Promise((resolve) => { setTimeout(resolve, 10); });
    if (!keepNamespace) await closed;
  };
  return { child, closed, inner, outer, kill };
}

test('a dead MCP server\'s inbox lock from another process-id namespace: the brain answers meanwhile, and takes it over at the stated time', { skip: pidSkip ?? false }, async (t) => {
  const fx = fixture(t);
  const inboxFile = path.join(fx.dataDir, 'inbox.json');
  fs.writeFileSync(inboxFile, JSON.stringify({ approvals: [{ id: 'a1', title: 'An item' }], questions: [] }));
  const holder = await sandboxedHolder(t, inboxFile);
  assert.ok(holder.inner < holder.outer, 'the holder runs in a namespace of its own');
  await holder.kill();

  // Its namespace ended with it: nothing there can be seen, so it cannot be
  // told dead, and a writer hears so, with when it is taken over.
  assert.throws(() => withStoreLock(inboxFile, () => {}, { waitMs: 200 }), (err) => err instanceof StoreBusyError
    && /^inbox\.json is held by a Norva process in another sandbox, whose processes can't be seen from here, so Norva can't tell whether it still runs\. If it has ended, its hold is taken over 30 seconds after it began, in about \d+ seconds?\. Try again then\.$/.test(err.message), 'named as such');

  // Held that long by a process nothing can be seen of, a synchronous
  // waiter, which would hold up its whole process, hears so at once.
  const long = new Date(Date.now() - 5000);
  fs.utimesSync(lockPathOf(inboxFile), long, long);
  const asked = Date.now();
  assert.throws(() => withStoreLock(inboxFile, () => {}, { waitMs: 10000 }), (err) => err.sandboxed === true);
  assert.ok(Date.now() - asked < 1000, `refused in ${Date.now() - asked} ms`);

  // Due to be taken over in about 3 seconds.
  const due = new Date(Date.now() - STALE_MS + 3000);
  fs.utimesSync(lockPathOf(inboxFile), due, due);
  const brain = await startServer(t, { home: fx.home });
  let settled = null;
  const resolving = brain.call('inbox_resolve', { id: 'a1', action: 'dismiss' }).then((r) => { settled = r; });
  for (let i = 0; i < 5; i += 1) {
    const asked = Date.now();
    const listed = await brain.data('inbox_list', {});
    assert.ok(Date.now() - asked < 1000, `the brain answered in ${Date.now() - asked} ms while the write waits`);
    assert.equal(listed.approvals.some((a) => a.id === 'a1'), true);
  }
  assert.equal(settled, null, 'the write is still waiting');
  await resolving;
  assert.equal(settled.json.ok, true, settled.text);
  assert.deepEqual(JSON.parse(fs.readFileSync(inboxFile, 'utf8')).approvals, []);
  assert.equal(fs.existsSync(lockPathOf(inboxFile)), false);
});

test('a holder that ended inside a namespace still running is seen to have ended and taken over at once', { skip: pidSkip ?? false }, async (t) => {
  const fx = fixture(t);
  const file = path.join(fx.dataDir, 'agent-keys.json');
  const holder = await sandboxedHolder(t, file, { keepNamespace: true });
  // The same namespace's processes show here: a live holder among them is waited for.
  assert.throws(() => withStoreLock(file, () => {}, { waitMs: 200 }), (err) => /another Norva process/.test(err.message));
  // Reaped or not (a sandbox's first process may leave it a zombie), it has ended.
  await holder.kill();
  const started = Date.now();
  assert.equal(withStoreLock(file, () => 'mine', { waitMs: 5000 }), 'mine');
  assert.ok(Date.now() - started < 1000, 'taken over at once');
});

test('a live holder in another namespace is checked again without a walk of every process, and its end is seen at once', { skip: pidSkip ?? false }, async (t) => {
  const fx = fixture(t);
  const file = path.join(fx.dataDir, 'inbox.json');
  const holder = await sandboxedHolder(t, file, { keepNamespace: true });
  const { readdirSync } = fs;
  let walks = 0;
  fs.readdirSync = (dir, ...rest) => {
    if (dir === '/proc') walks += 1;
    return readdirSync(dir, ...rest);
  };
  try {
    for (let i = 0; i < 50; i += 1) {
      assert.throws(() => withStoreLock(file, () => {}, { waitMs: 0 }), (err) => /another Norva process/.test(err.message));
    }
  } finally {
    fs.readdirSync = readdirSync;
  }
  assert.ok(walks <= 1, `${walks} walks of /proc for 50 checks`);
  await holder.kill();
  assert.equal(withStoreLock(file, () => 'mine', { waitMs: 5000 }), 'mine');
});

test('lock failures are answered in words, without paths, and nothing lands outside home', (t) => {
  const fx = fixture(t);
  const outside = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'norva-outside-'));
  t.after(() => fs.rmSync(outside, { recursive: true, force: true }));
  const withHome = (fn) => {
    const before = process.env.HOME;
    process.env.HOME = fx.home;
    try {
      return fn();
    } finally {
      process.env.HOME = before;
    }
  };
  const cases = [
    ['the data folder swapped for a link out of home', () => {
      fs.rmSync(fx.dataDir, { recursive: true });
      fs.symlinkSync(outside, fx.dataDir);
    }, /^inbox\.json could not be changed: Norva could not lock it, as its folder leads outside your home folder\.$/],
    ['a file where the data folder was', () => {
      fs.rmSync(fx.dataDir, { recursive: true, force: true });
      fs.writeFileSync(fx.dataDir, '');
    }, /^inbox\.json could not be changed: Norva could not lock it, as its folder was replaced by a file\.$/],
  ];
  for (const [what, arrange, says] of cases) {
    arrange();
    assert.throws(() => withHome(() => withStoreLock(path.join(fx.dataDir, 'inbox.json'), () => 'ran')), (err) => {
      assert.match(err.message, says, what);
      assert.ok(!err.message.includes('/'), `${what}: no path in ${err.message}`);
      return true;
    });
    assert.deepEqual(fs.readdirSync(outside), [], `${what}: nothing written outside home`);
  }
});

test('an MCP server whose data folder was swapped for a link out of home refuses a suggestion in words', async (t) => {
  const fx = fixture(t);
  const outside = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'norva-outside-'));
  t.after(() => fs.rmSync(outside, { recursive: true, force: true }));
  const app = await openSession(t, fx.home, 'app', []);
  fs.cpSync(fx.dataDir, outside, { recursive: true });
  fs.rmSync(fx.dataDir, { recursive: true });
  fs.symlinkSync(outside, fx.dataDir);
  const before = fs.readdirSync(outside).sort();
  app.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'forget_memory', arguments: { id: 1 } } });
  const r = await app.line(2);
  const text = JSON.stringify(r);
  assert.ok(r.result ? r.result.isError : r.error, text);
  assert.ok(!text.includes(outside) && !text.includes(fx.home), `no path: ${text}`);
  assert.deepEqual(fs.readdirSync(outside).sort(), before, 'no lock or scratch file outside home');
});
