'use strict';
// A routine's run started: "Run now", and each routine the scheduler finds
// due. The run is a run of its bot like any other (./run-lifecycle.js starts
// it, or it queues behind the bot's current run); ./routines.js keeps its record.

const { UserError } = require('../errors');
const { readBots, findBot, newId } = require('./store');
const routineStore = require('./routine-store');
const routines = require('./routines');
const { activeRunOf, runBusy } = require('./run-registry');
const { startRun } = require('./run-lifecycle');

/**
 * Starts a run of the routine `jobId` now (or queues it behind the bot's
 * current run). Answers {run: {id}}.
 */
function runRoutine(ctx, jobId, env, now = Date.now, { nextRunAfter } = {}) {
  const { job, bot: owner } = routineStore.routineOrFail(ctx, jobId);
  const bot = findBot(readBots(ctx), owner.id);
  if (!bot) throw new UserError('Unknown bot.');
  if (runBusy(routines.runOfRoutine(jobId))) throw new UserError('That routine is running now.');
  const runId = newId('r');
  const at = now();
  routineStore.changeRoutine(ctx, jobId, (held) => {
    const entry = { id: runId, kind: 'job', status: 'running', created_at: at, started_at: at };
    held.runs = [entry, ...(Array.isArray(held.runs) ? held.runs : [])].slice(0, routines.RUNS_KEPT);
    held.last_status = 'running';
    held.last_run_at = at;
    // The scheduler's next time for it, in the same write.
    if (nextRunAfter !== undefined) held.next_run_at = nextRunAfter(at);
    delete held.retry_at;
  });
  routines.noteRoutineRun(jobId, runId);
  const name = typeof job.name === 'string' && job.name ? job.name : 'Routine';
  const task = typeof job.what === 'string' && job.what.trim() ? job.what.trim() : name;
  const message = {
    id: null, run_id: runId, text: task, data: {},
    job: {
      id: jobId, name, when: job.when ?? null, brief: job.brief, folder: job.folder, skip_approvals: job.skip_approvals === true,
      allowed_tools: Array.isArray(job.allowed_tools) ? job.allowed_tools : [],
      onEnd: (reply, extra) => routines.finished(ctx, jobId, runId, reply, extra, now),
    },
  };
  const busy = activeRunOf(bot.id);
  if (busy) busy.queue.push({ message });
  else startRun(ctx, bot.id, message, env);
  return { run: { id: runId } };
}

/** The server's scheduler, which starts each routine as it comes due. */
function startScheduler(ctx, env = process.env) {
  return routines.startScheduler(ctx, runRoutine, env);
}

module.exports = { runRoutine, startScheduler };
