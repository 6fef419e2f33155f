'use strict';
// A bot's runs from the message that starts one to its end: sending (now,
// beside what runs, or queued behind it), the queue's edits, stopping,
// following a run's events, editing an earlier question and running again
// from there, picking up an answer paused by a plan limit (by hand, or by
// itself at its time), another bot's ask, and the runs a quit left working.
//
// A run is real only when the AI engine is installed: ./runner.js runs it on
// `claude`; without it a run ends at once with an honest "no engine" error.
// Under NORVA_TOVAK_TEST the hooks file may script the next runs instead
// (./scripted-runs.js). Messages and runs live in the bot's log
// (./messages.js); runs in progress (their events, their process, their
// queue) in memory (./run-registry.js).

const { UserError } = require('../errors');
const { readBots, botsOf, newId, botOrFail, isSafeId } = require('./store');
const { readLog, changeLog, newMessageId, messageIdArg } = require('./messages');
const { threadsOfLog, askTitle } = require('./threads');
const { runOnEngine } = require('./runner');
const { scriptedRun, playScript } = require('./scripted-runs');
const approvals = require('./approvals');
const { runs, activeRunOf, push } = require('./run-registry');
const sessions = require('./engine-sessions');
const handoffs = require('./handoffs');
const engine = require('./engine');
const { MAX_ATTACH } = require('./chat-files');

const MAX_TEXT = 100_000;
const WAIT_CAP_MS = 10_000;
// How long an ended run's events stay for a late reader.
const ENDED_KEPT_MS = 10 * 60_000;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The text of a message the user sends or edits.
function messageText(v, { empty = true } = {}) {
  const t = typeof v === 'string' ? v.trim() : '';
  if (!t && !empty) throw new UserError('empty_message');
  if (t.length > MAX_TEXT) throw new UserError(`The message is longer than ${MAX_TEXT} characters.`);
  return engine.checkEngineText(t, 'the message');
}

// The thread of each message of a log, by the one rule of ./threads.js.
function threadKeys(messages) {
  return threadsOfLog(messages).keyOf;
}

// The record of a run in the bot's log, titled as its thread will be.
function runEntry(runId, message, at, status) {
  return { id: runId, started_at: at, title: askTitle(message), status };
}

// ---- start and end ----------------------------------------------------------

// `used` is what the engine reported the run used ({usage, model}), kept with the run for Usage.
function finish(ctx, run, reply, used = null) {
  if (!run.active) return;
  run.active = false;
  run.child = null;
  const now = Date.now();
  let stored = null;
  changeLog(ctx, run.botId, (log) => {
    if (reply) {
      stored = { role: 'bot', bot_id: run.botId, run_id: run.id, created_at: now, ...reply, id: newMessageId() };
      log.messages.push(stored);
    }
    const entry = log.runs.find((r) => r.id === run.id);
    if (entry) {
      entry.ended_at = now;
      entry.status = reply && reply.kind === 'error' ? 'failed' : run.stopped ? 'stopped' : 'done';
      if (used && isObject(used.usage)) entry.usage = Object.fromEntries(Object.entries(used.usage).filter(([, v]) => v !== undefined));
      if (used && typeof used.model === 'string') entry.model = used.model;
    }
  });
  push(run, 'end', { stopped: run.stopped === true });
  handoffs.runEnded(run.id);
  approvals.runEnded(ctx, run.id);
  if (stored) planRetry(ctx, run.botId, stored, run.env);
  setTimeout(() => runs.delete(run.id), ENDED_KEPT_MS).unref();
  // A message that waited for this run goes next, and waits no more.
  const next = run.queue.shift();
  if (next) {
    changeLog(ctx, run.botId, (log) => {
      const m = log.messages.find((x) => x.id === next.message.id);
      if (m && isObject(m.data)) delete m.data.queued;
      const entry = log.runs.find((r) => r.id === next.message.run_id);
      if (entry) entry.status = 'live';
    });
    startRun(ctx, run.botId, next.message, run.env, run.queue);
  }
}

/**
 * Starts the run `message.run_id` of the bot on `message` (a routine's run
 * carries its `job`); `queue` is what waits behind the run.
 */
