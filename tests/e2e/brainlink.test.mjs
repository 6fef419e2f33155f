// The brain server link through the headless driver, with the checkout's stand-in as the child.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Norva, makeHome, norvaBin, repoRoot, until } from './driver.mjs';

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
    start: (t) => new Norva({ t, home, env }),
  };
}

const up = async (norva) => (await norva.invoke('tovak_up')).up;
const readLog = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '');
const restartLines = (text) => text.split('\n').filter((l) => l.startsWith('[tovak] tovak exited unexpectedly'));
const reasonLines = (text) => text.split('\n').filter((l) => l.startsWith('[tovak] ') && !l.includes('exited unexpectedly'));
const serverPid = (text) => Number(/tovak: starting \(pid (\d+)/.exec(text)?.[1]);
// Running, and not a zombie left for whoever inherited it.
const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
};

test('the checkout\'s brain server starts with the driver, answers with its token, and stops on exit', { skip }, async (t) => {
  const s = scripted();
  const norva = s.start(t);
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

test('start_home_index answers at once whatever the server does with build_index', { skip }, async (t) => {
  // "At once" is measured against a server that holds the call for a minute: the answer takes
  // milliseconds, the bound is six seconds, the held call sixty.
  const cases = [
    ['ok not true', { error: 'index is busy' }],
    ['not JSON', { raw: '<html>oops</html>', status: 500, contentType: 'text/html' }],
    ['slower than any wait', { delayMs: 60000 }],
  ];
  const s = scripted();
  const norva = s.start(t);
  for (const [name, hook] of cases) {
    s.setHooks({ build_index: hook });
    const before = s.journal().length;
    const t0 = Date.now();
    assert.deepEqual(await norva.invoke('start_home_index'), { root: s.home, started: true, tovak: true }, name);
    assert.ok(Date.now() - t0 < 6000, `${name}: ${Date.now() - t0} ms`);
    await until(`${name} reached the server`, () => s.journal().length > before);
    assert.equal(await up(norva), true, `${name}: a failed call does not mark the server down`);
  }
  await norva.close();
});

test('a refused start-up says why on standard error and in tovak.log, and the server counts as down', { skip }, async (t) => {
  // A malformed ready line is skipped and the wait goes on to its bound, shortened here to 3 s.
  // A server that exits is given a bound of two minutes, far above what a start of Node.js takes
  // on a busy machine, so that its exit is seen as one.
  const unreachable = '; it keeps running, unreachable';
  const exits = { NORVA_TOVAK_TEST_READY_MS: '120000' };
  const cases = [
    ['port out of range', { '@start': { ready: 'NORVA_TOVAK_READY 70000 abc' } }, {},
      `the brain server printed no ready line within 3 s${unreachable}`],
    ['no token', { '@start': { ready: 'NORVA_TOVAK_READY 4312' } }, {},
      `the brain server printed no ready line within 3 s${unreachable}`],
    ['dies at once', { '@start': { exit: 2 } }, exits, 'the brain server exited with status 2 before its ready line'],
    ['missing runtime', {}, { ...exits, NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: serverJs },
      `could not start the brain server (/nonexistent/norva-node ${serverJs}): No such file or directory`],
    ['missing script', {}, { ...exits, NORVA_TOVAK_NODE: process.execPath, NORVA_TOVAK_ENTRY: '/nonexistent/server.js' },
      'the brain server exited with status 1 before its ready line'],
  ];
  for (const [name, hooks, env, reason] of cases) {
    const s = scripted(hooks, { NORVA_TOVAK_TEST_WATCH_MS: '100000', NORVA_TOVAK_TEST_READY_MS: '3000', ...env });
    const t0 = Date.now();
    const norva = s.start(t);
    assert.deepEqual(await norva.invoke('tovak_up'), { up: false }, name);
    // Not the default fifteen seconds, nor an exit's two minutes (the reason names the bound too).
    assert.ok(Date.now() - t0 < 12000, name);
    assert.deepEqual(await norva.invoke('start_home_index'), { root: s.home, started: true, tovak: false }, name);
    assert.deepEqual((await norva.invoke('brain_status')).unavailable, true, name);
    assert.equal(s.journal().length, 0, name);
    assert.equal((await norva.close()).code, 0);
    assert.equal(norva.stderr, `norva: ${reason} (log: ${s.log})\n`, name);
    assert.deepEqual(reasonLines(readLog(s.log)), [`[tovak] ${reason}`], name);
    if (name === 'missing script') assert.match(readLog(s.log), /Cannot find module '\/nonexistent\/server\.js'/);
  }
});

test('a server that never prints its ready line holds the start for the bounded wait only', { skip }, async (t) => {
  const s = scripted({ '@start': { ready: 'none' } }, { NORVA_TOVAK_TEST_READY_MS: '1000' });
  const t0 = Date.now();
  const norva = s.start(t);
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  const waited = Date.now() - t0;
  // Not before its bound, and nowhere near the server's own life (it never prints at all).
  assert.ok(waited >= 1000 && waited < 10000, `waited ${waited} ms`);
  // Left running and watched, never killed for it.
  const pid = await until('the starting line', () => serverPid(readLog(s.log)));
  await sleep(300);
  assert.ok(alive(pid));
  assert.equal(restartLines(readLog(s.log)).length, 0);
  await norva.close();
  assert.equal(alive(pid), false);
});

test('the default wait for the ready line ends after 15 s', { skip, timeout: 120000 }, async (t) => {
  const s = scripted({ '@start': { ready: 'none' } });
  const t0 = Date.now();
  const norva = s.start(t);
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  const waited = Date.now() - t0;
  // The server never prints: only the bound ends the wait.
  assert.ok(waited >= 15000 && waited < 60000, `waited ${waited} ms`);
  assert.deepEqual(reasonLines(readLog(s.log)), ['[tovak] the brain server printed no ready line within 15 s; it keeps running, unreachable']);
  await norva.close();
});

test('a crash of the server is seen, logged and restarted with a new token', { skip }, async (t) => {
  const s = scripted({ build_index: { exit: 1 } });
  const norva = s.start(t);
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

test('thirteen crashes: twelve restarts, then the server stays down', { skip }, async (t) => {
  const s = scripted({ '@start': { exit: 3 } });
  const norva = s.start(t);
  const expected = Array.from({ length: 12 }, (_, i) => `[tovak] tovak exited unexpectedly (restart ${i + 1} of 12)`);
  // Thirteen starts of Node.js take seconds on a busy machine; the limits are safety nets far above that.
  await until('twelve restart lines', () => restartLines(readLog(s.log)).length === 12, 120000);
  await until('the thirteenth start', () => (readLog(s.log).match(/tovak: starting/g) || []).length === 13, 60000);
  await sleep(600); // ten watchdog periods: no fourteenth start, no thirteenth line
  const log = readLog(s.log);
  assert.deepEqual(restartLines(log), expected);
  assert.equal(log.match(/tovak: starting/g).length, 13);
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  assert.deepEqual(await norva.invoke('start_home_index'), { root: s.home, started: true, tovak: false });
  await norva.close();
});

test('tovak.log past 2,000,000 bytes is deleted at a start and at a restart, not at exactly 2,000,000', { skip }, async (t) => {
  for (const [size, kept] of [[2_000_000, true], [2_000_001, false]]) {
    const s = scripted();
    mkdirSync(path.dirname(s.log), { recursive: true, mode: 0o700 });
    writeFileSync(s.log, 'x'.repeat(size - 1) + '\n');
    const norva = s.start(t);
    assert.equal(await up(norva), true);
    const log = await until('the listening line', () => /listening on/.test(readLog(s.log)) && readLog(s.log));
    assert.equal(log.startsWith('xxxx'), kept, `size ${size}`);
    await norva.close();
  }

  // The server's own error output pushes the log past the limit; the restart after a crash drops it.
  const s = scripted({ '@start': { stderrBytes: 2_000_001 }, build_index: { exit: 1 } });
  const norva = s.start(t);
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

test('start_home_index with no server at all answers from the local side', async (t) => {
  const home = makeHome();
  const norva = new Norva({ t, home, env: { NORVA_TOVAK_NODE: '/nonexistent/node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' } });
  assert.deepEqual(await norva.invoke('tovak_up'), { up: false });
  assert.deepEqual(await norva.invoke('start_home_index'), { root: home, started: true, tovak: false });
  await norva.close();
});

// libcurl hidden in a private mount namespace (the empty file laid over it): the brain server
// runs, yet no call reaches it.
const libcurl = /libcurl\.so\.4 \(libc6,x86-64\) => (\S+)/.exec(spawnSync('ldconfig', ['-p'], { encoding: 'utf8' }).stdout ?? '')?.[1];
const canHideLibcurl = libcurl && spawnSync('unshare', ['-rm', 'true'], { stdio: 'ignore' }).status === 0;

test('without a usable libcurl the brain status says why, and standard error and the log say it once', {
  skip: skip || (!canHideLibcurl && 'no private mount namespaces or no libcurl here'),
}, async (t) => {
  const command = ['unshare', '-rm', 'sh', '-c', 'mount --bind /dev/null "$1" && exec "$2" --ipc-stdio --headless', 'sh', libcurl, norvaBin];
  const home = makeHome();
  const norva = new Norva({ t, home, command });
  assert.equal(await up(norva), true, norva.stderr);
  for (let i = 0; i < 2; i += 1) {
    const status = await norva.invoke('brain_status');
    assert.equal(status.state, 'off');
    assert.equal(status.unavailable, true);
    assert.match(status.error, /^Norva cannot call the brain server: libcurl\.so\.4 could not be loaded: .*libcurl\.so\.4.*: .+/);
  }
  const log = path.join(home, '.norva', 'tovak.log');
  assert.equal((await norva.close()).code, 0);
  const said = norva.stderr.split('\n').filter((l) => l.startsWith('norva: brain server calls fail: libcurl.so.4 could not be loaded: '));
  assert.equal(said.length, 1, norva.stderr);
  assert.equal(readLog(log).split('\n').filter((l) => l.startsWith('[tovak] brain server calls fail: libcurl.so.4 could not be loaded: ')).length, 1, `${norva.stderr}\n${readLog(log)}`);
});
