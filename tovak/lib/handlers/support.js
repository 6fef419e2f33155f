'use strict';
// Support chat, the account's feature flags and access requests. The support
// service and the team service that set these live outside this computer and
// are never reached from here, so the answers say what is true of this server
// alone: the chat is closed (the interface offers its support form instead),
// nobody is signed in, and a feature is "enabled" only when this server really
// serves the operations behind it.
//
// A chat message and any e-mail address sent with it are not read, kept or
// logged.

const { refusal } = require('./team');

const SUPPORT_UNREACHABLE =
  "Support chat needs the Norva support service, which can't be reached from this computer.";

// The flags that follow this server's own operations: a flag is "enabled"
// when every operation its screen calls has a handler here. Never
// "requestable": a request cannot be sent from here.
const SERVED_FEATURES = {
  brainPagesMode: ['brain_pages_list', 'brain_page_read'],
  claudeMode: ['claudemode_inventory', 'claudemode_pin', 'claudemode_dismiss', 'claudemode_drift_diff',
    'claudemode_shadow_diff', 'claudemode_plugin_set'],
  openaiMode: ['openaimode_inventory', 'openaimode_apply_bridge'],
  // The Gmail and Google Drive cards of the Connections page.
  googleSourcesMode: ['gdrive_status', 'gdrive_connect', 'gdrive_sync_now', 'gdrive_disconnect', 'gmail_status', 'gmail_imap_status'],
};

// Features that need the team service or the shared marketplace.
const HIDDEN = ['marketplaceMode', 'teamMode'];

function flagsFor(served) {
  const flags = {};
  for (const [flag, ops] of Object.entries(SERVED_FEATURES)) {
    flags[flag] = ops.every((op) => served.has(op)) ? 'enabled' : 'hidden';
  }
  for (const flag of HIDDEN) flags[flag] = 'hidden';
  return flags;
}

function handlers(ctx) {
  // The operations this server answers are those of the one table it answers
  // from (ctx.operations, set once every area is gathered). Gathering them
  // again here would make a second set of handlers, with their own build
  // worker, and leave ctx.operations pointing at it.
  const servedOps = () => new Set(Object.keys(ctx.operations || {}));
  const chatRefused = () => ({ code: 'offline', error: SUPPORT_UNREACHABLE, ok: false });
  return {
    support_chat_status: () => ({ enabled: false, ok: true }),
    support_chat: chatRefused,
    support_chat_escalate: chatRefused,
    feature_request: () => refusal(),
    capabilities: () => ({
      featureRequests: {},
      features: [],
      flags: flagsFor(servedOps()),
      signedIn: false,
      teamFeatures: false,
    }),
  };
}

module.exports = { handlers, SERVED_FEATURES, SUPPORT_UNREACHABLE };
