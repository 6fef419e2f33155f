// The brain server link through the headless driver, with the checkout's stand-in as the child.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Norva, makeHome, repoRoot, until } from './driver.mjs';

const serverJs = path.join(repoRoot, 'tovak', 'server.js');
const skip = existsSync(serverJs) ? false : 'no tovak/server.js in this checkout';

// A home with a hooks file and a journal; the driver's environment switches the test hooks on and
// shortens the watchdog's timing (the defaults hold without NORVA_TOVAK_TEST).
function scripted(hooks = {}, extraEnv = {}) {
  const home = makeHome();
  const hooksFile = path.join(home, 'hooks.json');
  const journal = path.join(home, 'journal.jsonl');
  writeFileSync(hooksFile, JSON.stringify(hooks));
  const env = {
    NORVA_TOVAK_TEST: hooksFile,
    NORVA_TOVAK_JOURNAL: journal,
    NORVA_TOVAK_TEST_WATCH_MS: '60',
    NORVA_TOVAK_TEST_BACKOFF_MS: '10',
    ...extraEnv,
  };
  return {
    home,
    hooksFile,
    log: path.join(home, '.norva', 'tovak.log'),
    setHooks: (h) => writeFileSync(hooksFile, JSON.stringify(h)),
    journal: () => (existsSync(journal) ? readFileSync(journal, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
    start: () => new Norva({ home, env }),
  };
}

const up = async (norva) => (await norva.invoke('tovak_up')).up;
const readLog = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '');
const restartLines = (text) => text.split('\n').filter((l) => l.startsWith('[tovak] '));
const serverPid = (text) => Number(/tovak: starting \(pid (\d+)/.exec(text)?.[1]);
const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

test('the checkout\'s brain server starts with the driver, answers with its token, and stops on exit', { skip }, async () => {
  const s = scripted();
  const norva = s.start();
  assert.deepEqual(await norva.invoke('tovak_up'), { up: true });

  const reply = await norva.invoke('start_home_index');
  assert.deepEqual(reply, { root: s.home, started: true, tovak: true });
  const call = await until('build_index request', () => s.journal().find((e) => e.op === 'build_index'));
  assert.deepEqual(call.body, { force: false, root: s.home });
  assert.equal(call.method, 'POST');
  assert.equal(call.path, '/build_index');
  assert.equal(call.refused, undefined, 'the token of the ready line was accepted');
  assert.equal(call.headers.authorization, '[redacted]');
  assert.equal(call.headers['content-type'], 'application/json');

  // The error output is copied by a thread of its own: it may trail the ready line a little.
  const log = await until('the listening line', () => /listening on/.test(readLog(s.log)) && readLog(s.log));
  assert.match(log, /^tovak: starting \(pid \d+, data folder .*\.norva\)\ntovak: listening on 127\.0\.0\.1:\d+\n/);
  assert.equal(statSync(s.log).mode & 0o777, 0o600);
  const pid = serverPid(log);
  assert.ok(alive(pid));
  assert.equal((await norva.close()).code, 0);
  assert.equal(alive(pid), false, 'the server is killed and reaped when the driver exits');
});

test('start_home_index answers at once whatever the server does with build_index', { skip }, async () => {
  const cases = [
    ['ok not true', { error: 'index is busy' }],
    ['not JSON', { raw: '<html>oops</html>', status: 500, contentType: 'text/html' }],
    ['slower than any wait', { delayMs: 20000 }],
  ];
  const s = scripted();
  const norva = s.start();
  for (const [name, hook] of cases) {
    s.setHooks({ build_index: hook });
    const before = s.journal().length;
    const t0 = Date.now();
    assert.deepEqual(await norva.invoke('start_home_index'), { root: s.home, started: true, tovak: true }, name);
    assert.ok(Date.now() - t0 < 1000, name);
    await until(`${name} reached the server`, () => s.journal().length > before);
    assert.equal(await up(norva), true, `${name}: a failed call does not mark the server down`);
  }
  await norva.close();
});

test('a refused start-up: bad ready lines, a child that exits at once, a runtime that is missing', { skip }, async () => {
  // A malformed ready line is skipped and the wait goes on to its bound (shortened here to 1 s).
  const cases = [
    ['port out of range', { '@start': { ready: 'NORVA_TOVAK_READY 70000 abc' } }, {}],
    ['no token', { '@start': { ready: 'NORVA_TOVAK_READY 4312' } }, {}],
    ['dies at once', { '@start': { exit: 2 } }, {}],
    ['missing runtime', {}, { NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: serverJs }],
  ];
  for (const [name, hooks, env] of cases) {
    const s = scripted(hooks, { NORVA_TOVAK_TEST_WATCH_MS: '100000', NORVA_TOVAK_TEST_READY_MS: '1000', ...env });
    const t0 = Date.now();
    const norva = s.start();
    try {
      assert.deepEqual(await norva.invoke('tovak_up'), { up: false }, name);
      assert.ok(Date.now() - t0 < 5000, name);
      assert.deepEqual(await norva.invoke('start_home_index'), { root: s.home, started: true, tovak: false }, name);
      assert.equal(s.journal().length, 0, name);
      if (name === 'missing runtime') assert.equal(existsSync(s.log), false, 'nothing spawned, nothing logged');
    } finally {
      assert.equal((await norva.close()).code, 0);
    }
  }
});

test('a server that never prints its ready line holds the start for the bounded wait only', { skip }, async () => {
  const s = scripted({ '@start': { ready: 'none' } }, { NORVA_TOVAK_TEST_READY_MS: '1200' });
  const t0 = Date.now();
  const norva = s.start();
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  const waited = Date.now() - t0;
  assert.ok(waited >= 1200 && waited < 5000, `waited ${waited} ms`);
  // Left running and watched, never killed for it.
  const pid = await until('the starting line', () => serverPid(readLog(s.log)));
  await sleep(300);
  assert.ok(alive(pid));
  assert.equal(restartLines(readLog(s.log)).length, 0);
  await norva.close();
  assert.equal(alive(pid), false);
});

test('the default wait for the ready line ends after 15 s', { skip, timeout: 40000 }, async () => {
  const s = scripted({ '@start': { ready: 'none' } });
  const t0 = Date.now();
  const norva = s.start();
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  const waited = Date.now() - t0;
  assert.ok(waited >= 15000 && waited < 20000, `waited ${waited} ms`);
  await norva.close();
});

test('a crash of the server is seen, logged and restarted with a new token', { skip }, async () => {
  const s = scripted({ build_index: { exit: 1 } });
  const norva = s.start();
  assert.equal(await up(norva), true);
  const firstPid = await until('the starting line', () => serverPid(readLog(s.log)));
  const down = until('the server to be down', async () => !(await up(norva)));
  assert.equal((await norva.invoke('start_home_index')).tovak, true);
  await down;
  s.setHooks({});
  await until('the server to be up again', () => up(norva));
  const log = await until('the second listening line', () => (readLog(s.log).match(/listening on/g) || []).length === 2 && readLog(s.log));
  assert.deepEqual(restartLines(log), ['[tovak] tovak exited unexpectedly (restart 1 of 12)']);
  const starts = [...log.matchAll(/tovak: starting \(pid (\d+)/g)].map((m) => Number(m[1]));
  assert.equal(starts.length, 2);
  assert.notEqual(starts[1], firstPid);
  assert.equal(alive(firstPid), false);

  // The restarted server is called with its own new token.
  await norva.invoke('start_home_index');
  const calls = await until('a second build_index', () => {
    const c = s.journal().filter((e) => e.op === 'build_index');
    return c.length === 2 && c;
  });
  assert.equal(calls[1].refused, undefined);
  await norva.close();
  assert.equal(alive(starts[1]), false);
});

test('thirteen crashes: twelve restarts, then the server stays down', { skip }, async () => {
  const s = scripted({ '@start': { exit: 3 } });
  const norva = s.start();
  const expected = Array.from({ length: 12 }, (_, i) => `[tovak] tovak exited unexpectedly (restart ${i + 1} of 12)`);
  await until('twelve restart lines', () => restartLines(readLog(s.log)).length === 12, 20000);
  await until('the thirteenth start', () => (readLog(s.log).match(/tovak: starting/g) || []).length === 13, 10000);
  await sleep(600); // ten watchdog periods: no fourteenth start, no thirteenth line
  const log = readLog(s.log);
  assert.deepEqual(restartLines(log), expected);
  assert.equal(log.match(/tovak: starting/g).length, 13);
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  assert.deepEqual(await norva.invoke('start_home_index'), { root: s.home, started: true, tovak: false });
  await norva.close();
});

test('tovak.log past 2,000,000 bytes is deleted at a start and at a restart, not at exactly 2,000,000', { skip }, async () => {
  for (const [size, kept] of [[2_000_000, true], [2_000_001, false]]) {
    const s = scripted();
    mkdirSync(path.dirname(s.log), { recursive: true, mode: 0o700 });
    writeFileSync(s.log, 'x'.repeat(size - 1) + '\n');
    const norva = s.start();
    assert.equal(await up(norva), true);
    const log = await until('the listening line', () => /listening on/.test(readLog(s.log)) && readLog(s.log));
    assert.equal(log.startsWith('xxxx'), kept, `size ${size}`);
    await norva.close();
  }

  // The server's own error output pushes the log past the limit; the restart after a crash drops it.
  const s = scripted({ '@start': { stderrBytes: 2_000_001 }, build_index: { exit: 1 } });
  const norva = s.start();
  assert.equal(await up(norva), true);
  await until('the big log', () => existsSync(s.log) && statSync(s.log).size > 2_000_001);
  s.setHooks({ build_index: { exit: 1 } });
  const down = until('the crash', async () => !(await up(norva)));
  await norva.invoke('start_home_index');
  await down;
  s.setHooks({});
  await until('the restart', () => up(norva));
  const log = await until('the listening line', () => /listening on/.test(readLog(s.log)) && readLog(s.log));
  assert.ok(log.length < 1000, `log has ${log.length} bytes`);
  assert.equal(log.match(/tovak: starting/g).length, 1);
  assert.deepEqual(restartLines(log), [], 'the restart line went with the deleted log');
  await norva.close();
});

test('start_home_index with no server at all answers from the local side', async () => {
  const home = makeHome();
  const norva = new Norva({ home, env: { NORVA_TOVAK_NODE: '/nonexistent/node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' } });
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  assert.deepEqual(await norva.invoke('start_home_index'), { root: home, started: true, tovak: false });
  await norva.close();
});
