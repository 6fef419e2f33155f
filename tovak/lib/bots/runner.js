'use strict';
// One run of a bot on the AI engine, from a stored message to its stored
// answer: where it works (its folder, or its own copy of a code project), which
// engine session it continues, what the bot may do (its level, trusted apps and
// allowed tools, Auto), its instructions, model and reasoning level, the MCP
// servers it gets (Norva's own and the bots' tools: asking another bot, and
// the permission prompt the user answers in Norva), the run's time limit, and
// the error card it ends with when the engine fails.
//
// ./run-lifecycle.js decides when a run starts and in which order runs go; it
// hands each run here with `io`: push(type, data) for the run's events,
// finish(reply) for its end and askBot(...) for a question to another bot.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { claudeCode } = require('../exec-path');
const { replaceFile } = require('../store');
const { readBots, changeBots, findBot, botFolder } = require('./store');
const { readLog, addMessage, newMessageId } = require('./messages');
const { mcpServerEntry } = require('../mcp-entry');
const engine = require('./engine');
const { FAILURE_WORDS } = engine;
const engineState = require('./engine-state');
const sessions = require('./engine-sessions');
const bridge = require('./bridge');
const fileChanges = require('./file-changes');
const codeCopies = require('./code-copies');
const handoffs = require('./handoffs');
const routines = require('./routines');
const approvals = require('./approvals');
const connectors = require('./connectors');
const liveSession = require('./live-session');

const RUN_LIMIT_MS = 30 * 60_000;
const BOTS_TOOLS = path.join(__dirname, '..', '..', 'mcp', 'bots-tools.js');
const MAX_MEMORY_RULES = 200;
const EFFORTS = ['low', 'medium', 'high', 'xhigh', 'max'];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const fail = (code, message, extra = {}) => ({ kind: 'error', text: '', data: { error: { code, message, ...extra } } });

const NO_ENGINE = fail('no_engine', 'No AI engine is connected to Norva on this computer.', {
  hint: 'Install Claude Code and sign in to it, then try again.', action: 'install',
});

// How long a run waits on a failing model service, from its first failed
// attempt: the engine's own retries take minutes, and a person waiting on a
// chat wants to know within one.
const GIVE_UP_MS = 60_000;

// A time a test may shorten through the environment, only under the test hooks.
function testable(env, name, ms) {
  const given = Number(env[name]);
  return env.NORVA_TOVAK_TEST && Number.isFinite(given) && given > 0 ? given : ms;
}

// The time a run may work, waits on the user and on other bots not counted.
const runLimitMs = (env) => testable(env, 'NORVA_TOVAK_TEST_RUN_LIMIT_MS', RUN_LIMIT_MS);

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// ---- what the run is told ---------------------------------------------------------

// What a bot can do about its schedule, in its own words: the engine is told on every run.
const ROUTINES_NOTE = 'You can do things on a schedule for the user. When they ask for something at set times ("every Monday at 9, send me a summary"), set it up as a routine with the save_routine tool of norva-bots: what to do, and when, in their words. list_routines shows your routines; save_routine with a routine\'s id changes it, or pauses it with paused true. Say in your answer what you set up and when it first runs.';

// Who the bot is (its name and what it does), its instructions, the rules of
// its memory.md, what it can set up on a schedule and, for a routine, its
// brief: all as they are now, for every run, a thread that goes on included.
function instructionsOf(bot, folder, job) {
  const parts = [];
  const name = typeof bot.name === 'string' && bot.name.trim() ? bot.name.trim() : 'a bot';
  const role = typeof bot.role === 'string' && bot.role.trim() ? ` What you do: ${bot.role.trim()}` : '';
  parts.push(`You are ${name}, one of the user's bots in Norva.${role}`);
  const own = readText(path.join(folder, 'instructions.md')).trim() || (typeof bot.instructions === 'string' ? bot.instructions.trim() : '');
  if (own) parts.push(own);
  const rules = readText(path.join(folder, 'memory.md')).split('\n').filter((l) => /^\s*[-*]\s+\S/.test(l)).slice(0, MAX_MEMORY_RULES);
  if (rules.length) parts.push(`What you remember (your memory.md, one rule a line):\n${rules.map((l) => l.trim()).join('\n')}`);
  parts.push(ROUTINES_NOTE);
  if (job) {
    parts.push(`This run is your scheduled task "${job.name || 'Routine'}". Nobody is watching it live; finish it and say in a few lines what you did.`);
    if (typeof job.brief === 'string' && job.brief.trim()) parts.push(`Extra instructions for this task:\n${job.brief.trim()}`);
  }
  return parts.join('\n\n');
}

