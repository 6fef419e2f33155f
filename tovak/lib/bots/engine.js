'use strict';
// The AI engine (the `claude` program) as the bots run it: the command line
// made from what a run needs, the engine's stream of JSON lines read into
// plain events, and the engine's process, started in a process group of its
// own behind a guard (engine-guard.py) that reaps whatever the engine started
// once the engine ends, however it ends, and ends it all when this server
// goes, so no engine and no command of one outlives its run.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createLineSplitter } = require('../lines');
const { UserError } = require('../errors');

const GUARD = path.join(__dirname, 'engine-guard.py');
// The system's own Python, not a version manager's shim in front of it.
const PYTHON = ['/usr/bin/python3', '/bin/python3'].find((p) => fs.existsSync(p)) || 'python3';
const MAX_LINE_BYTES = 16 * 1024 * 1024;
const STOP_GRACE_MS = 3000;

// The server names of the MCP servers a run is given. The bots tools' server
// name starts with "norva" and has no "_" so the interface knows its tools
// as the product's own (`mcp__norva…__ask_bot`).
const NORVA_SERVER = 'norva';
const BOTS_SERVER = 'norva-bots';
const ASK_BOT_TOOL = `mcp__${BOTS_SERVER}__ask_bot`;
const PROMPT_TOOL = `mcp__${BOTS_SERVER}__approve`;
// The bot's own routines: Norva's records of what it does on a schedule, which
// it may read and set up at every level (a routine runs with the bot's own limits).
const ROUTINE_TOOLS = ['list_routines', 'save_routine'].map((t) => `mcp__${BOTS_SERVER}__${t}`);
const OWN_TOOLS = [ASK_BOT_TOOL, ...ROUTINE_TOOLS];

// The engine's own tools by what they can do.
const READ_TOOLS = ['Read', 'Glob', 'Grep', 'LS', 'WebSearch', 'WebFetch', 'TodoWrite'];
const WRITE_TOOLS = ['Edit', 'MultiEdit', 'Write', 'NotebookEdit'];
const COMMAND_TOOLS = ['Bash'];
// Norva's MCP server: what only reads, and what changes a note or a memory.
const NORVA_READ = ['search_notes', 'read_note', 'related_notes', 'recent_notes', 'list_tags', 'ask_notes', 'recall_memories', 'get_memory_source', 'memory_stats']
  .map((t) => `mcp__${NORVA_SERVER}__${t}`);
const NORVA_WRITE = ['update_memory', 'forget_memory', 'create_note'].map((t) => `mcp__${NORVA_SERVER}__${t}`);

const LEVELS = ['read_only', 'standard', 'trusted'];

// Why the engine did not start, in the user's words: the system's own code
// (E2BIG, ENOENT…) names the kind, never the sentence.
const FAILURE_WORDS = require('../failure-words.json');

function startWords(err) {
  const code = err && typeof err.code === 'string' ? err.code : '';
  return FAILURE_WORDS.start[code] || FAILURE_WORDS.start.other;
}

// ---- text that reaches the engine ---------------------------------------------------

// What a command-line argument cannot carry (a NUL ends it, and the spawn
// fails), with the other control characters nobody types (tab, line feed and
// carriage return are text) and halves of a character that lost its pair.
const UNCARRIED = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
const UNCARRIED_ALL = new RegExp(UNCARRIED.source, 'g');

/**
 * Refuses, where it enters, a text that will reach the engine and holds a
 * character it cannot carry. `what` names it for the user ("the message").
 */
function checkEngineText(value, what) {
  if (typeof value === 'string' && UNCARRIED.test(value)) {
    throw new UserError(`There is an invisible control character in ${what} that Norva can't pass on to the AI. Remove it (it often comes with pasted text) and try again.`);
  }
  return value;
}

/** A text stored before it was checked, made safe for the command line. */
function cleanEngineText(value) {
  return typeof value === 'string' ? value.replace(UNCARRIED_ALL, '') : value;
}

