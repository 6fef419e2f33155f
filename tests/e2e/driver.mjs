// Starts `norva --ipc-stdio --headless` as a child and talks to it in JSON lines.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const norvaBin = process.env.NORVA_BIN || path.join(repoRoot, 'build', 'norva');

// Polls `check` (which may be async) until it answers something truthy, and answers that; throws
// naming `what` once `timeoutMs` has passed. The limit is a safety net, never what a test measures.
export async function until(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

export function makeHome() {
  return mkdtempSync(path.join(tmpdir(), 'norva-e2e-'));
}

export class Norva {
  // env: extra environment; home: the HOME folder (a fresh one when absent).
  constructor({ env = {}, home } = {}) {
    this.home = home || makeHome();
    this.ownsHome = !home;
    this.nextId = 1;
    this.waiting = new Map();
    this.events = [];
    this.eventWaiters = [];
    this.errors = [];
    this.child = spawn(norvaBin, ['--ipc-stdio', '--headless'], {
      env: { PATH: process.env.PATH, HOME: this.home, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.stderr = '';
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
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

  nextEvent(name, timeoutMs = 5000) {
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

  // Ends the input and waits for the driver to answer what is running and exit.
  async close() {
    this.child.stdin.end();
    const result = await this.exited;
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true });
    return result;
  }
}
