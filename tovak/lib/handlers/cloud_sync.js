'use strict';
// Cloud sync. This server reaches no cloud service, so this computer is in the
// storage mode "local" and stays there: switching to "cloud" and syncing are
// refused in the data, with a sentence that says why and that the memories
// stay here. Nothing is stored: the mode cannot change.

const { activeCount } = require('../memory').store;

const CLOUD_UNREACHABLE =
  "Cloud sync needs the Norva cloud service, which can't be reached from this computer. Your memories stay on this computer.";

function cloudRefusal(extra = {}) {
  return { code: 'offline', error: CLOUD_UNREACHABLE, ok: false, ...extra };
}

function status(ctx) {
  return {
    authed: false,
    baseUrl: null,
    cloudCounts: null,
    lastError: null,
    lastSyncAt: null,
    localCounts: activeCount(ctx),
    mode: 'local',
    syncEnabled: false,
  };
}

function setMode(body) {
  if (body.mode === 'local') return { mode: 'local', ok: true };
  if (body.mode === 'cloud') return cloudRefusal({ mode: 'local' });
  return { error: 'Unknown storage mode.', mode: 'local', ok: false };
}

function handlers(ctx) {
  return {
    'cloud/status': () => status(ctx),
    'cloud/mode': (body) => setMode(body),
    'cloud/sync': () => cloudRefusal(),
  };
}

module.exports = { handlers, cloudRefusal, CLOUD_UNREACHABLE };
