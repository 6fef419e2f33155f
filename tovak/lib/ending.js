'use strict';
// The end of the server. The application asks it to end with SIGTERM and
// kills it a few seconds later; in between, what parts of the server hold in
// memory and have not yet written (memories, build records) is written out.
// Writes made on the process's 'exit' (the vectors) follow on the exit itself.

const flushers = new Set();
let ending = null;

// Registers a step to run before the server ends; it may be async.
function whenEnding(step) {
  flushers.add(step);
}

// Runs every registered step at most once, together, each failure logged and
// the rest still run; resolves when all have settled or `boundMs` has passed.
function flushAll(boundMs, log = () => {}) {
  if (ending) return ending;
  const steps = [...flushers].map((step) => Promise.resolve().then(step).catch((err) => log(`not written at exit: ${err.message}`)));
  let timer;
  const bound = new Promise((resolve) => {
    timer = setTimeout(() => {
      log('exit: writes still running after the bound; ending anyway');
      resolve();
    }, boundMs);
  });
  ending = Promise.race([Promise.all(steps), bound]).finally(() => clearTimeout(timer));
  return ending;
}

// Ends the server on SIGTERM once everything is written out, within `boundMs`
// (below the application's own bound, after which it is killed).
function endOnTerm({ server, boundMs, log }) {
  process.on('SIGTERM', () => {
    if (ending) return;
    server.close();
    flushAll(boundMs, log).finally(() => process.exit(0));
  });
}

module.exports = { whenEnding, flushAll, endOnTerm };