function startRun(ctx, botId, message, env, queue = []) {
  const bot = botOrFail(ctx, botId);
  const id = message.run_id;
  const run = {
    id, botId, seq: 0, events: [], active: true, child: null, waiters: [], startedAt: Date.now(),
    messageId: message.id, queue, env, ctx, stopped: false,
  };
  runs.set(id, run);
  push(run, 'start', { message_id: message.id });
  push(run, 'title', { text: askTitle(message) });
  const io = {
    push: (type, data) => push(run, type, data),
    finish: (reply, used) => finish(ctx, run, reply, used),
    askBot: (...args) => askBot(ctx, ...args),
  };
  const script = scriptedRun(env);
  if (script) playScript(ctx, run, script, io);
  else runOnEngine(ctx, run, bot, message, env, io, message.job || null);
  return run;
}

function stopRun(runId) {
  const run = runs.get(runId);
  if (!run || !run.active) return false;
  run.stopped = true;
  run.queue.length = 0;
  if (run.child) run.child.stop();
  // What it asked other bots is part of the same task: it stops with it.
  for (const asked of handoffs.askedRunsOf(run.ctx, run.id)) stopRun(asked);
  return true;
}

function stop(body) {
  if (typeof body.run_id !== 'string') throw new UserError('run_id must be a text.');
  const run = runs.get(body.run_id);
  // "Try later" while the service fails: the run ends with its failure card, to be tried again.
  if (body.later === true && run && run.active && typeof run.giveUp === 'function' && run.giveUp()) return { stopped: true };
  if (!stopRun(body.run_id)) return { stopped: false };
  // A scripted run has no process whose end would finish it.
  if (!run.child) finish(run.ctx, run, null);
  return { stopped: true };
}

