'use strict';
// Routines that run: new ones read from the user's words, and the
// scheduler that starts each routine that is on when it comes due. A routine
// that came due while this server was not running runs once when it starts,
// however many times it was missed; one stopped by the plan's limit runs again
// once the limit is over. A run of a routine is a run of its bot on the engine;
// its answer lands in the bot's chat as a routine message, and the routine file
// keeps the run (status, times, error, usage). "Run now" and the start of a
// due routine's run are ./routine-runs.js.
//
// The clock and the timer are given to the scheduler, so tests move time
// themselves instead of waiting for it.

const { performance } = require('node:perf_hooks');
const { UserError } = require('../errors');
const { checkEngineText } = require('./engine');
const { readBots, findBot, newId } = require('./store');
const { readSchedule, nextRun, validRules } = require('./schedule');
const routineStore = require('./routine-store');

const RUNS_KEPT = 50;
const MAX_WAIT_MS = 5 * 60_000;
const MIN_WAIT_MS = 1000;
const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}


// The routine's rules, read from its words when it has none yet.
function rulesOf(job, now) {
  if (isObject(job.schedule) && typeof job.schedule.rrule === 'string' && job.schedule.rrule) return job.schedule.rrule;
  const read = readSchedule(job.when, now);
  return read ? read.rrule : null;
}

