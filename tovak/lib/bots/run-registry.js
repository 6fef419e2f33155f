'use strict';
// The runs this server holds now, by run id: each run's events so far, its
// engine process and who waits on it. Only runs in progress and those that
// ended a few minutes ago are here; what a run said is in the bots' logs.

// run id -> { id, botId, seq, events, active, child, waiters, startedAt, messageId, queue, env, ctx, stopped }
const runs = new Map();

function activeRunOf(botId) {
  for (const run of runs.values()) if (run.botId === botId && run.active) return run;
  return null;
}

function push(run, type, data = {}) {
  run.seq += 1;
  run.events.push({ seq: run.seq, type, data });
  for (const wake of run.waiters.splice(0)) wake();
}

function runIsActive(runId) {
  const run = runs.get(runId);
  return !!run && run.active;
}

// The step a live run works on now, for the hand-off rows.
function liveStep(runId) {
  const run = runs.get(runId);
  if (!run || !run.active) return null;
  const step = [...run.events].reverse().find((e) => e.type === 'step');
  return step ? { name: step.data.name, label: step.data.label ?? null } : null;
}

// The run facts of one bot as bots_runstate gives them: the first active run
// is the live one, runs started beside it are running too, and the messages
// waiting behind them are queued in order.
function runFacts(botId) {
  const [run, ...beside] = [...runs.values()].filter((r) => r.botId === botId && r.active);
  const entry = (r) => ({ run_id: r.id, started_at: r.startedAt, followups: [] });
  const queued = [run, ...beside].filter(Boolean).flatMap((r) => r.queue.map((q, i) => ({ run_id: q.message.run_id, position: i + 1, message_id: q.message.id })));
  return { live: run ? entry(run) : null, running: beside.map(entry), queued, asks: [] };
}

module.exports = { runs, activeRunOf, push, runIsActive, runBusy: runIsActive, liveStep, runFacts };
