'use strict';
// Each bot's messages and runs: bots-messages/<bot id>.json in the data
// folder, { "messages": [...], "runs": [...] }, oldest first.
//
// A message: { id, bot_id, role ("user", "bot" or "system"), kind?, text,
// created_at, run_id, data }. Ids are integers that grow with time (the time
// in ms times 1000, plus a count within the same ms), so comparing two ids
// compares their age, also across restarts. A user message keeps the run it
// started in data.run_id, where the chat reads its thread from.
//
// Logs written before ids were integers (text ids, the role "assistant",
// questions with the kind "choice", user messages without data.run_id) are
// read and rewritten once, the first time the data folder is used, along with
// the requests and e-mail drafts of bots-asks.json that name their messages.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readJson, writeJsonAtomic } = require('../store');

const MESSAGES_KEPT = 2000;
const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;
const ASKS_FILE = 'bots-asks.json';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function logDir(ctx) {
  return path.join(ctx.dataDir, 'bots-messages');
}

function messagesFile(ctx, id) {
  if (typeof id !== 'string' || !SAFE_ID.test(id)) throw new UserError('Unknown bot.');
  return path.join(logDir(ctx), `${id}.json`);
}

// ---- ids --------------------------------------------------------------------

let lastId = 0;

function newMessageId() {
  lastId = Math.max(lastId + 1, Date.now() * 1000);
  return lastId;
}

// Ids already handed out (by an earlier run of this server) stay below the next one.
function noteId(id) {
  if (id > lastId) lastId = id;
}

// A message id from a route's arguments: an integer, or the numeric text an
// older interface sent. Anything else is no id.
function messageIdArg(v) {
  if (Number.isSafeInteger(v)) return v;
  if (typeof v === 'string' && /^\d{1,15}$/.test(v)) return Number(v);
  return null;
}

// ---- the older format, read and rewritten once ---------------------------------

const migrated = new Set();

// One log in the current format; `ids` maps the text ids it replaced, `used`
// holds the ids of every log, so a new id never meets another bot's.
function upgradeLog(raw, ids, used) {
  let changed = false;
  let prev = 0;
  const messages = Array.isArray(raw.messages) ? raw.messages : [];
  for (const m of messages) {
    if (!isObject(m)) continue;
    let id = messageIdArg(m.id);
    if (id === null || typeof m.id === 'string') {
      if (id === null) {
        id = Math.max(prev + 1, Number.isFinite(m.created_at) ? Math.floor(m.created_at) * 1000 : 0);
        while (used.has(id)) id += 1;
      }
      if (m.id !== undefined && m.id !== null) ids.set(m.id, id);
      m.id = id;
      changed = true;
    }
    used.add(id);
    prev = Math.max(prev, id);
    if (m.role === 'assistant') {
      m.role = 'bot';
      changed = true;
    }
    if (m.kind === 'choice') {
      delete m.kind;
      changed = true;
    }
    if (m.role === 'user' && typeof m.run_id === 'string') {
      if (!isObject(m.data)) m.data = {};
      if (typeof m.data.run_id !== 'string') {
        m.data.run_id = m.run_id;
        changed = true;
      }
    }
  }
  return changed;
}

function migrate(ctx) {
  if (!ctx || typeof ctx.dataDir !== 'string' || migrated.has(ctx.dataDir)) return;
  migrated.add(ctx.dataDir);
  let names = [];
  try {
    names = fs.readdirSync(logDir(ctx)).filter((n) => n.endsWith('.json') && SAFE_ID.test(n.slice(0, -5))).sort();
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
  }
  const ids = new Map();
  const used = new Set();
  // Ids already integers are taken first, so a new one never repeats them.
  const logs = [];
  for (const name of names) {
    const file = path.join(logDir(ctx), name);
    let raw;
    try {
      raw = readJson(file, {});
    } catch {
      continue; // A broken log is left for the user to see; it reads as empty.
    }
    if (!isObject(raw)) continue;
    for (const m of Array.isArray(raw.messages) ? raw.messages : []) {
      if (isObject(m) && Number.isSafeInteger(m.id)) used.add(m.id);
    }
    logs.push({ file, raw });
  }
  const changed = logs.filter((l) => upgradeLog(l.raw, ids, used));
  for (const id of used) noteId(id);
  if (changed.length === 0) return;
  // The requests and drafts first: a log rewritten without them would leave
  // them naming ids that no longer exist, while the logs' new ids come out the
  // same when the rewrite has to run again.
  const asksFile = path.join(ctx.dataDir, ASKS_FILE);
  const asks = readJson(asksFile, null);
  if (isObject(asks)) {
    let touched = false;
    for (const key of ['requests', 'emails']) {
      for (const item of Array.isArray(asks[key]) ? asks[key] : []) {
        if (isObject(item) && ids.has(item.message_id)) {
          item.message_id = ids.get(item.message_id);
          touched = true;
        }
      }
    }
    if (touched) writeJsonAtomic(asksFile, asks);
  }
  for (const { file, raw } of changed) writeJsonAtomic(file, raw);
}

// ---- reading and changing a log -------------------------------------------------

function readLog(ctx, id) {
  migrate(ctx);
  const raw = readJson(messagesFile(ctx, id), {});
  return {
    messages: Array.isArray(raw.messages) ? raw.messages.filter(isObject) : [],
    runs: Array.isArray(raw.runs) ? raw.runs.filter(isObject) : [],
  };
}

// One synchronous read-change-write, like the bots store: nothing awaits in
// between, so two requests never interleave.
function changeLog(ctx, id, change) {
  const log = readLog(ctx, id);
  const answer = change(log);
  log.messages = log.messages.slice(-MESSAGES_KEPT);
  writeJsonAtomic(messagesFile(ctx, id), log);
  return answer;
}

// A message a run adds while it works (a request, a question, a draft).
function addMessage(ctx, run, message) {
  changeLog(ctx, run.botId, (log) => {
    log.messages.push({ data: {}, ...message, bot_id: run.botId, run_id: run.id, created_at: Date.now() });
  });
}

// Merges `patch` into a message's data, one level into its `choice` and `email`.
function patchMessage(ctx, botId, messageId, patch) {
  if (!messageId) return;
  changeLog(ctx, botId, (log) => {
    const m = log.messages.find((x) => x.id === messageId);
    if (!m) return;
    const data = isObject(m.data) ? m.data : {};
    for (const [k, v] of Object.entries(patch)) {
      data[k] = (k === 'choice' || k === 'email') && isObject(v) && isObject(data[k]) ? { ...data[k], ...v } : v;
    }
    m.data = data;
  });
}

function lastUserMessageAt(ctx, botId) {
  let at = 0;
  for (const m of readLog(ctx, botId).messages) if (m.role === 'user' && typeof m.created_at === 'number' && m.created_at > at) at = m.created_at;
  return at;
}

module.exports = {
  messagesFile, readLog, changeLog, newMessageId, messageIdArg, migrate, addMessage, patchMessage, lastUserMessageAt,
};