// What a retried question says to the session that already holds it.
const RETRY_PROMPT = 'Your answer to my last message did not come through. Please answer it now.';

// Threads the user brought into this message: their last lines.
function contextOf(ctx, message) {
  const refs = isObject(message.data) && Array.isArray(message.data.context_threads) ? message.data.context_threads.filter(isObject).slice(0, 3) : [];
  const out = [];
  for (const ref of refs) {
    try {
      const lines = readLog(ctx, ref.bot_id).messages
        .filter((m) => (m.run_id === ref.run || (isObject(m.data) && m.data.for_run === ref.run)) && typeof m.text === 'string' && m.text.trim())
        .slice(-8)
        .map((m) => `${m.role === 'user' ? 'User' : 'Bot'}: ${m.text.trim().slice(0, 2000)}`);
      if (lines.length) out.push(`Thread "${ref.title || ref.run}":\n${lines.join('\n')}`);
    } catch {
      // a thread of a bot that is gone adds nothing
    }
  }
  return out;
}

function promptOf(ctx, message, seed, renewed = false) {
  const parts = [];
  if (seed && renewed) parts.push(`Earlier in this conversation (your instructions have changed since; follow the ones you have now):\n\n${seed}\n\nNow the user says:`);
  else if (seed) parts.push(`Earlier in this conversation (it was edited, so only this part stands):\n\n${seed}\n\nNow the user says:`);
  const context = contextOf(ctx, message);
  if (context.length) parts.push(`The user brought in these threads for context:\n\n${context.join('\n\n')}`);
  parts.push(typeof message.text === 'string' ? message.text : '');
  const files = isObject(message.data) && Array.isArray(message.data.attachments) ? message.data.attachments.filter((a) => typeof a === 'string') : [];
  if (files.length) parts.push(`Attached files:\n${files.join('\n')}`);
  return parts.filter(Boolean).join('\n\n');
}

// The AI and model the thread (else the bot, else the app) asked for. With
// none picked anywhere the run names the model every label shows for that
// case, so the engine's own default can never differ from what the user reads.
function choiceOf(store, bot, key) {
  const chats = isObject(bot.chat_ai) ? bot.chat_ai : {};
  const chat = chats[key];
  const pick = isObject(chat) ? chat : { ai: bot.ai || 'claude_code', model: bot.model || null };
  const cli = isObject(store.meta.cli_models) ? store.meta.cli_models : {};
  const model = typeof pick.model === 'string' && pick.model ? pick.model : typeof cli.claude_code === 'string' && cli.claude_code ? cli.claude_code : engine.DEFAULT_MODEL;
  return { ai: pick.ai || 'claude_code', model };
}

function autoOn(bot, key, message, job) {
  if (job) return job.skip_approvals === true;
  if (isObject(message.data) && typeof message.data.skip_approvals === 'boolean') return message.data.skip_approvals;
  const skips = isObject(bot.thread_skips) ? bot.thread_skips[key] : undefined;
  if (Array.isArray(skips) && typeof skips[0] === 'boolean') return skips[0];
  return bot.skip_approvals === true;
}

function permissionsOf(bot) {
  const p = isObject(bot.permissions) ? bot.permissions : {};
  return {
    level: engine.LEVELS.includes(p.level) ? p.level : 'standard',
    trusted_apps: Array.isArray(p.trusted_apps) ? p.trusted_apps.filter((a) => typeof a === 'string') : [],
    allowed_tools: Array.isArray(p.allowed_tools) ? p.allowed_tools.filter((a) => typeof a === 'string') : [],
  };
}

// ---- the user's OK -----------------------------------------------------------------

const SERVER_OF = /^mcp__([^_]+(?:_[^_]+)*?)__/;

function appOf(tool) {
  const m = SERVER_OF.exec(tool);
  return m ? m[1] : null;
}

// A tool the bot may use without asking: on its allowed list (or a rule that
// covers it), or a tool of an app it trusts.
function allowedWithoutAsking(bot, tool) {
  const p = permissionsOf(bot);
  if (p.allowed_tools.includes(tool)) return true;
  const app = appOf(tool);
  return app !== null && (p.trusted_apps.includes(app) || p.allowed_tools.includes(`mcp__${app}`));
}

function clip(v, n) {
  const t = typeof v === 'string' ? v : JSON.stringify(v);
  return t.length > n ? `${t.slice(0, n - 1)}…` : t;
}

