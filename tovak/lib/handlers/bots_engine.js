'use strict';
// The bots routes of what runs on the AI engine leave behind: a run's file
// edits in a folder (kept, or put back), a code bot's copies (their changes,
// commit, merge, pull request, throwing one away), the hand-offs a run made,
// and the AI-assisted import. The work is in ../file-changes.js,
// ../bots/code-copies.js, ../bots/handoffs.js and ../bots/ai-import.js.

const { UserError } = require('../errors');
const { readBots, findBot } = require('../bots/store');
const fileChanges = require('../bots/file-changes');
const codeCopies = require('../bots/code-copies');
const handoffs = require('../bots/handoffs');
const aiImport = require('../bots/ai-import');
const { request, planOf } = require('./bots_import');

function botOf(ctx, id) {
  const bot = findBot(readBots(ctx), typeof id === 'string' ? id : '');
  if (!bot) throw new UserError('Unknown bot.');
  return bot;
}

// A code route names the bot and one of its threads.
function codeRoute(ctx, body, work) {
  const bot = botOf(ctx, body.id);
  if (typeof body.thread !== 'string' || !body.thread) throw new UserError('copy_not_found');
  if (body.message !== undefined && body.message !== null && (typeof body.message !== 'string' || body.message.length > 300)) {
    throw new UserError('message must be a text of at most 300 characters.');
  }
  return work(ctx, bot, { ...body, message: typeof body.message === 'string' ? body.message.trim() || null : null });
}

function delegations(ctx, body) {
  const bot = botOf(ctx, body.bot_id);
  if (!Array.isArray(body.run_ids)) throw new UserError('run_ids must be a list of run ids.');
  return handoffs.listFor(ctx, bot.id, body.run_ids.filter((r) => typeof r === 'string'));
}

function handlers(ctx, _index, env = process.env) {
  return {
    bots_changes: (body) => fileChanges.changes(ctx, body.run_id),
    bots_changes_keep: (body) => fileChanges.keep(ctx, body.run_id),
    bots_changes_undo: (body) => fileChanges.undo(ctx, body.run_id, body.paths),
    bots_code_pending: (body) => codeCopies.pending(ctx, botOf(ctx, body.id)),
    bots_code_changes: (body) => codeRoute(ctx, body, (c, bot, b) => codeCopies.codeChanges(c, bot, b.thread)),
    bots_code_commit: (body) => codeRoute(ctx, body, codeCopies.commit),
    bots_code_merge: (body) => codeRoute(ctx, body, codeCopies.merge),
    bots_code_pr: (body) => codeRoute(ctx, body, codeCopies.pullRequest),
    bots_code_undo: (body) => codeRoute(ctx, body, codeCopies.undo),
    bots_delegations: (body) => delegations(ctx, body),
    bots_importfrom_ai_ready: (body) => aiImport.ready(body, env),
    bots_importfrom_ai_status: (body) => aiImport.status(body),
    bots_importfrom_ai_start: (body) => aiImport.start(body, env, { request: request({ kind: 'claude_code' }).text, planOf }),
    bots_importfrom_ai_cancel: (body) => aiImport.cancel(body),
  };
}

module.exports = { handlers };
