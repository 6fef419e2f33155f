'use strict';
// Starts the real server as a child process, the way the desktop app does,
// and talks to it over loopback HTTP.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const SERVER = path.join(__dirname, '..', 'server.js');
const READY_RE = /^NORVA_TOVAK_READY (\d+) (\S+)$/;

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

function tempDir(t, prefix = 'tovak-test-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  t.after(async () => {
    await endServers(t);
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 3 });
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
// of the test runner's own variables the server must not inherit.
function spawnServer(t, { home, env = {}, unsetNorvaHome = false, dropEnv = [] } = {}) {
  const base = { ...process.env };
  for (const k of Object.keys(base)) if (k.startsWith('NORVA_') || dropEnv.some((p) => k.startsWith(p))) delete base[k];
  // No test reaches a model server this computer may run: nothing listens on the discard port.
  const childEnv = { ...base, HOME: home, NORVA_HOME: path.join(home, '.norva'), OLLAMA_HOST: 'http://127.0.0.1:9', ...env };
  if (unsetNorvaHome) delete childEnv.NORVA_HOME;
  const child = spawn(process.execPath, [SERVER], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderrBytes: 0, stderr: '' };
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => { out.stdout += d; });
  child.stderr.on('data', (d) => {
    out.stderrBytes += d.length;
    if (out.stderr.length < 65536) out.stderr += d.toString('utf8');
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // 'exit' can come before the pipes are drained; 'close' comes after both.
  const closed = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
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

// Asks `probe` again until it answers something truthy, which it returns; fails naming `what` after `ms`.
async function until(what, probe, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

module.exports = { READY_RE, tempDir, fixtureHome, spawnServer, startServer, request, writeJson, readJournal, sleep, until };
