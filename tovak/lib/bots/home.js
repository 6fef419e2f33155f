'use strict';
// The bots home: the list and its management (create, rename, delete to the
// bots trash, pins, meta), each bot's messages and runs, sending and
// stopping, attachments, and the chat's AI choice. ../handlers/bots_home.js
// answers the routes with these.
//
// A run is real only when the AI engine is installed: ./runner.js runs
// it on `claude` (sessions, permissions, code copies, hand-offs); without it a
// run ends at once with an honest "no engine" error. Under NORVA_TOVAK_TEST
// the hooks file may script the next runs instead.
//
// Messages and runs of a bot live in bots-messages/<bot id>.json in the data
// folder (./messages.js); runs in progress (their events, their process)
// live in memory (./run-registry.js).

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { replaceFile, outsideToUser, ensureDir, READ_FLAGS } = require('../store');
const beneath = require('../fs-beneath');
const { onPath, claudeCode } = require('../exec-path');
const { readBots, changeBots, botsOf, findBot, makeBot, newId, iconPackOf, botFolder } = require('./store');
const { messagesFile, readLog, changeLog, newMessageId, messageIdArg } = require('./messages');
const hooksLib = require('../hooks');
const { marksOf, markOf } = require('./thread-marks');
const { threadsOfLog, withThreads, buildThreads } = require('./threads');
const { runOnEngine } = require('./runner');
const approvals = require('./approvals');
const { runs, activeRunOf, push } = require('./run-registry');
const sessions = require('./engine-sessions');
const handoffs = require('./handoffs');
const engineState = require('./engine-state');
const engine = require('./engine');
const codeCopies = require('./code-copies');

const MESSAGES_SHOWN = 120;
const MAX_TEXT = 100_000;
const MAX_NAME = 40;
const MAX_ROLE = 120;
const MAX_ATTACH = 10;
const MAX_ATTACH_BYTES = 25 * 1024 * 1024;
const WAIT_CAP_MS = 10_000;
const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;

const AIS = [
  { ai: 'claude_code', exe: 'claude', name: 'Claude Code' },
  { ai: 'codex', exe: 'codex', name: 'ChatGPT' },
  { ai: 'grok', exe: 'grok', name: 'Grok' },
];
// The model names the engine takes (`--model`), and their names in the menus.
const CLAUDE_MODELS = [
  { id: 'fable', label: 'Claude Fable 5.2', line: 'Newest' },
  { id: 'opus', label: 'Claude Opus 5.5', line: 'Most capable' },
  { id: 'sonnet', label: 'Claude Sonnet 5.5', line: 'Fast and capable' },
  { id: 'haiku', label: 'Claude Haiku 5.5', line: 'Fastest' },
];
const EFFORTS = ['low', 'medium', 'high', 'xhigh', 'max'];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The words for a field in a refusal of what the engine cannot take.
const FIELD_WORDS = { name: 'The name', role: 'What the bot does', instructions: 'The instructions' };

function text(v, what, max) {
  if (typeof v !== 'string') throw new UserError(`${what} must be a text.`);
  const t = v.trim();
  if (t.length > max) throw new UserError(`${what} is longer than ${max} characters.`);
  return engine.checkEngineText(t, FIELD_WORDS[what] || `The ${what}`);
}

// ---- where things are kept ------------------------------------------------

function botOrFail(ctx, id) {
  const bot = findBot(readBots(ctx), typeof id === 'string' ? id : '');
  if (!bot) throw new UserError('Unknown bot.');
  return bot;
}

// ---- file kinds -------------------------------------------------------------

