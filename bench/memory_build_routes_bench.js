#!/usr/bin/env node
'use strict';
// A build of a vault as the user starts it: through the stand-in's routes, the stand-in started as
// the application starts it (with the note reader it attaches to its builder), each figure beside
// its floor as a ratio:
//
//   node bench/memory_build_routes_bench.js [--notes=5000]
//
// A generated vault of --notes notes (bench/vault_corpus.py), built once (`memories_build`) and
// watched through `progress` until done. Then:
//   - the stand-in's peak memory over its memory before the build, beside the notes' bytes
//     (target: at most 4x), read from the process's own counters;
//   - the bytes the stand-in handed to write calls during the build, less the answers it sent the
//     bench, beside the memories as stored at the end (target: at most 1.2x).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { endChild, post, showLogEnd, startStandIn } = require('./support');

function option(name, fallback) {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit === undefined ? fallback : hit.slice(name.length + 3);
}

const NOTES = Number(option('notes', '5000'));
const mib = (bytes) => bytes / 2 ** 20;

function row(label, value, unit, floorLabel, floor, target = null) {
  const ratio = floor > 0 ? value / floor : NaN;
  const goal = target === null ? '' : `  (target <= ${target}x: ${ratio <= target ? 'met' : 'NOT met'})`;
  console.log(`  ${label.padEnd(40)} ${value.toFixed(1).padStart(9)} ${unit}   ${floorLabel.padEnd(28)} ${floor.toFixed(1).padStart(9)} ${unit}   ratio ${ratio.toFixed(2)}${goal}`);
}

// Bytes of the answers the bench read: they are written by the stand-in too, and are not the build's.
const answered = { bytes: 0 };


function notesBytes(dir) {
  let total = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name.endsWith('.md')) total += fs.statSync(path.join(entry.parentPath ?? entry.path, entry.name)).size;
  }
  return total;
}

// The process's resident memory now and at its highest, in bytes.
function memoryOf(pid) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(text)[1]) * 1024;
  return { rss: kib('VmRSS'), peak: kib('VmHWM') };
}

// Bytes the process has handed to write calls so far.
function bytesWritten(pid) {
  return Number(/^wchar: (\d+)$/m.exec(fs.readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);
}

async function main() {
  console.log(`node ${process.version}, ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-build-bench-'));
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir, { mode: 0o700 });
  const vault = path.join(home, 'vault');
  execFileSync('python3', [path.join(__dirname, 'vault_corpus.py'), String(NOTES), vault]);
  const bytes = notesBytes(vault);

  // The stand-in's log, shown when the bench fails.
  const { child, log, ready } = startStandIn(home, dataDir);
  try {
    const { port, token } = await ready;
    const call = (op, body) => post(port, token, op, body, answered);

    // The server as the application finds it before a build: started, asked for its state.
    await call('status');
    await call('progress');
    const before = memoryOf(child.pid);
    let peak = before.rss;
    const wroteBefore = bytesWritten(child.pid);
    const answeredBefore = answered.bytes;
    const start = process.hrtime.bigint();
    await call('memories_build', { root: vault });
    let done = 0;
    for (;;) {
      const p = (await call('progress')).memories;
      peak = Math.max(peak, memoryOf(child.pid).rss);
      done = p.done;
      if (p.phase === 'done') break;
      if (p.phase === 'error') throw new Error('the build failed');
      await new Promise((resolve) => { setTimeout(resolve, 50); });
    }
    const took = Number(process.hrtime.bigint() - start) / 1e9;
    // The kernel's own high-water mark also sees a peak between two polls.
    peak = Math.max(peak, memoryOf(child.pid).peak);
    const wrote = bytesWritten(child.pid) - wroteBefore - (answered.bytes - answeredBefore);
    const stored = ['memories.json', 'memories.changes'].reduce((n, f) => n + (fs.existsSync(path.join(dataDir, f)) ? fs.statSync(path.join(dataDir, f)).size : 0), 0);
    console.log(`A build of ${done} notes (${mib(bytes).toFixed(1)} MiB) through the routes, to done in ${took.toFixed(1)} s`);
    row('peak memory added by the build', mib(peak - before.rss), 'MiB', 'the notes', mib(bytes), 4);
    row('bytes written by the build', mib(wrote), 'MiB', 'the memories as stored', mib(stored), 1.2);
    console.log(`load at the end ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  } catch (err) {
    showLogEnd(log);
    throw err;
  } finally {
    await endChild(child);
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err.stack || err);
  process.exit(1);
});