async function wait(body) {
  const run = runs.get(typeof body.run_id === 'string' ? body.run_id : '');
  if (!run) return { events: [], active: false };
  const after = Number.isInteger(body.after) ? body.after : 0;
  const waitMs = Math.max(0, Math.min(Number.isFinite(body.wait_ms) ? body.wait_ms : 8000, WAIT_CAP_MS));
  const pending = () => run.events.filter((e) => e.seq > after);
  if (pending().length === 0 && run.active && waitMs > 0) {
    await new Promise((resolve) => {
      const timer = setTimeout(resolve, waitMs);
      run.waiters.push(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
  return { events: pending(), active: run.active };
}

// ---- sending ------------------------------------------------------------------

// The live run working on `thread`, if any.
function liveRunOfThread(ctx, botId, thread) {
  const log = readLog(ctx, botId);
  const keyOf = threadKeys(log.messages);
  for (const run of runs.values()) {
    if (run.botId !== botId || !run.active) continue;
    const ask = log.messages.find((m) => m.role === 'user' && isObject(m.data) && m.data.run_id === run.id);
    if (run.id === thread || (ask && keyOf(ask) === thread)) return run;
  }
  return null;
}

// Where a message goes: `separate` starts it now beside whatever runs, in a
// thread of its own, or in the thread `for_run` names; `for_run` alone goes on
// in that thread after the bot's current work; neither joins the thread the
// bot works on now, after its current answer, or starts a thread when the bot
// rests. A thread never runs twice at once: a message for a thread that works
// waits for it.
// `extra`: data a message sent by another bot carries (from_bot, from_run).
function send(ctx, body, env, extra = null) {
  const bot = botOrFail(ctx, body.id);
  if (body.rewind_from !== undefined && body.rewind_from !== null) return rewind(ctx, bot, body, env);
  const t = messageText(body.text);
  const attachments = Array.isArray(body.attachments) ? body.attachments.filter((a) => typeof a === 'string').slice(0, MAX_ATTACH) : [];
  if (!t && attachments.length === 0) throw new UserError('empty_message');
  if (body.for_run !== undefined && body.for_run !== null && (typeof body.for_run !== 'string' || !body.for_run)) throw new UserError('for_run must be a run id.');
  const separate = body.separate === true;
  let forRun = body.for_run || null;
  const now = Date.now();
  const runId = newId('r');
  let waitFor = null;
  if (forRun) waitFor = liveRunOfThread(ctx, bot.id, forRun) || (separate ? null : activeRunOf(bot.id));
  else if (!separate) {
    waitFor = activeRunOf(bot.id);
    if (waitFor) {
      const log = readLog(ctx, bot.id);
      const ask = log.messages.find((m) => m.role === 'user' && isObject(m.data) && m.data.run_id === waitFor.id);
      forRun = ask ? threadKeys(log.messages)(ask) : waitFor.id;
    }
  }
  const data = { attachments, run_id: runId };
  if (forRun) data.for_run = forRun;
  // "Try again" (`retry`) on a failed answer sends its question once more: the question
  // is not shown twice, the card no longer offers it, and the run knows what it retries.
  const retry = waitFor || body.retry !== true ? null : retryOf(ctx, bot.id, forRun, separate, t, attachments);
  if (retry) Object.assign(data, { retry_of: retry.ask.id, retry_run: retry.card.run_id });
  if (Array.isArray(body.context_threads)) data.context_threads = body.context_threads.filter(isObject).slice(0, 3);
  if (typeof body.skip_approvals === 'boolean') data.skip_approvals = body.skip_approvals;
  if (waitFor) data.queued = true;
  if (extra) Object.assign(data, extra);
  const message = { id: newMessageId(), role: 'user', text: t, bot_id: bot.id, run_id: runId, created_at: now, data };
  // Which engine session the message goes on in: the thread's own, or a new one.
  sessions.placeRun(ctx, bot.id, runId, { separate: separate && !forRun, forRun });
  changeLog(ctx, bot.id, (log) => {
    log.messages.push(message);
    log.runs.push(runEntry(runId, message, now, waitFor ? 'queued' : 'live'));
    const card = retry ? log.messages.find((m) => m.id === retry.card.id) : null;
    if (card && isObject(card.data)) card.data.retried = true;
  });
  if (waitFor) {
    // The stand-in cannot redirect a running engine: a steer waits its turn.
    waitFor.queue.push({ message });
    return { message, run: { id: runId }, steer_fallback: body.mode === 'steer' };
  }
  startRun(ctx, bot.id, message, env);
  return { message, run: { id: runId }, steer_fallback: false };
}

// The failed answer a message retries: the newest question asked in the same
// place (the thread `forRun`, or the main chat) with the same text and the same
// files, whose run ended with an error card that offers "Try again". A card
// above later questions is retried too: it names its own question. Null for
// anything else.
function retryOf(ctx, botId, forRun, separate, text, attachments) {
  if (separate && !forRun) return null;
  const log = readLog(ctx, botId);
  const place = (m) => (isObject(m.data) && typeof m.data.for_run === 'string' ? m.data.for_run : null);
  const files = JSON.stringify(attachments);
  const ask = [...log.messages].reverse().find((m) => m.role === 'user' && isObject(m.data) && !m.data.from_bot
    && (place(m) === forRun || (forRun && m.data.run_id === forRun))
    && (typeof m.text === 'string' ? m.text.trim() : '') === text
    && JSON.stringify(Array.isArray(m.data.attachments) ? m.data.attachments : []) === files);
  if (!ask) return null;
  const card = [...log.messages].reverse().find((m) => m.role === 'bot' && m.run_id === ask.data.run_id);
  if (!card || !isObject(card.data) || !isObject(card.data.error) || card.data.error.action !== 'retry' || card.data.retried) return null;
  return { card, ask };
}

// Another bot's ask, as a message of its own thread in this bot's chat.
function askBot(ctx, botId, text, extra, env) {
  return send(ctx, { id: botId, text, attachments: [], separate: true }, env, extra);
}

// A message waiting in the live run's queue: removed, edited, or made the
// next work at once (the live answer stops and this one starts).
function queueAction(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const mid = messageIdArg(body.message_id);
  const run = [...runs.values()].find((r) => r.botId === bot.id && r.active && r.queue.some((q) => q.message.id === mid));
  const at = run ? run.queue.findIndex((q) => q.message.id === mid) : -1;
  if (!run || at < 0) throw new UserError('That message is not waiting any more.');
  const entry = run.queue[at];
  switch (body.action) {
    case 'cancel':
      run.queue.splice(at, 1);
      changeLog(ctx, bot.id, (log) => {
        const m = log.messages.find((x) => x.id === mid);
        if (m && isObject(m.data)) {
          delete m.data.queued;
          m.data.cancelled = true;
        }
        log.runs = log.runs.filter((r) => r.id !== entry.message.run_id);
      });
      return {};
    case 'edit': {
      const t = messageText(body.text, { empty: false });
      entry.message.text = t;
      changeLog(ctx, bot.id, (log) => {
        const m = log.messages.find((x) => x.id === mid);
        if (m) m.text = t;
      });
      return {};
    }
    case 'steer': {
      run.queue.splice(at, 1);
      const rest = run.queue.splice(0);
      run.queue.push(entry, ...rest);
      // Stopping empties the queue; the steered message and the rest go on after it.
      const keep = run.queue.slice();
      stopRun(run.id);
      run.queue.push(...keep);
      if (!run.child) finish(ctx, run, null);
      return { run: { id: entry.message.run_id }, steer_fallback: false };
    }
    case 'separate':
      throw new UserError('Only a message read into the live answer can be answered on its own.');
    default:
      throw new UserError('action must be steer, edit, cancel or separate.');
  }
}

// Edit an earlier message and run again from there: what followed it in its
// thread is dropped, the edited text starts a new run of the same thread.
function rewind(ctx, bot, body, env) {
  const t = messageText(body.text, { empty: false });
  const log = readLog(ctx, bot.id);
  const from = messageIdArg(body.rewind_from);
  const target = log.messages.find((m) => m.id === from && m.role === 'user');
  if (!target) throw new UserError('rewind_target_not_found');
  const threadOf = threadKeys(log.messages);
  const thread = threadOf(target);
  const busy = activeRunOf(bot.id);
  const runsOfThread = new Set(log.messages.filter((m) => threadOf(m) === thread).flatMap((m) => [m.run_id, isObject(m.data) ? m.data.run_id : null]));
  const working = [...runs.values()].filter((r) => r.botId === bot.id && r.active);
  if (working.some((r) => runsOfThread.has(r.id) || r.queue.some((q) => threadOf(q.message) === thread))) throw new UserError('thread_busy');
  const now = Date.now();
  const runId = newId('r');
  const message = { id: newMessageId(), role: 'user', text: t, bot_id: bot.id, run_id: runId, created_at: now, data: { attachments: [], run_id: runId, for_run: thread } };
  if (busy) message.data.queued = true;
  // The thread goes on in a fresh engine session that knows only what stands.
  const cut = log.messages.findIndex((m) => m.id === target.id);
  sessions.rewindThread(ctx, bot.id, thread, log.messages.slice(0, cut));
  changeLog(ctx, bot.id, (l) => {
    const cutAt = l.messages.findIndex((m) => m.id === target.id);
    const keyOf = threadKeys(l.messages);
    l.messages = l.messages.filter((m, i) => i < cutAt || keyOf(m) !== thread);
    l.messages.push(message);
    l.runs.push(runEntry(runId, message, now, busy ? 'queued' : 'live'));
  });
  if (busy) busy.queue.push({ message });
  else startRun(ctx, bot.id, message, env);
  return { message, run: { id: runId } };
}

// ---- answers paused by a plan limit -------------------------------------------

// The bot and log holding a message, by its id alone.
function findMessage(ctx, raw) {
  const id = messageIdArg(raw);
  if (id === null) throw new UserError('message_id must be a message id.');
  for (const bot of botsOf(readBots(ctx))) {
    if (!isSafeId(bot.id)) continue;
    const m = readLog(ctx, bot.id).messages.find((x) => x.id === id);
    if (m) return { bot, message: m };
  }
  throw new UserError('That message is gone.');
}

const retryPending = (m) =>
  isObject(m.data) && isObject(m.data.error) && m.data.error.code === 'usage_limit' && Number.isFinite(m.data.retry_at) && !m.data.retry_cancelled && !m.data.retried;

function cancelRetry(ctx, body) {
  const { bot, message } = findMessage(ctx, body.message_id);
  changeLog(ctx, bot.id, (log) => {
    const m = log.messages.find((x) => x.id === message.id);
    if (m && isObject(m.data)) m.data.retry_cancelled = true;
  });
  return {};
}

// A paused answer picked up now: its thread's last question runs again. Only
// a message paused by a plan limit can be; anything else answers ok false.
// `failover` ({from, to}) says the answer goes on with another AI.
function resume(ctx, body, env, failover) {
  const { bot, message } = findMessage(ctx, body.message_id);
  if (!retryPending(message) || activeRunOf(bot.id)) return { ok: false };
  const log = readLog(ctx, bot.id);
  const threadOf = threadKeys(log.messages);
  const thread = threadOf(message);
  const ask = [...log.messages].reverse().find((m) => m.role === 'user' && threadOf(m) === thread);
  if (!ask) return { ok: false };
  const now = Date.now();
  const runId = newId('r');
  const again = { id: newMessageId(), role: 'user', text: ask.text, bot_id: bot.id, run_id: runId, created_at: now, data: { attachments: [], run_id: runId, for_run: thread, auto_separate: false } };
  changeLog(ctx, bot.id, (l) => {
    const m = l.messages.find((x) => x.id === message.id);
    if (m) {
      m.data.retried = true;
      m.data.resumed_at = now;
      if (failover) m.data.error = { ...m.data.error, failover };
    }
    l.runs.push(runEntry(runId, ask, now, 'live'));
  });
  startRun(ctx, bot.id, again, env);
  return { ok: true, run: { id: runId } };
}

// A message paused by a plan limit is picked up by itself at its time (after
// the bot's current run, when it works then), unless the user said not to or
// took it up already. Timers by message id; a far time is looked at hourly.
const retryTimers = new Map();
const RETRY_BUSY_MS = 60_000;
const RETRY_LOOK_MS = 60 * 60_000;

function planRetry(ctx, botId, message, env, wait = null) {
  if (!retryPending(message) || retryTimers.has(message.id)) return;
  const ms = wait !== null ? wait : Math.min(Math.max(0, message.data.retry_at - Date.now()), RETRY_LOOK_MS);
  const timer = setTimeout(() => {
    retryTimers.delete(message.id);
    let m;
    try {
      m = readLog(ctx, botId).messages.find((x) => x.id === message.id);
    } catch {
      return; // the bot is gone
    }
    if (!m || !retryPending(m)) return;
    if (m.data.retry_at > Date.now()) planRetry(ctx, botId, m, env);
    else if (activeRunOf(botId)) planRetry(ctx, botId, m, env, RETRY_BUSY_MS);
    else {
      try {
        resume(ctx, { message_id: m.id }, env, null);
      } catch {
        // a message that cannot be taken up stays paused for the user
      }
    }
  }, ms);
  timer.unref();
  retryTimers.set(message.id, timer);
}

// Paused messages of every bot, when the server starts.
function planAllRetries(ctx, env) {
  for (const bot of botsOf(readBots(ctx))) {
    if (!isSafeId(bot.id)) continue;
    try {
      for (const m of readLog(ctx, bot.id).messages) if (retryPending(m)) planRetry(ctx, bot.id, m, env);
    } catch {
      // an unreadable log plans nothing
    }
  }
}

// ---- runs a quit left working ---------------------------------------------------

// Runs this server was stopped in the middle of (Norva quit, or this server
// crashed): no process works on them any more. At start, a run left working
// ends with its card and a Retry, as a routine's does, and a message that
// waited behind it is marked as never answered.
const INTERRUPTED = { code: 'interrupted', message: 'Norva stopped while this ran.', hint: 'Try again to send it once more.', action: 'retry' };

function endLeftRuns(ctx) {
  // Only at start: a run this server holds is working.
  if (runs.size > 0) return;
  for (const bot of botsOf(readBots(ctx))) {
    if (!isSafeId(bot.id)) continue;
    const left = readLog(ctx, bot.id).runs.filter((r) => r.status === 'live' || r.status === 'queued');
    if (left.length === 0) continue;
    changeLog(ctx, bot.id, (log) => {
      const now = Date.now();
      for (const r of log.runs.filter((x) => x.status === 'live' || x.status === 'queued')) {
        if (r.status === 'live') {
          r.status = 'failed';
          log.messages.push({ role: 'bot', kind: 'error', text: '', bot_id: bot.id, run_id: r.id, created_at: now, id: newMessageId(), data: { error: { ...INTERRUPTED } } });
        } else {
          r.status = 'stopped';
          for (const m of log.messages.filter((x) => x.role === 'user' && isObject(x.data) && x.data.run_id === r.id)) {
            delete m.data.queued;
            m.data.dropped = true;
          }
        }
        r.ended_at = now;
      }
    });
  }
}

module.exports = {
  startRun, stopRun, send, askBot, stop, wait, queueAction, cancelRetry, resume, planAllRetries, endLeftRuns,
};
