'use strict';
// The bots routes behind the Settings screen. This server sends no mail, so
// the daily-report choices are kept and "send now" writes the day's report
// from the routines' runs and says it was not e-mailed; usage counts the runs
// the bots made here with the tokens and cost the engine reported; the memory
// engine is this computer. The Pirkel tracker and the Outlook add-in need
// services this server cannot reach.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');
const { readBots, botsOf, iconPackOf, setIconPack } = require('../bots/store');
const { readLog } = require('../bots/messages');
const routineStore = require('../bots/routine-store');

const FILE = 'bots-settings.json';
const PIRKEL_UNAVAILABLE = 'Not available on this computer.';
const TIME_RE = /^([01]\d|2[0-3]):[0-5]\d$/;
const DAY_MS = 24 * 60 * 60 * 1000;

function load(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  return raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
}

function save(ctx, value) {
  writeJsonAtomic(path.join(ctx.dataDir, FILE), value);
}

function reportSettings(stored) {
  const s = stored.dailyReport || {};
  return {
    enabled: s.enabled === true,
    by: typeof s.by === 'string' && TIME_RE.test(s.by) ? s.by : '18:00',
    email: s.email !== false,
  };
}

function reportView(stored) {
  return { settings: reportSettings(stored), last: stored.lastReport || null };
}

function setReport(ctx, body) {
  const stored = load(ctx);
  const next = reportSettings(stored);
  if ('enabled' in body) {
    if (typeof body.enabled !== 'boolean') throw new UserError('enabled must be true or false.');
    next.enabled = body.enabled;
  }
  if ('by' in body) {
    if (typeof body.by !== 'string' || !TIME_RE.test(body.by)) throw new UserError('by must be a time like 18:00.');
    next.by = body.by;
  }
  if ('email' in body) {
    if (typeof body.email !== 'boolean') throw new UserError('email must be true or false.');
    next.email = body.email;
  }
  save(ctx, { ...stored, dailyReport: next });
  return reportView(load(ctx));
}

const TOKEN_KEYS = ['input_tokens', 'output_tokens', 'cache_read_input_tokens', 'cache_creation_input_tokens'];
const TOP_BOTS = 5;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}


// Every run the bots made on this computer, as the bots' logs (chats, hand-offs) and the
// routines keep them: when it started, whose it was, how it ended and what the engine
// reported it used. A bot's log that cannot be read counts no runs rather than failing Usage.
function runRecords(ctx) {
  const out = [];
  for (const bot of botsOf(readBots(ctx))) {
    let log;
    try {
      log = readLog(ctx, bot.id);
    } catch {
      continue;
    }
    for (const r of log.runs) {
      if (!Number.isFinite(r.started_at)) continue;
      out.push({ at: r.started_at, bot_id: bot.id, status: r.status, usage: r.usage, model: typeof r.model === 'string' ? r.model : null });
    }
  }
  for (const { job } of routineStore.allRoutines(ctx)) {
    for (const r of Array.isArray(job.runs) ? job.runs : []) {
      if (!isObject(r) || !Number.isFinite(r.created_at)) continue;
      out.push({
        at: r.created_at, bot_id: job.bot_id, status: r.status, usage: r.usage, model: null,
        routine: typeof job.name === 'string' && job.name ? job.name : 'Routine', summary: typeof r.summary === 'string' ? r.summary : r.status,
      });
    }
  }
  return out;
}

// The tokens a run reported, or null when it reported none.
function tokensOf(run) {
  if (!isObject(run.usage)) return null;
  const counted = TOKEN_KEYS.filter((k) => Number.isFinite(run.usage[k]));
  return counted.length === 0 ? null : counted.reduce((sum, k) => sum + run.usage[k], 0);
}

function costOf(run) {
  return isObject(run.usage) && Number.isFinite(run.usage.cost_usd) ? run.usage.cost_usd : null;
}

