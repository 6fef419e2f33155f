'use strict';
// Starts the real server as a child process, the way the desktop app does,
// and talks to it over loopback HTTP. Every process and folder made here is
// the test's own: ended and removed when its test ends, and when the test
// file ends however it ends (a runner that stops a file past its time limit
// sends SIGTERM; one killed outright takes its children with it).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const SERVER = path.join(__dirname, '..', 'server.js');
const READY_RE = /^NORVA_TOVAK_READY (\d+) (\S+)$/;

// No test reaches a model server this computer may run: Ollama's address and
// every usual port of a model server point where nothing listens (the discard
// port). A test that needs one starts a fake of its own and names its port.
// No test reaches the user's system keyring either: the session bus is one
// where nothing listens, unless a test starts a keyring of its own.
const NO_MODEL_SERVERS = {
  OLLAMA_HOST: 'http://127.0.0.1:9', NORVA_TEST_MODEL_PORTS: 'none', DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/norva-test-bus',
};
// The same for the stand-in's code that a test runs in its own process.
Object.assign(process.env, NO_MODEL_SERVERS);

// What the file still holds: the process groups it started and the folders it
// made, each dropped once its test has ended it.
const owned = { groups: new Set(), dirs: new Set() };

function endAllOwned() {
  for (const pid of owned.groups) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  for (const dir of owned.dirs) fs.rmSync(dir, { recursive: true, force: true });
}
process.on('exit', endAllOwned);
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => process.exit(128 + os.constants.signals[signal]));
}

// The kernel's parent-death signal, so that a child outlives no test file,
// not even one killed outright.
const SETPRIV = ['/usr/bin/setpriv', '/bin/setpriv'].find((f) => fs.existsSync(f));

// Spawns `command` as the leader of a process group of its own, which is
// killed (with whatever it started and did not move out of it) when the test
// ends. Answers the child with `closed`, which settles once it has exited and
// its pipes are drained.
function spawnOwned(t, command, args = [], options = {}) {
  const [file, argv] = SETPRIV ? [SETPRIV, ['--pdeathsig', 'KILL', '--', command, ...args]] : [command, args];
  const child = spawn(file, argv, { ...options, detached: true });
  const closed = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal }));
    child.on('error', () => resolve({ code: null, signal: null }));
  });
  if (child.pid !== undefined) {
    const pid = child.pid;
    owned.groups.add(pid);
    closed.then(() => {
      // The group may hold a grandchild that outlived its leader.
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {
        // none left
      }
      owned.groups.delete(pid);
    });
  }
  t.after(async () => {
    if (child.pid !== undefined && owned.groups.has(child.pid)) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await closed;
  });
  return { child, closed };
}

// The servers each test started. A test's folders are removed only after its servers have ended:
// hooks run in the order they were added, and a server still writing into its data folder makes
// the removal fail with ENOTEMPTY.
const serversOf = new WeakMap();

async function endServers(t) {
  const procs = [...(serversOf.get(t) || [])];
  await Promise.all(procs.map(async ({ child, closed }) => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await closed;
  }));
}

// A repeatable source of numbers in [0, 1): the same cases at every run.
function numbers(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return s / 2 ** 32;
  };
}

// A store's counts may still be landing from a write the test began last:
// a file that lands after the removal emptied its folder fails the folder's
// own removal, which only removing the tree again mends (the engine's own
// retries try the emptied folder alone).
async function removeTree(dir) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch (err) {
      if (err.code !== 'ENOTEMPTY' || attempt >= 50) throw err;
      await new Promise((resolve) => { setTimeout(resolve, 100); });
    }
  }
}

function tempDir(t, prefix = 'tovak-test-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  owned.dirs.add(dir);
  t.after(async () => {
    await endServers(t);
    await removeTree(dir);
    owned.dirs.delete(dir);
  });
  return dir;
}

// A fresh home folder with its data folder path; nothing is created in it.
function fixtureHome(t) {
  const home = tempDir(t);
  return { home, dataDir: path.join(home, '.norva') };
}

