'use strict';
// Diagnostics report what this process sees: its Node version, uptime and
// memory, the system, the data folders, failed runs, and which AI tools are
// on PATH (found, never run). The report is saved as a 0600 file.

const crypto = require('node:crypto');
const { performance } = require('node:perf_hooks');
const os = require('node:os');
const path = require('node:path');
const fs = require('node:fs');
const { UserError } = require('../errors');
const { onPath, claudeInstallPlaces } = require('../exec-path');
const engineState = require('./engine-state');
const { routeBudgetMs } = require('../route-waits');
const { readBots, botsOf } = require('./store');
const { readJson, createFile } = require('../store');
const { allRoutines, skippedRoutines } = require('./routine-store');
const { CHANGES } = require('../memory').layout;

const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;
const MAX_REPORT = 1024 * 1024;
const TOOLS = [
  { engine: 'claude_code', exe: 'claude', name: 'Claude Code' },
  { engine: 'codex', exe: 'codex', name: 'Codex' },
  { engine: 'grok', exe: 'grok', name: 'Grok' },
];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function failedRuns(ctx) {
  const out = [];
  for (const bot of botsOf(readBots(ctx))) {
    if (!SAFE_ID.test(bot.id)) continue;
    const log = readJson(path.join(ctx.dataDir, 'bots-messages', `${bot.id}.json`), {});
    const runs = Array.isArray(log.runs) ? log.runs.filter(isObject) : [];
    const msgs = Array.isArray(log.messages) ? log.messages.filter(isObject) : [];
    for (const r of runs.filter((x) => x.status === 'failed')) {
      const m = msgs.find((x) => x.run_id === r.id && x.kind === 'error');
      const err = m && isObject(m.data) && isObject(m.data.error) ? m.data.error : {};
      out.push({ at: r.ended_at || r.started_at || null, bot: bot.name, ai: bot.ai || 'claude_code', words: err.message || 'It stopped before finishing.', code: err.code || null, fix: null });
    }
  }
  for (const { bot, job } of allRoutines(ctx)) {
    for (const r of (Array.isArray(job.runs) ? job.runs : []).filter((x) => isObject(x) && x.status === 'error')) {
      out.push({ at: r.ended_at || r.created_at || null, bot: bot.name, ai: bot.ai || 'claude_code', words: r.error_text || 'It stopped before finishing.', code: r.error_code || null, fix: null });
    }
  }
  out.push(...skippedRoutines());
  return out.sort((a, b) => (b.at || 0) - (a.at || 0)).slice(0, 20);
}

// The folders this server looks in for the AI tools, as it really does: the
// PATH it was started with (absolute folders only), and Claude Code's own
// install folders in the home, which it adds when they are not on that PATH.
function searchPath(ctx, env) {
  const started = performance.now();
  const folders = String(env.PATH || '').split(path.delimiter).filter((d) => path.isAbsolute(d));
  const added = new Set(claudeInstallPlaces(ctx.home).map((f) => path.dirname(f)).filter((d) => !folders.includes(d)));
  return { state: 'done', source: 'environment', shell: null, ms: Math.round(performance.now() - started), added: added.size, folders: folders.length };
}

function diagnostics(ctx, env = process.env) {
  const db = path.join(ctx.dataDir, 'memories.json');
  let dbBytes = null;
  try {
    dbBytes = fs.statSync(db).size;
  } catch {
    dbBytes = null;
  }
  // What a build appended since the store was last written whole is part of it.
  if (dbBytes !== null) {
    try {
      dbBytes += fs.statSync(path.join(ctx.dataDir, CHANGES)).size;
    } catch {
      // None appended.
    }
  }
  return {
    home: os.homedir(),
    tovak: {
      ok: true,
      node: process.version,
      uptime_s: Math.round(process.uptime()),
      memory_mb: Math.round(process.memoryUsage().rss / (1024 * 1024)),
      platform: process.platform,
      os_release: os.release(),
      arch: process.arch,
    },
    path: searchPath(ctx, env),
    failures: failedRuns(ctx),
    data: { data_folder: ctx.dataDir, bots_folder: path.join(ctx.dataDir, 'bots'), db_file: db, db_found: dbBytes !== null, db_bytes: dbBytes },
  };
}

// Claude Code by the one rule every screen goes by, its version and sign-in
// asked of it (again at once on "Check again", which also sends it the test
// message: a refused key is only known, and a refusal only cleared, by using
// it); the other tools are found on PATH and never run, so their sign-in is
// not known.
async function agentsStatus(ctx, body, env) {
  const started = Date.now();
  const agents = [];
  for (const t of TOOLS) {
    if (t.engine !== 'claude_code') {
      const file = onPath(t.exe, env);
      agents.push({ engine: t.engine, name: t.name, state: file ? 'signin_unknown' : 'not_found', version: null, found: file !== null, path: file, source: file ? 'PATH' : null });
      continue;
    }
    let s = await engineState.engineStatus(env, ctx.home, { fresh: body.refresh === true });
    if (body.refresh === true && s.path && s.ownSignedIn !== false) {
      const budgetMs = Math.max(1000, routeBudgetMs('bots_agents_status', env) - (Date.now() - started));
      await engineState.liveTest(env, ctx.home, { budgetMs });
      s = await engineState.engineStatus(env, ctx.home, { fresh: false });
    }
    const row = { engine: t.engine, name: t.name, version: s.version, found: s.found, path: s.path, source: { PATH: 'PATH', install: "Claude Code's own install folder" }[s.via] || null };
    if (!s.found) agents.push({ ...row, state: 'not_found' });
    else if (!s.path) agents.push({ ...row, state: 'failing', reason: engineState.NO_COMMAND, fix: { label: 'Install Claude Code again' } });
    else if (s.signedIn === false) agents.push({ ...row, state: 'not_signed_in', reason: 'Claude Code is not signed in.', fix: { label: 'Sign in', command: 'claude' } });
    else if (s.signedIn === true) agents.push({ ...row, state: 'ready', account: { method: s.method, plan: null, email: null } });
    else agents.push({ ...row, state: 'signin_unknown' });
  }
  return { agents, path: searchPath(ctx, env) };
}

function saveReport(ctx, body) {
  if (typeof body.text !== 'string' || !body.text || body.text.length > MAX_REPORT) throw new UserError('text must be the report.');
  const dir = path.join(ctx.dataDir, 'diagnostics');
  const stamp = new Date().toISOString().slice(0, 19).replace(/[:T]/g, '-');
  const file = path.join(dir, `norva-diagnostics-${stamp}-${crypto.randomBytes(2).toString('hex')}.txt`);
  if (!createFile(file, body.text, { create: true, mode: 0o600 })) throw new UserError('The report could not be saved: its name was taken. Try again.');
  return { file };
}

module.exports = {
  diagnostics, agentsStatus, saveReport,
};
