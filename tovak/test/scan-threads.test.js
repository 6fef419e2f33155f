'use strict';
// Recall's scan shared by threads scores every row as one thread does, for
// any count of rows and threads, and falls back to one thread when a thread
// ends, holds a slice too long, or the rows are not in shared memory.

const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { rowsMemory, usable } = require('../lib/memory/int8-scan');
const { startThreads, threadsFor } = require('../lib/memory/scan-threads');
const { numbers } = require('./helpers');

const canShare = usable(16) && rowsMemory(1, 16, { shared: true }) !== null;

// A shared scanner of `count` rows of `dim` filled from `seed`, and the
// scores one thread gives them.
function filled(count, dim, seed, { shared = true } = {}) {
  const next = numbers(seed);
  const m = rowsMemory(count, dim, { shared });
  for (let i = 0; i < count * dim; i += 1) m.rows[i] = Math.floor(next() * 256) - 128;
  for (let i = 0; i < dim; i += 1) m.query[i] = Math.floor(next() * 65535) - 32767;
  m.scan(count);
  return { m, single: Float64Array.from(m.out) };
}

function sameScores(m, single, count, what) {
  for (let r = 0; r < count; r += 1) {
    if (m.out[r] !== single[r]) assert.fail(`${what}: row ${r} scored ${m.out[r]}, one thread ${single[r]}`);
  }
}

// Scans until the other threads have taken part of one (or `ms` pass),
// each scan checked against one thread's scores.
async function scanUntilShared(m, single, count, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    m.out.fill(NaN);
    m.scan(count);
    sameScores(m, single, count, what);
    if (m.threads.othersTook > 0) return;
    if (Date.now() > end) assert.fail(`${what}: the other threads never took a slice`);
    await new Promise((resolve) => { setTimeout(resolve, 5); });
  }
}

test('never more threads than the cores less one, nor more than four', () => {
  for (const [cores, threads] of [[1, 0], [2, 1], [4, 3], [5, 4], [8, 4], [64, 4]]) assert.equal(threadsFor(cores), threads, `${cores} cores`);
});

test('rows scored by several threads score as one thread scores them, whatever the rows and threads', { skip: !canShare && 'no shared WebAssembly memory here' }, async () => {
  // Counts that the slices do not divide, fewer rows than slices, one row.
  for (const [threads, count, dim] of [[1, 3001, 48], [2, 4999, 32], [3, 7, 16], [3, 1, 16], [4, 40000, 64], [4, 3333, 768]]) {
    const what = `${threads} threads, ${count} rows of ${dim}`;
    const { m, single } = filled(count, dim, count + threads);
    assert.equal(startThreads(m, count, { threads, minRows: 0 }), threads);
    try {
      await scanUntilShared(m, single, count, what);
      // Fewer rows than the memory holds: the rest are left as they were. A
      // thread put aside during the last scan may still be writing that scan's
      // scores of its slice (which the caller wrote too): waited for first.
      if (count > 1) {
        assert.ok(m.threads.settled(), what);
        m.out.fill(NaN);
        m.scan(count - 1);
        sameScores(m, single, count - 1, `${what}, one row fewer`);
        assert.ok(Number.isNaN(m.out[count - 1]), what);
      }
      // Another query: nothing of the last scan's is kept.
      for (let i = 0; i < dim; i += 1) m.query[i] = -m.query[i];
      m.scan(count);
      for (let r = 0; r < count; r += 1) assert.equal(m.out[r], -single[r] || 0, `${what}, the query turned, row ${r}`);
    } finally {
      m.close();
    }
  }
});

test('the threads are started only for rows in shared memory and many enough', { skip: !canShare && 'no shared WebAssembly memory here' }, () => {
  const { m: unshared, single } = filled(3000, 32, 5, { shared: false });
  assert.equal(startThreads(unshared, 3000, { threads: 2, minRows: 0 }), 0);
  unshared.out.fill(NaN);
  unshared.scan(3000);
  sameScores(unshared, single, 3000, 'not shared');
  const { m: few } = filled(100, 16, 6);
  assert.equal(startThreads(few, 100, { threads: 2, minRows: 101 }), 0);
  assert.equal(startThreads(few, 100, { threads: 0, minRows: 0 }), 0);
  assert.equal(few.threads, null);
});

test('a thread that ends leaves the scans to the caller, exact', { skip: !canShare && 'no shared WebAssembly memory here' }, async () => {
  const count = 20000;
  const { m, single } = filled(count, 32, 7);
  startThreads(m, count, { threads: 3, minRows: 0 });
  try {
    await scanUntilShared(m, single, count, 'before');
    const ended = new Promise((resolve) => { m.threads.workers[1].once('exit', resolve); });
    await m.threads.workers[1].terminate();
    await ended;
    assert.equal(m.threads.running, false);
    m.out.fill(NaN);
    m.scan(count);
    sameScores(m, single, count, 'after a thread ended');
  } finally {
    m.close();
  }
});

test('a slice taken and never scored is scored by the caller, and the threads are ended when the next scan finds it still taken', { skip: !canShare && 'no shared WebAssembly memory here' }, async () => {
  const count = 60000;
  const dim = 256;
  const { m, single } = filled(count, dim, 8);
  startThreads(m, count, { threads: 1, minRows: 0, stallMs: 1000 });
  // A thread that takes one of the first slices of a scan as the threads
  // do (watching for it without sleeping, to be first), and then never
  // scores it nor leaves it.
  const holder = new Worker(`
    const { workerData } = require('node:worker_threads');
    const c = new Int32Array(workerData);
    for (;;) {
      const gen = Atomics.load(c, 0);
      const next = Atomics.load(c, 1);
      if (gen !== 0 && next >>> 16 === gen && (next & 0xffff) <= 1) {
        Atomics.add(c, 9, 1);
        if (Atomics.compareExchange(c, 1, next, next + 1) === next) break;
        Atomics.sub(c, 9, 1);
      }
    }
    for (;;) Atomics.wait(c, 0, Atomics.load(c, 0), 50);`, { eval: true, workerData: m.threads.control.buffer });
  await new Promise((resolve) => { holder.once('online', resolve); });
  try {
    let stalled = false;
    const end = Date.now() + 20000;
    while (!stalled && Date.now() < end) {
      m.out.fill(NaN);
      const started = Date.now();
      m.scan(count);
      sameScores(m, single, count, 'a slice held');
      stalled = !m.threads.running;
      // The scan that took the slice did not wait for it.
      if (!stalled) assert.ok(Date.now() - started < 1000, 'a scan waited for the held slice');
      await new Promise((resolve) => { setTimeout(resolve, 5); });
    }
    assert.ok(stalled, 'the held slice never ended the threads');
  } finally {
    await holder.terminate();
    m.close();
  }
});