// The model a run names when nobody picked one: the one the model labels show
// for a bot without a model ("Claude Sonnet"), never the engine's own default.
const DEFAULT_MODEL = 'sonnet';

// A tool name as the engine takes it in an allow list: a word, or a word with a
// pattern in brackets ("Bash(git log:*)"). Anything that could read as an
// option, or holds a control character, is not passed on.
const TOOL_NAME = /^[A-Za-z][\w.-]*(\([^\u0000-\u001f]*\))?$/;

function toolNames(list) {
  return (Array.isArray(list) ? list : []).filter((t) => typeof t === 'string' && t.length <= 200 && TOOL_NAME.test(t));
}

// An MCP server name a bot trusts, as a rule for all of that server's tools.
function appRules(apps) {
  return (Array.isArray(apps) ? apps : []).filter((a) => typeof a === 'string' && /^[A-Za-z0-9-]{1,80}$/.test(a)).map((a) => `mcp__${a}`);
}

/**
 * The permission part of the command line.
 * level: read_only | standard | trusted (anything else reads as standard);
 * ownFolder: the run works in a folder of its own (its bot folder or its copy
 * of the code), where a standard bot may write without asking;
 * trustedApps, allowedTools: the bot's lists; promptTool: answers what asks.
 */
function permissionArgs({ level, ownFolder = true, trustedApps = [], allowedTools = [], promptTool = PROMPT_TOOL } = {}) {
  const lvl = LEVELS.includes(level) ? level : 'standard';
  if (lvl === 'read_only') {
    // Nothing asks: what is not allowed is refused at once.
    return [
      '--permission-mode', 'dontAsk',
      '--allowedTools', ...READ_TOOLS, ...NORVA_READ, ...OWN_TOOLS,
      '--disallowedTools', ...WRITE_TOOLS, ...COMMAND_TOOLS, ...NORVA_WRITE,
    ];
  }
  const allowed = [...READ_TOOLS, ...NORVA_READ, ...OWN_TOOLS];
  if (lvl === 'trusted') allowed.push(...COMMAND_TOOLS);
  allowed.push(...toolNames(allowedTools), ...appRules(trustedApps));
  const editsFree = ownFolder || lvl === 'trusted';
  return [
    ...(editsFree ? ['--permission-mode', 'acceptEdits'] : []),
    '--allowedTools', ...[...new Set(allowed)],
    '--permission-prompt-tool', promptTool,
  ];
}

/**
 * The whole argument vector of one run. The prompt comes last, after "--", so
 * that neither a list option before it nor a text that starts with "-" can
 * take it for something else.
 *
 * An engine that records a conversation's system prompt at its first run
 * sends that record again on every resume, whatever text a later run appends;
 * `freshPrompt` (for an engine that has the switch) turns the record off, so
 * the bot's current instructions reach every run of a thread.
 */
function engineArgs({ prompt, session, model, effort, instructions, instructionsFile = null, promptOnInput = false, permissions, mcpConfig, maxTurns, partial = true, keep = true, freshPrompt = false }) {
  const args = ['-p', '--output-format', 'stream-json', '--verbose'];
  if (partial) args.push('--include-partial-messages');
  // A one-off (a test, an import) leaves no session behind.
  if (!keep) args.push('--no-session-persistence');
  if (session && session.id) args.push(session.resume ? '--resume' : '--session-id', session.id);
  if (model) args.push('--model', model);
  if (effort) args.push('--effort', effort);
  if (instructionsFile) args.push('--append-system-prompt-file', instructionsFile);
  else if (instructions) args.push('--append-system-prompt', instructions);
  if (freshPrompt) args.push('--system-prompt-snapshot', 'off');
  if (mcpConfig) args.push('--mcp-config', mcpConfig, '--strict-mcp-config');
  if (Number.isInteger(maxTurns) && maxTurns > 0) args.push('--max-turns', String(maxTurns));
  if (permissions) args.push(...permissionArgs(permissions));
  // A prompt on standard input is read there by the engine (`-p` with none given).
  if (!promptOnInput) args.push('--', prompt);
  // Whatever was stored before it was checked (a memory.md the bot wrote itself)
  // is cleaned here rather than failing the run.
  return args.map(cleanEngineText);
}

