'use strict';
// A bot's threads as the lists beside the chats show them, derived from its
// log and the run state by the thread rule (./threads.js): the chat's
// messages, the run state, the overview of every bot, the
// archive with the marks that decide it, picking and previewing a thread,
// deleting one with what it left in the log, and searching the chats and the
// thread titles.

const { UserError } = require('../errors');
const { readBots, botsOf, findBot, botOrFail, isSafeId } = require('./store');
const { readLog, changeLog } = require('./messages');
const { marksOf, markOf, isObject, changeMarks } = require('./thread-marks');
const { threadsOfLog, buildThreads } = require('./threads');
const { runBusy, runFacts } = require('./run-registry');

const MESSAGES_SHOWN = 120;
const MAX_QUERY = 200;
const MAX_HITS = 50;

// The bot's threads, as the overview, the archive and the searches list them:
// derived from the log and the run state by the same rule as the chat's,
// with the overview's status (`needs` for a thread waiting on the user), how
// a finished thread ended, and who asked for it.
function threadsOf(ctx, botId, bot = null) {
  const log = readLog(ctx, botId);
  const marks = marksOf(bot || findBot(readBots(ctx), botId) || {});
  const facts = runFacts(botId);
  // A run the log still holds as queued waits its turn even when no live queue names it.
  for (const r of log.runs) {
    if (r.status === 'queued' && !facts.queued.some((q) => q.run_id === r.id)) facts.queued.push({ run_id: r.id, position: facts.queued.length + 1, message_id: null });
  }
  const byId = new Map(log.runs.map((r) => [r.id, r]));
  return buildThreads(log.messages, { ...facts, names: marks.names }).map((t) => {
    const known = t.runs.map((id) => byId.get(id)).filter(Boolean);
    const last = known.reduce((a, r) => (!a || (r.started_at || 0) >= (a.started_at || 0) ? r : a), null);
    const status = t.state === 'wait' ? 'needs' : t.state;
    const end = status !== 'done' ? null : t.end || (last && last.status === 'failed' ? 'failed' : last && last.status === 'stopped' ? 'stopped' : null);
    return {
      run: t.run, runs: t.runs, title: t.title, status,
      ...(end ? { end } : {}),
      unread: markOf(marks, 'unread', t.runs) !== undefined,
      at: Math.max(t.at, ...known.map((r) => r.ended_at || r.started_at || 0)),
      asked_by: t.from ? t.from.id || null : null,
    };
  });
}

function overview(ctx) {
  const out = {};
  for (const bot of botsOf(readBots(ctx))) {
    if (isSafeId(bot.id)) out[bot.id] = threadsOf(ctx, bot.id, bot);
  }
  return { bots: out, at: Date.now() };
}

function runstate(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  return {
    ...runFacts(bot.id),
    ...marksOf(bot),
    skips: isObject(bot.thread_skips) ? bot.thread_skips : {},
  };
}

// The newest messages of the chat, as the log holds them: the chat places
// them in their threads itself, by the same rule.
function messages(ctx, body) {
  botOrFail(ctx, body.id);
  const limit = Number.isInteger(body.limit) && body.limit > 0 ? Math.min(body.limit, MESSAGES_SHOWN) : MESSAGES_SHOWN;
  return readLog(ctx, body.id).messages.slice(-limit);
}

// Threads of every bot whose title holds `q`, newest first, for a chat to pick as context.
function threadsPick(ctx, body) {
  const q = typeof body.q === 'string' ? body.q.trim().toLowerCase() : '';
  const out = [];
  for (const bot of botsOf(readBots(ctx))) {
    if (!isSafeId(bot.id)) continue;
    for (const t of threadsOf(ctx, bot.id)) {
      if (q && !t.title.toLowerCase().includes(q)) continue;
      out.push({ bot_id: bot.id, run: t.run, title: t.title, bot_name: bot.name, own: bot.id === body.id, at: t.at });
    }
  }
  return { threads: out.sort((a, b) => b.at - a.at).slice(0, 20) };
}

