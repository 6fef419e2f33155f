// A small client of the W3C WebDriver HTTP API, enough to drive WebKitWebDriver.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import net from 'node:net';

// No check reaches a model server this computer may run: unless a check names the ports of its own
// model servers, Ollama's address and every usual port of one point where nothing listens.
export const noModelServers = { OLLAMA_HOST: 'http://127.0.0.1:9', NORVA_TEST_MODEL_PORTS: 'none' };

// The kernel's parent-death signal: the driver, and the application it started, end with the
// checks' process however that ends.
const setpriv = ['/usr/bin/setpriv', '/bin/setpriv'].find((f) => existsSync(f));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const elementId = (element) => element['element-6066-11e4-a52e-4f735466cecf'];

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it answers something truthy; a throw counts as not yet. */
export async function waitFor(what, probe, ms = 30000) {
  const until = Date.now() + ms;
  let last;
  while (Date.now() < until) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) { last = err; }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

export class Driver {
  constructor(port, child) {
    this.base = `http://127.0.0.1:${port}`;
    this.child = child;
    this.session = null;
  }

  static async start({ env }) {
    const port = await freePort();
    const own = env.NORVA_TEST_MODEL_PORTS === undefined ? { ...env, ...noModelServers } : env;
    const [file, args] = setpriv ? [setpriv, ['--pdeathsig', 'TERM', '--', 'WebKitWebDriver', `--port=${port}`]] : ['WebKitWebDriver', [`--port=${port}`]];
    const child = spawn(file, args, { env: own, stdio: ['ignore', 'pipe', 'pipe'] });
    const driver = new Driver(port, child);
    driver.log = '';
    child.stdout.on('data', (d) => { driver.log += d; });
    child.stderr.on('data', (d) => { driver.log += d; });
    for (let i = 0; i < 100; i++) {
      try {
        const status = await driver.request('GET', '/status');
        if (status && status.ready !== undefined) return driver;
      } catch { /* not listening yet */ }
      await sleep(100);
    }
    throw new Error('WebKitWebDriver did not start:\n' + driver.log);
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) {
      const v = json.value || {};
      throw new Error(`${method} ${path}: ${v.error}: ${v.message}`);
    }
    return json.value;
  }

  async newSession(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = value.sessionId;
    return value;
  }

  s(path) { return `/session/${this.session}${path}`; }

  url() { return this.request('GET', this.s('/url')); }
  navigate(url) { return this.request('POST', this.s('/url'), { url }); }
  title() { return this.request('GET', this.s('/title')); }
  screenshot() { return this.request('GET', this.s('/screenshot')); }
  switchToFrame(id) { return this.request('POST', this.s('/frame'), { id }); }
  switchToParent() { return this.request('POST', this.s('/frame/parent'), {}); }
  findElement(css) { return this.request('POST', this.s('/element'), { using: 'css selector', value: css }); }
  // Real input, as a user's pointer and keyboard give it; `element` is a findElement answer.
  click(element) { return this.request('POST', this.s(`/element/${elementId(element)}/click`), {}); }
  // Keys typed into whatever has the focus; each entry of `chords` is pressed together
  // (a modifier first) and released in reverse.
  typeKeys(chords) {
    const actions = chords.flatMap((chord) => [
      ...[...chord].map((value) => ({ type: 'keyDown', value })),
      ...[...chord].reverse().map((value) => ({ type: 'keyUp', value })),
    ]);
    return this.request('POST', this.s('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }
  sendKeys(element, text) { return this.request('POST', this.s(`/element/${elementId(element)}/value`), { text }); }

  execute(script, args = []) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  // Runs an async function body in the page; answers {ok, value} or {ok:false, error}.
  async run(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async (...args) => { ${body} })(...args).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`;
    return this.request('POST', this.s('/execute/async'), { script, args });
  }

  async close({ keepDriver = false } = {}) {
    if (this.session) {
      try { await this.request('DELETE', this.s('')); } catch { /* the browser may be gone */ }
      this.session = null;
    }
    if (!keepDriver) this.child.kill('SIGTERM');
  }
}