const KINDS = [
  ['image', ['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'bmp', 'tif', 'tiff', 'svg']],
  ['video', ['mp4', 'mov', 'webm', 'mkv']],
  ['audio', ['mp3', 'wav', 'm4a', 'ogg', 'flac']],
  ['html', ['html', 'htm']],
  ['pdf', ['pdf']],
  ['markdown', ['md', 'markdown']],
  ['table', ['csv', 'tsv', 'xlsx', 'xls']],
  ['doc', ['doc', 'docx', 'odt', 'rtf', 'pages']],
  ['json', ['json']],
  ['code', ['js', 'ts', 'tsx', 'py', 'rb', 'go', 'rs', 'c', 'cpp', 'h', 'java', 'sh', 'css']],
  ['text', ['txt', 'log']],
];

function kindOf(name) {
  const ext = path.extname(name).slice(1).toLowerCase();
  for (const [kind, exts] of KINDS) if (exts.includes(ext)) return kind;
  return 'other';
}

// ---- runs -----------------------------------------------------------------

let scriptedUsed = 0;

function shortTitle(t) {
  const line = String(t).split('\n').map((l) => l.replace(/[*_#>`]/g, '').trim()).find(Boolean) || 'New thread';
  return line.length > 60 ? `${line.slice(0, 59)}…` : line;
}

// `used` is what the engine reported the run used ({usage, model}), kept with the run for Usage.
function finish(ctx, run, reply, used = null) {
  if (!run.active) return;
  run.active = false;
  run.child = null;
  const now = Date.now();
  let stored = null;
  changeLog(ctx, run.botId, (log) => {
    if (reply) {
      stored = { role: 'bot', bot_id: run.botId, run_id: run.id, created_at: now, ...reply, id: newMessageId() };
      log.messages.push(stored);
    }
    const entry = log.runs.find((r) => r.id === run.id);
    if (entry) {
      entry.ended_at = now;
      entry.status = reply && reply.kind === 'error' ? 'failed' : run.stopped ? 'stopped' : 'done';
      if (used && isObject(used.usage)) entry.usage = Object.fromEntries(Object.entries(used.usage).filter(([, v]) => v !== undefined));
      if (used && typeof used.model === 'string') entry.model = used.model;
    }
  });
  push(run, 'end', { stopped: run.stopped === true });
  handoffs.runEnded(run.id);
  approvals.runEnded(ctx, run.id);
  if (stored) planRetry(ctx, run.botId, stored, run.env);
  setTimeout(() => runs.delete(run.id), 10 * 60_000).unref();
  // A message that waited for this run goes next, and waits no more.
  const next = run.queue.shift();
  if (next) {
    changeLog(ctx, run.botId, (log) => {
      const m = log.messages.find((x) => x.id === next.message.id);
      if (m && isObject(m.data)) delete m.data.queued;
      const entry = log.runs.find((r) => r.id === next.message.run_id);
      if (entry) entry.status = 'live';
    });
    startRun(ctx, run.botId, next.message, run.env, run.queue);
  }
}

// The hooks file's "@bots_run": a list of scripted runs, taken in order by the
// sends that follow; each { events: [{type, data, delay_ms}], messages: [...] }.
function scriptedRun(env) {
  if (!env.NORVA_TOVAK_TEST) return null;
  let hooks;
  try {
    hooks = hooksLib.readHooks(env.NORVA_TOVAK_TEST);
  } catch {
    return null;
  }
  const list = Array.isArray(hooks['@bots_run']) ? hooks['@bots_run'] : [];
  const next = list[scriptedUsed];
  if (!isObject(next)) return null;
  scriptedUsed += 1;
  return next;
}

function playScript(ctx, run, script) {
  const events = (Array.isArray(script.events) ? script.events : []).filter(isObject);
  const finals = (Array.isArray(script.messages) ? script.messages : []).filter(isObject);
  let i = 0;
  const step = () => {
    if (!run.active) return;
    if (i >= events.length) {
      const now = Date.now();
      changeLog(ctx, run.botId, (log) => {
        for (const m of finals) {
          log.messages.push({ role: 'bot', text: '', data: {}, ...m, id: newMessageId(), bot_id: run.botId, run_id: run.id, created_at: now });
        }
      });
      finish(ctx, run, null);
      return;
    }
    const ev = events[i++];
    const type = String(ev.type || '');
    if (type === 'end') {
      i = events.length;
      step();
      return;
    }
    const next = () => setTimeout(step, Math.max(0, Math.min(Number(events[i]?.delay_ms) || 0, 60_000)));
    if (type === 'ask') {
      // The run waits for the user's answer: it goes on, or ends when the answer says no.
      const id = approvals.raise(ctx, run, isObject(ev.data) ? ev.data : {}, (goOn) => {
        if (!run.active) return;
        if (goOn) next();
        else finish(ctx, run, null);
      });
      push(run, 'ask', { id });
      return;
    }
    if (type !== 'start') push(run, type, isObject(ev.data) ? ev.data : {});
    next();
  };
  setTimeout(step, Math.max(0, Math.min(Number(events[0]?.delay_ms) || 0, 60_000)));
}

function startRun(ctx, botId, message, env, queue = []) {
  const bot = botOrFail(ctx, botId);
  const id = message.run_id;
  const run = {
    id, botId, seq: 0, events: [], active: true, child: null, waiters: [], startedAt: Date.now(),
    messageId: message.id, queue, env, ctx, stopped: false,
  };
  runs.set(id, run);
  push(run, 'start', { message_id: message.id });
  push(run, 'title', { text: shortTitle(message.text) });
  const script = scriptedRun(env);
  if (script) {
    playScript(ctx, run, script);
    return run;
  }
  const io = {
    push: (type, data) => push(run, type, data),
    finish: (reply, used) => finish(ctx, run, reply, used),
    askBot: (...args) => askBot(ctx, ...args),
  };
  runOnEngine(ctx, run, bot, message, env, io, message.job || null);
  return run;
}

function stopRun(runId) {
  const run = runs.get(runId);
  if (!run || !run.active) return false;
  run.stopped = true;
  run.queue.length = 0;
  if (run.child) run.child.stop();
  // What it asked other bots is part of the same task: it stops with it.
  for (const asked of handoffs.askedRunsOf(run.ctx, run.id)) stopRun(asked);
  return true;
}

// ---- routes -----------------------------------------------------------------

function withActive(bot) {
  const run = activeRunOf(bot.id);
  return { ...bot, active_run_id: run ? run.id : null };
}

function list(ctx) {
  const store = readBots(ctx);
  const pending = approvals.pendingCounts(ctx);
  return {
    bots: botsOf(store).map((b) => ({ ...withActive(b), pending_approvals: pending[b.id] || 0 })),
    teams: Array.isArray(store.teams) ? store.teams : [],
    ...(Array.isArray(store.meta.rail_pins) ? { rail_pins: store.meta.rail_pins } : {}),
    icon_pack: iconPackOf(store),
    device: null,
    name_prompt_done: store.meta.name_prompt_done !== false,
    folder: path.join(ctx.dataDir, 'bots'),
  };
}

// The run facts of one bot as bots_runstate gives them: the first active run
// is the live one, runs started beside it are running too, and the messages
// waiting behind them are queued in order.
function runFacts(botId) {
  const [run, ...beside] = [...runs.values()].filter((r) => r.botId === botId && r.active);
  const entry = (r) => ({ run_id: r.id, started_at: r.startedAt, followups: [] });
  const queued = [run, ...beside].filter(Boolean).flatMap((r) => r.queue.map((q, i) => ({ run_id: q.message.run_id, position: i + 1, message_id: q.message.id })));
  return { live: run ? entry(run) : null, running: beside.map(entry), queued, asks: [] };
}

// The bot's threads, as the overview, the archive and the searches list them:
// derived from the log and the run state by the same rule as the chat's
// (./threads.js), with the overview's status (`needs` for a thread waiting on
// the user), how a finished thread ended, and who asked for it.
function threadsOf(ctx, botId, bot = null) {
  const log = readLog(ctx, botId);
  const marks = marksOf(bot || findBot(readBots(ctx), botId) || {});
  const facts = runFacts(botId);
  // A run the log still holds as queued waits its turn even when no live queue names it.
  for (const r of log.runs) {
    if (r.status === 'queued' && !facts.queued.some((q) => q.run_id === r.id)) facts.queued.push({ run_id: r.id, position: facts.queued.length + 1, message_id: null });
  }
  const byId = new Map(log.runs.map((r) => [r.id, r]));
  return buildThreads(log.messages, { ...facts, names: marks.names }).map((t) => {
    const known = t.runs.map((id) => byId.get(id)).filter(Boolean);
    const last = known.reduce((a, r) => (!a || (r.started_at || 0) >= (a.started_at || 0) ? r : a), null);
    const status = t.state === 'wait' ? 'needs' : t.state;
    const end = status !== 'done' ? null : t.end || (last && last.status === 'failed' ? 'failed' : last && last.status === 'stopped' ? 'stopped' : null);
    return {
      run: t.run, runs: t.runs, title: t.title, status,
      ...(end ? { end } : {}),
      unread: markOf(marks, 'unread', t.runs) !== undefined,
      at: Math.max(t.at, ...known.map((r) => r.ended_at || r.started_at || 0)),
      asked_by: t.from ? t.from.id || null : null,
    };
  });
}

function overview(ctx) {
  const out = {};
  for (const bot of botsOf(readBots(ctx))) {
    if (SAFE_ID.test(bot.id)) out[bot.id] = threadsOf(ctx, bot.id, bot);
  }
  return { bots: out, at: Date.now() };
}

function runstate(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  return {
    ...runFacts(bot.id),
    ...marksOf(bot),
    skips: isObject(bot.thread_skips) ? bot.thread_skips : {},
  };
}

function messages(ctx, body) {
  botOrFail(ctx, body.id);
  const limit = Number.isInteger(body.limit) && body.limit > 0 ? Math.min(body.limit, MESSAGES_SHOWN) : MESSAGES_SHOWN;
  const all = readLog(ctx, body.id).messages;
  return withThreads(all.slice(-limit), all);
}

// The thread of each message of a log, by the one rule of ./threads.js.
function threadKeys(messages) {
  return threadsOfLog(messages).keyOf;
}

// A message just added to the log, as bots_messages will give it: with the
// thread the log puts it in and that thread's title, so the chat shows a
// follow-up in its thread at once.
function placed(ctx, botId, message) {
  return withThreads([message], readLog(ctx, botId).messages)[0];
}

// The live run working on `thread`, if any.
function liveRunOfThread(ctx, botId, thread) {
  const log = readLog(ctx, botId);
  const keyOf = threadKeys(log.messages);
  for (const run of runs.values()) {
    if (run.botId !== botId || !run.active) continue;
    const ask = log.messages.find((m) => m.role === 'user' && isObject(m.data) && m.data.run_id === run.id);
    if (run.id === thread || (ask && keyOf(ask) === thread)) return run;
  }
  return null;
}

// Where a message goes: `separate` starts it now beside whatever runs, in a
// thread of its own, or in the thread `for_run` names; `for_run` alone goes on
// in that thread after the bot's current work; neither joins the thread the
// bot works on now, after its current answer, or starts a thread when the bot
// rests. A thread never runs twice at once: a message for a thread that works
// waits for it.
// `extra`: data a message sent by another bot carries (from_bot, from_run).
function send(ctx, body, env, extra = null) {
  const bot = botOrFail(ctx, body.id);
  if (body.rewind_from !== undefined && body.rewind_from !== null) return rewind(ctx, bot, body, env);
  const t = typeof body.text === 'string' ? body.text.trim() : '';
  if (t.length > MAX_TEXT) throw new UserError(`The message is longer than ${MAX_TEXT} characters.`);
  engine.checkEngineText(t, 'The message');
  const attachments = Array.isArray(body.attachments) ? body.attachments.filter((a) => typeof a === 'string').slice(0, MAX_ATTACH) : [];
  if (!t && attachments.length === 0) throw new UserError('empty_message');
  if (body.for_run !== undefined && body.for_run !== null && (typeof body.for_run !== 'string' || !body.for_run)) throw new UserError('for_run must be a run id.');
  const separate = body.separate === true;
  let forRun = body.for_run || null;
  const now = Date.now();
  const runId = newId('r');
  let waitFor = null;
  if (forRun) waitFor = liveRunOfThread(ctx, bot.id, forRun) || (separate ? null : activeRunOf(bot.id));
  else if (!separate) {
    waitFor = activeRunOf(bot.id);
    if (waitFor) {
      const log = readLog(ctx, bot.id);
      const ask = log.messages.find((m) => m.role === 'user' && isObject(m.data) && m.data.run_id === waitFor.id);
      forRun = ask ? threadKeys(log.messages)(ask) : waitFor.id;
    }
  }
  const data = { attachments, run_id: runId };
  if (forRun) data.for_run = forRun;
  // "Try again" (`retry`) on a failed answer sends its question once more: the question
  // is not shown twice, the card no longer offers it, and the run knows what it retries.
  const retry = waitFor || body.retry !== true ? null : retryOf(ctx, bot.id, forRun, separate, t, attachments);
  if (retry) Object.assign(data, { retry_of: retry.ask.id, retry_run: retry.card.run_id });
  if (Array.isArray(body.context_threads)) data.context_threads = body.context_threads.filter(isObject).slice(0, 3);
  if (typeof body.skip_approvals === 'boolean') data.skip_approvals = body.skip_approvals;
  if (waitFor) data.queued = true;
  if (extra) Object.assign(data, extra);
  const message = { id: newMessageId(), role: 'user', text: t, bot_id: bot.id, run_id: runId, created_at: now, data };
  // Which engine session the message goes on in: the thread's own, or a new one.
  sessions.placeRun(ctx, bot.id, runId, { separate: separate && !forRun, forRun });
  changeLog(ctx, bot.id, (log) => {
    log.messages.push(message);
    log.runs.push({ id: runId, started_at: now, title: shortTitle(t || attachments.map((a) => path.basename(a)).join(', ')), status: waitFor ? 'queued' : 'live' });
    const card = retry ? log.messages.find((m) => m.id === retry.card.id) : null;
    if (card && isObject(card.data)) card.data.retried = true;
  });
  if (waitFor) {
    // The stand-in cannot redirect a running engine: a steer waits its turn.
    waitFor.queue.push({ message });
    return { message: placed(ctx, bot.id, message), run: { id: runId }, steer_fallback: body.mode === 'steer' };
  }
  startRun(ctx, bot.id, message, env);
  return { message: placed(ctx, bot.id, message), run: { id: runId }, steer_fallback: false };
}

// The failed answer a message retries: the last question asked in the same
// place (the thread `forRun`, or the main chat) is the same text with the same
// files, and its run ended with an error card that offers "Try again". Null
// for anything else.
function retryOf(ctx, botId, forRun, separate, text, attachments) {
  if (separate && !forRun) return null;
  const log = readLog(ctx, botId);
  const place = (m) => (isObject(m.data) && typeof m.data.for_run === 'string' ? m.data.for_run : null);
  const ask = [...log.messages].reverse().find((m) => m.role === 'user' && isObject(m.data) && !m.data.from_bot && (place(m) === forRun || (forRun && m.data.run_id === forRun)));
  if (!ask || (typeof ask.text === 'string' ? ask.text.trim() : '') !== text) return null;
  if (JSON.stringify(Array.isArray(ask.data.attachments) ? ask.data.attachments : []) !== JSON.stringify(attachments)) return null;
  const card = [...log.messages].reverse().find((m) => m.role === 'bot' && m.run_id === ask.data.run_id);
  if (!card || !isObject(card.data) || !isObject(card.data.error) || card.data.error.action !== 'retry' || card.data.retried) return null;
  return { card, ask };
}

function stop(body) {
  if (typeof body.run_id !== 'string') throw new UserError('run_id must be a text.');
  const run = runs.get(body.run_id);
  // "Try later" while the service fails: the run ends with its failure card, to be tried again.
  if (body.later === true && run && run.active && typeof run.giveUp === 'function' && run.giveUp()) return { stopped: true };
  if (!stopRun(body.run_id)) return { stopped: false };
  // A scripted run has no process whose end would finish it.
  if (!run.child) finish(run.ctx, run, null);
  return { stopped: true };
}

async function wait(body) {
  const run = runs.get(typeof body.run_id === 'string' ? body.run_id : '');
  if (!run) return { events: [], active: false };
  const after = Number.isInteger(body.after) ? body.after : 0;
  const waitMs = Math.max(0, Math.min(Number.isFinite(body.wait_ms) ? body.wait_ms : 8000, WAIT_CAP_MS));
  const pending = () => run.events.filter((e) => e.seq > after);
  if (pending().length === 0 && run.active && waitMs > 0) {
    await new Promise((resolve) => {
      const timer = setTimeout(resolve, waitMs);
      run.waiters.push(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
  return { events: pending(), active: run.active };
}

const LEVELS = ['read_only', 'standard', 'trusted'];

function namesOf(v, what) {
  if (!Array.isArray(v) || v.some((x) => typeof x !== 'string' || !x || x.length > 200)) throw new UserError(`${what} must be a list of names.`);
  for (const name of v) engine.checkEngineText(name, `The name "${engine.cleanEngineText(name)}"`);
  return [...new Set(v)];
}

// "all", or the app names the bot loads.
function appsOf(v) {
  return v === 'all' ? 'all' : namesOf(v, 'apps');
}

// What a bot may do, always whole: the level and both lists.
function permissionsOf(v) {
  if (!isObject(v)) throw new UserError('permissions must be an object.');
  const level = v.level === undefined ? 'standard' : v.level;
  if (!LEVELS.includes(level)) throw new UserError('Unknown permission level.');
  return { level, trusted_apps: namesOf(v.trusted_apps ?? [], 'trusted_apps'), allowed_tools: namesOf(v.allowed_tools ?? [], 'allowed_tools') };
}

function update(ctx, body) {
  if (!isObject(body.patch)) throw new UserError('patch must be an object.');
  const patch = {};
  if (body.patch.name !== undefined) {
    const name = text(body.patch.name, 'name', MAX_NAME);
    if (name) patch.name = name;
  }
  if (body.patch.role !== undefined) patch.role = text(body.patch.role, 'role', MAX_ROLE);
  if (body.patch.skip_approvals !== undefined) {
    if (typeof body.patch.skip_approvals !== 'boolean') throw new UserError('skip_approvals must be true or false.');
    patch.skip_approvals = body.patch.skip_approvals;
  }
  if (body.patch.effort !== undefined) {
    if (body.patch.effort !== null && !EFFORTS.includes(body.patch.effort)) throw new UserError('Unknown reasoning level.');
    patch.effort = body.patch.effort;
  }
  if (body.patch.live !== undefined) {
    if (typeof body.patch.live !== 'boolean') throw new UserError('live must be true or false.');
    patch.live = body.patch.live;
  }
  if (body.patch.apps !== undefined) patch.apps = appsOf(body.patch.apps);
  if (body.patch.permissions !== undefined) patch.permissions = permissionsOf(body.patch.permissions);
  if (body.patch.avatar !== undefined && body.patch.avatar !== null && !isObject(body.patch.avatar)) throw new UserError('avatar must be an object.');
  if (body.patch.avatar !== undefined) patch.avatar = body.patch.avatar;
  const instructions = body.patch.instructions === undefined ? undefined : text(body.patch.instructions, 'instructions', MAX_TEXT);
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    // The instructions are the bot's own file, so Claude Code reads the same.
    if (instructions !== undefined) {
      const folder = typeof bot.folder === 'string' && path.isAbsolute(bot.folder) ? bot.folder : botFolder(ctx, bot.id);
      replaceFile(path.join(folder, 'instructions.md'), instructions ? `${instructions}\n` : '', { create: true, mode: 0o600 });
    }
    for (const [k, v] of Object.entries(patch)) {
      if (v === null) delete bot[k];
      else bot[k] = v;
    }
    bot.updated_at = Date.now();
    return { bot };
  });
}

const META_KEYS = { name_prompt_done: (v) => v === '1' || v === true };

function metaSet(ctx, body) {
  if (!Object.hasOwn(META_KEYS, body.key)) throw new UserError('Unknown setting.');
  return changeBots(ctx, (store) => {
    store.meta[body.key] = META_KEYS[body.key](body.value);
    return { ok: true };
  });
}

function create(ctx, body) {
  const name = text(body.name ?? '', 'name', MAX_NAME);
  if (!name) throw new UserError('A bot needs a name.');
  const role = text(body.role ?? '', 'role', MAX_ROLE);
  return changeBots(ctx, (store) => {
    const bot = makeBot({ name, role });
    bot.folder = botFolder(ctx, bot.id);
    ensureDir(bot.folder);
    store.bots.push(bot);
    return { id: bot.id, bot };
  });
}

function createProject(ctx, body) {
  if (typeof body.path !== 'string' || !path.isAbsolute(body.path.trim())) throw new UserError('That folder could not be opened.');
  const home = path.resolve(body.path.trim());
  let st;
  try {
    st = fs.statSync(home);
  } catch {
    throw new UserError('That folder could not be opened.');
  }
  if (!st.isDirectory()) throw new UserError('That folder could not be opened.');
  let git = false;
  try {
    git = fs.statSync(path.join(home, '.git')) !== null;
  } catch {
    git = false;
  }
  const name = (path.basename(home) || 'Code').slice(0, MAX_NAME);
  // The branch checked out now is what the bot's copies start from.
  const base = git ? codeCopies.baseBranchOf(home) : null;
  return changeBots(ctx, (store) => {
    const bot = makeBot({ name, role: `Works on ${name}`, project: { home, git, default_branch: base } });
    // Without git there is no copy to work in: the bot works in the folder itself, which takes the Trusted level.
    if (!git) bot.permissions = { level: 'trusted', trusted_apps: [], allowed_tools: [] };
    bot.folder = botFolder(ctx, bot.id);
    ensureDir(bot.folder);
    store.bots.push(bot);
    return { bot: { id: bot.id, name: bot.name }, project: { git } };
  });
}

function remove(ctx, body) {
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    if (bot.is_standard === true) throw new UserError('Your everyday bot cannot be deleted.');
    for (const run of runs.values()) if (run.botId === bot.id && run.active) stopRun(run.id);
    const folder = botFolder(ctx, bot.id);
    const trash = path.join(ctx.dataDir, 'bots-trash', `${bot.id}-${Date.now()}`);
    // Moved by their folders, each opened by the descriptor walk.
    beneath.withFolder(trash, { create: true, mode: 0o700 }, (into) => {
      for (const [from, to] of [[folder, 'folder'], [messagesFile(ctx, bot.id), 'messages.json']]) {
        let parent;
        try {
          parent = beneath.openFolder(path.dirname(from));
        } catch (err) {
          if (err.code === 'ENOENT') continue;
          throw outsideToUser(err, from);
        }
        try {
          if (parent.lstat(path.basename(from)) !== null) fs.renameSync(parent.at(path.basename(from)), into.at(to));
        } finally {
          parent.close();
        }
      }
    });
    replaceFile(path.join(trash, 'bot.json'), JSON.stringify(bot, null, 2), { mode: 0o600 });
    store.bots = store.bots.filter((b) => b !== bot);
    if (Array.isArray(store.meta.rail_pins)) store.meta.rail_pins = store.meta.rail_pins.filter((id) => id !== bot.id);
    return { ok: true };
  });
}

function railPins(ctx, body) {
  if (!Array.isArray(body.pins) || !body.pins.every((p) => typeof p === 'string')) throw new UserError('pins must be a list of bot ids.');
  return changeBots(ctx, (store) => {
    const known = new Set(botsOf(store).map((b) => b.id));
    store.meta.rail_pins = [...new Set(body.pins)].filter((id) => known.has(id));
    return { pins: store.meta.rail_pins };
  });
}

// ---- the chat's AI ------------------------------------------------------------

function threadKey(body) {
  return typeof body.thread === 'string' && body.thread ? body.thread : null;
}

// An AI's command-line tool on this computer; Claude Code by the one rule every screen goes by.
function aiInstalled(ctx, ai, env) {
  return ai.ai === 'claude_code' ? claudeCode(ctx.home, env).found : onPath(ai.exe, env) !== null;
}

function aiView(ctx, botId, env, claudeConnected) {
  const bot = botOrFail(ctx, botId);
  const chats = isObject(bot.chat_ai) ? bot.chat_ai : {};
  return (thread) => {
    const chat = chats[thread || 'main'];
    const source = isObject(chat) ? 'chat' : bot.ai ? 'bot' : 'app';
    const pick = isObject(chat) ? chat : { ai: bot.ai || 'claude_code', model: bot.model || null };
    // The model a run of this chat names (the runner's rule): with none picked, the app's default, else Norva's own.
    const cli = isObject(readBots(ctx).meta.cli_models) ? readBots(ctx).meta.cli_models : {};
    const model = pick.model || ((pick.ai || 'claude_code') === 'claude_code' ? (typeof cli.claude_code === 'string' && cli.claude_code) || engine.DEFAULT_MODEL : null);
    return {
      current: { ai: pick.ai, model: model ?? null, preset: pick.preset ?? null, label: null, where: null, source },
      groups: AIS.filter((a) => aiInstalled(ctx, a, env)).map((a) => ({
        ai: a.ai, name: a.name, logo: a.ai, tag: null, acp: false,
        // Claude Code says itself whether it is signed in; the other tools are not run here.
        connected: a.ai === 'claude_code' && claudeConnected, blocked: false, models: a.ai === 'claude_code' ? CLAUDE_MODELS : [],
      })),
      open_groups: [],
      accounts: {},
      chat_account: isObject(chat) && typeof chat.account === 'string' ? chat.account : null,
      locked: false,
    };
  };
}

// Without a bot: the AIs on this computer and the default model of each, as
// Settings shows them.
function appAiModels(ctx, env, claude) {
  const meta = readBots(ctx).meta;
  const cli = isObject(meta.cli_models) ? meta.cli_models : {};
  return {
    groups: AIS.map((a) => {
      const installed = aiInstalled(ctx, a, env);
      return {
        ai: a.ai, name: a.name, logo: a.ai, tag: null, acp: false, installed,
        connected: a.ai === 'claude_code' && claude.signedIn === true,
        blocked: false,
        state: !installed ? 'not_found' : a.ai !== 'claude_code' || claude.signedIn === null ? 'signin_unknown' : claude.signedIn ? 'ready' : 'signed_out',
        summary: a.ai === 'claude_code' && claude.version ? `Claude Code ${claude.version}` : null,
        models: a.ai === 'claude_code' ? CLAUDE_MODELS : [], more_need_plan: false,
      };
    }),
    app_default: { cli_models: cli },
  };
}

async function aiModels(ctx, body, env) {
  const claude = await engineState.engineStatus(env, ctx.home, { fresh: body.fresh === true });
  if (body.bot_id === undefined) return appAiModels(ctx, env, claude);
  return aiView(ctx, body.bot_id, env, claude.signedIn === true)(threadKey(body));
}

function aiChoose(ctx, body, env) {
  const known = ['open_model', 'app_default', ...AIS.map((a) => a.ai), 'grok_acp'];
  if (!known.includes(body.ai)) throw new UserError('Unknown AI.');
  const model = body.model === null || body.model === undefined ? null : text(body.model, 'model', 120);
  const thread = threadKey(body) || 'main';
  changeBots(ctx, (store) => {
    const bot = findBot(store, body.bot_id);
    if (!bot) throw new UserError('Unknown bot.');
    const chats = isObject(bot.chat_ai) ? bot.chat_ai : {};
    if (body.ai === 'app_default') {
      delete chats[thread];
    } else {
      const pick = { ai: body.ai, model };
      if (body.ai === 'open_model') pick.preset = body.preset == null ? null : text(body.preset, 'preset', 120);
      if (typeof body.account === 'string') pick.account = body.account.slice(0, 120);
      if (body.as_bot_default === true) {
        bot.ai = pick.ai;
        bot.model = pick.model;
        delete chats[thread];
      } else {
        chats[thread] = pick;
      }
    }
    bot.chat_ai = chats;
    bot.updated_at = Date.now();
  });
  return aiModels(ctx, body, env);
}

function threadSkip(ctx, body) {
  if (!Array.isArray(body.runs) || !body.runs.every((r) => typeof r === 'string')) throw new UserError('runs must be a list of run ids.');
  if (typeof body.on !== 'boolean') throw new UserError('on must be true or false.');
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    const skips = isObject(bot.thread_skips) ? bot.thread_skips : {};
    for (const r of body.runs) skips[r] = [body.on, Date.now()];
    bot.thread_skips = skips;
    return { ok: true };
  });
}

// ---- attachments, thread picking, previews --------------------------------

function cleanName(name, fallback) {
  const base = path.basename(String(name || '')).replace(/[\u0000-\u001f/\\]/g, '').trim();
  return base && base !== '.' && base !== '..' ? base.slice(0, 120) : fallback;
}

// The user's file at `p`, opened once by the descriptor walk (a link that
// leads out of the home folder is refused, a link in its own place is not
// followed) and checked on the open descriptor: what is copied is what was
// checked. Answers {fd} or {error}.
function openAttachment(p, name) {
  let fd;
  try {
    fd = beneath.openBeneath(p, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err instanceof beneath.OutsideError) return { error: `${name} leads outside your home folder, so Norva will not read it` };
    if (err.code === 'ELOOP') return { error: `${name} is not a regular file` };
    return { error: `${name} was not found` };
  }
  let st;
  try {
    st = fs.fstatSync(fd);
  } catch {
    st = null;
  }
  const error = !st || !st.isFile() ? `${name} is not a regular file` : st.size > MAX_ATTACH_BYTES ? `${name} is larger than 25 MB` : null;
  if (error) {
    fs.closeSync(fd);
    return { error };
  }
  return { fd };
}

// The bot's files folder, opened by the descriptor walk and made when
// missing; every attachment is made relative to it, so a folder swapped for
// a link meanwhile never takes one.
function filesFolder(ctx, bot) {
  const dir = path.join(botFolder(ctx, bot.id), 'files');
  try {
    return beneath.openFolder(dir, { create: true, mode: 0o700 });
  } catch (err) {
    throw outsideToUser(err, dir);
  }
}

function attach(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const paths = Array.isArray(body.paths) ? body.paths : [];
  const datas = Array.isArray(body.files) ? body.files : [];
  const files = [];
  const errors = [];
  let folder = null;
  const keep = (data, name) => {
    folder ??= filesFolder(ctx, bot);
    const made = beneath.createUniqueIn(folder, name, data, 0o600);
    files.push({ path: path.join(folder.where, made), name: made, kind: kindOf(made) });
  };
  try {
    for (const p of paths) {
      if (files.length >= MAX_ATTACH) break;
      if (typeof p !== 'string' || !path.isAbsolute(p) || p.includes('\0')) {
        errors.push(`${String(p)} is not a full file path`);
        continue;
      }
      const name = cleanName(p, 'file');
      const opened = openAttachment(p, name);
      if (opened.error) {
        errors.push(opened.error);
        continue;
      }
      try {
        keep((to) => beneath.copyFd(opened.fd, to, MAX_ATTACH_BYTES), name);
      } catch (err) {
        if (err.code !== 'EFBIG') throw err;
        errors.push(`${name} is larger than 25 MB`);
      } finally {
        fs.closeSync(opened.fd);
      }
    }
    for (const f of datas) {
      if (files.length >= MAX_ATTACH) break;
      const m = isObject(f) && typeof f.data === 'string' ? /^data:([^;,]*)(;base64)?,(.*)$/s.exec(f.data) : null;
      if (!m) {
        errors.push('A pasted file could not be read');
        continue;
      }
      let bytes;
      try {
        bytes = m[2] ? Buffer.from(m[3], 'base64') : Buffer.from(decodeURIComponent(m[3]), 'utf8');
      } catch {
        errors.push('A pasted file could not be read');
        continue;
      }
      if (bytes.length > MAX_ATTACH_BYTES) {
        errors.push('A pasted file is larger than 25 MB');
        continue;
      }
      const ext = m[1] === 'image/png' ? '.png' : m[1] === 'image/jpeg' ? '.jpg' : '';
      keep(bytes, cleanName(f.name, `pasted-${Date.now().toString(36)}${ext || '.bin'}`));
    }
  } finally {
    if (folder) folder.close();
  }
  return { files, errors };
}

function threadsPick(ctx, body) {
  const q = typeof body.q === 'string' ? body.q.trim().toLowerCase() : '';
  const out = [];
  for (const bot of botsOf(readBots(ctx))) {
    if (!SAFE_ID.test(bot.id)) continue;
    for (const t of threadsOf(ctx, bot.id)) {
      if (q && !t.title.toLowerCase().includes(q)) continue;
      out.push({ bot_id: bot.id, run: t.run, title: t.title, bot_name: bot.name, own: bot.id === body.id, at: t.at });
    }
  }
  return { threads: out.sort((a, b) => b.at - a.at).slice(0, 20) };
}

function threadPreview(ctx, body) {
  botOrFail(ctx, body.bot_id);
  const log = readLog(ctx, body.bot_id);
  const keyOf = threadKeys(log.messages);
  const lines = log.messages
    .filter((m) => keyOf(m) === body.run && typeof m.text === 'string' && m.text)
    .slice(-6)
    .map((m) => ({ role: m.role === 'user' ? 'user' : 'bot', text: m.text.slice(0, 300) }));
  return { lines };
}


// ---- the chat's routes ------------------------------------------------------------

const OUTPUTS_MAX = 600;
const OUTPUTS_WALK = 5000;

// Regular files in the bot's folder changed within [since, until) (0 = open
// end), newest first. Links are not followed, so nothing outside the folder
// is ever listed. `counts` and `total` cover every file found, also those
// past the limit, so the gallery can say how many it did not get.
function outputs(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const root = botFolder(ctx, bot.id);
  const since = Number.isFinite(body.since) ? body.since : 0;
  const until = Number.isFinite(body.until) && body.until > 0 ? body.until : Infinity;
  const limit = Number.isInteger(body.limit) && body.limit > 0 ? Math.min(body.limit, OUTPUTS_MAX) : OUTPUTS_MAX;
  const found = [];
  const stack = [root];
  let seen = 0;
  while (stack.length > 0 && seen < OUTPUTS_WALK) {
    const dir = stack.pop();
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      continue;
    }
    for (const e of entries) {
      seen += 1;
      if (e.name.startsWith('.')) continue;
      const full = path.join(dir, e.name);
      if (e.isDirectory()) stack.push(full);
      else if (e.isFile()) {
        const st = fs.lstatSync(full);
        if (st.mtimeMs >= since && st.mtimeMs < until) {
          found.push({ path: full, name: path.relative(root, full), kind: kindOf(e.name), size: st.size, modified: Math.round(st.mtimeMs) });
        }
      }
    }
  }
  found.sort((a, b) => b.modified - a.modified);
  const counts = {};
  for (const f of found) counts[f.kind] = (counts[f.kind] || 0) + 1;
  return { files: found.slice(0, limit), counts, total: found.length };
}

// A message waiting in the live run's queue: removed, edited, or made the
// next work at once (the live answer stops and this one starts).
function queueAction(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const mid = messageIdArg(body.message_id);
  const run = [...runs.values()].find((r) => r.botId === bot.id && r.active && r.queue.some((q) => q.message.id === mid));
  const at = run ? run.queue.findIndex((q) => q.message.id === mid) : -1;
  if (!run || at < 0) throw new UserError('That message is not waiting any more.');
  const entry = run.queue[at];
  switch (body.action) {
    case 'cancel':
      run.queue.splice(at, 1);
      changeLog(ctx, bot.id, (log) => {
        const m = log.messages.find((x) => x.id === mid);
        if (m && isObject(m.data)) {
          delete m.data.queued;
          m.data.cancelled = true;
        }
        log.runs = log.runs.filter((r) => r.id !== entry.message.run_id);
      });
      return {};
    case 'edit': {
      const t = typeof body.text === 'string' ? body.text.trim() : '';
      if (!t) throw new UserError('empty_message');
      if (t.length > MAX_TEXT) throw new UserError(`The message is longer than ${MAX_TEXT} characters.`);
      engine.checkEngineText(t, 'The message');
      entry.message.text = t;
      changeLog(ctx, bot.id, (log) => {
        const m = log.messages.find((x) => x.id === mid);
        if (m) m.text = t;
      });
      return {};
    }
    case 'steer': {
      run.queue.splice(at, 1);
      const rest = run.queue.splice(0);
      run.queue.push(entry, ...rest);
      // Stopping empties the queue; the steered message and the rest go on after it.
      const keep = run.queue.slice();
      stopRun(run.id);
      run.queue.push(...keep);
      if (!run.child) finish(ctx, run, null);
      return { run: { id: entry.message.run_id }, steer_fallback: false };
    }
    case 'separate':
      throw new UserError('Only a message read into the live answer can be answered on its own.');
    default:
      throw new UserError('action must be steer, edit, cancel or separate.');
  }
}

// Edit an earlier message and run again from there: what followed it in its
// thread is dropped, the edited text starts a new run of the same thread.
function rewind(ctx, bot, body, env) {
  const t = typeof body.text === 'string' ? body.text.trim() : '';
  if (!t) throw new UserError('empty_message');
  if (t.length > MAX_TEXT) throw new UserError(`The message is longer than ${MAX_TEXT} characters.`);
  engine.checkEngineText(t, 'The message');
  const log = readLog(ctx, bot.id);
  const from = messageIdArg(body.rewind_from);
  const target = log.messages.find((m) => m.id === from && m.role === 'user');
  if (!target) throw new UserError('rewind_target_not_found');
  const threadOf = threadKeys(log.messages);
  const thread = threadOf(target);
  const busy = activeRunOf(bot.id);
  const runsOfThread = new Set(log.messages.filter((m) => threadOf(m) === thread).flatMap((m) => [m.run_id, isObject(m.data) ? m.data.run_id : null]));
  const working = [...runs.values()].filter((r) => r.botId === bot.id && r.active);
  if (working.some((r) => runsOfThread.has(r.id) || r.queue.some((q) => threadOf(q.message) === thread))) throw new UserError('thread_busy');
  const now = Date.now();
  const runId = newId('r');
  const message = { id: newMessageId(), role: 'user', text: t, bot_id: bot.id, run_id: runId, created_at: now, data: { attachments: [], run_id: runId, for_run: thread } };
  if (busy) message.data.queued = true;
  // The thread goes on in a fresh engine session that knows only what stands.
  const cut = log.messages.findIndex((m) => m.id === target.id);
  sessions.rewindThread(ctx, bot.id, thread, log.messages.slice(0, cut));
  changeLog(ctx, bot.id, (l) => {
    const cutAt = l.messages.findIndex((m) => m.id === target.id);
    const keyOf = threadKeys(l.messages);
    l.messages = l.messages.filter((m, i) => i < cutAt || keyOf(m) !== thread);
    l.messages.push(message);
    l.runs.push({ id: runId, started_at: now, title: shortTitle(t), status: busy ? 'queued' : 'live' });
  });
  if (busy) busy.queue.push({ message });
  else startRun(ctx, bot.id, message, env);
  return { message: placed(ctx, bot.id, message), run: { id: runId } };
}

// The bot and log holding a message, by its id alone.
function findMessage(ctx, raw) {
  const id = messageIdArg(raw);
  if (id === null) throw new UserError('message_id must be a message id.');
  for (const bot of botsOf(readBots(ctx))) {
    if (!SAFE_ID.test(bot.id)) continue;
    const m = readLog(ctx, bot.id).messages.find((x) => x.id === id);
    if (m) return { bot, message: m };
  }
  throw new UserError('That message is gone.');
}

const retryPending = (m) =>
  isObject(m.data) && isObject(m.data.error) && m.data.error.code === 'usage_limit' && Number.isFinite(m.data.retry_at) && !m.data.retry_cancelled && !m.data.retried;

function cancelRetry(ctx, body) {
  const { bot, message } = findMessage(ctx, body.message_id);
  changeLog(ctx, bot.id, (log) => {
    const m = log.messages.find((x) => x.id === message.id);
    if (m && isObject(m.data)) m.data.retry_cancelled = true;
  });
  return {};
}

// A paused answer picked up now: its thread's last question runs again. Only
// a message paused by a plan limit can be; anything else answers ok false.
function resume(ctx, body, env, failover) {
  const { bot, message } = findMessage(ctx, body.message_id);
  if (!retryPending(message) || activeRunOf(bot.id)) return { ok: false };
  const log = readLog(ctx, bot.id);
  const threadOf = threadKeys(log.messages);
  const thread = threadOf(message);
  const ask = [...log.messages].reverse().find((m) => m.role === 'user' && threadOf(m) === thread);
  if (!ask) return { ok: false };
  const now = Date.now();
  const runId = newId('r');
  const again = { id: newMessageId(), role: 'user', text: ask.text, bot_id: bot.id, run_id: runId, created_at: now, data: { attachments: [], run_id: runId, for_run: thread, auto_separate: false } };
  changeLog(ctx, bot.id, (l) => {
    const m = l.messages.find((x) => x.id === message.id);
    if (m) {
      m.data.retried = true;
      m.data.resumed_at = now;
      if (failover) m.data.error = { ...m.data.error, failover };
    }
    l.runs.push({ id: runId, started_at: now, title: shortTitle(ask.text), status: 'live' });
  });
  startRun(ctx, bot.id, again, env);
  return { ok: true, run: { id: runId } };
}

// A message paused by a plan limit is picked up by itself at its time (after
// the bot's current run, when it works then), unless the user said not to or
// took it up already. Timers by message id; a far time is looked at hourly.
const retryTimers = new Map();
const RETRY_BUSY_MS = 60_000;
const RETRY_LOOK_MS = 60 * 60_000;

function planRetry(ctx, botId, message, env, wait = null) {
  if (!retryPending(message) || retryTimers.has(message.id)) return;
  const ms = wait !== null ? wait : Math.min(Math.max(0, message.data.retry_at - Date.now()), RETRY_LOOK_MS);
  const timer = setTimeout(() => {
    retryTimers.delete(message.id);
    let m;
    try {
      m = readLog(ctx, botId).messages.find((x) => x.id === message.id);
    } catch {
      return; // the bot is gone
    }
    if (!m || !retryPending(m)) return;
    if (m.data.retry_at > Date.now()) planRetry(ctx, botId, m, env);
    else if (activeRunOf(botId)) planRetry(ctx, botId, m, env, RETRY_BUSY_MS);
    else {
      try {
        resume(ctx, { message_id: m.id }, env, null);
      } catch {
        // a message that cannot be taken up stays paused for the user
      }
    }
  }, ms);
  timer.unref();
  retryTimers.set(message.id, timer);
}

// Paused messages of every bot, when the server starts.
function planAllRetries(ctx, env) {
  for (const bot of botsOf(readBots(ctx))) {
    if (!SAFE_ID.test(bot.id)) continue;
    try {
      for (const m of readLog(ctx, bot.id).messages) if (retryPending(m)) planRetry(ctx, bot.id, m, env);
    } catch {
      // an unreadable log plans nothing
    }
  }
}

// The stand-in runs no other AI, so only a scripted run can carry on "elsewhere".
function continueOn(ctx, body, env) {
  const ai = AIS.find((a) => a.ai === body.ai);
  if (!ai || !env.NORVA_TOVAK_TEST) return { ok: false };
  return resume(ctx, body, env, { from: 'Claude Code', to: ai.name });
}

// Runs this server was stopped in the middle of (Norva quit, or this server
// crashed): no process works on them any more. At start, a run left working
// ends with its card and a Retry, as a routine's does, and a message that
// waited behind it is marked as never answered.
const INTERRUPTED = { code: 'interrupted', message: 'Norva stopped while this ran.', hint: 'Try again to send it once more.', action: 'retry' };

function endLeftRuns(ctx) {
  // Only at start: a run this server holds is working.
  if (runs.size > 0) return;
  for (const bot of botsOf(readBots(ctx))) {
    if (!SAFE_ID.test(bot.id)) continue;
    const left = readLog(ctx, bot.id).runs.filter((r) => r.status === 'live' || r.status === 'queued');
    if (left.length === 0) continue;
    changeLog(ctx, bot.id, (log) => {
      const now = Date.now();
      for (const r of log.runs.filter((x) => x.status === 'live' || x.status === 'queued')) {
        if (r.status === 'live') {
          r.status = 'failed';
          log.messages.push({ role: 'bot', kind: 'error', text: '', bot_id: bot.id, run_id: r.id, created_at: now, id: newMessageId(), data: { error: { ...INTERRUPTED } } });
        } else {
          r.status = 'stopped';
          for (const m of log.messages.filter((x) => x.role === 'user' && isObject(x.data) && x.data.run_id === r.id)) {
            delete m.data.queued;
            m.data.dropped = true;
          }
        }
        r.ended_at = now;
      }
    });
  }
}

// Another bot's ask, as a message of its own thread in this bot's chat.
function askBot(ctx, botId, text, extra, env) {
  return send(ctx, { id: botId, text, attachments: [], separate: true }, env, extra);
}

module.exports = {
  kindOf, threadsOf, readLog, changeLog, botFolder, askBot, startRun, shortTitle, newMessageId, messageIdArg, endLeftRuns,
  planAllRetries, list, overview, runstate, messages, send, stop, wait, update, metaSet, create, createProject, remove, railPins,
  aiModels, aiChoose, threadSkip, attach, threadsPick, threadPreview, outputs, queueAction, cancelRetry, resume, continueOn,
};
