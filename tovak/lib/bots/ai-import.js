'use strict';
// The AI-assisted import: Claude Code itself reads its own setup once, with
// read-only tools, and writes it out in the import format that the paste flow
// reads too; the user then picks what comes in. One import a source at a time,
// kept in memory: {state idle | running | done | failed, preview, text,
// default_name, message, signin}. Codex is not run by this server.

const os = require('node:os');
const { UserError } = require('../errors');
const { claudeCode } = require('../exec-path');
const engine = require('./engine');

const MAX_TURNS = 40;
const LIMIT_MS = 10 * 60_000;
const SOURCES = { claude: { name: 'Claude Code', kind: 'claude_code' }, codex: { name: 'Codex', kind: 'codex' } };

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

function ready(body, env) {
  const source = sourceOf(body);
  const { name, kind } = SOURCES[source];
  if (source !== 'claude') return { available: false, name, kind, plan: null };
  return { available: claudeCode(os.homedir(), env).command !== null, name, kind, plan: null };
}

function start(body, env, { request, planOf }) {
  const source = sourceOf(body);
  const held = imports.get(source);
  if (held && held.state === 'running') return view(source);
  const exe = source === 'claude' ? claudeCode(os.homedir(), env).command : null;
  if (source !== 'claude') throw new UserError(`${SOURCES[source].name} cannot be brought over on this computer.`);
  if (!exe) throw new UserError('Claude Code was not found on this computer.');
  const prompt = [
    request,
    'Your setup is in ~/.claude (CLAUDE.md, agents/, skills/, commands/) and in the memory you keep about me. Read it there.',
    'Only read: do not change, create or schedule anything.',
  ].join('\n\n');
  let text = '';
  let result = null;
  const entry = { state: 'running' };
  imports.set(source, entry);
  entry.handle = engine.startEngine({
    exe,
    args: engine.engineArgs({ prompt, maxTurns: MAX_TURNS, partial: false, keep: false, permissions: { level: 'read_only' } }),
    cwd: os.homedir(),
    env,
    onEvent: (ev) => {
      if (ev.kind === 'text') text += ev.text;
      if (ev.kind === 'result') result = ev;
    },
    onEnd: ({ code, stderr, stopped }) => {
      clearTimeout(entry.timer);
      if (imports.get(source) !== entry) return;
      const said = result && typeof result.text === 'string' ? result.text : text;
      if (entry.cancelled) {
        imports.set(source, { state: 'idle' });
      } else if (code === 0 && result && !result.isError && said.trim()) {
        imports.set(source, { state: 'done', text: said, preview: { ok: true, ...planOf(said) }, default_name: 'Claude Code setup' });
      } else {
        const why = stopped ? 'Claude Code took too long, so Norva stopped it.' : said.trim() || stderr.split('\n').pop() || `Claude Code stopped with code ${code}.`;
        imports.set(source, { state: 'failed', message: why, signin: /login|sign in|api key/i.test(why) ? 'claude_code' : null });
      }
    },
  });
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
