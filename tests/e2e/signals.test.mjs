// However the driver is ended, its brain server ends with it: the stop signals through the
// driver's own shutdown, SIGKILL through the kernel.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { spawnSync } from 'node:child_process';
import { Norva, makeHome, norvaBin, repoRoot } from './driver.mjs';

const serverJs = path.join(repoRoot, 'tovak', 'server.js');
const skip = existsSync(serverJs) ? false : 'no tovak/server.js in this checkout';

const readLog = (home) => {
  const file = path.join(home, '.norva', 'tovak.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
};
const serverPid = (home) => Number(/tovak: starting \(pid (\d+)/.exec(readLog(home))?.[1]) || null;

// Running, and not a zombie left for whoever inherited it.
const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
};

// Waits are bounded far above the milliseconds that each step takes.
async function until(what, check, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

function start(t, extraEnv = {}) {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const env = { NORVA_TOVAK_NODE: process.execPath, NORVA_TOVAK_ENTRY: serverJs, ...extraEnv };
  return new Norva({ t, home, env });
}

test('each way of ending the driver leaves no brain server behind', { skip }, async (t) => {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGKILL']) {
    const norva = start(t);
    assert.deepEqual(await norva.invoke('tovak_up'), { up: true }, signal);
    const pid = await until('the server\'s pid', () => serverPid(norva.home));
    assert.ok(alive(pid), signal);

    norva.child.kill(signal);
    const ended = await norva.exited;
    // The driver ends as the signal ends a process: the caller sees which one.
    assert.deepEqual(ended, { code: null, signal }, signal);
    await until(`the server to end after ${signal}`, () => !alive(pid));
  }
});

test('a stop signal during the wait for the ready line ends the server being started', { skip }, async (t) => {
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    const norva = start(t, {
      NORVA_TOVAK_TEST: '/nonexistent/hooks.json',
      NORVA_TOVAK_TEST_READY: 'none',
      NORVA_TOVAK_TEST_READY_MS: '600000',
    });
    const pid = await until('the server\'s pid', () => serverPid(norva.home));
    norva.child.kill(signal);
    assert.deepEqual(await norva.exited, { code: null, signal }, signal);
    await until(`the server to end after ${signal}`, () => !alive(pid));
  }
});

// A fatal error that ends the process, here the desktop shell finding no display, leaves one
// record: the abort that follows it is the same error, not a second one.
test('without a display the desktop shell ends with one crash record', async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const env = { HOME: home, PATH: process.env.PATH, XDG_RUNTIME_DIR: home };
  const run = spawnSync(norvaBin, [], { env, encoding: 'utf8', timeout: 60000 });
  if (run.status === 2 && /no desktop shell/.test(run.stderr)) {
    t.skip('this build has no desktop shell');
    return;
  }
  assert.equal(run.signal, 'SIGABRT', run.stderr);
  const log = readFileSync(path.join(home, '.norva', 'logs', 'crash.log'), 'utf8');
  assert.equal(log.match(/^=== panic at unix /gm)?.length, 1, log);
  assert.match(log, /\| thread 'main'\nerror while running Norva: cannot open display\n/);
});
