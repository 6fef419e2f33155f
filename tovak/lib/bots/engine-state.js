'use strict';
// The AI engine's state as the settings, the model menu and the set-up show
// it: found by the one rule of exec-path.js, its version and whether it is
// signed in, asked of the engine's own commands (`claude --version`, `claude
// auth status --json`) and kept for a short while; what its command line
// offers (read once from `claude --help`); and the one-message test that
// proves it answers.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const { claudeCode } = require('../exec-path');
const engine = require('./engine');

const ASK_MS = 15_000;
// The help answers at once; an engine that does not is run without what it would offer.
const HELP_MS = 5000;
const KEPT_MS = 30_000;
const TEST_PROMPT = 'This is a connection test. Reply with the one word: ready';

// exe path -> { at, value }
const cache = new Map();
// exe path -> { stamp, value: Promise }
const features = new Map();
// exe path -> why the model service last refused its key. The engine's own
// sign-in check only says a key is set, not that the service takes it, so a
// refusal stands until a test message goes through.
const refusals = new Map();
// Engines whose test message was answered: later checks need not send
// another, until a refusal or a lost sign-in says otherwise.
const answered = new Set();

/** Remembers that the model service refused this engine's sign-in, and why. */
function noteRefusal(exe, reason) {
  if (!exe) return;
  refusals.set(exe, reason || 'Claude refused the sign-in of Claude Code.');
  answered.delete(exe);
}

function noteAnswered(exe) {
  if (!exe) return;
  refusals.delete(exe);
  answered.add(exe);
}

/** Whether a test message through this engine was answered since its last refusal. */
const hasAnswered = (exe) => answered.has(exe);
const forgetAnswer = (exe) => answered.delete(exe);

// What is held about the engine, with a refusal the service gave laid over it.
function withRefusal(exe, value) {
  const refused = refusals.get(exe);
  return refused ? { ...value, signedIn: false, refused } : { ...value, refused: null };
}

// Runs one short command of the engine (never a shell), in its own process group
// that a time-out ends whole. Answers {code, stdout, stderr}.
function runTool(exe, args, env, cwd, timeoutMs = ASK_MS) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(exe, args, { env, cwd, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (err) {
      resolve({ code: 127, stdout: '', stderr: err.message });
      return;
    }
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      if (stdout.length < 65536) stdout += d;
    });
    child.stderr.on('data', (d) => {
      if (stderr.length < 65536) stderr += d;
    });
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // gone
      }
    }, timeoutMs);
    child.on('error', (err) => {
      clearTimeout(timer);
      resolve({ code: 127, stdout, stderr: err.message });
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code: code === null ? 137 : code, stdout, stderr });
    });
  });
}

// The sign-in as the engine reports it: {signedIn (true, false, or null when
// its answer says neither), method}.
function authFrom({ stdout }) {
  try {
    const v = JSON.parse(stdout.trim());
    if (v && typeof v === 'object' && typeof v.loggedIn === 'boolean') {
      return { signedIn: v.loggedIn, method: typeof v.authMethod === 'string' && v.authMethod !== 'none' ? v.authMethod : null };
    }
  } catch {
    // not the JSON answer
  }
  return { signedIn: null, method: null };
}

/**
 * {found, path (the command, null when only its folder is here), via, version,
 * signedIn, method}: asked of the engine again after a while, or at once with
 * `fresh`; with `ask` false only what is held is told (nothing is run).
 */
async function engineStatus(env, home, { fresh = false, ask = true } = {}) {
  const cc = claudeCode(home, env);
  const none = { found: cc.found, path: cc.command, via: cc.via, version: null, signedIn: null, method: null, ownSignedIn: null };
  if (!cc.command) return { ...none, refused: null };
  const held = cache.get(cc.command);
  if (!fresh && held && Date.now() - held.at < KEPT_MS) return withRefusal(cc.command, held.value);
  if (!ask) return withRefusal(cc.command, held ? held.value : none);
  const [ver, auth] = await Promise.all([runTool(cc.command, ['--version'], env, home), runTool(cc.command, ['auth', 'status', '--json'], env, home)]);
  const m = /(\d+\.\d+\.\d+[\w.-]*)/.exec(ver.stdout);
  const own = authFrom(auth);
  const value = { ...none, version: ver.code === 0 && m ? m[1] : null, ...own, ownSignedIn: own.signedIn };
  cache.set(cc.command, { at: Date.now(), value });
  return withRefusal(cc.command, value);
}