// What the request card says about a tool the engine wants to use.
function cardOf(tool, input, job) {
  const card = { tool };
  if (job) card.job_id = job.id;
  const file = typeof input.file_path === 'string' ? input.file_path : typeof input.notebook_path === 'string' ? input.notebook_path : null;
  if (tool === 'Bash') {
    Object.assign(card, { title: 'Run a command', label: 'run a command on this computer', command: clip(input.command || '', 4000) });
    if (typeof input.description === 'string') card.why = clip(input.description, 500);
  } else if (['Write', 'Edit', 'MultiEdit', 'NotebookEdit'].includes(tool) && file) {
    Object.assign(card, { title: `Change ${path.basename(file)}`, label: `change ${file}`, detail: file });
  } else if (tool === 'WebFetch' && typeof input.url === 'string') {
    Object.assign(card, { title: 'Open a web page', label: `open ${clip(input.url, 300)}`, detail: clip(input.url, 2000) });
  } else {
    const app = appOf(tool);
    const name = app ? tool.slice(`mcp__${app}__`.length) : tool;
    Object.assign(card, { title: `Use ${name.replace(/[_-]+/g, ' ')}`, label: `use ${name}${app ? ` in ${app}` : ''}`, summary: clip(input, 2000) });
  }
  return card;
}

function keepDecision(ctx, botId, tool, decision) {
  if (decision !== 'always' && decision !== 'app') return;
  changeBots(ctx, (store) => {
    const bot = findBot(store, botId);
    if (!bot) return;
    const p = permissionsOf(bot);
    if (decision === 'always') p.allowed_tools = [...new Set([...p.allowed_tools, tool])];
    else if (appOf(tool)) p.trusted_apps = [...new Set([...p.trusted_apps, appOf(tool)])];
    bot.permissions = p;
    bot.updated_at = Date.now();
  });
}

// ---- the run ------------------------------------------------------------------------

// Bots a run may not ask: itself and every bot up the chain that asked it, who
// all wait for it.
function chainOf(ctx, run) {
  return handoffs.askersOf(ctx, run.botId, run.id);
}

function stepOf(ev) {
  return { id: ev.id, name: ev.name, status: 'running' };
}

/**
 * Runs `message` of `bot` on the engine (see the head of this file).
 * `job`: the routine when the run is one, else null.
 */
function runOnEngine(ctx, run, bot, message, env, plainIo, job = null) {
  // A routine's answer is a routine message, and its file keeps the run.
  const io = !job ? plainIo : {
    ...plainIo,
    finish: (reply, extra) => {
      plainIo.finish(routines.routineReply(job, reply));
      if (job.onEnd) job.onEnd(reply, extra || {});
    },
  };
  const exe = claudeCode(ctx.home, env).command;
  if (!exe) {
    io.finish(NO_ENGINE);
    return;
  }
  // What this engine's command line offers is read once, before its first run.
  engineState.engineFeatures(exe, engineEnv(env), ctx.home, { waitMs: testable(env, 'NORVA_TOVAK_TEST_HELP_MS', engineState.HELP_MS) })
    .then((features) => {
      if (run.stopped) io.finish(null);
      else startOnEngine(ctx, run, bot, message, env, io, job, exe, features);
    })
    .catch((err) => io.finish(fail('engine_failed', engine.startWords(err), { action: 'retry' })));
}

