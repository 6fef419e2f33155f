'use strict';
// The routine store: each routine a file of its own in its bot's folder
// (<bot folder>/routines/<id>.json), found by a walk of every bot's folder and
// remembered by id, so one routine is read alone. A file that cannot be used
// is skipped and said once, not the whole list.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readJson, writeJsonAtomic } = require('../store');
const { readBots, botsOf, findBot, folderOfBot } = require('./store');

const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function safeId(id, what = 'bot') {
  if (typeof id !== 'string' || !SAFE_ID.test(id)) throw new UserError(`Unknown ${what}.`);
  return id;
}

function routinesDir(ctx, bot) {
  return path.join(folderOfBot(ctx, bot), 'routines');
}

// Where each routine's file was last found (id -> {file, botId}), so that a
// routine named by its id is read alone, not after every other one.
const routineFiles = new Map();
// Routine files that could not be used when last looked at ("<kind>
// <file>" -> {file, bot, why, at}; kind "file" for a file that cannot be
// read, "schedule" for rules the scheduler cannot plan): each is skipped,
// said once in the log, and listed among the diagnostics' failures until it
// can be used again.
const skipped = new Map();

/** Marks a routine file as skipped for `why` (null: usable again). */
function noteSkipped(file, bot, why, kind = 'schedule') {
  const key = `${kind} ${file}`;
  if (why === null) {
    skipped.delete(key);
    return;
  }
  const had = skipped.get(key);
  if (had && had.why === why) return;
  skipped.set(key, { file, bot: bot.name, ai: bot.ai || 'claude_code', why, at: Date.now() });
  process.stderr.write(`tovak: routine ${file} skipped: ${why}\n`);
}

// A routine file's job, or {why} it cannot be used.
function readRoutine(file) {
  let job;
  try {
    job = readJson(file, undefined);
  } catch (err) {
    return { why: err.message };
  }
  if (job === undefined) return { why: null, gone: true };
  if (!isObject(job)) return { why: `${path.basename(file)} does not hold a routine.` };
  return { job };
}

// Where every routine file of every bot lives, not read yet: [{file, bot,
// id}]. A skipped file that is no longer there is no longer a failure.
function routineListing(ctx) {
  const out = [];
  const dirs = new Set();
  for (const bot of botsOf(readBots(ctx))) {
    if (!SAFE_ID.test(bot.id)) continue;
    const dir = routinesDir(ctx, bot);
    dirs.add(dir);
    let names = [];
    try {
      names = fs.readdirSync(dir).filter((n) => n.endsWith('.json')).sort();
    } catch {
      continue;
    }
    for (const name of names) {
      const id = name.slice(0, -5);
      if (SAFE_ID.test(id)) out.push({ file: path.join(dir, name), bot, id });
    }
  }
  const listed = new Set(out.map((r) => r.file));
  for (const [key, { file }] of [...skipped.entries()]) if (dirs.has(path.dirname(file)) && !listed.has(file)) skipped.delete(key);
  return out;
}

// One listed routine read: {file, bot, job}, or null when its file cannot
// be used (a file the user broke by hand is left out, not the whole list).
function routineAt({ file, bot, id }) {
  const read = readRoutine(file);
  if (!read.job) {
    if (read.why) noteSkipped(file, bot, read.why, 'file');
    return null;
  }
  noteSkipped(file, bot, null, 'file');
  routineFiles.set(id, { file, botId: bot.id });
  return { file, bot, job: { ...read.job, id, bot_id: bot.id } };
}

// Every routine file of every bot, with where it lives.
function allRoutines(ctx) {
  return routineListing(ctx).map(routineAt).filter(Boolean);
}

// The routine files skipped at the last look, as the diagnostics list failures.
function skippedRoutines() {
  return [...skipped.values()].map((s) => ({
    at: s.at, bot: s.bot, ai: s.ai, words: `The routine file ${path.basename(s.file)} was skipped: ${s.why}`, code: 'routine_unreadable', fix: null,
  }));
}

// Routines brought over from another app become routine files like any other,
// so the user can find them, turn them on or delete them here.
function addRoutines(ctx, bot, jobs) {
  const dir = routinesDir(ctx, bot);
  for (const { id, ...job } of jobs) writeJsonAtomic(path.join(dir, `${safeId(id, 'routine')}.json`), job);
}

function routineOrFail(ctx, id) {
  safeId(id, 'routine');
  const known = routineFiles.get(id);
  if (known) {
    const bot = findBot(readBots(ctx), known.botId);
    const read = bot && path.dirname(known.file) === routinesDir(ctx, bot) ? readRoutine(known.file) : {};
    if (read.job) return { file: known.file, bot, job: { ...read.job, id, bot_id: bot.id } };
    routineFiles.delete(id);
  }
  const found = allRoutines(ctx).find((r) => r.job.id === id);
  if (!found) throw new UserError('Unknown routine.');
  return found;
}

// A routine's file is gone: its id is no longer remembered.
function forgetRoutine(id) {
  routineFiles.delete(id);
}

function changeRoutine(ctx, id, change) {
  const { file, job } = routineOrFail(ctx, id);
  const answer = change(job);
  writeJsonAtomic(file, job);
  return answer;
}

// What a list shows: the record without its run history.
function shown(job) {
  const { runs: _runs, ...rest } = job;
  return rest;
}

module.exports = {
  shown, routinesDir, noteSkipped, routineListing, routineAt, allRoutines, skippedRoutines, addRoutines, routineOrFail, changeRoutine, forgetRoutine,
};