// Spawns the server and collects its output. `readyLine` resolves with the
// first stdout line, or null when stdout ends without one. `dropEnv`: prefixes
// of the test runner's own variables the server must not inherit. `via`: a
// command line the server's own is handed to (it runs it in its place).
function spawnServer(t, { home, env = {}, unsetNorvaHome = false, dropEnv = [], via = [] } = {}) {
  const base = { ...process.env };
  for (const k of Object.keys(base)) if (k.startsWith('NORVA_') || dropEnv.some((p) => k.startsWith(p))) delete base[k];
  // A temporary folder of its own, removed once it has ended: one it leaves when killed goes too.
  const tmp = tempDir(t, 'tovak-tmp-');
  // tmux's sockets there too, so that a bot's live session never reaches the user's own tmux.
  const childEnv = { ...base, HOME: home, NORVA_HOME: path.join(home, '.norva'), TMPDIR: tmp, TMUX_TMPDIR: tmp, ...NO_MODEL_SERVERS, ...env };
  if (unsetNorvaHome) delete childEnv.NORVA_HOME;
  const [command, ...args] = [...via, process.execPath, SERVER];
  const { child, closed } = spawnOwned(t, command, args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderrBytes: 0, stderr: '' };
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => { out.stdout += d; });
  child.stderr.on('data', (d) => {
    out.stderrBytes += d.length;
    if (out.stderr.length < 65536) out.stderr += d.toString('utf8');
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // 'exit' can come before the pipes are drained; `closed` comes after both.
  const readyLine = new Promise((resolve) => {
    const check = () => {
      const nl = out.stdout.indexOf('\n');
      if (nl >= 0) resolve(out.stdout.slice(0, nl));
    };
    child.stdout.on('data', check);
    child.stdout.on('end', () => resolve(out.stdout.includes('\n') ? out.stdout.slice(0, out.stdout.indexOf('\n')) : null));
  });
  if (!serversOf.has(t)) {
    serversOf.set(t, new Set());
    t.after(() => endServers(t));
  }
  serversOf.get(t).add({ child, closed });
  return { child, out, exited, closed, readyLine };
}

// A running server with its port and token.
async function startServer(t, opts = {}) {
  const home = opts.home || fixtureHome(t).home;
  const proc = spawnServer(t, { ...opts, home });
  const line = await proc.readyLine;
  const m = READY_RE.exec(line || '');
  if (!m) throw new Error(`no ready line; stdout=${JSON.stringify(proc.out.stdout)} stderr=${proc.out.stderr}`);
  const port = Number(m[1]);
  const token = m[2];
  const server = { ...proc, home, dataDir: path.join(home, '.norva'), port, token };
  server.request = (reqOpts) => request({ port, ...reqOpts });
  server.call = (op, body = {}, headers = {}) => request({
    port,
    path: `/${op}`,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });
  // The data of a successful call; fails the test on anything else.
  server.data = async (op, body) => {
    const r = await server.call(op, body);
    if (r.status !== 200 || !r.json || r.json.ok !== true) throw new Error(`${op}: ${r.status} ${r.text}`);
    return r.json.data;
  };
  return server;
}

function request({ port, method = 'POST', path: reqPath = '/status', headers = {}, body = null, host }) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (host !== undefined) h.Host = host;
    const req = http.request({ host: '127.0.0.1', port, method, path: reqPath, headers: h, agent: false, setHost: host === undefined }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body !== null) req.write(body);
    req.end();
  });
}

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(value));
}

function readJournal(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

function sleep(ms) {
  return new Promise((resolve) => {
    setTimeout(resolve, ms);
  });
}

// Asks `probe` again until it answers something truthy, which it returns; fails naming `what` after `ms`,
// a safety net far above what the wait takes on a busy machine.
async function until(what, probe, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// Follows a bots run through bots_wait until it ends; answers its events.
async function follow(s, runId) {
  const events = [];
  for (let i = 0; i < 100; i++) {
    const r = await s.data('bots_wait', { run_id: runId, after: events.length ? events.at(-1).seq : 0, wait_ms: 8000 });
    events.push(...r.events);
    if (!r.active && r.events.length === 0) return events;
  }
  throw new Error('the run never ended');
}

// Sends `text` to the bot `id` and follows the run: what was sent, the run's
// events and the bot's answer; `extra` joins the send's body. With a server
// that records its engine's calls, `call` is the last of them.
async function say(s, id, text, extra = {}) {
  const sent = await s.data('bots_send', { id, text, attachments: [], ...extra });
  const events = await follow(s, sent.run.id);
  const reply = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role !== 'user').at(-1);
  return { sent, events, reply, call: typeof s.runs === 'function' ? s.runs().at(-1) : undefined };
}

// The memory store as the server reads it: memories.json and the changes a
// build appended since it was last written whole.
function readMemoryStoreIn(dataDir) {
  return require('../lib/memory/memory-changes').readStoreWithChanges(path.join(dataDir, 'memories.json'), null).store;
}

module.exports = { numbers, readMemoryStoreIn, READY_RE, NO_MODEL_SERVERS, spawnOwned, tempDir, fixtureHome, spawnServer, startServer, request, writeJson, readJournal, sleep, until, follow, say };