function startOnEngine(ctx, run, bot, message, env, io, job, exe, features) {
  const store = readBots(ctx);
  const folder = typeof bot.folder === 'string' && path.isAbsolute(bot.folder) ? bot.folder : botFolder(ctx, bot.id);
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });

  const forRun = isObject(message.data) && typeof message.data.for_run === 'string' ? message.data.for_run : null;
  let session = job ? { key: `job:${job.id}`, id: crypto.randomUUID(), resume: false, seed: null } : sessions.sessionForRun(ctx, bot.id, run.id, forRun);

  // The thread as the interface names it: its first run, or the main chat.
  const chatKey = forRun || (session.key === run.id ? run.id : 'main');
  const choice = choiceOf(store, bot, job ? 'main' : chatKey);
  if (choice.ai !== 'claude_code' && choice.ai !== 'app_default') {
    io.finish(fail('ai_unavailable', 'Bots run on Claude Code only on this computer. Pick Claude in the model menu to go on.'));
    return;
  }

  // Where it works: a code bot in its own copy of the project, else its folder.
  let cwd = folder;
  let ownFolder = true;
  let copy = null;
  const project = isObject(bot.project) && typeof bot.project.home === 'string' ? bot.project : null;
  if (project && project.git) {
    try {
      copy = codeCopies.ensureCopy(ctx, bot, session.key, run.id);
    } catch (err) {
      io.finish(fail('copy_failed', `Norva could not make this thread's own copy of the code, so nothing was run: ${err.message}`, { action: 'retry' }));
      return;
    }
    cwd = copy.path;
  } else if (project) {
    cwd = project.home;
    ownFolder = false;
  }
  // A project that is not a git repository has no copy: it is worked in place
  // only by a trusted bot; below that level the run may only read it.
  const perms = permissionsOf(bot);
  const inPlace = project && !project.git;
  const level = inPlace && perms.level !== 'trusted' ? 'read_only' : perms.level;
  if (job && typeof job.folder === 'string' && job.folder && path.isAbsolute(job.folder)) {
    cwd = job.folder;
    ownFolder = false;
  }
  // The bot's routine files are Norva's records, written while the run works: not the run's changes.
  const skip = [path.join(folder, 'routines')];
  const snapshot = copy ? null : fileChanges.snapshot(cwd, { skip });

  // The tools of this run, answered here.
  let waits = 0;
  let limitLeft = runLimitMs(env);
  let limitStarted = Date.now();
  let limitTimer = null;
  let overLimit = false;
  let handle = null;
  const armLimit = () => {
    limitStarted = Date.now();
    limitTimer = setTimeout(() => {
      overLimit = true;
      if (handle) handle.stop();
    }, limitLeft);
    limitTimer.unref();
  };
  // What the run's own work is, for its change record: the files its file
  // tools named, whether it ran something that may change any file, and the
  // spans it waited on the user or another bot, when a change is not its own.
  const owned = { paths: new Set(), anyFile: false, waits: [] };
  const waitStarts = () => {
    if (waits === 0) owned.waits.push([Date.now(), Infinity]);
    if (waits++ === 0 && limitTimer) {
      clearTimeout(limitTimer);
      limitTimer = null;
      limitLeft = Math.max(0, limitLeft - (Date.now() - limitStarted));
    }
  };
  const waitEnds = () => {
    if (waits === 1) owned.waits.at(-1)[1] = Date.now();
    if (--waits === 0 && run.active) armLimit();
  };

  const auto = autoOn(bot, chatKey, message, job);
  // The asking bot, from the ask itself: the hand-off's record is written only
  // once this run has started.
  const fromBot = isObject(message.data) && isObject(message.data.from_bot) && typeof message.data.from_bot.id === 'string' ? message.data.from_bot : null;
  const askedBy = fromBot ? { id: fromBot.id, name: typeof fromBot.name === 'string' ? fromBot.name : 'Another bot' } : handoffs.askerOf(ctx, bot.id, run.id);
  const ops = {
    approve: async (args) => {
      const tool = typeof args.tool_name === 'string' ? args.tool_name : 'tool';
      const input = isObject(args.input) ? args.input : {};
      const fresh = findBot(readBots(ctx), bot.id) || bot;
      if (auto || allowedWithoutAsking(fresh, tool)) return { behavior: 'allow', updatedInput: input };
      waitStarts();
      try {
        return await new Promise((resolve) => {
          const ask = { kind: 'request', card: cardOf(tool, input, job), ...(askedBy ? { from_bot: { id: askedBy.id, name: askedBy.name } } : {}) };
          const id = approvals.raise(ctx, run, ask, (goOn, decided) => {
            if (goOn) {
              keepDecision(ctx, bot.id, tool, decided && decided.decision);
              resolve({ behavior: 'allow', updatedInput: input });
            } else {
              const note = decided && decided.edit_note ? ` They asked for this instead: ${decided.edit_note}` : '';
              resolve({ behavior: 'deny', message: `The user said no to this.${note}` });
            }
          });
          io.push('approval', { id });
        });
      } finally {
        waitEnds();
      }
    },
    ask_bot: async (args) => {
      waitStarts();
      try {
        return { answer: await handoffs.ask(ctx, { run, bot: findBot(readBots(ctx), bot.id) || bot, env, chain: chainOf(ctx, run), askBot: io.askBot }, args) };
      } finally {
        waitEnds();
      }
    },
    // The bot's own routines: listed, made and changed as bots_job_save does, always this bot's.
    list_routines: async () => ({ answer: routines.ownRoutinesText(ctx, bot.id) }),
    // Each routine the bot makes or changes shows in its chat as what it did.
    save_routine: async (args) => ({
      answer: routines.saveOwnRoutine(ctx, bot.id, args, Date.now, (job, made) => {
        addMessage(ctx, run, { id: newMessageId(), role: 'bot', kind: 'note', text: routines.savedNote(job, made), data: { job_id: job.id } });
      }),
    }),
  };
  const tools = bridge.registerRun(ops);
  const mcpFile = writeMcpConfig(ctx, run.id, tools, env, connectors.serversForBot(ctx, bot, env));

  const choiceEffort = EFFORTS.includes(bot.effort) ? bot.effort : null;
  const instructions = [instructionsOf(bot, folder, job), level !== perms.level ? 'The project folder is not a git repository, so at your level you may only read it. Changing it in place needs the Trusted level.' : ''].filter(Boolean).join('\n\n');
  // An engine without the switch would resend the instructions this thread's
  // session began with: once they changed, the thread goes on in a new session.
  const promptStamp = crypto.createHash('sha256').update(instructions).digest('hex').slice(0, 32);
  if (!job && session.resume && !features.freshPrompt && session.prompt && session.prompt !== promptStamp) {
    const before = readLog(ctx, bot.id).messages.filter((m) => m.id !== message.id && m.created_at <= (message.created_at || Date.now()));
    session = sessions.renewThread(ctx, bot.id, session.key, before);
  }
  // "Try again" after an answer that failed once the engine had taken the
  // question: the session holds it already, so it is not asked a second time.
  const retried = isObject(message.data) && typeof message.data.retry_run === 'string' && session.resume && session.lastRun === message.data.retry_run;
  const call = engine.engineCall({
    prompt: retried ? RETRY_PROMPT : promptOf(ctx, message, session.seed, session.renewed === true),
    session: { id: session.id, resume: session.resume },
    model: choice.model,
    effort: choiceEffort,
    instructions,
    mcpConfig: mcpFile,
    permissions: { level, ownFolder, trustedApps: perms.trusted_apps, allowedTools: [...perms.allowed_tools, ...(job && Array.isArray(job.allowed_tools) ? job.allowed_tools : [])] },
    freshPrompt: features.freshPrompt,
  }, { dir: path.join(ctx.dataDir, 'bots-runs'), name: run.id });

  const started = Date.now();
  // A chat run of a bot with its live session on is shown there as it goes.
  const watch = job ? null : liveSession.openRun(ctx, bot, message, env);
  const acc = {
    text: '', thinking: '', steps: [], sawText: false, sawThinking: false, result: null, started: false,
    // Where the answer being written now began, so a cut one can be taken back; the engine's retry state.
    textFrom: 0, thinkingFrom: 0, retrying: false, fatal: null, apiError: null, failing: null, gaveUp: null,
  };
  // The service fails: the run ends with Norva's card once the wait is over, or at once on "Try later".
  let giveUpTimer = null;
  const giveUp = () => {
    if (!acc.failing || acc.gaveUp) return false;
    acc.gaveUp = acc.failing;
    if (handle) handle.stop();
    return true;
  };
  run.giveUp = giveUp;
  const status = (textNow) => io.push('status', { text: textNow, bot_set: false, needs_you: false });
  // What an attempt that failed wrote is taken back from the live answer.
  const voidAttempt = () => {
    if (acc.text.length > acc.textFrom) {
      acc.text = acc.text.slice(0, acc.textFrom);
      io.push('text_reset', { text: acc.text });
    }
    acc.thinking = acc.thinking.slice(0, acc.thinkingFrom);
  };
  const onEvent = (ev) => {
    switch (ev.kind) {
      case 'message_start':
        acc.textFrom = acc.text.length;
        acc.thinkingFrom = acc.thinking.length;
        // The service answers again: the wait for it starts over on its next failure.
        clearTimeout(giveUpTimer);
        giveUpTimer = null;
        acc.failing = null;
        if (acc.retrying) {
          acc.retrying = false;
          status('');
        }
        break;
      case 'retry': {
        // The engine tries again: what the failed attempt wrote is void, and the chat says why it waits.
        voidAttempt();
        const notice = engine.failureWords(ev.status, ev.error);
        if (notice.fatal) {
          // No retry mends a refused key: the run ends now, not after every attempt.
          acc.fatal = notice;
          status(`${notice.words} Trying again will not help, so Norva stopped.`);
          if (handle) handle.stop();
          break;
        }
        acc.retrying = true;
        acc.failing = notice;
        if (!giveUpTimer && !acc.gaveUp) {
          giveUpTimer = setTimeout(giveUp, testable(env, 'NORVA_TOVAK_TEST_GIVE_UP_MS', GIVE_UP_MS));
          giveUpTimer.unref();
        }
        const of = Number.isInteger(ev.max) && ev.max > 0 ? ` of ${ev.max}` : '';
        status(`${notice.words} Trying again, attempt ${ev.attempt || 1}${of}.`);
        break;
      }
      case 'api_error':
        // The engine's last attempt failed for good: what it wrote before the cut is void too.
        acc.apiError = ev;
        voidAttempt();
        break;
      case 'init':
        if (!job && ev.sessionId === session.id && !acc.started) {
          acc.started = true;
          sessions.markStarted(ctx, bot.id, session.key, session.id, promptStamp, run.id);
        }
        break;
      case 'text_delta':
        acc.sawText = true;
        acc.text += ev.text;
        if (watch) watch.said(ev.text);
        io.push('text', { delta: ev.text });
        break;
      case 'thinking_delta':
        acc.sawThinking = true;
        acc.thinking += ev.text;
        io.push('thinking', { delta: ev.text });
        break;
      case 'text':
        if (!acc.sawText) {
          acc.text += ev.text;
          if (watch) watch.said(ev.text);
          io.push('text', { delta: ev.text });
        }
        break;
      case 'thinking':
        if (!acc.sawThinking) {
          acc.thinking += ev.text;
          io.push('thinking', { delta: ev.text });
        }
        break;
      case 'tool_use': {
        const step = stepOf(ev);
        acc.steps.push(step);
        if (watch) watch.step(ev.name, ev.input);
        fileChanges.noteTool(owned, cwd, ev.name, ev.input);
        io.push('step', { name: step.name, status: 'running' });
        break;
      }
      case 'tool_result': {
        const step = acc.steps.find((s) => s.id === ev.id);
        if (step) {
          step.status = ev.isError ? 'error' : 'done';
          io.push('step', { name: step.name, status: step.status });
        }
        break;
      }
      case 'result':
        acc.result = ev;
        break;
      default:
    }
  };

  const onEnd = ({ code, malformed, stopped, stderr }) => {
    clearTimeout(limitTimer);
    clearTimeout(giveUpTimer);
    run.giveUp = null;
    tools.forget();
    for (const file of [mcpFile, ...call.files]) fs.rmSync(file, { force: true });
    // A step whose result never came (the engine ended in the middle of it) was not done.
    const steps = acc.steps.map(({ name, status }) => ({ name, status: status === 'running' ? 'error' : status }));
    const said = acc.result && typeof acc.result.text === 'string' ? acc.result.text : acc.text;
    const changes = snapshot ? fileChanges.record(ctx, { botId: bot.id, runId: run.id, root: cwd, before: snapshot, startedAt: started, skip, owned }) : null;
    // The thread's own copy of the project, for the line that names its branch.
    const onCopy = copy ? { copy: { project: path.basename(project.home), branch: copy.branch, base: copy.base } } : {};
    const base = { steps, took_ms: Date.now() - started, ai: 'claude_code', ...(choice.model ? { model: choice.model } : {}), ...(changes ? { changes } : {}), ...onCopy };
    let reply;
    if (overLimit) {
      reply = fail('run_limit', `The AI engine worked for more than ${Math.round(runLimitMs(env) / 60_000) || 1} minutes on this, so Norva stopped it.`, { action: 'retry' });
    } else if (acc.fatal && !run.stopped) {
      reply = refusedCard(acc.fatal, exe);
    } else if (acc.gaveUp && !run.stopped) {
      reply = fail(acc.gaveUp.code, `${acc.gaveUp.words} Norva stopped waiting for it.`, { hint: 'Claude may be having trouble right now. Try again in a few minutes.', action: 'retry' });
    } else if (run.stopped || (stopped && !malformed)) {
      reply = said ? { text: said, data: { ...base, stopped: true, status: 'stopped' } } : null;
    } else if (malformed) {
      reply = fail('engine_output', 'The AI engine sent something Norva could not read, so this answer was stopped.', { action: 'retry' });
    } else if (code !== 0 || !acc.result || acc.result.isError) {
      reply = failureOf({ code, stderr, result: acc.result, apiError: acc.apiError, session, ctx, botId: bot.id, job, asked: !!askedBy, exe });
    } else {
      reply = { text: said, data: { ...base, ...(acc.thinking ? { thinking: acc.thinking } : {}) } };
    }
    if (reply && reply.kind === 'error') reply.data = { ...base, ...reply.data };
    if (watch) watch.end(reply && reply.kind === 'error' ? `Stopped: ${reply.data.error.message}` : run.stopped ? 'Stopped' : 'Done');
    const usage = acc.result ? acc.result.usage : null;
    io.finish(reply, { usage, code, model: choice.model || null });
  };

  handle = engine.startEngine({ exe, args: call.args, input: call.input, cwd, env: engineEnv(env), onEvent, onEnd });
  run.child = handle;
  armLimit();
}