// Runs, the runs that reported tokens, and their tokens and cost (null when none reported any).
function figuresOf(runs) {
  let tracked = 0;
  let tokens = null;
  let cost = null;
  for (const r of runs) {
    const t = tokensOf(r);
    if (t !== null) {
      tracked += 1;
      tokens = (tokens ?? 0) + t;
    }
    const c = costOf(r);
    if (c !== null) cost = (cost ?? 0) + c;
  }
  return { runs: runs.length, tracked, tokens, cost };
}

function groupBy(runs, keyOf) {
  const groups = new Map();
  for (const r of runs) {
    const k = keyOf(r);
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k).push(r);
  }
  return [...groups].sort((a, b) => b[1].length - a[1].length);
}

function startOfDay(t) {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function sendNow(ctx) {
  const now = Date.now();
  const today = runRecords(ctx).filter((r) => r.routine !== undefined).filter((r) => r.at >= startOfDay(now));
  const failed = today.filter((r) => r.status === 'error');
  const report = {
    day: new Date(startOfDay(now)).toISOString().slice(0, 10),
    lines: [...failed, ...today.filter((r) => r.status !== 'error')].map((r) => `${r.routine}: ${r.summary}`),
  };
  const last = { at: now, emailed: false, to: null, reason: 'not_signed_in' };
  save(ctx, { ...load(ctx), lastReport: last });
  return { last, result: { emailed: false }, report };
}

function windowOf(runs, since) {
  return figuresOf(runs.filter((r) => r.at >= since));
}

function usage(ctx, body) {
  const botId = typeof body.bot_id === 'string' ? body.bot_id : null;
  const runs = runRecords(ctx).filter((r) => !botId || r.bot_id === botId);
  const now = Date.now();
  const today = startOfDay(now);
  const byDay = [];
  for (let i = 29; i >= 0; i -= 1) {
    const day = startOfDay(today - i * DAY_MS + DAY_MS / 2);
    const { runs: count, tokens, cost } = figuresOf(runs.filter((r) => startOfDay(r.at) === day));
    byDay.push({ day: new Date(day).toISOString().slice(0, 10), runs: count, tokens, cost });
  }
  const month = runs.filter((r) => r.at >= today - 29 * DAY_MS);
  const names = new Map(botsOf(readBots(ctx)).map((b) => [b.id, b.name]));
  const bots = groupBy(month, (r) => r.bot_id).map(([id, rs]) => ({ bot_id: id, name: names.get(id) ?? null, ...figuresOf(rs) }));
  return {
    windows: { today: windowOf(runs, today), d7: windowOf(runs, today - 6 * DAY_MS), d30: windowOf(runs, today - 29 * DAY_MS) },
    by_day: byDay,
    by_bot: bots.slice(0, TOP_BOTS),
    by_model: groupBy(month, (r) => r.model).map(([model, rs]) => ({ model, ...figuresOf(rs) })),
    more_bots: Math.max(0, bots.length - TOP_BOTS),
  };
}

function pirkelView() {
  return { connected: false, enabled: false, user: null, hint: null, app_url: null };
}

// Kept in the bots store beside the bots, where the bots list reads it.
function iconPack(ctx, body) {
  if (body.pack === undefined) return { icon_pack: iconPackOf(readBots(ctx)) };
  return { icon_pack: setIconPack(ctx, body.pack) };
}

function handlers(ctx) {
  return {
    bots_daily_report_get: () => reportView(load(ctx)),
    bots_daily_report_set: (body) => setReport(ctx, body),
    bots_daily_report_send_now: () => sendNow(ctx),
    bots_usage: (body) => usage(ctx, body),
    bots_pirkel_get: () => pirkelView(),
    bots_pirkel_set: (body) => {
      // The token is never read into anything that is kept or logged.
      if ('token' in body) throw new UserError(PIRKEL_UNAVAILABLE);
      return pirkelView();
    },
    bots_outlook_status: () => ({ available: false }),
    bots_icon_pack: (body) => iconPack(ctx, body),
    bots_memory_engine: () => ({ engine: 'here' }),
  };
}

module.exports = { handlers, PIRKEL_UNAVAILABLE };