// The kernel takes one argument of at most 128 KiB; a text anywhere near that
// goes to the engine by a file instead, counted in bytes (a CJK character is three).
const ARG_TEXT_MAX_BYTES = 64 * 1024;

/**
 * The command line of one run (engineArgs' options), with a long prompt or
 * long instructions handed over in files of `dir` named after `name`:
 * answers { args, input (the file for standard input, or null), files (to
 * remove when the run ends) }.
 */
function engineCall(opts, { dir, name }) {
  const long = (v) => typeof v === 'string' && Buffer.byteLength(v, 'utf8') > ARG_TEXT_MAX_BYTES;
  const files = [];
  const write = (suffix, value) => {
    const file = path.join(dir, `${name}.${suffix}`);
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    fs.writeFileSync(file, cleanEngineText(value), { mode: 0o600 });
    files.push(file);
    return file;
  };
  const instructionsFile = long(opts.instructions) ? write('instructions.txt', opts.instructions) : null;
  const input = long(opts.prompt) ? write('prompt.txt', opts.prompt) : null;
  return { args: engineArgs({ ...opts, instructionsFile, promptOnInput: input !== null }), input, files };
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const text = (v) => (typeof v === 'string' ? v : '');
const count = (v) => (Number.isFinite(v) ? v : null);

// A failed call to the model service in plain words, from the status and the
// word the engine gives it. `fatal`: trying again cannot mend it (the key is
// missing or refused), so the run ends at once instead of after every retry.
function failureWords(status, word) {
  const w = text(word);
  // The status number stays in the card's code, never in its words.
  // An account without credit is signed in: signing in again would not help.
  if (w === 'billing_error') return { words: 'Claude refused this key: the account has no credit left.', fatal: true, code: 'no_access' };
  if (status === 403 || w === 'permission_denied') return { words: 'Claude refused this key: it may not be used here, or not with this model.', fatal: true, code: 'not_signed_in' };
  if (status === 401 || w === 'authentication_failed') return { words: 'Claude refused the sign-in of Claude Code.', fatal: true, code: 'not_signed_in' };
  if (status === 429 || w === 'rate_limit') return { words: 'Claude is busy: too many requests right now.', fatal: false, code: 'rate_limit' };
  if (status === 529 || w === 'overloaded') return { words: 'Claude is busy: its servers are overloaded.', fatal: false, code: 'overloaded' };
  if ((Number.isInteger(status) && status >= 500) || w === 'server_error') return { words: "Claude's service had a problem.", fatal: false, code: 'server_error' };
  if (status === 408 || /timeout|timed_out/.test(w)) return { words: 'Claude took too long to answer.', fatal: false, code: 'timeout' };
  if (Number.isInteger(status)) return { words: "Claude's service answered with an error.", fatal: false, code: 'api_error' };
  return { words: 'The connection to Claude dropped.', fatal: false, code: 'connection' };
}

/**
 * One line of the engine's stream as plain events. A line that is not a JSON
 * object is `malformed`; a JSON object of a type this server does not use
 * gives no event, so a newer engine's additions pass.
 */
function readStreamLine(line) {
  let ev;
  try {
    ev = JSON.parse(line);
  } catch {
    return [{ kind: 'malformed' }];
  }
  if (!isObject(ev)) return [{ kind: 'malformed' }];
  switch (ev.type) {
    case 'system':
      if (ev.subtype === 'init') return [{ kind: 'init', sessionId: text(ev.session_id) || null, model: text(ev.model) || null }];
      // The engine tries a failed call to the model service again by itself, and says so first.
      if (ev.subtype === 'api_retry') {
        return [{
          kind: 'retry', attempt: count(ev.attempt), max: count(ev.max_retries), delayMs: count(ev.retry_delay_ms),
          status: Number.isInteger(ev.error_status) ? ev.error_status : null, error: text(ev.error) || null,
        }];
      }
      return [];
    case 'stream_event': {
      const e = isObject(ev.event) ? ev.event : {};
      // A new answer from the model service begins: after a retry, what the cut one wrote is void.
      if (e.type === 'message_start') return [{ kind: 'message_start' }];
      if (e.type === 'content_block_delta' && isObject(e.delta)) {
        if (e.delta.type === 'text_delta') return [{ kind: 'text_delta', text: text(e.delta.text) }];
        if (e.delta.type === 'thinking_delta') return [{ kind: 'thinking_delta', text: text(e.delta.thinking) }];
      }
      return [];
    }
    case 'assistant': {
      const content = isObject(ev.message) && Array.isArray(ev.message.content) ? ev.message.content : [];
      // The engine's own message for a call that failed for good: its text is the reason, not an answer.
      if (typeof ev.error === 'string' && ev.error) {
        const said = content.filter((p) => isObject(p) && p.type === 'text').map((p) => text(p.text)).join('');
        return [{ kind: 'api_error', error: ev.error, status: Number.isInteger(ev.api_error_status) ? ev.api_error_status : null, text: said }];
      }
      const out = [];
      for (const part of content.filter(isObject)) {
        if (part.type === 'text') out.push({ kind: 'text', text: text(part.text) });
        else if (part.type === 'thinking') out.push({ kind: 'thinking', text: text(part.thinking) });
        else if (part.type === 'tool_use') out.push({ kind: 'tool_use', id: text(part.id), name: text(part.name) || 'tool', input: isObject(part.input) ? part.input : {} });
      }
      return out;
    }
    case 'user': {
      const content = isObject(ev.message) && Array.isArray(ev.message.content) ? ev.message.content : [];
      return content.filter((p) => isObject(p) && p.type === 'tool_result').map((p) => ({ kind: 'tool_result', id: text(p.tool_use_id), isError: p.is_error === true }));
    }
    case 'result': {
      const usage = isObject(ev.usage) ? ev.usage : {};
      const used = (k) => (Number.isFinite(usage[k]) ? usage[k] : undefined);
      return [{
        kind: 'result',
        subtype: text(ev.subtype),
        isError: ev.is_error === true || (typeof ev.subtype === 'string' && ev.subtype !== 'success'),
        text: typeof ev.result === 'string' ? ev.result : null,
        sessionId: text(ev.session_id) || null,
        durationMs: Number.isFinite(ev.duration_ms) ? ev.duration_ms : null,
        apiStatus: Number.isInteger(ev.api_error_status) ? ev.api_error_status : null,
        usage: {
          input_tokens: used('input_tokens'),
          output_tokens: used('output_tokens'),
          cache_read_input_tokens: used('cache_read_input_tokens'),
          cache_creation_input_tokens: used('cache_creation_input_tokens'),
          cost_usd: Number.isFinite(ev.total_cost_usd) ? ev.total_cost_usd : undefined,
        },
      }];
    }
    default:
      return [];
  }
}

// ---- the process --------------------------------------------------------------------

// Every engine started and not yet ended, by the guard's pid (its group id).
const live = new Map();
let exitHookSet = false;

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
    return true;
  } catch {
    return false;
  }
}