// When the plan's limit is over, from the engine's own words: an epoch after a
// "|" ("…limit reached|1767225600"), or "resets 3pm", "resets at 9:30am
// (Europe/Berlin)" read in that zone (else this computer's). Unknown: tried
// again in a while. Answers { at (ms), known }.
const LIMIT_GUESS_MS = 30 * 60_000;
const LIMIT_MIN_MS = 60_000;
function limitResetOf(text, now) {
  const epoch = /\|(\d{9,11})\s*$/.exec(text);
  // A reset already past (a clock behind the service's) is tried again shortly, not at once.
  if (epoch) return { at: Number(epoch[1]) * 1000 > now ? Number(epoch[1]) * 1000 : now + LIMIT_MIN_MS, known: true };
  const m = /resets?\s+(?:at\s+)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)?(?:\s*\(([A-Za-z_]+(?:\/[A-Za-z_+-]+)*)\))?/i.exec(text);
  if (m) {
    let hour = Number(m[1]);
    const minute = m[2] ? Number(m[2]) : 0;
    if (m[3]) hour = (hour % 12) + (m[3].toLowerCase() === 'pm' ? 12 : 0);
    if (hour < 24 && minute < 60) {
      const wall = wallClockOf(now, m[4]);
      if (wall) {
        let ahead = hour * 60 + minute - wall.minutes;
        if (ahead <= 0) ahead += 24 * 60;
        return { at: now - wall.seconds * 1000 + ahead * 60_000, known: true };
      }
    }
  }
  return { at: now + LIMIT_GUESS_MS, known: false };
}

