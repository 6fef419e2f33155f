'use strict';
// The user's marks on a bot's threads, kept in the bot's record of the bots
// store as `thread_marks`: one map a kind, from run id to the mark.
//   closed: run -> time closed (0 after a reopen)
//   names:  run -> [title, time]
//   pins, unread, keep: run -> time set
//   snooze: run -> [wake time (0 = until it needs the user), time set, 1 when set while it worked]
// Marks are written for every run of a thread, so any one of its runs finds them.

const { UserError } = require('../errors');
const { changeBots, findBot } = require('./store');

const KINDS = ['closed', 'names', 'pins', 'unread', 'snooze', 'keep'];
const MAX_TITLE = 80;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function marksOf(bot) {
  const raw = isObject(bot.thread_marks) ? bot.thread_marks : {};
  const out = {};
  for (const k of KINDS) out[k] = isObject(raw[k]) ? { ...raw[k] } : {};
  return out;
}

function entryTime(v) {
  if (typeof v === 'number') return v;
  if (Array.isArray(v) && typeof v[1] === 'number') return v[1];
  return -Infinity;
}

// The newest entry of one kind over a thread's runs, or undefined.
function markOf(marks, kind, runs) {
  let best;
  for (const r of runs) {
    const v = marks[kind][r];
    if (v === undefined || v === null) continue;
    if (best === undefined || entryTime(v) > entryTime(best)) best = v;
  }
  return best;
}

// ---- changing them ---------------------------------------------------------------

function runsOf(body) {
  if (!Array.isArray(body.runs) || body.runs.length === 0 || !body.runs.every((r) => typeof r === 'string' && r)) {
    throw new UserError('runs must be a list of run ids.');
  }
  return [...new Set(body.runs)].slice(0, 200);
}

function onOf(body) {
  if (typeof body.on !== 'boolean') throw new UserError('on must be true or false.');
  return body.on;
}

// One change of the bot's marks, in one write of the bots store.
function changeMarks(ctx, id, change) {
  return changeBots(ctx, (store) => {
    const bot = findBot(store, typeof id === 'string' ? id : '');
    if (!bot) throw new UserError('Unknown bot.');
    const marks = marksOf(bot);
    change(marks, Date.now());
    bot.thread_marks = marks;
    return { ok: true };
  });
}

function setFlag(kind) {
  return (ctx, body) => {
    const runs = runsOf(body);
    const on = onOf(body);
    return changeMarks(ctx, body.id, (m, now) => {
      for (const r of runs) {
        if (on) m[kind][r] = now;
        else delete m[kind][r];
      }
    });
  };
}

function close(ctx, body, at) {
  const runs = runsOf(body);
  return changeMarks(ctx, body.id, (m, now) => {
    for (const r of runs) m.closed[r] = at === null ? now : at;
  });
}

function snooze(ctx, body) {
  const runs = runsOf(body);
  const on = onOf(body);
  let until = 0;
  if (on) {
    if (!Number.isFinite(body.until) || body.until < 0) throw new UserError('until must be a time in milliseconds.');
    until = Math.floor(body.until);
  }
  return changeMarks(ctx, body.id, (m, now) => {
    for (const r of runs) {
      if (on) m.snooze[r] = [until, now, body.busy === true ? 1 : 0];
      else delete m.snooze[r];
    }
  });
}

function rename(ctx, body) {
  const runs = runsOf(body);
  if (typeof body.title !== 'string') throw new UserError('title must be a text.');
  const title = body.title.replace(/\s+/g, ' ').trim();
  if (title.length > MAX_TITLE) throw new UserError(`title is longer than ${MAX_TITLE} characters.`);
  return changeMarks(ctx, body.id, (m, now) => {
    for (const r of runs) {
      if (title) m.names[r] = [title, now];
      else delete m.names[r];
    }
  });
}

module.exports = {
  KINDS, marksOf, markOf, isObject, changeMarks, setFlag, close, snooze, rename,
};
