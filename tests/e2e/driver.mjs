// Starts `norva --ipc-stdio --headless` as a child and talks to it in JSON lines.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { constants, tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const norvaBin = process.env.NORVA_BIN || path.join(repoRoot, 'build', 'norva');

// Polls `check` (which may be async) until it answers something truthy, and answers that; throws
// naming `what` once `timeoutMs` has passed. The limit is a safety net, never what a test measures:
// it sits far above what the wait takes on a busy machine.
export async function until(what, check, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// No test reaches a model server this computer may run: Ollama's address and every usual port of
// a model server point where nothing listens (the discard port). A test that needs one starts a
// fake of its own and names it in the driver's `env`.
export const noModelServers = { OLLAMA_HOST: 'http://127.0.0.1:9', NORVA_TEST_MODEL_PORTS: 'none' };

// The kernel's parent-death signal: a driver whose test file is killed gets SIGTERM, and stops its
// brain server with it, even when no hook of the test ran.
const setpriv = ['/usr/bin/setpriv', '/bin/setpriv'].find((f) => existsSync(f));

// Every home made here is removed when the test file ends, however it ends: a test that fails
// before its own removal leaves none behind.
const homes = new Set();
process.on('exit', () => {
  for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 3 });
});
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => process.exit(128 + constants.signals[signal]));
}

export function makeHome() {
  const home = mkdtempSync(path.join(tmpdir(), 'norva-e2e-'));
  homes.add(home);
  return home;
}

// How long a driver may take to exit once its input has ended, and how long it may take to stop
// on SIGTERM before it is killed. Both sit far above the milliseconds an exit normally takes.
const CLOSE_WAIT_MS = 60000;
const STOP_WAIT_MS = 10000;

export class Norva {
  // t: the test that owns this driver: it is stopped when the test ends, however the test ends.
  // env: extra environment; home: the HOME folder (a fresh one when absent); command: how the
  // driver is started, when not the build's own `norva --ipc-stdio --headless`.
  constructor({ t, env = {}, home, command = [norvaBin, '--ipc-stdio', '--headless'] } = {}) {
    if (t) t.after(() => this.stop());
    this.home = home || makeHome();
    this.ownsHome = !home;
    this.nextId = 1;
    this.waiting = new Map();
    this.events = [];
    this.eventWaiters = [];
    this.errors = [];
    // The run's own temporary folder, where the test runs set one.
    const tmp = process.env.TMPDIR ? { TMPDIR: process.env.TMPDIR } : {};
    const [file, args] = setpriv ? [setpriv, ['--pdeathsig', 'TERM', '--', ...command]] : [command[0], command.slice(1)];
    this.child = spawn(file, args, {
      env: { PATH: process.env.PATH, HOME: this.home, ...tmp, ...noModelServers, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.stderr = '';
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    this.exitStatus = null;
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => {
      this.exitStatus = { code, signal };
      resolve(this.exitStatus);
    }));
    createInterface({ input: this.child.stdout }).on('line', (line) => this.#onLine(line));
  }

  #onLine(line) {
    let msg;
    try { msg = JSON.parse(line); } catch { this.errors.push(line); return; }
    if (msg.event !== undefined) {
      this.events.push(msg);
      this.eventWaiters = this.eventWaiters.filter((w) => !w(msg));
      return;
    }
    const waiter = this.waiting.get(msg.id);
    if (waiter) { this.waiting.delete(msg.id); waiter(msg); } else { this.errors.push(msg); }
  }

  send(obj) { this.child.stdin.write(JSON.stringify(obj) + '\n'); }
  sendRaw(text) { this.child.stdin.write(text + '\n'); }

  // The whole reply line: {id, ok, value} or {id, ok:false, error}.
  call(cmd, args = {}, { window = 'main', bytes = false } = {}) {
    const id = this.nextId++;
    const line = { id, window, cmd };
    if (bytes) line.bytes = true; else line.args = args;
    return new Promise((resolve) => { this.waiting.set(id, resolve); this.send(line); });
  }

  // The value, or throws the error text.
  async invoke(cmd, args = {}, opts) {
    const reply = await this.call(cmd, args, opts);
    if (!reply.ok) throw new Error(reply.error);
    return reply.value;
  }

  // The next event `name`; the limit is a safety net, far above what an event takes on a busy machine.
  nextEvent(name, timeoutMs = 30000) {
    const seen = this.events.find((e) => e.event === name);
    if (seen) { this.events.splice(this.events.indexOf(seen), 1); return Promise.resolve(seen); }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no event ${name}`)), timeoutMs);
      this.eventWaiters.push((msg) => {
        if (msg.event !== name) return false;
        clearTimeout(timer);
        this.events.splice(this.events.indexOf(msg), 1);
        resolve(msg);
        return true;
      });
    });
  }

  // Ends the input and waits for the driver to answer what is running and exit. A driver that
  // does not exit in time is stopped, and the test fails with the reason.
  async close() {
    this.child.stdin.end();
    const result = await Promise.race([this.exited, delay(CLOSE_WAIT_MS, null, { ref: false })]);
    if (!result) {
      await this.stop();
      throw new Error(`norva did not exit within ${CLOSE_WAIT_MS} ms of the end of its input`);
    }
    this.#removeHome();
    return result;
  }

  // Ends the driver whatever state it is in: SIGTERM (it stops its brain server), then SIGKILL
  // if it lingers. Safe to call more than once, and after close.
  async stop() {
    if (this.exitStatus === null) {
      this.child.stdin.destroy();
      this.child.kill('SIGTERM');
      const ended = await Promise.race([this.exited, delay(STOP_WAIT_MS, null, { ref: false })]);
      if (!ended) {
        this.child.kill('SIGKILL');
        await this.exited;
      }
    }
    this.#removeHome();
  }

  #removeHome() {
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true });
  }
}
