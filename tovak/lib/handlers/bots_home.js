'use strict';
// The bots home's routes: the list and its management, each bot's messages
// and runs, sending and stopping, attachments and the chat's AI choice. The
// bots home itself is ../bots/home.js.

const { routeBudgetMs } = require('../route-waits');
const { migrate } = require('../bots/messages');
const engineState = require('../bots/engine-state');
const home = require('../bots/home');

function handlers(ctx, _index, env = process.env) {
  migrate(ctx);
  home.planAllRetries(ctx, env);
  return {
    bots_list: () => home.list(ctx),
    bots_threads_overview: () => home.overview(ctx),
    bots_messages: (body) => home.messages(ctx, body),
    bots_runstate: (body) => home.runstate(ctx, body),
    bots_claude_status: (body) => engineState.claudeStatus(body, env, ctx.home, { budgetMs: routeBudgetMs('bots_claude_status', env) }),
    bots_wait: (body) => home.wait(body),
    bots_send: (body) => home.send(ctx, body, env),
    bots_stop: (body) => home.stop(body),
    bots_update: (body) => home.update(ctx, body),
    bots_meta_set: (body) => home.metaSet(ctx, body),
    bots_create: (body) => home.create(ctx, body),
    bots_create_project: (body) => home.createProject(ctx, body),
    bots_delete: (body) => home.remove(ctx, body),
    bots_rail_pins: (body) => home.railPins(ctx, body),
    bots_ai_models: (body) => home.aiModels(ctx, body, env),
    bots_ai_choose: (body) => home.aiChoose(ctx, body, env),
    bots_thread_skip: (body) => home.threadSkip(ctx, body),
    bots_attach: (body) => home.attach(ctx, body),
    bots_threads_pick: (body) => home.threadsPick(ctx, body),
    bots_thread_preview: (body) => home.threadPreview(ctx, body),
    bots_think: () => ({ available: false, on: false }),
    bots_prewarm: () => ({ ok: true }),
    bots_outputs: (body) => home.outputs(ctx, body),
    bots_queue_action: (body) => home.queueAction(ctx, body),
    bots_cancel_retry: (body) => home.cancelRetry(ctx, body),
    bots_retry_now: (body) => home.resume(ctx, body, env, null),
    bots_continue_on: (body) => home.continueOn(ctx, body, env),
  };
}


module.exports = { handlers };
