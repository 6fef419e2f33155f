'use strict';
// Long work (a zip of hundreds of megabytes read and compared, hundreds of
// files written and synced one by one) runs in a worker thread, so that every
// other call keeps being answered meanwhile. Jobs of one queue run one at a
// time: two imports never write the same files at once.

const path = require('node:path');
const { UserError } = require('./errors');

const WORKER = path.join(__dirname, 'off-loop-worker.js');
const queues = new Map();

// What a worker can be handed of the server's context: its plain values.
function plainCtx(ctx) {
  return Object.fromEntries(Object.entries(ctx).filter(([, v]) => v === null || (typeof v !== 'object' && typeof v !== 'function')));
}

// `limits`: `timeoutMs` (the worker is ended then, and the call refused with
// `tooSlow`), `heapMb` (its heap; beyond it the call is refused with
// `tooLarge`). Input from outside read this way costs its own thread and at
// most those bounds, never everyone's time.
function runJob(modulePath, name, ctx, args, limits = {}) {
  return new Promise((resolve, reject) => {
    const options = { workerData: { modulePath, name, ctx: plainCtx(ctx), args } };
    if (limits.heapMb) options.resourceLimits = { maxOldGenerationSizeMb: limits.heapMb, maxYoungGenerationSizeMb: Math.min(64, limits.heapMb) };
    // The threads' module loads with the first job: the stand-in's first answer would wait for it.
    const { Worker } = require('node:worker_threads');
    const worker = new Worker(WORKER, options);
    let settled = false;
    let timer = null;
    const settle = (fn, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      fn(value);
    };
    if (limits.timeoutMs) {
      timer = setTimeout(() => {
        settle(reject, new UserError(limits.tooSlow || 'The work took too long and was stopped.'));
        worker.terminate();
      }, limits.timeoutMs);
    }
    worker.once('message', (m) => {
      if (m.ok) settle(resolve, m.value);
      else settle(reject, m.user ? new UserError(m.message) : new Error(m.message));
    });
    worker.once('error', (err) => {
      if (err && err.code === 'ERR_WORKER_OUT_OF_MEMORY' && limits.tooLarge) settle(reject, new UserError(limits.tooLarge));
      else settle(reject, err);
    });
    worker.once('exit', (code) => {
      settle(reject, new Error(`the worker stopped (${code}) before it answered`));
    });
  });
}

// Runs `require(modulePath)[name](ctx, ...args)` in a worker of its own at
// once, within `limits` (as runJob).
function runBounded(limits, modulePath, name, ctx, ...args) {
  return runJob(modulePath, name, ctx, args, limits);
}

// Runs `require(modulePath)[name](ctx, ...args)` in a worker, after the jobs already queued in `queue`.
function runOffLoop(queue, modulePath, name, ctx, ...args) {
  const before = queues.get(queue) || Promise.resolve();
  const job = before.catch(() => {}).then(() => runJob(modulePath, name, ctx, args));
  queues.set(queue, job);
  job.catch(() => {}).finally(() => {
    if (queues.get(queue) === job) queues.delete(queue);
  });
  return job;
}

module.exports = { runOffLoop, runBounded, plainCtx };
