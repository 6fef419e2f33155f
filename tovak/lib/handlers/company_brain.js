'use strict';
// Company brains: memories one user publishes and others subscribe to by URL.
// Publishing and subscribing go through the team service, which can't be
// reached from here, so nothing is published, previewed or subscribed to: no
// URL is fetched and nothing is written at a `destZip`. What this server can
// answer honestly it does: which of its own memories could be published, and
// that there are no subscriptions.
//
// A server that does publish must treat `destZip` as any file write (a path
// ending in ".zip" inside the home folder or the memory locations, never
// replacing another file) and fetch only https URLs, no private addresses,
// with sizes capped.

const { activeMemories, textOf, timeOf } = require('../memories');

const TEAM_SERVICE_NEEDED =
  "Company brains need the Norva team service, which can't be reached from this computer.";
const NO_SUBSCRIPTION = 'There is no subscription to that company brain.';

const teamServiceNeeded = () => ({ code: 'offline', error: TEAM_SERVICE_NEEDED, ok: false });
const noSubscription = (emptyList = {}) => ({ error: NO_SUBSCRIPTION, ok: false, ...emptyList });
const textField = (body, key) => (typeof body[key] === 'string' ? body[key] : '');

// The active memories whose text holds `q`, ignoring case; all of them for an
// empty `q`. Newest first, as the memory list answers them.
function publishableMemories(ctx, body) {
  const q = textField(body, 'q').toLowerCase();
  const memories = activeMemories(ctx)
    .filter((m) => q === '' || textOf(m).toLowerCase().includes(q))
    .map((m, i) => ({ m, i, time: timeOf(m) }))
    .sort((a, b) => b.time - a.time || a.i - b.i)
    .map((r) => r.m);
  return { memories, ok: true };
}

// Without subscriptions, an empty URL (every subscription) has nothing to
// answer, and any other URL names none.
function ofSubscription(body, list) {
  return textField(body, 'url') === '' ? { ok: true, [list]: [] } : noSubscription({ [list]: [] });
}

function handlers(ctx) {
  return {
    company_brain_publishable_memories: (body) => publishableMemories(ctx, body),
    company_brain_publish: teamServiceNeeded,
    company_brain_preview: teamServiceNeeded,
    company_brain_subscribe: teamServiceNeeded,
    company_brain_list: () => ({ ok: true, subscriptions: [] }),
    company_brain_check_updates: (body) => ofSubscription(body, 'updates'),
    company_brain_memories: (body) => ofSubscription(body, 'memories'),
    company_brain_unsubscribe: () => noSubscription(),
  };
}

module.exports = { handlers, TEAM_SERVICE_NEEDED, NO_SUBSCRIPTION };
