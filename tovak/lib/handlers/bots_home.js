'use strict';
// The bots home's routes: the list and its management and the chat's AI
// choice (../bots/home.js), each bot's runs: sending, the queue, stopping,
// following and picking up again (../bots/run-lifecycle.js), its messages,
// run state and thread lists (../bots/thread-list.js), and its chat's files
// (../bots/chat-files.js).

const { routeBudgetMs } = require('../route-waits');
const { migrate } = require('../bots/messages');
const engineState = require('../bots/engine-state');
const home = require('../bots/home');
const lifecycle = require('../bots/run-lifecycle');
const threadList = require('../bots/thread-list');
const chatFiles = require('../bots/chat-files');
const liveSession = require('../bots/live-session');

function handlers(ctx, _index, env = process.env) {
  migrate(ctx);
  lifecycle.planAllRetries(ctx, env);
  return {
    bots_list: () => home.list(ctx),
    bots_threads_overview: () => threadList.overview(ctx),
    bots_messages: (body) => threadList.messages(ctx, body),
    bots_runstate: (body) => threadList.runstate(ctx, body),
    bots_claude_status: (body) => engineState.claudeStatus(body, env, ctx.home, { budgetMs: routeBudgetMs('bots_claude_status', env) }),
    bots_wait: (body) => lifecycle.wait(body),
    bots_send: (body) => lifecycle.send(ctx, body, env),
    bots_stop: (body) => lifecycle.stop(body),
    bots_update: async (body) => {
      const answer = home.update(ctx, body);
      // A live session switched off is closed; one switched on opens with the bot's next look or run.
      if (body && body.patch && body.patch.live === false) await liveSession.endSession(body.id, env);
      return answer;
    },
    bots_meta_set: (body) => home.metaSet(ctx, body),
    bots_create: (body) => home.create(ctx, body),
    bots_create_project: (body) => home.createProject(ctx, body),
    bots_delete: (body) => home.remove(ctx, body),
    bots_rail_pins: (body) => home.railPins(ctx, body),
    bots_ai_models: (body) => home.aiModels(ctx, body, env),
    bots_ai_choose: (body) => home.aiChoose(ctx, body, env),
    bots_thread_skip: (body) => home.threadSkip(ctx, body),
    bots_attach: (body) => chatFiles.attach(ctx, body),
    bots_threads_pick: (body) => threadList.threadsPick(ctx, body),
    bots_thread_preview: (body) => threadList.threadPreview(ctx, body),
    bots_think: () => ({ available: false, on: false }),
    bots_prewarm: () => ({ ok: true }),
    bots_outputs: (body) => chatFiles.outputs(ctx, body),
    bots_queue_action: (body) => lifecycle.queueAction(ctx, body),
    bots_cancel_retry: (body) => lifecycle.cancelRetry(ctx, body),
    bots_retry_now: (body) => lifecycle.resume(ctx, body, env, null),
    bots_continue_on: (body) => home.continueOn(ctx, body, env),
  };
}


module.exports = { handlers };
