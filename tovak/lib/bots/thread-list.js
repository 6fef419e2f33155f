'use strict';
// A bot's threads as the lists beside the chats show them: deleting one with
// what it left in the log, the archive of every bot's threads with the marks
// that decide it, and searching the chats and the thread titles.

const { UserError } = require('../errors');
const { readBots, botsOf, findBot } = require('./store');
const { marksOf, markOf, isObject, changeMarks } = require('./thread-marks');
const home = require('./home');
const { threadsOfLog } = require('./threads');
const { runBusy } = require('./run-registry');

const MAX_QUERY = 200;
const MAX_HITS = 50;

// The messages of a thread: those the thread rule puts in it (its run, those
// sent into it, its resumed answers, a thread titled alike), and any of its
// runs' own messages.
function inThread(keyOf, m, run) {
  const d = isObject(m.data) ? m.data : {};
  return keyOf(m) === run || m.run_id === run || d.for_run === run || d.folded_into === run || d.run === run;
}

function removeThread(ctx, body) {
  const bot = findBot(readBots(ctx), typeof body.id === 'string' ? body.id : '');
  if (!bot) throw new UserError('Unknown bot.');
  if (typeof body.run !== 'string' || !body.run) throw new UserError('run must be a run id.');
  const run = body.run;
  const deleted = home.changeLog(ctx, bot.id, (log) => {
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
      threads = home.threadsOf(ctx, bot.id, bot);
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
      log = home.readLog(ctx, bot.id);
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
  removeThread, archive, searchChats, searchThreads,
};
