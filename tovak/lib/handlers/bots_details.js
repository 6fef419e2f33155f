'use strict';
// The routes of a bot's details, its routines and the diagnostics page.
//
// Routines are files: <bot folder>/routines/<id>.json, one routine each with
// its last runs, so Claude Code can read and change them too. Running them,
// new ones and turning them on are ../routines.js; everything else here (move
// here, delete, times, own context) changes the file.
//
// A bot's memory is the rules of its memory.md (lines that start with "- "
// or "* "); editing and forgetting change those lines. Beside them the panel
// shows the brain's memories a search finds, by the one rule every memory
// search follows (../memory-match.js); editing or forgetting one of those
// changes the brain's memory as the memory screens do.
//
// Diagnostics report what this process sees: its Node version, uptime and
// memory, the system, the data folders, failed runs, and which AI tools are
// on PATH (found, never run). The report is saved as a 0600 file.

const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { UserError } = require('../errors');
const { onPath } = require('../exec-path');
const engineState = require('../bots/engine-state');
const { readBots, changeBots, botsOf, findBot, folderOfBot } = require('../bots/store');
const { readJson, replaceFile, createFile, removeFile } = require('../store');
const routineRuns = require('../bots/routines');
const { runRoutine } = require('../bots/routine-runs');
const {
  allRoutines, skippedRoutines, routineOrFail, changeRoutine, forgetRoutine,
} = require('../bots/routine-store');
const mem = require('../memories');
const recall = require('../recall');
const { queryTerms, matchCount } = require('../memory-match');
const { forgetApply } = require('./memories');

const NOT_HERE = 'Not available on this computer.';
const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;
const FILES_SHOWN = 500;
const MAX_REPORT = 1024 * 1024;
const MAX_MEMORY_MD = 256 * 1024;
const TIME_RE = /^([01]\d|2[0-3]):([0-5]\d)$/;
const TOOLS = [
  { engine: 'claude_code', exe: 'claude', name: 'Claude Code' },
  { engine: 'codex', exe: 'codex', name: 'Codex' },
  { engine: 'grok', exe: 'grok', name: 'Grok' },
];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function botOrFail(ctx, id) {
  const bot = findBot(readBots(ctx), typeof id === 'string' ? id : '');
  if (!bot) throw new UserError('Unknown bot.');
  return bot;
}

// ---- routines -----------------------------------------------------------------

// What a list shows: the record without its run history.
function shown(job) {
  const { runs: _runs, ...rest } = job;
  return rest;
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
    patch.brief = job.brief.trim();
  }
  if (job.apps !== undefined) {
    if (!Array.isArray(job.apps) || job.apps.some((a) => typeof a !== 'string')) throw new UserError('apps must be a list of names.');
    patch.apps = [...new Set(job.apps)].sort();
  }
  if (job.folder !== undefined) {
    if (typeof job.folder !== 'string') throw new UserError('folder must be a text.');
    const f = job.folder.trim();
    if (f && (!path.isAbsolute(f) || !isDir(f))) throw new UserError('That folder could not be opened.');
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

// ---- the bot ------------------------------------------------------------------------

function isDir(p) {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

function getBot(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const folder = folderOfBot(ctx, bot);
  const instructions = readText(path.join(folder, 'instructions.md'));
  const jobs = allRoutines(ctx).filter((r) => r.bot.id === bot.id).map((r) => shown(r.job));
  return { bot: { ...bot, folder, instructions: instructions ?? '', permissions: isObject(bot.permissions) ? bot.permissions : { level: 'standard', trusted_apps: [], allowed_tools: [] } }, jobs };
}

function files(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const root = folderOfBot(ctx, bot);
  const out = [];
  const walk = (dir, depth) => {
    let entries = [];
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      if (out.length >= FILES_SHOWN || e.name.startsWith('.')) continue;
      const p = path.join(dir, e.name);
      if (e.isDirectory() && depth < 4) walk(p, depth + 1);
      else if (e.isFile()) {
        const st = fs.statSync(p);
        out.push({ path: p, name: path.relative(root, p), modified: st.mtimeMs, size: st.size });
      }
    }
  };
  walk(root, 0);
  return { files: out.sort((a, b) => b.modified - a.modified) };
}

// The files every bot starts with, made again where they went missing.
function strategyRefresh(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const folder = folderOfBot(ctx, bot);
  const made = [];
  for (const [name, text] of [['instructions.md', ''], ['memory.md', '']]) {
    if (createFile(path.join(folder, name), text, { create: true, mode: 0o600 })) made.push(name);
  }
  return { ok: true, made };
}

function projectSet(ctx, body) {
  if (typeof body.path !== 'string' || !path.isAbsolute(body.path.trim()) || !isDir(body.path.trim())) throw new UserError('That folder could not be opened.');
  const home = path.resolve(body.path.trim());
  const git = isDir(path.join(home, '.git'));
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    bot.project = { ...(isObject(bot.project) ? bot.project : {}), home, git };
    bot.updated_at = Date.now();
    return { project: bot.project };
  });
}