// Minutes past midnight and seconds past the minute of `now` in `zone` (this
// computer's when none), or null for a zone that is not known.
function wallClockOf(now, zone) {
  try {
    const parts = new Intl.DateTimeFormat('en-GB', { timeZone: zone || undefined, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }).formatToParts(new Date(now));
    const get = (t) => Number(parts.find((p) => p.type === t)?.value);
    const [h, mi, se] = [get('hour'), get('minute'), get('second')];
    return [h, mi, se].every(Number.isFinite) ? { minutes: h * 60 + mi, seconds: se } : null;
  } catch {
    return null;
  }
}

// A key the model service refused: the run's card, and the engine check is
// told, so that no screen calls it signed in until a test goes through.
function refusedCard(notice, exe) {
  // An account without credit is signed in: signing in again would not help.
  if (notice.code === 'no_access') return fail('no_access', notice.words, { hint: 'Add credit to the account Claude Code uses, or pick another AI, then try again.', action: 'retry' });
  engineState.noteRefusal(exe, notice.words);
  return fail('not_signed_in', `${notice.words} Claude Code is not signed in, or the key it uses is not valid.`, { hint: 'Sign in to Claude Code, then try again.', action: 'signin' });
}

// The engine's own text for a call to the model service that failed ("API
// Error: 500 {…} … (127.0.0.1:…)") holds addresses and its jargon: the card
// says what happened in Norva's words instead.
const ENGINE_API_ERROR = /^API Error\b(?::\s*(\d{3}))?/i;

