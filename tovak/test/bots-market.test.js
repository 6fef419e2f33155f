'use strict';
// The bots marketplace routes: the listing rules and the acquired bots are
// answered here; everything that needs the marketplace service says, in one
// plain sentence, that this server cannot do it.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./helpers');

test('listing rules are the defaults and the user has acquired nothing while signed out', async (t) => {
  const s = await startServer(t);
  const terms = await s.data('bots_market_terms', {});
  assert.deepEqual(
    [terms.minCents, terms.maxCents, terms.defaultCents, terms.minSamples, terms.minCapabilities, terms.minDemoTurns],
    [500, 29900, 2900, 3, 2, 2],
  );
  assert.equal(terms.categories.length, 11);
  assert.deepEqual(terms.categories.slice(0, 2), ['Growth', 'Social']);
  // A caller that changes the answer does not change the next one.
  terms.categories.pop();
  assert.equal((await s.data('bots_market_terms', {})).categories.length, 11);
  assert.deepEqual(await s.data('bots_market_owned', {}), { signedIn: false, purchases: [] });
});

test('every route that needs the marketplace service refuses with one sentence and writes nothing', async (t) => {
  const s = await startServer(t);
  const routes = {
    bots_market_catalog: {},
    bots_market_checkout: { botId: 'b1' },
    bots_market_install: { botId: 'b1' },
    bots_market_update: { botId: 'b1' },
    bots_market_rate: { botId: 'b1', stars: 5, note: '' },
    bots_market_listing: { id: 'l1' },
    bots_market_save: { name: 'Reel', submit: true },
    bots_market_listings: {},
    bots_market_preview: { id: 'l1' },
    bots_market_remove: { id: 'l1' },
  };
  const before = (await s.data('bots_list', {})).bots.length;
  for (const [route, body] of Object.entries(routes)) {
    const r = await s.call(route, body);
    assert.deepEqual([r.json.ok, r.json.error], [false, 'Not available on this computer.'], route);
  }
  assert.equal((await s.data('bots_list', {})).bots.length, before, 'a refused install made a bot');
});