function summaryOf(text) {
  const line = String(text || '').split('\n').map((l) => l.replace(/[*_#>`]/g, '').trim()).find(Boolean) || '';
  return line.length > 300 ? `${line.slice(0, 299)}…` : line;
}

// ---- a run of a routine ----------------------------------------------------------------

// (routine id) -> run id of the run of it that works now
const running = new Map();

function finished(ctx, jobId, runId, reply, { usage, code } = {}, now = Date.now) {
  running.delete(jobId);
  const err = reply && isObject(reply.data) && isObject(reply.data.error) ? reply.data.error : null;
  const stopped = !reply || (isObject(reply.data) && reply.data.status === 'stopped');
  // A plan limit: the routine waits for it and runs again once it is over.
  const retryAt = limitRetryOf(reply);
  try {
    routineStore.changeRoutine(ctx, jobId, (job) => {
      const runs = Array.isArray(job.runs) ? job.runs : [];
      const run = runs.find((r) => isObject(r) && r.id === runId);
      const at = now();
      const status = retryAt !== null ? 'waiting_limit' : err ? 'error' : stopped ? 'stopped' : 'done';
      if (run) {
        Object.assign(run, { status, ended_at: at });
        if (err) Object.assign(run, { error_code: err.code || null, error_text: err.message || null });
        if (reply && !err && reply.text) run.summary = summaryOf(reply.text);
        const u = isObject(usage) ? Object.fromEntries(Object.entries(usage).filter(([, v]) => v !== undefined)) : {};
        run.usage = { ...u, exit_code: Number.isInteger(code) ? code : null };
      }
      job.last_status = retryAt !== null ? 'waiting_limit' : err ? 'failed' : stopped ? 'stopped' : 'done';
      if (retryAt !== null) job.retry_at = retryAt;
      else delete job.retry_at;
    });
  } catch {
    // a routine deleted while it ran keeps no record
  }
  if (retryAt !== null) replan();
}

function limitRetryOf(reply) {
  const data = reply && isObject(reply.data) ? reply.data : {};
  return isObject(data.error) && data.error.code === 'usage_limit' && Number.isFinite(data.retry_at) ? data.retry_at : null;
}

// The run of routine `jobId` under way, if any.
function runOfRoutine(jobId) {
  return running.get(jobId) || null;
}

function noteRoutineRun(jobId, runId) {
  running.set(jobId, runId);
}

/** The routine's answer as its chat message: the run's reply, marked as a routine's. */
function routineReply(job, reply) {
  const err = reply && isObject(reply.data) && isObject(reply.data.error) ? reply.data.error : null;
  const waiting = limitRetryOf(reply) !== null;
  const data = {
    ...(reply && isObject(reply.data) ? reply.data : {}),
    job_id: job.id, job_name: job.name, when: job.when,
    status: waiting ? 'waiting_limit' : err ? 'error' : reply && isObject(reply.data) && reply.data.status === 'stopped' ? 'stopped' : 'done',
  };
  // The routine runs again itself: its chat message must not be picked up as a chat's.
  delete data.retry_at;
  delete data.retry_known;
  if (!err && reply && reply.text) data.brief = summaryOf(reply.text);
  return { kind: 'routine', text: reply && reply.text ? reply.text : '', data };
}

// ---- new routines, on and off ----------------------------------------------------------

function textOf(v, what, max) {
  if (typeof v !== 'string' || !v.trim()) throw new UserError(`${what} is required.`);
  if (v.length > max) throw new UserError(`${what} is longer than ${max} characters.`);
  return checkEngineText(v.trim(), `"${what}"`);
}

/** A new routine of `job.bot_id` from its words; refused with "schedule_not_understood". */
function createRoutine(ctx, job, now = Date.now) {
  const bot = findBot(readBots(ctx), typeof job.bot_id === 'string' ? job.bot_id : '');
  if (!bot || !SAFE_ID.test(bot.id)) throw new UserError('Unknown bot.');
  const what = textOf(job.what, 'What to do', 20_000);
  const when = textOf(job.when, 'When', 200);
  const name = typeof job.name === 'string' && job.name.trim() ? checkEngineText(job.name.trim().slice(0, 80), 'the name') : what.slice(0, 80);
  const at = now();
  const read = readSchedule(when, at);
  if (!read) throw new UserError('schedule_not_understood');
  const enabled = job.enabled !== false;
  const id = newId('j');
  const record = {
    name, what, when, schedule: { rrule: read.rrule }, frequency: read.frequency, enabled,
    skip_approvals: job.skip_approvals === true, created_at: at, next_run_at: enabled ? nextRun(read.rrule, at, at) : null, runs: [],
  };
  routineStore.addRoutines(ctx, bot, [{ id, ...record }]);
  return { id };
}

/** On or off; turned on, its schedule is read from its words when it has none, and planned from now. */
function setPaused(ctx, id, paused, now = Date.now) {
  if (typeof paused !== 'boolean') throw new UserError('paused must be true or false.');
  return routineStore.changeRoutine(ctx, id, (job) => {
    job.enabled = !paused;
    if (paused) {
      job.next_run_at = null;
      return { enabled: false };
    }
    const at = now();
    const rrule = rulesOf(job, at);
    if (!rrule || !validRules(rrule)) throw new UserError('schedule_not_understood');
    if (!isObject(job.schedule) || !job.schedule.rrule) {
      job.schedule = { rrule };
      job.frequency = readSchedule(job.when, at)?.frequency || 'other';
    }
    job.next_run_at = nextRun(rrule, at, at);
    return { enabled: true };
  });
}

// ---- a bot's own routines, set up by the bot through its tools ---------------------------

const SCHEDULE_HELP = 'schedule_not_understood: Norva could not read that schedule. Say it like "every Monday at 9", "weekdays at 8:30" or "tomorrow at 17:00".';

function localTime(ms) {
  if (!Number.isFinite(ms)) return 'not planned';
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.toLocaleDateString('en-GB', { weekday: 'short' })} ${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function routineLine(job) {
  const state = job.enabled === true ? `on, next run ${localTime(job.next_run_at)}` : 'paused';
  return `${job.id}: "${job.name || 'Routine'}", ${job.when || 'on a schedule'} (${state}). Task: ${String(job.what || '').slice(0, 300)}`;
}

/** The bot's routines, one line each, as its list_routines tool answers. */
function ownRoutinesText(ctx, botId) {
  const mine = routineStore.allRoutines(ctx).filter((r) => r.bot.id === botId).map((r) => r.job);
  return mine.length ? mine.map(routineLine).join('\n') : 'You have no routines yet.';
}

/**
 * The bot's save_routine tool: a new routine from `what` and `when` in words,
 * or, with `id`, a change of one of the bot's own (its name, task, schedule
 * in words, or `paused`). Schedules are read as bots_job_save reads them and
 * refused the same way. Answers what the bot is told.
 */
// The most routines one bot may have when it sets one up itself: far more than
// a person asks for, and a bound on a run that makes them in a loop.
const MAX_OWN_ROUTINES = 50;

function saveOwnRoutine(ctx, botId, args, now = Date.now, onSaved = null) {
  const str = (v) => (typeof v === 'string' && v.trim() ? v.trim() : undefined);
  if (args.paused !== undefined && typeof args.paused !== 'boolean') throw new UserError('paused must be true or false.');
  // An id that is not a routine's id is a mistake, never a request for a new routine.
  if (args.id !== undefined && args.id !== null && typeof args.id !== 'string') throw new UserError('id must be the id of one of your routines, as list_routines shows it.');
  for (const [k, what] of [['name', 'the name'], ['what', 'the task'], ['when', 'the schedule']]) checkEngineText(args[k], what);
  let id = str(args.id);
  const made = !id;
  if (!id) {
    const mine = routineStore.allRoutines(ctx).filter((r) => r.bot.id === botId).length;
    if (mine >= MAX_OWN_ROUTINES) {
      throw new UserError(`You already have ${MAX_OWN_ROUTINES} routines, the most one bot may have, so no new one was made. Change or pause one of them (list_routines shows them) instead.`);
    }
    try {
      id = createRoutine(ctx, { bot_id: botId, name: str(args.name), what: args.what, when: args.when, enabled: args.paused !== true }, now).id;
    } catch (err) {
      throw err.message === 'schedule_not_understood' ? new UserError(SCHEDULE_HELP) : err;
    }
  } else {
    const { bot } = routineStore.routineOrFail(ctx, id);
    if (bot.id !== botId) throw new UserError('That routine belongs to another bot.');
    const when = str(args.when);
    const at = now();
    const read = when ? readSchedule(when, at) : null;
    if (when && (!read || nextRun(read.rrule, at, at) === null)) throw new UserError(SCHEDULE_HELP);
    routineStore.changeRoutine(ctx, id, (job) => {
      if (str(args.name)) job.name = str(args.name).slice(0, 80);
      if (str(args.what)) job.what = str(args.what).slice(0, 20_000);
      if (read) {
        Object.assign(job, { when, schedule: { rrule: read.rrule }, frequency: read.frequency });
        job.next_run_at = job.enabled === true ? nextRun(read.rrule, at, at) : null;
      }
    });
    if (args.paused !== undefined) setPaused(ctx, id, args.paused, now);
  }
  replan();
  const { job } = routineStore.routineOrFail(ctx, id);
  if (onSaved) onSaved({ ...job, id }, made);
  return `Saved. ${routineLine(job)}`;
}

/** What the bot did to a routine, in the words its chat shows. */
function savedNote(job, made) {
  const name = job.name || 'Routine';
  if (made) return job.enabled === true ? `Set up the routine "${name}": ${job.when}, first run ${localTime(job.next_run_at)}.` : `Set up the routine "${name}" (${job.when}), paused.`;
  return job.enabled === true ? `Changed the routine "${name}": ${job.when}, next run ${localTime(job.next_run_at)}.` : `Changed the routine "${name}", which is paused.`;
}

// ---- the scheduler --------------------------------------------------------------------

// The times the scheduler will look at routines next, soonest first: a
// binary heap of {at, id}. An entry is live while `planned` holds its time
// for its routine; a routine planned again leaves its old entry behind, and
// a pop passes over it.
class Plan {
  constructor() {
    this.heap = [];
    this.planned = new Map();
  }

  put(id, at) {
    this.planned.set(id, at);
    const h = this.heap;
    h.push({ at, id });
    for (let i = h.length - 1; i > 0;) {
      const up = (i - 1) >> 1;
      if (h[up].at <= h[i].at) break;
      [h[up], h[i]] = [h[i], h[up]];
      i = up;
    }
  }

  // The time of the soonest live entry, or null.
  soonest() {
    while (this.heap.length > 0 && this.planned.get(this.heap[0].id) !== this.heap[0].at) this.pop();
    return this.heap.length > 0 ? this.heap[0].at : null;
  }

  // The id of the soonest live entry due at `at`, taken off the plan; null when none is.
  takeDue(at) {
    const soonest = this.soonest();
    if (soonest === null || soonest > at) return null;
    const { id } = this.pop();
    this.planned.delete(id);
    return id;
  }

  pop() {
    const h = this.heap;
    const top = h[0];
    const last = h.pop();
    if (h.length > 0) {
      h[0] = last;
      for (let i = 0; ;) {
        const l = 2 * i + 1;
        const r = l + 1;
        let least = i;
        if (l < h.length && h[l].at < h[least].at) least = l;
        if (r < h.length && h[r].at < h[least].at) least = r;
        if (least === i) break;
        [h[least], h[i]] = [h[i], h[least]];
        i = least;
      }
    }
    return top;
  }
}

// The work of one turn of the scheduler: the routine files a look reads
// and the routines it starts, at most this many and for about this long.
// The rest goes on at once in the next turn, so a crowd of routines (or a
// slow disk) never holds the server's other calls for long.
const STARTS_PER_TURN = 16;
const TURN_MS = 20;
// Between two turns the server is left to its other calls for as long: a
// call takes several passes of the event loop, and a turn at every pass
// would hold each of them up.
const REST_MS = 20;

/**
 * Starts routines when they come due. `now()` and `setTimer(fn, ms)` /
 * `clearTimer` are the clock; `start(jobId, {nextRunAfter})` starts a run (and
 * answers true when it wrote `nextRunAfter(its start)` as the next run with
 * it); `turnMs` bounds a
 * turn's work in real time; `firstRead(found)` sees each routine read by the
 * first look. Answers {tick, look, stop}: tick() takes one turn, in time
 * proportional to the routines due; every routine file is read again, a
 * slice a turn, at most five minutes apart (a file may be changed by hand or
 * by a bot), and from now on by look().
 */
function createScheduler({
  ctx, now = Date.now, setTimer = setTimeout, clearTimer = clearTimeout, start, turnMs = TURN_MS, restMs = REST_MS, firstRead = null,
}) {
  let timer = null;
  let stopped = false;
  let plan = new Plan();
  let lookAt = 0;
  let toRead = null; // the routines the look under way has still to read
  let looks = 0;

  // Starts the routine; answers whether the start wrote `nextRunAfter(its
  // start)` as its next run too.
  function startNow(id, nextRunAfter) {
    try {
      if (!running.has(id)) return start(id, nextRunAfter === undefined ? {} : { nextRunAfter }) === true;
    } catch {
      // a run that cannot start now is tried again at the next time
    }
    return false;
  }

  // One routine at `at`: started when due (with `starting`; else only
  // planned), its next run written when it changed; answers when to look at
  // it again (null: not until it changes).
  function visit(file, bot, job, at, starting) {
    if (job.enabled !== true || (isObject(job.device) && job.device.id)) return null;
    let soonest = null;
    if (job.last_status === 'waiting_limit' && Number.isFinite(job.retry_at)) {
      if (job.retry_at <= at && starting) startNow(job.id);
      else soonest = job.retry_at;
    }
    const rrule = rulesOf(job, at);
    if (!rrule || !validRules(rrule)) {
      routineStore.noteSkipped(file, bot, 'its schedule cannot be read, so it never comes due.');
      return soonest;
    }
    routineStore.noteSkipped(file, bot, null);
    const anchor = Number.isFinite(job.created_at) ? job.created_at : at;
    let due = Number.isFinite(job.next_run_at) ? job.next_run_at : nextRun(rrule, Number.isFinite(job.last_run_at) ? job.last_run_at : anchor, anchor);
    let written = false;
    if (due !== null && due <= at) {
      if (!starting) return soonest === null ? due : Math.min(soonest, due);
      due = nextRun(rrule, at, anchor);
      // Counted from the run's own start, which on a busy machine may come
      // after `at` and after that next time too: a next run before the last
      // would start the routine again at once.
      written = startNow(job.id, (startedAt) => {
        due = nextRun(rrule, Math.max(at, startedAt), anchor);
        return due;
      });
    }
    if (due !== job.next_run_at && !written) {
      try {
        routineStore.changeRoutine(ctx, job.id, (held) => {
          held.next_run_at = due;
        });
      } catch {
        // gone meanwhile
      }
    }
    if (due !== null && (soonest === null || due < soonest)) soonest = due;
    return soonest;
  }

  function tick() {
    if (stopped) return;
    if (timer) clearTimer(timer);
    timer = null;
    const at = now();
    const began = performance.now();
    const spent = () => performance.now() - began >= turnMs;
    if (at >= lookAt && toRead === null) {
      plan = new Plan();
      try {
        toRead = routineStore.routineListing(ctx).reverse();
      } catch {
        toRead = [];
      }
      looks += 1;
    }
    // Each turn takes at least one step, however slow the disk.
    for (let n = 0; toRead !== null && toRead.length > 0 && (n === 0 || !spent()); n += 1) {
      const found = routineStore.routineAt(toRead.pop());
      if (found === null) continue;
      if (looks === 1 && firstRead) firstRead(found);
      const next = visit(found.file, found.bot, found.job, at, false);
      if (next !== null) plan.put(found.job.id, next);
    }
    if (toRead !== null && toRead.length === 0) {
      toRead = null;
      lookAt = at + MAX_WAIT_MS;
    }
    for (let n = 0; n < STARTS_PER_TURN && (n === 0 || !spent()); n += 1) {
      const id = plan.takeDue(at);
      if (id === null) break;
      let found;
      try {
        found = routineStore.routineOrFail(ctx, id);
      } catch {
        continue; // deleted meanwhile
      }
      const next = visit(found.file, found.bot, found.job, at, true);
      if (next !== null) plan.put(id, next);
    }
    const soonest = plan.soonest();
    const more = toRead !== null || (soonest !== null && soonest <= at);
    const wait = more ? restMs : Math.min(MAX_WAIT_MS, Math.max(MIN_WAIT_MS, Math.min(lookAt, soonest ?? Infinity) - at));
    timer = setTimer(tick, wait);
    if (timer && typeof timer.unref === 'function') timer.unref();
  }

  return {
    tick,
    // Every routine file read again from now: one was made, changed, or turned on.
    look() {
      lookAt = 0;
      toRead = null;
      tick();
    },
    stop() {
      stopped = true;
      if (timer) clearTimer(timer);
    },
  };
}

let scheduler = null;

// A routine the server was killed in the middle of: that run is over.
function endInterrupted(ctx, { job }) {
  if (job.last_status !== 'running') return;
  try {
    routineStore.changeRoutine(ctx, job.id, (held) => {
      held.last_status = 'failed';
      for (const r of Array.isArray(held.runs) ? held.runs : []) {
        if (isObject(r) && r.status === 'running') Object.assign(r, { status: 'error', error_code: 'interrupted', error_text: 'Norva stopped while this ran.' });
      }
    });
  } catch {
    // gone meanwhile
  }
}

/** The server's scheduler, starting each routine due with `runRoutine`: started once the handlers are loaded. */
function startScheduler(ctx, runRoutine, env = process.env) {
  if (scheduler) return scheduler;
  scheduler = createScheduler({
    ctx,
    start: (id, plan) => {
      runRoutine(ctx, id, env, Date.now, plan);
      return true;
    },
    firstRead: (found) => endInterrupted(ctx, found),
  });
  scheduler.tick();
  return scheduler;
}

/** Looks again now: a routine was made, changed, or turned on. */
function replan() {
  if (scheduler) scheduler.look();
}

module.exports = {
  savedNote, MAX_OWN_ROUTINES,
  finished, runOfRoutine, noteRoutineRun, RUNS_KEPT, routineReply, createRoutine, setPaused, createScheduler, startScheduler, replan, ownRoutinesText, saveOwnRoutine };
