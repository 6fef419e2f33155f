'use strict';
// The bots marketplace routes. The catalogue, purchases, installs, ratings
// and the seller's listings live in the maker's marketplace service, which
// this server cannot reach: those routes say so. What needs no service is
// answered here: the listing rules (their defaults) and the acquired bots of
// a user who, as far as this server knows, is not signed in.

const { UserError } = require('../errors');

const NO_SERVICE = 'Not available on this computer.';

const TERMS = Object.freeze({
  minCents: 500,
  maxCents: 29900,
  defaultCents: 2900,
  categories: ['Growth', 'Social', 'Content', 'Video', 'Sales', 'Support', 'Research', 'Operations', 'Finance', 'Engineering', 'Personal'],
  minSamples: 3,
  minCapabilities: 2,
  minDemoTurns: 2,
});

const SERVICE_ROUTES = [
  'bots_market_catalog',
  'bots_market_checkout',
  'bots_market_install',
  'bots_market_update',
  'bots_market_rate',
  'bots_market_listing',
  'bots_market_save',
  'bots_market_listings',
  'bots_market_preview',
  'bots_market_remove',
];

function noService() {
  throw new UserError(NO_SERVICE);
}

function handlers() {
  const out = {
    bots_market_terms: () => ({ ...TERMS, categories: [...TERMS.categories] }),
    bots_market_owned: () => ({ signedIn: false, purchases: [] }),
  };
  for (const route of SERVICE_ROUTES) out[route] = noService;
  return out;
}

module.exports = { handlers, SERVICE_ROUTES, NO_SERVICE };
