'use strict';
// The process interface: environment in, one ready line out, stderr for the
// app's log, and the start-up hooks that let the app's own tests fake a
// broken server.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { READY_RE, fixtureHome, spawnServer, startServer, writeJson, sleep } = require('./helpers');

test('ready line carries the listening port and a fresh token, and nothing else reaches stdout', async (t) => {
  const a = await startServer(t);
  const b = await startServer(t);
  for (const s of [a, b]) {
    assert.match(s.out.stdout, READY_RE_WITH_NL);
    assert.match(s.token, /^[0-9a-f]{64}$/);
    assert.equal((await s.call('status')).status, 200);
  }
  assert.notEqual(a.token, b.token);
  assert.notEqual(a.port, b.port);
  // Later activity must not print a second line the app could misread.
  await a.call('memories_list', {});
  await a.call('nope', {});
  assert.equal(a.out.stdout.split('\n').filter(Boolean).length, 1);
});
const READY_RE_WITH_NL = /^NORVA_TOVAK_READY \d+ [0-9a-f]{64}\n$/;

test('listens on IPv4 loopback only', async (t) => {
  const s = await startServer(t);
  const connect = (host) => new Promise((resolve) => {
    const sock = net.connect({ host, port: s.port }, () => { sock.destroy(); resolve(true); });
    sock.on('error', () => resolve(false));
  });
  assert.equal(await connect('127.0.0.1'), true);
  assert.equal(await connect('::1'), false);
  const others = Object.values(require('node:os').networkInterfaces()).flat()
    .filter((i) => i.family === 'IPv4' && !i.internal).map((i) => i.address);
  for (const addr of others) assert.equal(await connect(addr), false, addr);
});

test('data folder: NORVA_HOME when set, else .norva in home; created private', async (t) => {
  const cases = [
    { name: 'NORVA_HOME set', env: (home) => ({ NORVA_HOME: path.join(home, 'elsewhere', 'data') }), dir: (home) => path.join(home, 'elsewhere', 'data') },
    { name: 'NORVA_HOME unset', unset: true, dir: (home) => path.join(home, '.norva') },
    { name: 'NORVA_HOME empty', env: () => ({ NORVA_HOME: '' }), dir: (home) => path.join(home, '.norva') },
    { name: 'existing open folder is made private', before: (home) => fs.mkdirSync(path.join(home, '.norva'), { mode: 0o755 }), dir: (home) => path.join(home, '.norva') },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const { home } = fixtureHome(tt);
      if (c.before) c.before(home);
      const s = await startServer(tt, { home, env: c.env ? c.env(home) : {}, unsetNorvaHome: !!c.unset });
      const dir = c.dir(home);
      assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
      assert.match(s.out.stderr, new RegExp(`data folder ${dir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
      const store = await s.data('memory_store_get');
      assert.equal(store.dir, path.join(dir, 'memory-files'));
    });
  }
});

test('writes a start line to stderr and never the token', async (t) => {
  const s = await startServer(t);
  await s.call('status');
  // The error output arrives on its own pipe; wait for it rather than for a guessed time.
  for (let i = 0; i < 200 && !/listening on/.test(s.out.stderr); i++) await sleep(25);
  assert.match(s.out.stderr, /^tovak: starting \(pid \d+, data folder .+\)\n/);
  assert.match(s.out.stderr, new RegExp(`listening on 127\\.0\\.0\\.1:${s.port}`));
  assert.ok(!s.out.stderr.includes(s.token));
});

test('start-up hooks', async (t) => {
  const cases = [
    { name: 'custom ready line', env: { NORVA_TOVAK_TEST_READY: 'NORVA_TOVAK_READY 70000 abc' }, stdout: 'NORVA_TOVAK_READY 70000 abc\n', alive: true },
    { name: 'malformed ready line without token', env: { NORVA_TOVAK_TEST_READY: 'NORVA_TOVAK_READY 4312' }, stdout: 'NORVA_TOVAK_READY 4312\n', alive: true },
    { name: 'no ready line, stays alive', env: { NORVA_TOVAK_TEST_READY: 'none' }, stdout: '', alive: true },
    { name: 'exits at once', env: { NORVA_TOVAK_TEST_EXIT: '7' }, stdout: '', exitCode: 7 },
    { name: 'exit 0 at once', env: { NORVA_TOVAK_TEST_EXIT: '0' }, stdout: '', exitCode: 0 },
    { name: 'hooks file @start wins over env', env: { NORVA_TOVAK_TEST_EXIT: '7' }, start: { exit: 3 }, stdout: '', exitCode: 3 },
    { name: 'hooks file @start ready line', start: { ready: 'hello' }, stdout: 'hello\n', alive: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const { home } = fixtureHome(tt);
      const hooks = path.join(home, 'hooks.json');
      if (c.start) writeJson(hooks, { '@start': c.start });
      const p = spawnServer(tt, { home, env: { NORVA_TOVAK_TEST: hooks, ...c.env } });
      if (c.alive) {
        // The server logs that it listens just before it would print its line.
        while (!/listening on/.test(p.out.stderr) && p.child.exitCode === null) await sleep(20);
        // The line follows at once; give it a bounded while to arrive through its pipe.
        for (let i = 0; i < 200 && p.out.stdout !== c.stdout && p.child.exitCode === null; i++) await sleep(25);
        await sleep(100);
        assert.equal(p.child.exitCode, null, 'still running');
        assert.equal(p.out.stdout, c.stdout);
      } else {
        const { code } = await p.exited;
        assert.equal(code, c.exitCode);
        assert.equal(p.out.stdout, c.stdout);
        assert.match(p.out.stderr, /tovak: starting/);
      }
    });
  }
});

test('start-up hooks are ignored unless NORVA_TOVAK_TEST is set', async (t) => {
  const s = await startServer(t, { env: { NORVA_TOVAK_TEST_EXIT: '7', NORVA_TOVAK_TEST_READY: 'none', NORVA_TOVAK_TEST_STDERR_BYTES: '5000' } });
  assert.equal((await s.call('status')).status, 200);
  assert.ok(s.out.stderrBytes < 1000);
});

test('stderr hook writes exactly N bytes in lines before the ready line', async (t) => {
  for (const n of [1, 100, 250001]) {
    await t.test(`${n} bytes`, async (tt) => {
      const { home } = fixtureHome(tt);
      const p = spawnServer(tt, { home, env: { NORVA_TOVAK_TEST: path.join(home, 'none.json'), NORVA_TOVAK_TEST_STDERR_BYTES: String(n), NORVA_TOVAK_TEST_EXIT: '0' } });
      await p.closed;
      const base = p.out.stderr.split('\n')[0].length + 1;
      assert.equal(p.out.stderrBytes, base + n);
      if (n <= 100) assert.equal(p.out.stderr.slice(base), `${'x'.repeat(n - 1)}\n`);
    });
  }
});