function stampOf(file) {
  try {
    const st = fs.statSync(file);
    return `${st.ino}:${st.size}:${st.mtimeMs}`;
  } catch {
    return null;
  }
}

// A help that did not come in time (a busy computer) is read again in the
// background after this long; runs meanwhile go on without what it offers.
const HELP_AGAIN_MS = 10 * 60_000;

function readHelp(exe, env, cwd, waitMs) {
  return runTool(exe, ['--help'], env, cwd, waitMs).then(({ code, stdout }) => ({
    sure: code === 0,
    value: { freshPrompt: /--system-prompt-snapshot\b/.test(stdout) },
  }));
}

/**
 * What the installed engine's command line offers, read once from its help
 * for each version of its program file, with a bounded wait that no later run
 * repeats: `freshPrompt`, whether it has the switch that stops it resending a
 * conversation's first system prompt.
 */
function engineFeatures(exe, env, cwd, { waitMs = HELP_MS } = {}) {
  const stamp = stampOf(exe);
  const held = features.get(exe);
  if (held && held.stamp === stamp) {
    if (held.unsure && !held.asking && Date.now() - held.at > HELP_AGAIN_MS) {
      held.asking = true;
      readHelp(exe, env, cwd, ASK_MS).then(({ sure, value }) => {
        held.asking = false;
        held.at = Date.now();
        if (sure && features.get(exe) === held) features.set(exe, { stamp, at: Date.now(), unsure: false, value: Promise.resolve(value) });
      });
    }
    return held.value;
  }
  const entry = { stamp, at: Date.now(), unsure: false, asking: false, value: null };
  entry.value = readHelp(exe, env, cwd, waitMs).then(({ sure, value }) => {
    entry.unsure = !sure;
    entry.at = Date.now();
    return value;
  });
  features.set(exe, entry);
  return entry.value;
}

/**
 * One short message through the engine, within `budgetMs`. Answers {ok, text,
 * error, refused}: `refused` when the model service refused its sign-in,
 * which ends the test at the engine's first notice instead of after all its
 * retries.
 */
function liveTest(env, home, { budgetMs }) {
  const exe = claudeCode(home, env).command;
  if (!exe) return Promise.resolve({ ok: false, text: '', error: 'Claude Code was not found on this computer.', refused: false });
  return new Promise((resolve) => {
    let text = '';
    let result = null;
    let lastTry = null;
    let apiError = null;
    let settled = false;
    const settle = (v) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      handle.stop();
      if (v.ok) noteAnswered(exe);
      else if (v.refused) noteRefusal(exe, v.error);
      resolve(v);
    };
    const timer = setTimeout(() => {
      const why = lastTry ? ` ${lastTry.words} It tried ${lastTry.attempt} time${lastTry.attempt === 1 ? '' : 's'}.` : '';
      settle({ ok: false, text, error: `Claude Code did not answer in time.${why}`, refused: false });
    }, budgetMs);
    const handle = engine.startEngine({
      exe,
      // The model every label names when none is picked, so the test asks what a chat would.
      args: engine.engineArgs({ prompt: TEST_PROMPT, model: engine.DEFAULT_MODEL, maxTurns: 1, partial: false, keep: false, permissions: { level: 'read_only' } }),
      cwd: home,
      env,
      onEvent: (ev) => {
        if (ev.kind === 'text') text += ev.text;
        if (ev.kind === 'result') result = ev;
        if (ev.kind === 'api_error') apiError = ev;
        if (ev.kind === 'retry') {
          const notice = engine.failureWords(ev.status, ev.error);
          lastTry = { words: notice.words, attempt: ev.attempt || 1 };
          if (notice.fatal) settle({ ok: false, text: '', error: notice.words, refused: notice.code === 'not_signed_in' });
        }
      },
      onEnd: ({ code, stderr }) => {
        const said = result && typeof result.text === 'string' ? result.text : text;
        if (code === 0 && result && !result.isError && said.trim()) settle({ ok: true, text: said.trim(), error: null, refused: false });
        else {
          // A refusal the engine did not retry (a 403) comes as its last error, not as a retry notice.
          const status = (apiError && apiError.status) || (result && result.apiStatus) || null;
          const notice = status || (apiError && apiError.error) ? engine.failureWords(status, apiError && apiError.error) : null;
          if (notice && notice.fatal) {
            settle({ ok: false, text: '', error: notice.words, refused: notice.code === 'not_signed_in' });
            return;
          }
          const why = said.trim() || stderr.split('\n').pop() || 'Claude Code stopped before it answered.';
          settle({ ok: false, text: said, error: why, refused: /not logged in|\/login|invalid api key/i.test(why) });
        }
      },
    });
  });
}