/** Ends every engine this process started, at once: for a server that is ending. */
function stopAllEngines() {
  for (const pid of live.keys()) signalGroup(pid, 'SIGKILL');
  live.clear();
}

/**
 * The command and arguments that run `exe` with `args` behind the guard, with
 * `input` (a file, or nothing) on its standard input. The one started must get
 * a pipe as its standard input and hold it open while it should live.
 */
function guardedCommand(exe, args, input = null) {
  return [PYTHON, [GUARD, ...(input ? ['--input', input] : []), '--', exe, ...args]];
}

/**
 * Starts `exe` with `args` behind the guard, as the leader of a process group of
 * its own that this server ends as it ends. Answers { child, pid, stop(),
 * ended() }: stop() asks the group to end and kills it after a grace; ended()
 * once the child is gone.
 */
function startGuarded({ exe, args, input = null, cwd, env, stdio }) {
  if (!exitHookSet) {
    exitHookSet = true;
    process.on('exit', stopAllEngines);
  }
  const [command, argv] = guardedCommand(exe, args, input);
  const child = spawn(command, argv, { cwd, env, detached: true, stdio });
  const pid = child.pid;
  if (pid) live.set(pid, child);
  // The guard's lifeline: never written, only held open while this server lives.
  child.stdin.on('error', () => {});
  let killTimer = null;
  return {
    child,
    pid,
    stop() {
      if (!pid || killTimer !== null) return;
      signalGroup(pid, 'SIGTERM');
      killTimer = setTimeout(() => signalGroup(pid, 'SIGKILL'), STOP_GRACE_MS);
      killTimer.unref();
    },
    ended() {
      clearTimeout(killTimer);
      if (pid) live.delete(pid);
    },
  };
}

