'use strict';
// The user's marks on a bot's threads, kept in the bot's record of the bots
// store as `thread_marks`: one map a kind, from run id to the mark.
//   closed: run -> time closed (0 after a reopen)
//   names:  run -> [title, time]
//   pins, unread, keep: run -> time set
//   snooze: run -> [wake time (0 = until it needs the user), time set, 1 when set while it worked]
// Marks are written for every run of a thread, so any one of its runs finds them.

const KINDS = ['closed', 'names', 'pins', 'unread', 'snooze', 'keep'];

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

module.exports = { KINDS, marksOf, markOf, isObject };
