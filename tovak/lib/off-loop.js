'use strict';
// Long work (a zip of hundreds of megabytes read and compared, hundreds of
// files written and synced one by one) runs in a worker thread, so that every
// other call keeps being answered meanwhile. Jobs of one queue run one at a
// time: two imports never write the same files at once.

const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { UserError } = require('./errors');

const WORKER = path.join(__dirname, 'off-loop-worker.js');
const queues = new Map();

// What a worker can be handed of the server's context: its plain values.
function plainCtx(ctx) {
  return Object.fromEntries(Object.entries(ctx).filter(([, v]) => v === null || (typeof v !== 'object' && typeof v !== 'function')));
}

function runJob(modulePath, name, ctx, args) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(WORKER, { workerData: { modulePath, name, ctx: plainCtx(ctx), args } });
    let settled = false;
    worker.once('message', (m) => {
      settled = true;
      if (m.ok) resolve(m.value);
      else reject(m.user ? new UserError(m.message) : new Error(m.message));
    });
    worker.once('error', (err) => {
      if (settled) return;
      settled = true;
      reject(err);
    });
    worker.once('exit', (code) => {
      if (!settled) reject(new Error(`the worker stopped (${code}) before it answered`));
    });
  });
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

module.exports = { runOffLoop, plainCtx };
