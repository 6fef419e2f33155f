'use strict';
// A bot's live session: with its "Live session" switch on, each of its chat
// runs is shown as it happens in the tmux session `norva-<bot id>`, which the
// user opens with `tmux attach -t norva-<bot id>`. The engine itself stays
// under this server's guard (./engine.js), which reads its stream; the
// session's window follows the run's transcript, written here line by line:
// the user's message, the bot's words as they come, each tool step and how
// the run ended. Without tmux on this computer the session cannot be watched,
// and the details say so instead of naming a command that would fail.

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { onPath } = require('../exec-path');

const TMUX_MS = 3000;
// A transcript past this size starts afresh at the next run: the window shows its last lines only.
const KEEP_BYTES = 2 * 1024 * 1024;
const SHOWN_LINES = 400;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** The tmux program on `env`'s PATH, or null. */
const tmuxOf = (env = process.env) => onPath('tmux', env);

const sessionName = (botId) => `norva-${botId}`;
const transcriptOf = (ctx, botId) => path.join(ctx.dataDir, 'bots-live', `${botId}.log`);

function tmux(exe, args, env) {
  return new Promise((resolve) => {
    execFile(exe, args, { env, timeout: TMUX_MS }, (err) => resolve(!err));
  });
}

function touchTranscript(ctx, botId, { fresh = false } = {}) {
  const file = transcriptOf(ctx, botId);
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  let size = -1;
  try {
    size = fs.statSync(file).size;
  } catch {
    // made below
  }
  if (size < 0 || (fresh && size > KEEP_BYTES)) fs.writeFileSync(file, '', { mode: 0o600 });
  return file;
}

/**
 * Makes sure the bot's session is there (its window following the
 * transcript). Answers whether it can be watched.
 */
async function ensureSession(ctx, botId, env = process.env) {
  const exe = tmuxOf(env);
  if (!exe) return false;
  const name = sessionName(botId);
  if (await tmux(exe, ['has-session', '-t', `=${name}`], env)) return true;
  const file = touchTranscript(ctx, botId);
  // The window follows the transcript while this server lives: the session goes with it.
  await tmux(exe, ['new-session', '-d', '-s', name, '-x', '160', '-y', '48', 'tail', `--pid=${process.pid}`, '-n', String(SHOWN_LINES), '-F', file], env);
  return tmux(exe, ['has-session', '-t', `=${name}`], env);
}

/** Ends the bot's session, for a switch turned off. */
async function endSession(botId, env = process.env) {
  const exe = tmuxOf(env);
  if (exe) await tmux(exe, ['kill-session', '-t', `=${sessionName(botId)}`], env);
}

/** `bots_get`'s reply with `live_watch`: whether the bot's live session can be watched now. */
async function withLiveState(ctx, reply, env = process.env) {
  if (!isObject(reply) || !isObject(reply.bot) || reply.bot.live !== true) return reply;
  return { ...reply, bot: { ...reply.bot, live_watch: await ensureSession(ctx, reply.bot.id, env) } };
}

/**
 * The transcript writer of one chat run of a bot whose switch is on, or null
 * when there is nothing to watch it with: { said(text), step(name, input),
 * end(words) }.
 */
function openRun(ctx, bot, message, env = process.env) {
  if (bot.live !== true || !tmuxOf(env)) return null;
  const file = touchTranscript(ctx, bot.id, { fresh: true });
  const write = (t) => {
    try {
      fs.appendFileSync(file, t);
    } catch {
      // a transcript that cannot be written only leaves the window behind
    }
  };
  ensureSession(ctx, bot.id, env).catch(() => {});
  const time = new Date().toTimeString().slice(0, 5);
  write(`\n── ${time} You ──\n${typeof message.text === 'string' ? message.text : ''}\n\n── ${bot.name || 'Bot'} ──\n`);
  return {
    said: (t) => write(t),
    step(name, input) {
      const what = isObject(input) && typeof input.command === 'string' ? input.command : isObject(input) && typeof input.file_path === 'string' ? input.file_path : '';
      write(`\n  · ${name}${what ? `: ${what.split('\n')[0].slice(0, 200)}` : ''}\n`);
    },
    end: (words) => write(`\n── ${words} ──\n`),
  };
}

module.exports = { openRun, ensureSession, endSession, withLiveState, sessionName, tmuxOf };