const NO_COMMAND = "Claude Code's settings are on this computer, but Norva could not find its claude command.";

/**
 * bots_claude_status: {ok, error, version, summary} and, with `tiny`, the
 * test's verdict and steps. A key the model service refuses is "not signed
 * in", whatever the engine's own sign-in check says; everything ends within
 * `budgetMs`.
 */
async function claudeStatus(body, env, home, { budgetMs }) {
  const started = Date.now();
  const asked = body.fresh === true || body.tiny === true;
  const status = await engineStatus(env, home, { fresh: asked });
  if (!status.found) return { ok: false, error: { code: 'not_installed', message: 'Claude Code was not found on this computer.', action: 'install' }, version: null, summary: null };
  if (!status.path) return { ok: false, error: { code: 'not_installed', message: NO_COMMAND, action: 'install' }, version: null, summary: null };
  const signedIn = (s) => (s.method ? `Signed in (${s.method.replace(/_/g, ' ')})` : 'Signed in');
  const out = { ok: status.signedIn !== false, version: status.version, summary: status.signedIn === true ? signedIn(status) : null };
  if (status.signedIn === false) out.error = notSignedIn(status.refused);
  // Checking again sends the test message: a refused key is only known by using it,
  // and only an answer clears a refusal held from before.
  if (asked && status.ownSignedIn !== false) {
    const test = await liveTest(env, home, { budgetMs: Math.max(1000, budgetMs - (Date.now() - started)) });
    out.verdict = test.ok ? 'ready' : 'not_ready';
    out.steps = [
      { id: 'found', label: 'Claude Code is installed', ok: true },
      { id: 'reply', label: 'It answered a test message', ok: test.ok, detail: test.ok ? test.text.slice(0, 200) : test.error },
    ];
    if (test.ok) {
      Object.assign(out, { ok: true, summary: signedIn(status) });
      delete out.error;
    } else if (test.refused) {
      Object.assign(out, { ok: false, summary: null, error: notSignedIn(test.error) });
    } else {
      out.ok = false;
      out.error = { code: 'test_failed', message: test.error, action: 'retry' };
    }
  }
  return out;
}

function notSignedIn(refused) {
  return refused
    ? { code: 'not_signed_in', message: refused, hint: 'Sign in to Claude Code again, or check the key it uses.', action: 'signin' }
    : { code: 'not_signed_in', message: 'Claude Code is not signed in.', hint: 'Open a terminal, type claude, and sign in.', action: 'signin' };
}

module.exports = { engineStatus, engineFeatures, liveTest, claudeStatus, runTool, noteRefusal, noteAnswered, hasAnswered, forgetAnswer, NO_COMMAND, ASK_MS, HELP_MS };