// What a failed engine run says, and what the user can do about it.
function failureOf({ code, stderr, result, apiError = null, session, ctx, botId, job, asked = false, exe = null }) {
  const said = result && typeof result.text === 'string' && result.text.trim() ? result.text.trim() : '';
  const apiStatus = (apiError && apiError.status) || (result && result.apiStatus) || null;
  const notice = apiStatus || apiError ? engine.failureWords(apiStatus, apiError && apiError.error) : null;
  if (notice && notice.fatal) return refusedCard(notice, exe);
  const refused = (apiError && apiError.error === 'authentication_failed') || (result && result.apiStatus === 401);
  const last = stderr.split('\n').map((l) => l.trim()).filter(Boolean).pop() || '';
  const reason = said || last;
  if (/no conversation found/i.test(reason) && !job) {
    // The engine no longer has this thread's session: the next message starts a new one.
    sessions.forget(ctx, botId, session.key);
    return fail('session_lost', 'The AI engine no longer has this conversation, so its next message starts a new one.', { action: 'retry' });
  }
  if (refused || /(\/login|not logged in|sign in|invalid api key|authenticat)/i.test(reason)) {
    return fail('not_signed_in', reason || 'Claude Code is not signed in.', { hint: 'Sign in to Claude Code, then try again.', action: 'signin' });
  }
  // A model the engine or the plan does not have: the card offers the model picker.
  if (/issue with the selected model|model\b.*\b(not found|not_found|does not exist|may not exist|not available|not supported)|invalid model/i.test(reason)) {
    return fail('model_unsupported', reason, { ai: 'claude_code' });
  }
  if (/usage limit|rate limit|limit reached|hit your limit/i.test(reason)) {
    const { at, known } = limitResetOf(reason, Date.now());
    const out = fail('usage_limit', reason.replace(/\|\d{9,}\s*$/, '').trim() || 'Claude Code hit its plan limit.');
    out.data = { ...out.data, status: 'waiting_limit', retry_at: at, retry_known: known };
    // The bot that asked has been told this did not finish and has gone on:
    // nobody waits for a later answer, so it is not sent again by itself.
    if (asked) {
      delete out.data.retry_at;
      delete out.data.retry_known;
    }
    return out;
  }
  const engineWords = ENGINE_API_ERROR.exec(reason);
  if (engineWords || (notice && !/usage limit|rate limit|limit reached|hit your limit/i.test(reason))) {
    // A lost connection is named by the engine's text only: its word for it is the service's fault.
    const dropped = !apiStatus && /connection|ECONN|socket|network|fetch failed/i.test(reason);
    const plain = dropped ? engine.failureWords(null, null) : notice || engine.failureWords(engineWords && engineWords[1] ? Number(engineWords[1]) : null, 'server_error');
    return fail('engine_failed', `${plain.words} Claude Code tried again and gave up.`, { hint: 'Try again in a few minutes.', action: 'retry' });
  }
  if (code >= 128 && code !== 143) {
    return fail('engine_killed', FAILURE_WORDS.killed, { action: 'retry' });
  }
  if (code === 127) return fail('engine_failed', reason || 'The AI engine could not be started.', { action: 'install' });
  return fail('engine_failed', reason || FAILURE_WORDS.stopped, { action: 'retry' });
}

