'use strict';
// One job of off-loop.js: the named function of a module, its answer posted back.

const { parentPort, workerData } = require('node:worker_threads');
const { UserError } = require('./errors');

const { modulePath, name, ctx, args } = workerData;
Promise.resolve()
  .then(() => require(modulePath)[name](ctx, ...args))
  .then(
    (value) => parentPort.postMessage({ ok: true, value }),
    (err) => parentPort.postMessage({ ok: false, user: err instanceof UserError, message: String((err && err.message) || err) }),
  );