// ---- memory.md -----------------------------------------------------------------------

const RULE_RE = /^\s*[-*]\s+(.*\S)\s*$/;
const ruleId = (text, n) => `${crypto.createHash('sha1').update(text).digest('hex').slice(0, 12)}-${n}`;

// The rules of memory.md, each with an id made of its text and which copy
// of that text it is: an id never names a line by number, so two forgets
// sent together never hit the wrong line.
function rulesOf(text) {
  const seen = new Map();
  const rules = [];
  text.split('\n').forEach((line, index) => {
    const m = RULE_RE.exec(line);
    if (!m) return;
    const n = (seen.get(m[1]) || 0) + 1;
    seen.set(m[1], n);
    rules.push({ index, text: m[1], rule_id: ruleId(m[1], n) });
  });
  return rules;
}

function memoryMd(ctx, bot) {
  const file = path.join(folderOfBot(ctx, bot), 'memory.md');
  return { file, text: readText(file) ?? '' };
}

const RELATED = 20;

async function memory(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const { file, text } = memoryMd(ctx, bot);
  const q = typeof body.q === 'string' ? body.q.trim() : '';
  let modified = null;
  try {
    modified = fs.statSync(file).mtimeMs;
  } catch {
    modified = null;
  }
  const terms = queryTerms(q);
  const mine = rulesOf(text)
    .filter((r) => terms.length === 0 || matchCount({ text: r.text }, terms).matched > 0)
    .map((r) => ({ id: 'memory.md', rule_id: r.rule_id, fact: r.text, entities: [], source: 'memory.md', source_path: file, updated_at: modified }));
  // What the brain holds that the search finds; nothing to relate without one.
  let related = [];
  let available = true;
  try {
    if (terms.length > 0) related = (await recall.memoriesList(ctx, { q, status: 'active', limit: RELATED })).memories.map(brainMemory);
    else mem.activeCount(ctx);
  } catch {
    available = false;
  }
  return { mine, related, memory_md: text, memory_path: file, available };
}

// A memory of the brain as the panel lists it.
function brainMemory(m) {
  return {
    id: String(m.id),
    rule_id: null,
    fact: mem.textOf(m),
    entities: Array.isArray(m.entities) ? m.entities.filter((e) => typeof e === 'string') : [],
    source: typeof m.sourceTitle === 'string' ? m.sourceTitle : null,
    source_path: typeof m.sourcePath === 'string' ? m.sourcePath : null,
    updated_at: Number.isFinite(m.updatedAt) ? m.updatedAt : Number.isFinite(m.createdAt) ? m.createdAt : null,
  };
}

// The brain's memory a panel row names (its id as text), as forget_apply takes it.
function brainMemoryId(body) {
  const id = typeof body.memory_id === 'string' && /^\d{1,16}$/.test(body.memory_id) ? Number(body.memory_id) : null;
  if (id === null || !Number.isSafeInteger(id)) throw new UserError('That memory is gone.');
  return id;
}

function changeRule(ctx, body, change) {
  const bot = botOrFail(ctx, body.id);
  const { file, text } = memoryMd(ctx, bot);
  // Copies of one rule are the same text, so when an earlier copy went first
  // any copy left stands for the one asked for.
  const [hash, n] = typeof body.rule_id === 'string' ? body.rule_id.split('-') : [];
  const same = rulesOf(text).filter((r) => r.rule_id.split('-')[0] === hash);
  const rule = same[Number(n) - 1] || same[same.length - 1];
  if (!hash || !rule) throw new UserError('That memory is gone.');
  const lines = text.split('\n');
  change(lines, rule);
  replaceFile(file, lines.join('\n'), { create: true, mode: 0o600 });
  return { ok: true };
}

function memoryEdit(ctx, body) {
  const t = typeof body.text === 'string' ? body.text.replace(/\s+/g, ' ').trim() : '';
  if (!t) throw new UserError('A memory needs some text.');
  if (body.rule_id === null || body.rule_id === undefined) {
    const done = forgetApply(ctx, { topic: 'edit', mode: 'update', memories: [{ id: brainMemoryId(body), action: 'update', newText: t }], files: [] });
    if (done.updated === 0) throw new UserError('That memory is gone.');
    return { ok: true };
  }
  return changeRule(ctx, body, (lines, rule) => {
    lines[rule.index] = `- ${t}`;
  });
}

function memoryDelete(ctx, body) {
  if (body.rule_id === null || body.rule_id === undefined) {
    const done = forgetApply(ctx, { topic: 'forget', mode: 'forget', memories: [{ id: brainMemoryId(body), action: 'delete' }], files: [] });
    if (done.deleted === 0) throw new UserError('That memory is gone.');
    return { ok: true };
  }
  return changeRule(ctx, body, (lines, rule) => {
    lines.splice(rule.index, 1);
  });
}