// How long the engine waits on one call of an MCP tool. The permission prompt
// and ask_bot wait on a person or another bot for as long as that takes, so
// the engine must not give up on them first; kept below the largest delay a
// Node timer takes (about 24.8 days), past which the timer fires at once.
const TOOL_WAIT_MS = 20 * 24 * 60 * 60_000;

// The engine's environment: the server's own, without the variables that only
// this server and its tests read.
function engineEnv(env) {
  const out = {};
  for (const [k, v] of Object.entries(env)) if (!k.startsWith('NORVA_TOVAK_')) out[k] = v;
  out.MCP_TOOL_TIMEOUT = String(TOOL_WAIT_MS);
  return out;
}

// The run's MCP servers, in a private file removed when the run ends: the
// bots tools' entry holds the run's token and the user's own apps their keys,
// which must not show in the process list. `own`: the user's apps the bot
// loads, beside Norva's.
function writeMcpConfig(ctx, runId, tools, env, own = {}) {
  const dir = path.join(ctx.dataDir, 'bots-runs');
  const file = path.join(dir, `${runId}.mcp.json`);
  const norva = mcpServerEntry(ctx, env);
  const config = {
    mcpServers: {
      ...own,
      [engine.NORVA_SERVER]: { type: 'stdio', command: norva.command, args: norva.args, env: norva.env },
      [engine.BOTS_SERVER]: {
        type: 'stdio', command: process.execPath, args: [BOTS_TOOLS],
        env: { NORVA_BOTS_SOCKET: tools.socket, NORVA_BOTS_RUN_TOKEN: tools.token },
      },
    },
  };
  replaceFile(file, JSON.stringify(config, null, 2), { create: true, mode: 0o600 });
  return file;
}

/** Files of runs that ended without cleaning up (a server that was killed). */
function sweepRunFiles(ctx) {
  fs.rmSync(path.join(ctx.dataDir, 'bots-runs'), { recursive: true, force: true });
}

module.exports = { runOnEngine, sweepRunFiles, cardOf, allowedWithoutAsking, instructionsOf, limitResetOf };
