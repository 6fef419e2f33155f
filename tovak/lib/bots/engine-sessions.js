'use strict';
// Which engine session a run continues. Each bot keeps, in
// bots-sessions/<bot id>.json of the data folder:
//   threads: { <key>: { id (a UUID), started, seed? } }: "main" for the bot's
//            main chat, else the run id that started a thread of its own;
//   runs:    { <run id>: <key> }: the session each run went into, so that a
//            message sent into a thread (`for_run`) goes on in that thread's
//            session, wherever the thread began.
// A session is `started` once the engine said it made it; until then a run
// starts it (`--session-id`), after that it is resumed (`--resume`). A rewound
// thread gets a fresh session with a `seed`: the part of the thread that
// stands, handed to its first run.

const crypto = require('node:crypto');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');

const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;
const RUNS_KEPT = 2000;
const SEED_MAX = 30_000;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function fileOf(ctx, botId) {
  if (!SAFE_ID.test(botId)) throw new Error('bad bot id');
  return path.join(ctx.dataDir, 'bots-sessions', `${botId}.json`);
}

function read(ctx, botId) {
  let raw;
  try {
    raw = readJson(fileOf(ctx, botId), {});
  } catch {
    // A broken file loses only the memory of past sessions: threads start afresh.
    raw = {};
  }
  return {
    threads: isObject(raw.threads) ? raw.threads : {},
    runs: isObject(raw.runs) ? raw.runs : {},
  };
}

function change(ctx, botId, fn) {
  const store = read(ctx, botId);
  const answer = fn(store);
  const ids = Object.keys(store.runs);
  if (ids.length > RUNS_KEPT) for (const id of ids.slice(0, ids.length - RUNS_KEPT)) delete store.runs[id];
  writeJsonAtomic(fileOf(ctx, botId), store);
  return answer;
}

const fresh = () => ({ id: crypto.randomUUID(), started: false });

/**
 * Where a message sent now goes: a thread of its own (a new thread, a
 * hand-off) gets its own session; one sent into a thread (`forRun`) goes on in
 * that thread's; any other goes on in the main chat's.
 */
function placeRun(ctx, botId, runId, { separate = false, forRun = null } = {}) {
  if (!separate && !forRun) return;
  change(ctx, botId, (s) => {
    s.runs[runId] = separate ? runId : typeof s.runs[forRun] === 'string' ? s.runs[forRun] : forRun;
  });
}

/**
 * The session of the run `runId` started by a message whose thread is
 * `forRun` (null for the main chat): { key, id, resume, seed }.
 */
function sessionForRun(ctx, botId, runId, forRun) {
  return change(ctx, botId, (s) => {
    const key = typeof s.runs[runId] === 'string' ? s.runs[runId]
      : typeof forRun === 'string' && forRun ? (typeof s.runs[forRun] === 'string' ? s.runs[forRun] : forRun)
        : 'main';
    if (!isObject(s.threads[key]) || typeof s.threads[key].id !== 'string') s.threads[key] = fresh();
    s.runs[runId] = key;
    const t = s.threads[key];
    return {
      key, id: t.id, resume: t.started === true, seed: t.started ? null : typeof t.seed === 'string' ? t.seed : null,
      renewed: !t.started && t.renewed === true, prompt: typeof t.prompt === 'string' ? t.prompt : null,
      lastRun: t.started && typeof t.last_run === 'string' ? t.last_run : null,
    };
  });
}

/**
 * The engine made (or went on with) the session: later runs resume it.
 * `prompt`: a stamp of the instructions it recorded at its start; `runId`:
 * the run that went into it.
 */
function markStarted(ctx, botId, key, id, prompt = null, runId = null) {
  change(ctx, botId, (s) => {
    const t = s.threads[key];
    if (isObject(t) && t.id === id) {
      if (!t.started && prompt) t.prompt = prompt;
      // The last run the engine took into the session: what it was asked is in the session now.
      if (runId) t.last_run = runId;
      t.started = true;
      delete t.seed;
      delete t.renewed;
    }
  });
}

// The lines of the messages of session `key` among `messages`, as a seed.
function seedOf(s, key, messages) {
  const lines = [];
  for (const m of messages) {
    const name = who(m);
    const t = typeof m.text === 'string' ? m.text.trim() : '';
    if (name && t && s.runs[m.run_id] === key) lines.push(`${name}: ${t}`);
  }
  const seed = lines.join('\n\n');
  return seed.length > SEED_MAX ? `…${seed.slice(seed.length - SEED_MAX)}` : seed;
}

/**
 * An engine that resends a session's first instructions on every resume, for
 * a thread whose instructions changed since: the thread goes on in a new
 * session that knows what was said (`before`, oldest first) and gets the
 * current instructions. Answers the run's session.
 */
function renewThread(ctx, botId, key, before) {
  return change(ctx, botId, (s) => {
    const seed = seedOf(s, key, before);
    s.threads[key] = { ...fresh(), renewed: true, ...(seed ? { seed } : {}) };
    const t = s.threads[key];
    return { key, id: t.id, resume: false, seed: t.seed || null, renewed: true, prompt: null };
  });
}

/** A session the engine no longer has: the thread's next run starts afresh. */
function forget(ctx, botId, key) {
  change(ctx, botId, (s) => {
    s.threads[key] = fresh();
  });
}

function who(m) {
  if (m.role === 'user') return 'User';
  if (m.role === 'system') return null;
  return 'You';
}

/**
 * A thread edited at an earlier message: the session it lives in starts afresh,
 * knowing only what stands, the messages of that session before the edited one
 * (`before`: the messages of the chat before it, oldest first).
 */
function rewindThread(ctx, botId, threadRun, before) {
  change(ctx, botId, (s) => {
    const key = typeof s.runs[threadRun] === 'string' ? s.runs[threadRun] : threadRun;
    const seed = seedOf(s, key, before);
    s.threads[key] = { ...fresh(), ...(seed ? { seed } : {}) };
    s.runs[threadRun] = key;
  });
}

module.exports = { placeRun, sessionForRun, markStarted, forget, rewindThread, renewThread };
