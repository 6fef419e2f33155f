'use strict';
// The AI-assisted import: Claude Code or Codex itself reads its own setup
// once, with read-only tools, and writes it out in the import format that the
// paste flow reads too; the user then picks what comes in. One import a source
// at a time, kept in memory: {state idle | running | done | failed, preview,
// text, default_name, message, signin}.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { UserError } = require('../errors');
const { claudeCode, onPath } = require('../exec-path');
const engine = require('./engine');

const MAX_TURNS = 40;
const LIMIT_MS = 10 * 60_000;
const MAX_REPLY_BYTES = 1024 * 1024;
const SOURCES = {
  claude: { name: 'Claude Code', kind: 'claude_code', where: 'Your setup is in ~/.claude (CLAUDE.md, agents/, skills/, commands/) and in the memory you keep about me. Read it there.' },
  codex: { name: 'Codex', kind: 'codex', where: 'Your setup is in ~/.codex (AGENTS.md, skills/, prompts/, config.toml) and in the memory you keep about me. Read it there.' },
};

// source -> { state, ..., handle }
const imports = new Map();

function sourceOf(body) {
  if (!Object.hasOwn(SOURCES, body.source)) throw new UserError('Unknown import source.');
  return body.source;
}

function view(source) {
  const held = imports.get(source) || { state: 'idle' };
  const { handle: _handle, timer: _timer, ...shown } = held;
  return { source, preview: null, text: null, default_name: null, message: null, signin: null, ...shown };
}

const commandOf = (source, env) => (source === 'claude' ? claudeCode(os.homedir(), env).command : onPath('codex', env));

function ready(body, env) {
  const source = sourceOf(body);
  const { name, kind } = SOURCES[source];
  return { available: commandOf(source, env) !== null, name, kind, plan: null };
}

// Codex in its read-only sandbox, its last message written to a file of its
// own; `onEnd({code, said, stderr, stopped})` once it has ended.
function startCodex({ exe, prompt, env, onEnd }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-codex-'));
  const out = path.join(dir, 'reply.md');
  const args = ['exec', '--sandbox', 'read-only', '--skip-git-repo-check', '--color', 'never', '--cd', os.homedir(), '--output-last-message', out, prompt];
  // Behind the engine's guard, as the leader of a process group of its own, so a
  // stop ends Codex and what it started, and it ends when this server does.
  const started = engine.startGuarded({ exe, args, env, stdio: ['pipe', 'ignore', 'pipe'] });
  const { child } = started;
  let stderr = '';
  let stopped = false;
  child.stderr.on('data', (d) => {
    if (stderr.length < 8192) stderr += d.toString('utf8');
  });
  child.on('error', (err) => {
    stderr += err.message;
  });
  child.on('close', (code) => {
    started.ended();
    let said = '';
    try {
      const fd = fs.openSync(out, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
      try {
        const buf = Buffer.alloc(MAX_REPLY_BYTES);
        said = buf.subarray(0, fs.readSync(fd, buf, 0, MAX_REPLY_BYTES, 0)).toString('utf8');
      } finally {
        fs.closeSync(fd);
      }
    } catch {
      // no last message
    }
    fs.rmSync(dir, { recursive: true, force: true });
    onEnd({ code, said, stderr: stderr.trim(), stopped });
  });
  return {
    stop() {
      if (stopped) return;
      stopped = true;
      started.stop();
    },
  };
}

function startClaude({ exe, prompt, env, onEnd }) {
  let text = '';
  let result = null;
  return engine.startEngine({
    exe,
    args: engine.engineArgs({ prompt, maxTurns: MAX_TURNS, partial: false, keep: false, permissions: { level: 'read_only' } }),
    cwd: os.homedir(),
    env,
    onEvent: (ev) => {
      if (ev.kind === 'text') text += ev.text;
      if (ev.kind === 'result') result = ev;
    },
    onEnd: ({ code, stderr, stopped }) => {
      const said = result && typeof result.text === 'string' ? result.text : text;
      onEnd({ code: code === 0 && result && !result.isError ? 0 : code || 1, said, stderr, stopped });
    },
  });
}

function start(body, env, { request, planOf }) {
  const source = sourceOf(body);
  const held = imports.get(source);
  if (held && held.state === 'running') return view(source);
  const { name, kind, where } = SOURCES[source];
  const exe = commandOf(source, env);
  if (!exe) throw new UserError(`${name} was not found on this computer.`);
  const prompt = [request, where, 'Only read: do not change, create or schedule anything.'].join('\n\n');
  const entry = { state: 'running' };
  imports.set(source, entry);
  const onEnd = ({ code, said, stderr, stopped }) => {
    clearTimeout(entry.timer);
    if (imports.get(source) !== entry) return;
    if (entry.cancelled) {
      imports.set(source, { state: 'idle' });
    } else if (code === 0 && said.trim()) {
      imports.set(source, { state: 'done', text: said, preview: { ok: true, ...planOf(said) }, default_name: `${name} setup` });
    } else {
      const why = stopped ? `${name} took too long, so Norva stopped it.` : said.trim() || stderr.split('\n').pop() || `${name} stopped with code ${code}.`;
      imports.set(source, { state: 'failed', message: why, signin: /login|log in|sign in|api key|401|unauthori[sz]ed/i.test(why) ? kind : null });
    }
  };
  entry.handle = (source === 'claude' ? startClaude : startCodex)({ exe, prompt, env, onEnd });
  entry.timer = setTimeout(() => entry.handle.stop(), LIMIT_MS);
  entry.timer.unref();
  return view(source);
}

function cancel(body) {
  const source = sourceOf(body);
  const held = imports.get(source);
  if (held && held.state === 'running') {
    held.cancelled = true;
    held.handle.stop();
  }
  imports.set(source, { state: 'idle' });
  return view(source);
}

function status(body) {
  return view(sourceOf(body));
}

module.exports = { ready, start, cancel, status };
