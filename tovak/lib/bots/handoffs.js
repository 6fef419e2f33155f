'use strict';
// Hand-offs: a run asks another bot (the `ask_bot` tool). The ask becomes a
// message from the asking bot in the other bot's chat, starting a thread of its
// own there; the asking run waits for that run's answer. Each hand-off is kept
// in bots-handoffs.json of the data folder ({handoffs: [{id, from_bot,
// from_run, bot_id, run_id, ask, started_at}]}); what it is doing now is read
// from the asked bot's runs and messages whenever it is listed.

const path = require('node:path');
const { UserError } = require('../errors');
const { readBots, botsOf, findBot, newId } = require('./store');
const { readJson, writeJsonAtomic } = require('../store');
const { readLog } = require('./messages');
const { runBusy, liveStep } = require('./run-registry');
const approvals = require('./approvals');

const KEPT = 1000;
const MAX_ASK = 20_000;
const CHECK_MS = 2000;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const fileOf = (ctx) => path.join(ctx.dataDir, 'bots-handoffs.json');

function readAll(ctx) {
  try {
    const raw = readJson(fileOf(ctx), {});
    return Array.isArray(raw.handoffs) ? raw.handoffs.filter(isObject) : [];
  } catch {
    return [];
  }
}

function add(ctx, entry) {
  const list = [...readAll(ctx), entry].slice(-KEPT);
  writeJsonAtomic(fileOf(ctx), { handoffs: list });
}

/** The bot that asked for the run `runId` of `botId`, or null. */
function askerOf(ctx, botId, runId) {
  const h = readAll(ctx).find((x) => x.bot_id === botId && x.run_id === runId);
  if (!h) return null;
  const bot = findBot(readBots(ctx), h.from_bot);
  return bot ? { id: bot.id, name: bot.name, run: h.from_run } : { id: h.from_bot, name: 'Another bot', run: h.from_run };
}

/** The bots waiting on this run: itself and every asker up the chain. */
function askersOf(ctx, botId, runId) {
  const all = readAll(ctx);
  const chain = new Set([botId]);
  let at = { bot: botId, run: runId };
  for (let i = 0; i < 50; i++) {
    const h = all.find((x) => x.bot_id === at.bot && x.run_id === at.run);
    if (!h) break;
    chain.add(h.from_bot);
    at = { bot: h.from_bot, run: h.from_run };
  }
  return chain;
}

// ---- the end of an asked run ----------------------------------------------------------

// run id -> callbacks waiting for its end
const enders = new Map();

/** Called by ./run-lifecycle.js whenever a run ends. */
function runEnded(runId) {
  const list = enders.get(runId);
  if (!list) return;
  enders.delete(runId);
  for (const cb of list) cb();
}

// Messages a run adds on the side while it works; none of them is its answer.
const ASIDE = ['approval', 'choice', 'content', 'note'];

function botMessageOf(log, runId) {
  return [...log.messages].reverse().find((m) => m.run_id === runId && m.role !== 'user' && m.role !== 'system' && !ASIDE.includes(m.kind));
}

// What became of an asked run: {status, answer, error, started_at, ended_at}.
function stateOf(ctx, botId, runId) {
  const log = readLog(ctx, botId);
  const entry = log.runs.find((r) => r.id === runId);
  if (runBusy(runId)) return { status: 'working', started_at: entry ? entry.started_at : null, ended_at: null };
  if (entry && (entry.status === 'queued' || entry.status === 'live')) return { status: entry.status === 'queued' ? 'queued' : 'working', started_at: entry.started_at, ended_at: null };
  const m = botMessageOf(log, runId);
  const err = m && isObject(m.data) && isObject(m.data.error) ? m.data.error : null;
  const ended = entry ? entry.ended_at || null : null;
  if (!entry && !m) return { status: 'stopped', started_at: null, ended_at: null };
  if (err) return { status: err.code === 'usage_limit' ? 'waiting_limit' : 'error', error: err.message || 'It stopped before finishing.', started_at: entry?.started_at ?? null, ended_at: ended };
  if (!m || (isObject(m.data) && m.data.stopped === true) || entry?.status === 'stopped') {
    return { status: 'stopped', answer: m && m.text ? m.text : null, started_at: entry?.started_at ?? null, ended_at: ended };
  }
  return { status: 'done', answer: typeof m.text === 'string' ? m.text : '', started_at: entry?.started_at ?? null, ended_at: ended };
}

