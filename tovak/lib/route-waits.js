'use strict';
// How long the native core waits for a bots route (bots-route-waits.json, the
// file its own table is built from), and how long this server may wait on
// something slow inside that route: always less, so the interface gets this
// server's answer ("did not answer in time" and why), never the core's
// transport error.

const WAITS = require('./bots-route-waits.json');

// Kept for answering after the wait: the reply's way back, and a process ended on the way.
const MIN_MARGIN_MS = 5000;

/** The core's wait for `route`, in ms. */
function coreWaitMs(route) {
  const s = Object.hasOwn(WAITS.routes, route) ? WAITS.routes[route] : WAITS.default;
  return s * 1000;
}

/**
 * The time this server may spend waiting inside `route`. Tests shorten it
 * through the environment, only under the test hooks.
 */
function routeBudgetMs(route, env = process.env) {
  const given = Number(env.NORVA_TOVAK_TEST_ROUTE_WAIT_MS);
  if (env.NORVA_TOVAK_TEST && Number.isFinite(given) && given > 0) return given;
  const core = coreWaitMs(route);
  return core - Math.max(MIN_MARGIN_MS, Math.round(core / 10));
}

module.exports = { coreWaitMs, routeBudgetMs };
