'use strict';
// The routes of the Claude setup seen from Norva: the Claude mode inventory and
// its actions, the transfer of a setup between computers, and the bridge that
// copies Claude skills into Codex. Their bodies are ../claude-mode.js (and
// ../claude-transfer.js for the transfer).

const { runOffLoop } = require('../off-loop');
const mode = require('../claude-mode');

// The bodies that run off the loop, by path for the worker.
const MODE = require.resolve('../claude-mode');
const TRANSFER = require.resolve('../claude-transfer');

function handlers(ctx) {
  return {
    claudemode_inventory: () => mode.claudemodeInventory(ctx),
    claudemode_pin: (body) => mode.claudemodePin(ctx, body),
    claudemode_dismiss: (body) => mode.claudemodeDismiss(ctx, body),
    claudemode_drift_diff: (body) => mode.claudemodeDriftDiff(ctx, body),
    claudemode_shadow_diff: (body) => mode.claudemodeShadowDiff(ctx, body),
    // A settings file may be megabytes: edited off the loop, in turn with the imports that edit Claude's files too.
    claudemode_plugin_set: (body) => runOffLoop('claude-transfer', MODE, 'claudemodePluginSet', ctx, body),
    claude_mcp_list: () => mode.claudeMcpList(ctx),
    claude_export: (body) => runOffLoop('claude-transfer', TRANSFER, 'claudeExport', ctx, body),
    // Reading a large zip and writing many files each take seconds: off the loop that answers every other call.
    claude_import_preview: (body) => runOffLoop('claude-transfer', TRANSFER, 'claudeImportPreview', ctx, body),
    claude_import_apply: (body) => runOffLoop('claude-transfer', TRANSFER, 'claudeImportApply', ctx, body),
    claude_import_undo: (body) => runOffLoop('claude-transfer', TRANSFER, 'claudeImportUndo', ctx, body),
    openaimode_inventory: () => mode.openaimodeInventory(ctx),
    openaimode_apply_bridge: (body) => mode.openaimodeApplyBridge(ctx, body),
  };
}

module.exports = { handlers };