function memoryMdSave(ctx, body) {
  if (typeof body.text !== 'string' || body.text.length > MAX_MEMORY_MD) throw new UserError('memory.md must be a text.');
  const bot = botOrFail(ctx, body.id);
  const { file } = memoryMd(ctx, bot);
  replaceFile(file, body.text, { create: true, mode: 0o600 });
  return { ok: true };
}

// ---- diagnostics ---------------------------------------------------------------------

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

function diagnostics(ctx) {
  const db = path.join(ctx.dataDir, 'memories.json');
  let dbBytes = null;
  try {
    dbBytes = fs.statSync(db).size;
  } catch {
    dbBytes = null;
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
    failures: failedRuns(ctx),
    data: { data_folder: ctx.dataDir, bots_folder: path.join(ctx.dataDir, 'bots'), db_file: db, db_found: dbBytes !== null, db_bytes: dbBytes },
  };
}

// Claude Code by the one rule every screen goes by, its version and sign-in
// asked of it (again at once on "Check again"); the other tools are found on
// PATH and never run, so their sign-in is not known.
async function agentsStatus(ctx, body, env) {
  const agents = [];
  for (const t of TOOLS) {
    if (t.engine !== 'claude_code') {
      const file = onPath(t.exe, env);
      agents.push({ engine: t.engine, name: t.name, state: file ? 'signin_unknown' : 'not_found', version: null, found: file !== null, path: file, source: file ? 'PATH' : null });
      continue;
    }
    const s = await engineState.engineStatus(env, ctx.home, { fresh: body.refresh === true });
    const row = { engine: t.engine, name: t.name, version: s.version, found: s.found, path: s.path, source: { PATH: 'PATH', install: "Claude Code's own install folder" }[s.via] || null };
    if (!s.found) agents.push({ ...row, state: 'not_found' });
    else if (!s.path) agents.push({ ...row, state: 'failing', reason: engineState.NO_COMMAND, fix: { label: 'Install Claude Code again' } });
    else if (s.signedIn === false) agents.push({ ...row, state: 'not_signed_in', reason: 'Claude Code is not signed in.', fix: { label: 'Sign in', command: 'claude' } });
    else if (s.signedIn === true) agents.push({ ...row, state: 'ready', account: { method: s.method, plan: null, email: null } });
    else agents.push({ ...row, state: 'signin_unknown' });
  }
  return { agents };
}

function saveReport(ctx, body) {
  if (typeof body.text !== 'string' || !body.text || body.text.length > MAX_REPORT) throw new UserError('text must be the report.');
  const dir = path.join(ctx.dataDir, 'diagnostics');
  const stamp = new Date().toISOString().slice(0, 19).replace(/[:T]/g, '-');
  const file = path.join(dir, `norva-diagnostics-${stamp}-${crypto.randomBytes(2).toString('hex')}.txt`);
  if (!createFile(file, body.text, { create: true, mode: 0o600 })) throw new UserError('The report could not be saved: its name was taken. Try again.');
  return { file };
}

function notHere() {
  throw new UserError(NOT_HERE);
}

function handlers(ctx, _index, env = process.env) {
  return {
    bots_get: (body) => getBot(ctx, body),
    bots_files: (body) => files(ctx, body),
    bots_strategy_refresh: (body) => strategyRefresh(ctx, body),
    bots_project_set: (body) => projectSet(ctx, body),
    bots_jobs: () => allRoutines(ctx).map((r) => shown(r.job)),
    bots_runs: (body) => runsOf(ctx, body),
    bots_routine_costs: (body) => routineCosts(ctx, body),
    bots_job_pause: (body) => {
      routineRuns.setPaused(ctx, body.id, body.paused);
      routineRuns.replan();
      return {};
    },
    bots_job_run_now: (body) => {
      runRoutine(ctx, body.id, env);
      return {};
    },
    bots_job_move_here: (body) => moveHere(ctx, body),
    bots_job_delete: (body) => removeRoutine(ctx, body),
    bots_job_save: (body) => saveRoutine(ctx, body),
    bots_helper_status: () => ({ installed: false, running: false, supported: false }),
    bots_helper_install: notHere,
    bots_helper_uninstall: notHere,
    bots_memory: (body) => memory(ctx, body),
    bots_memory_edit: (body) => memoryEdit(ctx, body),
    bots_memory_delete: (body) => memoryDelete(ctx, body),
    bots_memory_md_save: (body) => memoryMdSave(ctx, body),
    bots_diagnostics: () => diagnostics(ctx),
    bots_agents_status: (body) => agentsStatus(ctx, body, env),
    bots_diagnostics_cloud: () => ({ state: 'signed_out' }),
    bots_diagnostics_save: (body) => saveReport(ctx, body),
    bots_connectors: notHere,
    bots_connectors_set_keys: notHere,
    bots_connectors_remove: notHere,
    bots_bridge_test: notHere,
  };
}

module.exports = {
  handlers, withTimes, rulesOf, NOT_HERE,
};
