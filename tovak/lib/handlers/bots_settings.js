'use strict';
// The bots routes behind the Settings screen. This server runs no routines
// and sends no mail, so: the daily-report choices are kept, "send now" writes
// the day's report from the routine runs it holds (none) and says it was not
// e-mailed; usage counts runs it holds and reports no tokens or cost; the
// memory engine is this computer (the extractor runs here). The Pirkel
// tracker and the Outlook add-in need services this server cannot reach.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');

const FILE = 'bots-settings.json';
const PIRKEL_UNAVAILABLE = 'Not available on this computer.';
const TIME_RE = /^([01]\d|2[0-3]):[0-5]\d$/;
const PACK_RE = /^[a-z0-9][a-z0-9_-]{0,39}$/;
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

// The routine runs this server holds. It runs no routines, so there are none;
// the report and the usage figures are built from this list all the same.
function runRecords() {
  return [];
}

function startOfDay(t) {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function sendNow(ctx) {
  const now = Date.now();
  const today = runRecords().filter((r) => r.at >= startOfDay(now));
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
  const inside = runs.filter((r) => r.at >= since);
  return { runs: inside.length, tracked: 0, tokens: null, cost: null };
}

function usage(body) {
  const botId = typeof body.bot_id === 'string' ? body.bot_id : null;
  const runs = runRecords().filter((r) => !botId || r.bot_id === botId);
  const now = Date.now();
  const today = startOfDay(now);
  const byDay = [];
  for (let i = 29; i >= 0; i -= 1) {
    const day = startOfDay(today - i * DAY_MS + DAY_MS / 2);
    const count = runs.filter((r) => startOfDay(r.at) === day).length;
    byDay.push({ day: new Date(day).toISOString().slice(0, 10), runs: count, tokens: null, cost: null });
  }
  return {
    windows: { today: windowOf(runs, today), d7: windowOf(runs, today - 6 * DAY_MS), d30: windowOf(runs, today - 29 * DAY_MS) },
    by_day: byDay,
    by_bot: [],
    by_model: [],
    more_bots: 0,
  };
}

function pirkelView() {
  return { connected: false, enabled: false, user: null, hint: null, app_url: null };
}

function iconPack(ctx, body) {
  const stored = load(ctx);
  if (body.pack === undefined) return { icon_pack: stored.iconPack || 'default' };
  if (typeof body.pack !== 'string' || !PACK_RE.test(body.pack)) throw new UserError('Unknown icon pack.');
  save(ctx, { ...stored, iconPack: body.pack });
  return { icon_pack: body.pack };
}

function handlers(ctx) {
  return {
    bots_daily_report_get: () => reportView(load(ctx)),
    bots_daily_report_set: (body) => setReport(ctx, body),
    bots_daily_report_send_now: () => sendNow(ctx),
    bots_usage: (body) => usage(body),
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
