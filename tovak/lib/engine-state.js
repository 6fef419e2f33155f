'use strict';
// The AI engine's state as the settings and the model menu show it: found on
// PATH, its version, and whether it is signed in, asked of the engine's own
// commands (`claude --version`, `claude auth status --json`) and kept for a
// short while; and the one-message test that proves it answers.

const { spawn } = require('node:child_process');
const os = require('node:os');
const { onPath } = require('./exec-path');
const engine = require('./engine');

const ASK_MS = 15_000;
const TEST_MS = 50_000;
const KEPT_MS = 30_000;

// exe path -> { at, value }
const cache = new Map();

// Runs one short command of the engine (never a shell), in its own process group
// that a time-out ends whole. Answers {code, stdout, stderr}.
function runTool(exe, args, env, timeoutMs = ASK_MS) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(exe, args, { env, cwd: os.homedir(), detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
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

// The sign-in as the engine reports it: true, false, or null when its answer says neither.
function signedInFrom({ stdout }) {
  try {
    const v = JSON.parse(stdout.trim());
    if (v && typeof v === 'object' && typeof v.loggedIn === 'boolean') return v.loggedIn;
  } catch {
    // not the JSON answer
  }
  return null;
}

/** {found, path, version, signedIn}; asked again after a while, or at once with `fresh`. */
async function engineStatus(env, { fresh = false } = {}) {
  const exe = onPath('claude', env);
  if (!exe) return { found: false, path: null, version: null, signedIn: null };
  const held = cache.get(exe);
  if (!fresh && held && Date.now() - held.at < KEPT_MS) return held.value;
  const [ver, auth] = await Promise.all([runTool(exe, ['--version'], env), runTool(exe, ['auth', 'status', '--json'], env)]);
  const m = /(\d+\.\d+\.\d+[\w.-]*)/.exec(ver.stdout);
  const value = { found: true, path: exe, version: ver.code === 0 && m ? m[1] : null, signedIn: signedInFrom(auth) };
  cache.set(exe, { at: Date.now(), value });
  return value;
}

/** One short message through the engine: {ok, text, error}. */
function liveTest(env) {
  const exe = onPath('claude', env);
  if (!exe) return Promise.resolve({ ok: false, text: '', error: 'Claude Code was not found on this computer.' });
  return new Promise((resolve) => {
    let text = '';
    let result = null;
    const timer = setTimeout(() => handle.stop(), TEST_MS);
    const handle = engine.startEngine({
      exe,
      args: engine.engineArgs({ prompt: 'This is a connection test. Reply with the one word: ready', maxTurns: 1, partial: false, keep: false, permissions: { level: 'read_only' } }),
      cwd: os.homedir(),
      env,
      onEvent: (ev) => {
        if (ev.kind === 'text') text += ev.text;
        if (ev.kind === 'result') result = ev;
      },
      onEnd: ({ code, stderr, stopped }) => {
        clearTimeout(timer);
        const said = result && typeof result.text === 'string' ? result.text : text;
        if (code === 0 && result && !result.isError && said.trim()) resolve({ ok: true, text: said.trim(), error: null });
        else resolve({ ok: false, text: said, error: stopped ? 'Claude Code did not answer in time.' : (said.trim() || stderr.split('\n').pop() || `Claude Code stopped with code ${code}.`) });
      },
    });
  });
}

/** bots_claude_status: {ok, error, version, summary} and, with `tiny`, the test's verdict and steps. */
async function claudeStatus(body, env) {
  const status = await engineStatus(env, { fresh: body.fresh === true || body.tiny === true });
  if (!status.found) return { ok: false, error: { code: 'not_installed', message: 'Claude Code was not found on this computer.', action: 'install' }, version: null, summary: null };
  const out = { ok: status.signedIn !== false, version: status.version, summary: status.signedIn === true ? 'Signed in' : null };
  if (status.signedIn === false) out.error = { code: 'not_signed_in', message: 'Claude Code is not signed in.', hint: 'Open a terminal, type claude, and sign in.', action: 'signin' };
  if (body.tiny === true && out.ok) {
    const test = await liveTest(env);
    out.verdict = test.ok ? 'ready' : 'not_ready';
    out.steps = [
      { id: 'found', label: 'Claude Code is installed', ok: true },
      { id: 'reply', label: 'It answered a test message', ok: test.ok, detail: test.ok ? test.text.slice(0, 200) : test.error },
    ];
    if (!test.ok) {
      out.ok = false;
      out.error = { code: 'test_failed', message: test.error, action: 'retry' };
    }
  }
  return out;
}

module.exports = { engineStatus, liveTest, claudeStatus };
