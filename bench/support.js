'use strict';
// What the Node.js benches share: repeatable numbers, a median, the floor of writing a change, the
// stand-in started as the application starts it and ended for good, and a call of its routes.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const SERVER = path.join(__dirname, '..', 'tovak', 'server.js');

// A repeatable source of numbers in [0, 1).
function numbers(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return s / 2 ** 32;
  };
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// Milliseconds to append `bytes` bytes to a new file and sync it: the floor of writing a change.
function appendAndSync(file, bytes) {
  const start = process.hrtime.bigint();
  const fd = fs.openSync(file, 'a', 0o600);
  try {
    const data = Buffer.alloc(Math.max(1, bytes), 0x20);
    for (let off = 0; off < data.length;) off += fs.writeSync(fd, data, off, data.length - off);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  fs.rmSync(file);
  return took;
}

// The children a bench started and has not ended yet: ended with it however it ends (an error
// thrown past its catch, a closed standard output, Ctrl-C), never left running after it. The
// stand-in does not end with the process that started it.
const running = new Set();
let exitHooked = false;

function endsWithBench(child) {
  running.add(child);
  child.once('exit', () => running.delete(child));
  if (exitHooked) return child;
  exitHooked = true;
  process.on('exit', () => {
    for (const c of running) c.kill('SIGKILL');
  });
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.once(signal, () => {
      for (const c of running) c.kill('SIGKILL');
      process.kill(process.pid, signal);
    });
  }
  return child;
}

// Kills a child process and waits until it has exited.
async function endChild(child) {
  child.kill('SIGKILL');
  await new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.on('exit', resolve);
  });
}

// The stand-in spawned as the application spawns it, its log in `home`: {child, log, ready}, `ready`
// answering {port, token} from its ready line.
function startStandIn(home, dataDir, extraEnv = {}) {
  const env = { PATH: process.env.PATH, HOME: home, NORVA_HOME: dataDir, TMPDIR: os.tmpdir(), NORVA_TEST_MODEL_PORTS: 'none', ...extraEnv };
  const log = path.join(home, 'tovak.log');
  const logFd = fs.openSync(log, 'w');
  const child = endsWithBench(spawn(process.execPath, [SERVER], { env, stdio: ['ignore', 'pipe', logFd] }));
  fs.closeSync(logFd);
  const ready = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.slice(0, out.indexOf('\n')));
    });
    child.on('exit', () => reject(new Error('the stand-in exited before it was ready')));
  }).then((line) => {
    const [, portText, token] = line.split(' ');
    return { port: Number(portText), token };
  });
  return { child, log, ready };
}

// One call of the stand-in's routes, on a connection of its own as the application's core makes
// each call: its data, or a rejection that names the operation. `tally.bytes`, when given, adds the
// bytes of the answer as read.
function post(port, token, op, body = {}, tally = null) {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const failed = (why, cause) => reject(Object.assign(new Error(`${op}: ${why}`), cause ? { code: cause.code, cause } : {}));
    const req = http.request({
      host: '127.0.0.1', port, method: 'POST', path: `/${op}`, agent: false,
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json', 'content-length': Buffer.byteLength(text), host: `127.0.0.1:${port}` },
    }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('error', (err) => failed(`the answer broke off (${err.code || err.message})`, err));
      res.on('end', () => {
        if (tally) tally.bytes += res.socket.bytesRead;
        const raw = Buffer.concat(chunks).toString('utf8');
        let answer;
        try {
          answer = JSON.parse(raw);
        } catch {
          // Thrown here it would end the bench past its catch, without the stand-in's log.
          failed(`answered ${res.statusCode} with no envelope: ${JSON.stringify(raw.slice(0, 200))}`);
          return;
        }
        if (!answer.ok) failed(answer.error);
        else resolve(answer.data);
      });
    });
    req.on('error', (err) => failed(`the request failed (${err.code || err.message})`, err));
    req.end(text);
  });
}

// Shows the end of a stand-in's log on standard error: what a failed bench needs to say why.
function showLogEnd(log) {
  process.stderr.write(`the stand-in's log ends:\n${fs.readFileSync(log, 'utf8').slice(-4000)}\n`);
}

module.exports = {
  numbers, median, appendAndSync, endsWithBench, endChild, startStandIn, post, showLogEnd,
};
