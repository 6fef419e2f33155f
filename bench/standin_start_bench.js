#!/usr/bin/env node
'use strict';
// The stand-in's start, from outside: from its spawn to its first answer (`status`), beside a
// bare node HTTP server spawned the same way that answers at once (target: at most 1.5x). Runs
// interleaved, each in a fresh home; the medians are compared.
//
//   node bench/standin_start_bench.js [--runs=20]

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { endChild, endsWithBench, median } = require('./support');

const SERVER = path.join(__dirname, '..', 'tovak', 'server.js');
const RUNS = Number((process.argv.find((a) => a.startsWith('--runs=')) || '--runs=20').slice(7));

// The floor: node starting, listening on loopback, printing its port and answering one POST.
const BARE = `
const http = require('node:http');
const server = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    const body = JSON.stringify({ ok: true, data: { up: true } });
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  });
});
server.listen({ host: '127.0.0.1', port: 0 }, () => process.stdout.write('NORVA_TOVAK_READY ' + server.address().port + ' t\\n'));
`;

function post(port, token, op) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: `/${op}`, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json', host: `127.0.0.1:${port}` } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.end('{}');
  });
}

// Milliseconds from the spawn to the first answer.
async function firstAnswer(args) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-start-bench-'));
  const env = { PATH: process.env.PATH, HOME: home, NORVA_HOME: path.join(home, '.norva'), TMPDIR: os.tmpdir(), NORVA_TEST_MODEL_PORTS: 'none' };
  const start = process.hrtime.bigint();
  const child = endsWithBench(spawn(process.execPath, args, { env, stdio: ['ignore', 'pipe', 'ignore'] }));
  try {
    const line = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (d) => {
        out += d;
        const end = out.indexOf('\n');
        if (end >= 0) resolve(out.slice(0, end));
      });
      child.on('exit', () => reject(new Error('exited before it was ready')));
    });
    const [, port, token] = line.split(' ');
    const answer = await post(Number(port), token, 'status');
    if (!answer.ok) throw new Error(`status failed: ${answer.error}`);
    return Number(process.hrtime.bigint() - start) / 1e6;
  } finally {
    await endChild(child);
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function main() {
  console.log(`node ${process.version}, ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const standIn = [];
  const bare = [];
  await firstAnswer([SERVER]);
  for (let i = 0; i < RUNS; i += 1) {
    standIn.push(await firstAnswer([SERVER]));
    bare.push(await firstAnswer(['-e', BARE]));
  }
  const a = median(standIn);
  const b = median(bare);
  const ratio = a / b;
  console.log(`  stand-in: spawn to first answer, median of ${RUNS}   ${a.toFixed(1).padStart(8)} ms   bare node server ${b.toFixed(1).padStart(8)} ms   ratio ${ratio.toFixed(2)}  (target <= 1.5x: ${ratio <= 1.5 ? 'met' : 'NOT met'})`);
  console.log(`load at the end ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
}

main().catch((err) => {
  console.error(err.stack || err);
  process.exit(1);
});