function whenSettled(ctx, botId, runId) {
  return new Promise((resolve) => {
    let timer = null;
    const done = () => {
      clearInterval(timer);
      resolve(stateOf(ctx, botId, runId));
    };
    if (!enders.has(runId)) enders.set(runId, []);
    enders.get(runId).push(done);
    // A queued ask the user dropped never runs: looked at now and then.
    timer = setInterval(() => {
      const s = stateOf(ctx, botId, runId);
      if (s.status !== 'working' && s.status !== 'queued') {
        const list = enders.get(runId) || [];
        enders.set(runId, list.filter((cb) => cb !== done));
        done();
      }
    }, CHECK_MS);
    timer.unref();
  });
}

/**
 * The ask_bot tool of a run: {bot, question}. Answers the other bot's answer,
 * or a sentence saying why there is none.
 */
async function ask(ctx, { run, bot, env, chain, askBot }, args) {
  const name = typeof args.bot === 'string' ? args.bot.trim() : '';
  const question = typeof args.question === 'string' ? args.question.trim() : '';
  if (!name || !question) throw new UserError('ask_bot needs the name of a bot and a question.');
  if (question.length > MAX_ASK) throw new UserError(`The question is longer than ${MAX_ASK} characters.`);
  const bots = botsOf(readBots(ctx));
  const target = bots.find((b) => b.id === name) || bots.find((b) => typeof b.name === 'string' && b.name.trim().toLowerCase() === name.toLowerCase());
  if (!target) throw new UserError(`There is no bot called "${name}". The bots are: ${bots.map((b) => b.name).join(', ')}.`);
  if (chain.has(target.id)) throw new UserError(`${target.name} is already waiting on this task, so it cannot be asked now.`);
  const sent = askBot(target.id, `From ${bot.name}: ${question}`, { from_bot: { id: bot.id, name: bot.name }, from_run: run.id }, env);
  add(ctx, { id: newId('h'), from_bot: bot.id, from_run: run.id, bot_id: target.id, run_id: sent.run.id, ask: question, started_at: Date.now() });
  const end = await whenSettled(ctx, target.id, sent.run.id);
  if (end.status === 'done') return end.answer || `${target.name} finished without a written answer.`;
  if (end.status === 'error' || end.status === 'waiting_limit') return `${target.name} did not finish: ${end.error}`;
  return `${target.name} stopped before it finished.`;
}

/** The runs that the run `runId` asked of other bots. */
function askedRunsOf(ctx, runId) {
  return readAll(ctx).filter((h) => h.from_run === runId).map((h) => h.run_id);
}

/** The hand-offs of the asking runs `runIds` of `botId`, for bots_delegations. */
function listFor(ctx, botId, runIds) {
  const wanted = new Set(runIds);
  const out = {};
  for (const r of wanted) out[r] = [];
  const store = readBots(ctx);
  const pending = approvals.pendingFor(ctx);
  // Hand-offs a scripted run declared on its messages, as they stand.
  for (const m of readLog(ctx, botId).messages) {
    if (!wanted.has(m.run_id) || !isObject(m.data) || !Array.isArray(m.data.delegations)) continue;
    for (const d of m.data.delegations.filter(isObject)) {
      const asked = findBot(store, typeof d.bot_id === 'string' ? d.bot_id : '');
      out[m.run_id].push({ ...d, bot: asked ? { id: asked.id, name: asked.name, ...(isObject(asked.avatar) ? asked.avatar : {}) } : { id: d.bot_id || '', name: 'A bot' } });
    }
  }
  for (const h of readAll(ctx)) {
    if (h.from_bot !== botId || !wanted.has(h.from_run)) continue;
    const asked = findBot(store, h.bot_id);
    let state;
    try {
      state = stateOf(ctx, h.bot_id, h.run_id);
    } catch {
      state = { status: 'stopped' };
    }
    const waiting = pending.filter((p) => Array.isArray(p.run_ids) && p.run_ids.includes(h.run_id));
    const live = liveStep(h.run_id);
    out[h.from_run].push({
      bot: asked ? { id: asked.id, name: asked.name, ...(isObject(asked.avatar) ? asked.avatar : {}) } : { id: h.bot_id, name: 'A bot' },
      run_id: h.run_id,
      ask: h.ask,
      answer: state.answer ?? null,
      status: state.status,
      step: state.status === 'working' && live ? live : null,
      error: state.error ?? null,
      approvals: waiting.map((p) => ({ id: p.id, title: (isObject(p.card) && (p.card.title || p.card.label || p.card.question)) || 'Do something' })),
      started_at: state.started_at ?? h.started_at,
      ended_at: state.ended_at ?? null,
    });
  }
  return out;
}

module.exports = { ask, askerOf, askersOf, askedRunsOf, runEnded, listFor };
