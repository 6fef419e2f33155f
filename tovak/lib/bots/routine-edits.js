'use strict';
// A bot's routines as its page changes them. Routines are files:
// <bot folder>/routines/<id>.json, one routine each with its last runs, so
// Claude Code can read and change them too. Running them, new ones and
// turning them on are ./routines.js; everything else here (the list, the
// runs, move here, delete, times, own context, costs) changes or reads the
// file.

const path = require('node:path');
const { UserError } = require('../errors');
const { checkEngineText } = require('./engine');
const { removeFile, isFolder } = require('../store');
const routineRuns = require('./routines');
const {
  allRoutines, routineOrFail, changeRoutine, forgetRoutine, shown,
} = require('./routine-store');

const TIME_RE = /^([01]\d|2[0-3]):([0-5]\d)$/;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Every routine of every bot as the lists show it.
function listRoutines(ctx) {
  return allRoutines(ctx).map((r) => shown(r.job));
}

function runsOf(ctx, body) {
  const limit = Number.isInteger(body.limit) && body.limit > 0 ? Math.min(body.limit, 500) : 50;
  const list = typeof body.job_id === 'string' ? [routineOrFail(ctx, body.job_id)] : allRoutines(ctx);
  const runs = list.flatMap(({ job }) => (Array.isArray(job.runs) ? job.runs.filter(isObject).map((r) => ({ ...r, kind: 'job', job_id: job.id, bot_id: job.bot_id })) : []));
  return runs.sort((a, b) => (b.created_at || 0) - (a.created_at || 0)).slice(0, limit);
}

function moveHere(ctx, body) {
  return changeRoutine(ctx, body.id, (job) => {
    delete job.device;
    return { ok: true };
  });
}

function removeRoutine(ctx, body) {
  const { file } = routineOrFail(ctx, body.id);
  removeFile(file);
  forgetRoutine(body.id);
  return { ok: true };
}

// The times of a routine's rules rewritten: one rule a time, each a copy of
// the first rule with its own hour and minute.
function withTimes(rrule, times) {
  const rules = String(rrule || '').split('|').filter(Boolean);
  if (rules.length === 0) throw new UserError('This routine has no times to change.');
  const parts = rules.map((r) => r.split(';').map((kv) => kv.split('=')));
  for (const p of parts) {
    const freq = (p.find(([k]) => k.toUpperCase() === 'FREQ') || [])[1];
    const fixed = p.some(([k]) => ['DTSTART', 'COUNT'].includes(k.toUpperCase()));
    if (!['DAILY', 'WEEKLY', 'MONTHLY'].includes(String(freq).toUpperCase()) || fixed) throw new UserError('The times of this routine cannot be changed here.');
  }
  const base = parts[0].filter(([k]) => !['BYHOUR', 'BYMINUTE'].includes(k.toUpperCase())).map((kv) => kv.join('='));
  return times.map((t) => {
    const [h, m] = t.split(':').map(Number);
    return [...base, `BYHOUR=${h}`, `BYMINUTE=${m}`].join(';');
  }).join('|');
}

function saveRoutine(ctx, body) {
  const job = isObject(body.job) ? body.job : null;
  if (!job) throw new UserError('job must be an object.');
  if (job.id !== undefined && job.id !== null && typeof job.id !== 'string') throw new UserError('id must be a routine id.');
  if (typeof job.id !== 'string' || !job.id) {
    const made = routineRuns.createRoutine(ctx, job);
    routineRuns.replan();
    return { ok: true, id: made.id };
  }
  const patch = {};
  if (job.times !== undefined) {
    if (!Array.isArray(job.times) || job.times.length === 0 || job.times.some((t) => typeof t !== 'string' || !TIME_RE.test(t))) {
      throw new UserError('times must be a list of HH:MM times.');
    }
    patch.times = [...new Set(job.times)].sort();
  }
  if (job.brief !== undefined) {
    if (typeof job.brief !== 'string' || job.brief.length > 20_000) throw new UserError('brief must be a text.');
    patch.brief = checkEngineText(job.brief.trim(), 'the extra instructions');
  }
  if (job.apps !== undefined) {
    if (!Array.isArray(job.apps) || job.apps.some((a) => typeof a !== 'string')) throw new UserError('apps must be a list of names.');
    patch.apps = [...new Set(job.apps)].sort();
  }
  if (job.folder !== undefined) {
    if (typeof job.folder !== 'string') throw new UserError('folder must be a text.');
    const f = job.folder.trim();
    if (f && (!path.isAbsolute(f) || !isFolder(f))) throw new UserError('That folder could not be opened.');
    patch.folder = f;
  }
  if (job.skip_approvals !== undefined) {
    if (typeof job.skip_approvals !== 'boolean') throw new UserError('skip_approvals must be true or false.');
    patch.skip_approvals = job.skip_approvals;
  }
  const saved = changeRoutine(ctx, job.id, (held) => {
    if (typeof job.bot_id === 'string' && job.bot_id !== held.bot_id) throw new UserError('That routine belongs to another bot.');
    if (patch.times) {
      held.schedule = { ...(isObject(held.schedule) ? held.schedule : {}), rrule: withTimes(isObject(held.schedule) ? held.schedule.rrule : '', patch.times) };
      delete held.next_run_at;
    }
    for (const k of ['brief', 'apps', 'folder', 'skip_approvals']) if (patch[k] !== undefined) held[k] = patch[k];
    return { ok: true };
  });
  routineRuns.replan();
  return saved;
}

// What the routines' runs cost and took, as the engine reported it.
function routineCosts(ctx, body) {
  const days = body.days === 30 ? 30 : 7;
  const since = Date.now() - days * 24 * 3600_000;
  const routines = {};
  const totals = { cost_usd: 0, tokens: 0, runs: 0 };
  const TOKENS = ['input_tokens', 'output_tokens', 'cache_read_input_tokens', 'cache_creation_input_tokens'];
  for (const { job } of allRoutines(ctx)) {
    const runs = (Array.isArray(job.runs) ? job.runs : []).filter((r) => isObject(r) && (r.created_at || 0) >= since);
    const row = { cost_usd: 0, tokens: 0, runs: runs.length, avg_ms: null, max_ms: null, timed_runs: 0 };
    let timed = 0;
    for (const r of runs) {
      const u = isObject(r.usage) ? r.usage : {};
      if (Number.isFinite(u.cost_usd)) row.cost_usd += u.cost_usd;
      for (const k of TOKENS) if (Number.isFinite(u[k])) row.tokens += u[k];
      if (r.status === 'done' && Number.isFinite(r.started_at) && Number.isFinite(r.ended_at)) {
        const ms = r.ended_at - r.started_at;
        timed += ms;
        row.timed_runs += 1;
        row.max_ms = Math.max(row.max_ms ?? 0, ms);
      }
    }
    if (row.timed_runs) row.avg_ms = Math.round(timed / row.timed_runs);
    routines[job.id] = row;
    totals.cost_usd += row.cost_usd;
    totals.tokens += row.tokens;
    totals.runs += row.runs;
  }
  return { days, routines, totals };
}

module.exports = {
  listRoutines, runsOf, moveHere, removeRoutine, withTimes, saveRoutine, routineCosts,
};