/**
 * Starts the engine: `exe` with `args` in `cwd`. Calls onEvent(event) for every
 * event of its stream, then once onEnd({ code, malformed, stderr, stopped }).
 * `input`: a file the engine reads as its standard input.
 * A malformed line ends the engine at once. Answers { pid, stop() }.
 */
function startEngine({ exe, args, input = null, cwd, env, onEvent, onEnd }) {
  let ended = false;
  let malformed = false;
  let stopped = false;
  let stderr = '';
  let code = null;
  let exited = false;
  let drained = false;

  const started = startGuarded({ exe, args, input, cwd, env, stdio: ['pipe', 'pipe', 'pipe'] });
  const { child, pid } = started;

  const finish = () => {
    if (ended || !exited || !drained) return;
    ended = true;
    started.ended();
    onEnd({ code, malformed, stopped, stderr: stderr.trim() });
  };

  const stop = () => {
    if (ended || stopped) return;
    stopped = true;
    started.stop();
  };

  const splitter = createLineSplitter({
    maxBytes: MAX_LINE_BYTES,
    onLine(bytes) {
      if (ended || malformed) return;
      const line = bytes.toString('utf8').trim();
      if (!line) return;
      for (const ev of readStreamLine(line)) {
        if (ev.kind === 'malformed') {
          malformed = true;
          if (!stopped) stop();
          return;
        }
        onEvent(ev);
      }
    },
    onOversize() {
      malformed = true;
      stop();
    },
  });
  child.stdout.on('data', (d) => splitter.push(d));
  child.stdout.on('end', () => {
    splitter.end();
    drained = true;
    finish();
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => {
    if (stderr.length < 8000) stderr += d;
  });
  child.on('error', (err) => {
    stderr += startWords(err);
    // Only a missing program asks for an install; anything else is worth another try.
    code = err.code === 'ENOENT' ? 127 : 126;
    exited = true;
    drained = true;
    finish();
  });
  child.on('exit', (c, signal) => {
    code = c !== null ? c : 128 + (os.constants.signals[signal] || 0);
    exited = true;
    // Whatever the engine left running in its group goes with it; the output
    // pipe then closes even when such a leftover held it open.
    if (pid) signalGroup(pid, 'SIGKILL');
    finish();
  });
  return { pid, stop };
}

module.exports = {
  engineArgs, engineCall, permissionArgs, readStreamLine, failureWords, startWords, FAILURE_WORDS, startGuarded, startEngine, stopAllEngines,
  NORVA_SERVER, BOTS_SERVER, ASK_BOT_TOOL, PROMPT_TOOL, ROUTINE_TOOLS, LEVELS, DEFAULT_MODEL, checkEngineText, cleanEngineText,
};
