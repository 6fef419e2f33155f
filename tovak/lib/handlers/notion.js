'use strict';
// Notion's local copy of the user's pages. The Notion desktop application has
// no Linux build, so there is no local copy here to find or read: detection
// answers not found, the status not available, and connecting or syncing
// `not_found` whatever database path is given. What notion.json holds (a link
// kept from elsewhere) is still reported, and disconnecting clears it.

const { sourceState, count, time, isObject, fail } = require('../source-state');

const FILE = 'notion.json';

function handlers(ctx) {
  const store = sourceState(ctx, FILE);

  function status() {
    const raw = store.read();
    return {
      available: false,
      connected: raw.connected === true,
      lastSyncAt: time(raw.lastSyncAt),
      pageCount: 0,
      processedCount: count(raw.processedCount),
      stats: isObject(raw.stats) ? raw.stats : {},
    };
  }

  return {
    notion_status: status,
    notion_detect: () => ({ found: false, pageCount: 0 }),
    // Whatever path is given: there is no local copy on this system to open.
    notion_connect: () => fail('not_found'),
    notion_disconnect: () => {
      store.remove();
      return { ok: true };
    },
    notion_sync: () => fail('not_found'),
  };
}

module.exports = { handlers, FILE };