// The last lines of a thread.
function threadPreview(ctx, body) {
  botOrFail(ctx, body.bot_id);
  const log = readLog(ctx, body.bot_id);
  const { keyOf } = threadsOfLog(log.messages);
  const lines = log.messages
    .filter((m) => keyOf(m) === body.run && typeof m.text === 'string' && m.text)
    .slice(-6)
    .map((m) => ({ role: m.role === 'user' ? 'user' : 'bot', text: m.text.slice(0, 300) }));
  return { lines };
}

// The messages of a thread: those the thread rule puts in it (its run, those
// sent into it, its resumed answers, a thread titled alike), and any of its
// runs' own messages.
function inThread(keyOf, m, run) {
  const d = isObject(m.data) ? m.data : {};
  return keyOf(m) === run || m.run_id === run || d.for_run === run || d.folded_into === run || d.run === run;
}

function removeThread(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  if (typeof body.run !== 'string' || !body.run) throw new UserError('run must be a run id.');
  const run = body.run;
  const deleted = changeLog(ctx, bot.id, (log) => {
    const { keyOf } = threadsOfLog(log.messages);
    const mine = log.messages.filter((m) => inThread(keyOf, m, run));
    if (mine.length === 0) throw new UserError('thread_not_found');
    const runIds = new Set([run, ...mine.flatMap((m) => [m.run_id, isObject(m.data) ? m.data.run_id : null]).filter((r) => typeof r === 'string')]);
    const busy = [...runIds].some((r) => runBusy(r) || log.runs.some((x) => x.id === r && x.status === 'queued'));
    if (busy) throw new UserError('thread_busy');
    log.messages = log.messages.filter((m) => !inThread(keyOf, m, run) && !runIds.has(m.run_id));
    log.runs = log.runs.filter((r) => !runIds.has(r.id));
    return { count: mine.length, runIds };
  });
  changeMarks(ctx, bot.id, (m) => {
    for (const kind of Object.keys(m)) for (const r of deleted.runIds) delete m[kind][r];
  });
  return { deleted: deleted.count };
}

// Every thread of every bot with the marks that decide whether it is archived.
function archive(ctx) {
  const out = {};
  for (const bot of botsOf(readBots(ctx))) {
    let threads;
    try {
      threads = threadsOf(ctx, bot.id, bot);
    } catch {
      continue;
    }
    const marks = marksOf(bot);
    out[bot.id] = threads.map((t) => ({
      ...t,
      closed: markOf(marks, 'closed', t.runs) ?? 0,
      pinned: markOf(marks, 'pins', t.runs) !== undefined,
      keep: markOf(marks, 'keep', t.runs) !== undefined,
    }));
  }
  return { bots: out };
}

function query(body) {
  if (typeof body.q !== 'string') throw new UserError('q must be a text.');
  return body.q.trim().toLowerCase().slice(0, MAX_QUERY);
}

function searchChats(ctx, body) {
  const q = query(body);
  if (!q) return [];
  const hits = [];
  for (const bot of botsOf(readBots(ctx))) {
    let log;
    try {
      log = readLog(ctx, bot.id);
    } catch {
      continue;
    }
    for (const m of log.messages) {
      if (typeof m.text === 'string' && m.text.toLowerCase().includes(q)) hits.push({ id: m.id, bot_id: bot.id, text: m.text, created_at: m.created_at });
    }
  }
  return hits.sort((a, b) => b.created_at - a.created_at).slice(0, MAX_HITS);
}

function searchThreads(ctx, body) {
  const q = query(body);
  if (!q) return [];
  const hits = [];
  for (const [botId, threads] of Object.entries(archive(ctx).bots)) {
    for (const t of threads) {
      if (!t.title.toLowerCase().includes(q)) continue;
      const closed = t.closed > 0 && t.closed >= t.at && t.status !== 'live' && t.status !== 'queued';
      const state = t.status === 'live' ? 'live' : t.status === 'queued' ? 'queued' : t.status === 'needs' ? 'wait' : 'done';
      hits.push({ bot_id: botId, run: t.run, title: t.title, closed, state, at: t.at });
    }
  }
  return hits.sort((a, b) => b.at - a.at).slice(0, MAX_HITS);
}

module.exports = {
  threadsOf, overview, runstate, messages, threadsPick, threadPreview, removeThread, archive, searchChats, searchThreads,
};
