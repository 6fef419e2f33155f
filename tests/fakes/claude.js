'use strict';
// A stand-in for the `claude` program, for tests: it takes the real program's
// command line (an unknown option is refused as the real one refuses it),
// keeps its conversations by session id (so `--resume` of an unknown session
// fails and a resumed one remembers), writes the real stream-json lines at
// once, and follows the permission rules it was given: allowed and refused
// tools, the permission mode (acceptEdits lets file edits and plain file
// commands inside the working folder run without asking, as the real one
// does), and a permission prompt tool that it calls over MCP like the real
// program. Like the real one it records a conversation's system prompt (the
// appended text) at the session's first run and uses that record on every
// resume, unless `--system-prompt-snapshot off`; its `--help` names that
// switch. A failed call to the model service is tried again with the real
// program's `api_retry` notices (CLAUDE_CODE_MAX_RETRIES, default 10, attempts
// FAKE_CLAUDE_RETRY_MS apart, default 100). It records every call in
// FAKE_CLAUDE_DIR (default ~/.fake-claude): calls.jsonl holds argv, cwd, the
// MCP tool wait (MCP_TOOL_TIMEOUT) and the system prompt the run used.
//
// What it does is said in the prompt, on lines of their own:
//   fake: tool <Name> <json input>     ask to use a tool (asks, runs or is refused)
//   fake: ask_bot <bot> | <question>   call the bots' ask_bot tool (a backslash and "n" in the question: a new line)
//   fake: sleep                        start a child and wait until killed
//   fake: exit <code>                  fail with that code
//   fake: garbage                      print a line that is not JSON, then wait
//   fake: error <text>                 end with an error result
//   fake: error-once <text>            the same, the first time only
//   fake: limit-once <s> <text>        the same with "<text>|<epoch>", a plan limit's reset <s> seconds
//                                      after this run (written to `limit-reset` in its folder), the first
//                                      time for each message
//   fake: retry <status> <word> <n>    n calls fail with that status ("-" for none) and word
//                                      (authentication_failed, rate_limit, server_error, unknown),
//                                      each told in an api_retry notice; more than the retries
//                                      allow end the run with the real program's error
//   fake: cut <text>                   the answer's stream is cut after <text>, then tried again
// A message that opens with a schedule and a comma ("Every Monday at 9, send me
// a summary") is set up as a routine through the bots' save_routine tool, as a
// model given that tool does.
// With a file `signed-out` in its folder it is signed out: `auth status` says so
// and every run fails as the real one does. With a file `key-refused` it holds
// a key the model service refuses: `auth status` says it is signed in (with
// that key), and every call fails with 401, tried again as the real one does;
// with a file `api-failing` ("<status> <word>", e.g. "500 server_error") every
// call fails that way.
// Every other line is the message; the answer is "Heard: <its first line>."
// with " Earlier: <earlier messages>" when the session had any.

const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const dir = process.env.FAKE_CLAUDE_DIR || path.join(os.homedir(), '.fake-claude');
fs.mkdirSync(path.join(dir, 'sessions'), { recursive: true });
// stream-json: every line; json: the result alone; text: the result's text.
let format = 'stream-json';
const out = (obj) => {
  if (format === 'stream-json') process.stdout.write(`${JSON.stringify(obj)}\n`);
  else if (obj.type === 'result') process.stdout.write(format === 'json' ? `${JSON.stringify(obj)}\n` : `${obj.result}\n`);
};
const fail = (text, code = 1) => {
  process.stderr.write(`${text}\n`);
  process.exit(code);
};

const VALUE = new Set(['--output-format', '--session-id', '--resume', '-r', '--model', '--effort', '--append-system-prompt', '--append-system-prompt-file',
  '--permission-mode', '--permission-prompt-tool', '--max-turns', '--input-format', '--fallback-model', '--system-prompt',
  '--system-prompt-snapshot']);
const LIST = new Set(['--allowedTools', '--allowed-tools', '--disallowedTools', '--disallowed-tools', '--mcp-config', '--add-dir', '--tools']);
const FLAG = new Set(['-p', '--print', '--verbose', '--include-partial-messages', '--strict-mcp-config', '--dangerously-skip-permissions', '--no-session-persistence']);
const MODES = ['acceptEdits', 'auto', 'bypassPermissions', 'manual', 'default', 'dontAsk', 'plan'];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

function readInput() {
  try {
    return fs.readFileSync(0, 'utf8');
  } catch {
    return '';
  }
}

function parse(argv) {
  const o = { lists: {}, positional: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--') {
      o.positional.push(...argv.slice(i + 1));
      break;
    }
    if (FLAG.has(a)) o[a] = true;
    else if (VALUE.has(a)) {
      if (i + 1 >= argv.length) fail(`error: option '${a}' argument missing`);
      o[a] = argv[++i];
    } else if (LIST.has(a)) {
      const key = a.replace(/^--/, '').replace(/-(\w)/g, (_, c) => c.toUpperCase());
      o.lists[key] = o.lists[key] || [];
      while (i + 1 < argv.length && !argv[i + 1].startsWith('-')) o.lists[key].push(...argv[++i].split(/[,\s]+/).filter(Boolean));
    } else if (a.startsWith('-')) fail(`error: unknown option '${a}'`);
    else o.positional.push(a);
  }
  return o;
}

const argv = process.argv.slice(2);
if (argv[0] === '--help' || argv[0] === '-h') {
  const opts = [...FLAG, ...VALUE, ...LIST].filter((x) => x.startsWith('--')).sort();
  process.stdout.write(`Usage: claude [options] [command] [prompt]\n\nOptions:\n${opts.map((x) => `  ${x}${x === '--system-prompt-snapshot' ? ' <on|off>' : ''}`).join('\n')}\n`);
  process.exit(0);
}
// The MCP servers a run was given, as the record shows them: name -> command, arguments, environment names.
function mcpSeen(list) {
  try {
    const servers = JSON.parse(fs.readFileSync(list[list.indexOf('--mcp-config') + 1], 'utf8')).mcpServers;
    return Object.fromEntries(Object.entries(servers).map(([k, v]) => [k, { command: v.command, args: v.args, env: Object.keys(v.env || {}) }]));
  } catch {
    return null;
  }
}
fs.appendFileSync(path.join(dir, 'calls.jsonl'), `${JSON.stringify({ argv, cwd: process.cwd(), pid: process.pid, mcp: argv.includes('--mcp-config') ? mcpSeen(argv) : null, toolTimeout: process.env.MCP_TOOL_TIMEOUT || null })}\n`);

if (argv[0] === '--version' || argv[0] === '-v') {
  process.stdout.write('2.1.0 (Claude Code)\n');
  process.exit(0);
}
if (argv[0] === 'auth' && argv[1] === 'status') {
  const signedIn = !fs.existsSync(path.join(dir, 'signed-out'));
  const keyed = fs.existsSync(path.join(dir, 'key-refused'));
  process.stdout.write(`${JSON.stringify({ loggedIn: signedIn, authMethod: !signedIn ? 'none' : keyed ? 'api_key' : 'claude.ai' })}\n`);
  process.exit(signedIn ? 0 : 1);
}

const o = parse(argv);
if (!o['-p'] && !o['--print']) fail('The fake engine only runs with -p.');
format = o['--output-format'] || 'text';
if (!['text', 'json', 'stream-json'].includes(format)) fail(`error: option '--output-format <format>' argument '${format}' is invalid.`);
if (format === 'stream-json' && !o['--verbose']) fail('Error: When using --print, --output-format=stream-json requires --verbose');
if (o['--include-partial-messages'] && format !== 'stream-json') fail('Error: --include-partial-messages requires --print and --output-format=stream-json');
if (o['--permission-mode'] !== undefined && !MODES.includes(o['--permission-mode'])) fail(`error: option '--permission-mode <mode>' argument '${o['--permission-mode']}' is invalid.`);
if (o['--system-prompt-snapshot'] !== undefined && !['on', 'off'].includes(o['--system-prompt-snapshot'])) {
  fail(`error: option '--system-prompt-snapshot <on|off>' argument '${o['--system-prompt-snapshot']}' is invalid. Allowed choices are on, off.`);
}
// With no prompt given, the engine reads it from standard input, as the real one does.
const prompt = o.positional.length ? o.positional.join(' ') : readInput();
const signedOut = fs.existsSync(path.join(dir, 'signed-out'));
if (!prompt.trim()) fail('Error: Input must be provided either through stdin or as a prompt argument when using --print');

// ---- the session ----------------------------------------------------------------------

let sessionId;
let turns = [];
// The system prompt recorded at the session's first run (undefined: none yet).
let recorded;
if (o['--resume'] || o['-r']) {
  sessionId = o['--resume'] || o['-r'];
  const file = path.join(dir, 'sessions', `${path.basename(sessionId)}.json`);
  if (!fs.existsSync(file)) fail(`No conversation found with session ID: ${sessionId}`);
  ({ turns, system: recorded } = JSON.parse(fs.readFileSync(file, 'utf8')));
} else if (o['--session-id']) {
  sessionId = o['--session-id'];
  if (!UUID.test(sessionId)) fail('Error: Invalid session ID. Must be a valid UUID.');
  if (fs.existsSync(path.join(dir, 'sessions', `${sessionId}.json`))) fail(`Error: Session ID ${sessionId} is already in use.`);
} else {
  sessionId = crypto.randomUUID();
}
const sessionFile = path.join(dir, 'sessions', `${sessionId}.json`);
// The system prompt this run uses: the recorded one while the snapshot is on, else the text given now.
const snapshotOn = o['--system-prompt-snapshot'] !== 'off';
const given = o['--append-system-prompt-file'] !== undefined ? fs.readFileSync(o['--append-system-prompt-file'], 'utf8') : o['--append-system-prompt'] || '';
const system = snapshotOn && recorded !== undefined ? recorded : given;
if (snapshotOn && recorded === undefined) recorded = given;
fs.appendFileSync(path.join(dir, 'systems.jsonl'), `${JSON.stringify({ session: sessionId, system })}\n`);
// Without persistence the conversation is kept nowhere.
const save = (all) => {
  if (!o['--no-session-persistence']) fs.writeFileSync(sessionFile, JSON.stringify({ turns: all, ...(recorded !== undefined ? { system: recorded } : {}) }));
};
const model = o['--model'] || 'claude-sonnet-5-5';
const cwd = process.cwd();
const allowed = o.lists.allowedTools || [];
const disallowed = o.lists.disallowedTools || [];
const mode = o['--permission-mode'] || 'default';

const lines = prompt.split('\n');
const directives = lines.filter((l) => l.startsWith('fake: ')).map((l) => l.slice(6).trim());
const said = lines.filter((l) => !l.startsWith('fake: ')).join('\n').trim();

out({ type: 'system', subtype: 'init', cwd, session_id: sessionId, model, permissionMode: mode, tools: ['Read', 'Write', 'Bash'], mcp_servers: [] });
save([...turns, { prompt: said, answer: null }]);

// ---- MCP, for the tools of --mcp-config ---------------------------------------------------

function mcpConfig() {
  const spec = (o.lists.mcpConfig || [])[0];
  if (!spec) return {};
  const text = spec.trim().startsWith('{') ? spec : fs.readFileSync(spec, 'utf8');
  return JSON.parse(text).mcpServers || {};
}

// One MCP server process for each server of the run, started on its first
// call and kept for the run's later calls, as the real program keeps it.
const mcpServers = new Map();

function mcpServer(server) {
  if (mcpServers.has(server)) return mcpServers.get(server);
  const entry = mcpConfig()[server];
  if (!entry) return null;
  const child = spawn(entry.command, entry.args || [], { env: { ...process.env, ...(entry.env || {}) }, stdio: ['pipe', 'pipe', 'inherit'] });
  const waits = new Map();
  let buf = '';
  const send = (m) => child.stdin.write(`${JSON.stringify(m)}\n`);
  child.stdout.on('data', (d) => {
    buf += d;
    let nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
      const msg = JSON.parse(buf.slice(0, nl));
      buf = buf.slice(nl + 1);
      const wake = waits.get(msg.id);
      waits.delete(msg.id);
      if (wake) wake(msg);
    }
  });
  let next = 1;
  const request = (method, params) => new Promise((resolve) => {
    const id = next++;
    waits.set(id, resolve);
    send({ jsonrpc: '2.0', id, method, params });
  });
  const ready = request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'fake-claude' } })
    .then(() => send({ jsonrpc: '2.0', method: 'notifications/initialized' }));
  const held = { request, ready, child };
  mcpServers.set(server, held);
  return held;
}

async function mcpCall(server, tool, args) {
  const held = mcpServer(server);
  if (!held) return { error: `MCP server ${server} is not configured.` };
  await held.ready;
  const msg = await held.request('tools/call', { name: tool, arguments: args });
  const text = msg.result && msg.result.content ? msg.result.content.map((c) => c.text).join('') : '';
  return msg.error ? { error: msg.error.message } : msg.result.isError ? { error: text } : { text };
}

// ---- tools ------------------------------------------------------------------------------

const matches = (rules, name) => rules.some((r) => r === name || (r.startsWith('mcp__') && !r.slice(5).includes('__') && name.startsWith(`${r}__`)));
const inside = (p) => {
  const rel = path.relative(cwd, path.resolve(cwd, p));
  return !rel.startsWith('..') && !path.isAbsolute(rel);
};

// A plain file command (make, copy or remove files and folders) whose every
// path lies inside the working folder: what acceptEdits runs without asking.
const FILE_COMMANDS = ['mkdir', 'touch', 'cp', 'rm', 'rmdir'];
function plainFileCommand(command) {
  if (typeof command !== 'string' || /[;&|<>`$()\n]/.test(command)) return false;
  const [word, ...rest] = command.trim().split(/\s+/);
  const paths = rest.filter((a) => !a.startsWith('-'));
  return FILE_COMMANDS.includes(word) && paths.length > 0 && paths.every(inside);
}

async function permitted(name, input) {
  if (matches(disallowed, name)) return { ok: false, why: `${name} is not allowed.` };
  if (matches(allowed, name) || mode === 'bypassPermissions') return { ok: true };
  if (mode === 'acceptEdits' && ['Write', 'Edit'].includes(name) && inside(input.file_path || '')) return { ok: true };
  if (mode === 'acceptEdits' && name === 'Bash' && plainFileCommand(input.command)) return { ok: true };
  if (mode === 'dontAsk' || !o['--permission-prompt-tool']) return { ok: false, why: `Permission to use ${name} was not granted.` };
  const [, server, tool] = o['--permission-prompt-tool'].split('__');
  const r = await mcpCall(server, tool, { tool_name: name, input, tool_use_id: `toolu_${crypto.randomBytes(6).toString('hex')}` });
  if (r.error) return { ok: false, why: r.error };
  const decision = JSON.parse(r.text);
  return decision.behavior === 'allow' ? { ok: true, input: decision.updatedInput || input } : { ok: false, why: decision.message || 'Denied.' };
}

let toolN = 0;
async function useTool(name, input) {
  const id = `toolu_${++toolN}`;
  out({ type: 'assistant', message: { id: `msg_t${toolN}`, type: 'message', role: 'assistant', model, content: [{ type: 'tool_use', id, name, input }] }, parent_tool_use_id: null, session_id: sessionId });
  const p = await permitted(name, input);
  let result;
  if (!p.ok) result = `denied: ${p.why}`;
  else if (name === 'Bash' && plainFileCommand(input.command)) {
    const [word, ...rest] = input.command.trim().split(/\s+/);
    spawnSync(word, rest, { cwd, stdio: 'ignore' });
    result = `ran ${name}`;
  } else if (name === 'Write') {
    fs.mkdirSync(path.dirname(path.resolve(cwd, input.file_path)), { recursive: true });
    fs.writeFileSync(path.resolve(cwd, input.file_path), input.content);
    result = `wrote ${input.file_path}`;
  } else if (name.startsWith('mcp__')) {
    const [, server, tool] = name.split('__');
    const r = await mcpCall(server, tool, p.input || input);
    result = r.error ? `failed: ${r.error}` : r.text;
  } else result = `ran ${name}`;
  out({ type: 'user', message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: id, content: result, is_error: !p.ok }] }, parent_tool_use_id: null, session_id: sessionId });
  return result;
}

function answerWith(text, { isError = false } = {}) {
  if (o['--include-partial-messages']) {
    out({ type: 'stream_event', event: { type: 'message_start', message: { id: 'msg_a', role: 'assistant', content: [] } }, session_id: sessionId });
    out({ type: 'stream_event', event: { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }, session_id: sessionId });
    for (const piece of text.match(/.{1,12}/gs) || []) {
      out({ type: 'stream_event', event: { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: piece } }, session_id: sessionId });
    }
    out({ type: 'stream_event', event: { type: 'content_block_stop', index: 0 }, session_id: sessionId });
  }
  out({ type: 'assistant', message: { id: 'msg_a', type: 'message', role: 'assistant', model, content: [{ type: 'text', text }] }, parent_tool_use_id: null, session_id: sessionId });
  out({
    type: 'result', subtype: 'success', is_error: isError, duration_ms: 12, duration_api_ms: 10, num_turns: 1 + toolN, result: text,
    session_id: sessionId, total_cost_usd: 0.0012, usage: { input_tokens: 10, output_tokens: 5, cache_creation_input_tokens: 0, cache_read_input_tokens: 3 },
  });
  save([...turns, { prompt: said, answer: text }]);
  // The run is over: its MCP servers go with it.
  for (const held of mcpServers.values()) held.child.stdin.end();
}

// ---- failed calls to the model service, tried again ----------------------------------------

const MAX_RETRIES = Number.isInteger(Number(process.env.CLAUDE_CODE_MAX_RETRIES)) && process.env.CLAUDE_CODE_MAX_RETRIES !== '' ? Number(process.env.CLAUDE_CODE_MAX_RETRIES) : 10;
const RETRY_MS = Number(process.env.FAKE_CLAUDE_RETRY_MS) || 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let attempts = 0;

// One failed call: the notice of the next attempt, or, past the retries allowed, the end of the run.
async function failedCall(status, word) {
  attempts += 1;
  if (attempts > MAX_RETRIES) {
    const said = {
      authentication_failed: 'Invalid API key · Fix external API key',
      rate_limit: `API Error: Request rejected (${status}) · rate limited`,
      server_error: `API Error: ${status} Internal server error. This is a server-side issue, usually temporary — try again in a moment.`,
    }[word] || 'API Error: Connection to the API was lost (ECONNRESET). This is usually temporary — try again.';
    out({ type: 'assistant', message: { id: `err_${attempts}`, type: 'message', role: 'assistant', model: '<synthetic>', content: [{ type: 'text', text: said }] }, parent_tool_use_id: null, session_id: sessionId, error: word, api_error_status: status });
    out({ type: 'result', subtype: 'success', is_error: true, duration_ms: 12, num_turns: 1, result: said, session_id: sessionId, api_error_status: status, total_cost_usd: 0, usage: { input_tokens: 0, output_tokens: 0 } });
    process.exit(1);
  }
  out({ type: 'system', subtype: 'api_retry', attempt: attempts, max_retries: MAX_RETRIES, retry_delay_ms: RETRY_MS, error_status: status, error: word, session_id: sessionId });
  await sleep(RETRY_MS);
}

// "Every Monday at 9, send me a summary": a schedule, a comma, then what to do.
const SCHEDULED = /^((?:every|each|daily|weekly|monthly|weekdays|on weekdays|tomorrow|today|tonight|in \d+)\b[^,]*),\s*(\S.*)$/i;

async function main() {
  if (signedOut) {
    answerWith('Not logged in · Please run /login', { isError: true });
    process.exit(1);
  }
  if (fs.existsSync(path.join(dir, 'key-refused'))) {
    for (;;) await failedCall(401, 'authentication_failed');
  }
  if (fs.existsSync(path.join(dir, 'api-failing'))) {
    const [status, word] = fs.readFileSync(path.join(dir, 'api-failing'), 'utf8').trim().split(/\s+/);
    for (;;) await failedCall(Number(status) || null, word || 'unknown');
  }
  const notes = [];
  for (const d of directives) {
    const [word, ...rest] = d.split(' ');
    const arg = rest.join(' ');
    if (word === 'sleep') {
      const child = spawn('sleep', ['300'], { stdio: 'ignore' });
      // Written whole or not at all: a test reads it while it waits for it.
      fs.writeFileSync(path.join(dir, 'sleeping.json.tmp'), JSON.stringify({ pid: process.pid, child: child.pid }));
      fs.renameSync(path.join(dir, 'sleeping.json.tmp'), path.join(dir, 'sleeping.json'));
      setInterval(() => {}, 60_000);
      return;
    }
    if (word === 'exit') fail('The fake engine failed on purpose.', Number(arg) || 1);
    if (word === 'garbage') {
      process.stdout.write('this line is not JSON\n');
      setInterval(() => {}, 60_000);
      return;
    }
    if (word === 'error') {
      answerWith(arg, { isError: true });
      return;
    }
    if (word === 'error-once') {
      // Fails the first time this text is asked for, answers every time after.
      const mark = path.join(dir, `once-${crypto.createHash('sha1').update(arg).digest('hex')}`);
      if (!fs.existsSync(mark)) {
        fs.writeFileSync(mark, '');
        answerWith(arg, { isError: true });
        return;
      }
      continue;
    }
    if (word === 'limit-once') {
      // Counted from this run, so the reset stays ahead however long the run took to start.
      const [seconds, ...text] = rest;
      const mark = path.join(dir, `once-${crypto.createHash('sha1').update(`${said.split('\n')[0]}\n${arg}`).digest('hex')}`);
      if (!fs.existsSync(mark)) {
        fs.writeFileSync(mark, '');
        const reset = Math.ceil(Date.now() / 1000) + Number(seconds);
        fs.writeFileSync(path.join(dir, 'limit-reset'), String(reset));
        answerWith(`${text.join(' ')}|${reset}`, { isError: true });
        return;
      }
      continue;
    }
    if (word === 'tool') {
      const [name, ...json] = arg.split(' ');
      notes.push(`${name}: ${await useTool(name, json.length ? JSON.parse(json.join(' ')) : {})}`);
    }
    if (word === 'retry') {
      const [status, errWord, n] = rest;
      for (let i = 0; i < (Number(n) || 1); i++) await failedCall(status === '-' ? null : Number(status), errWord || 'unknown');
      continue;
    }
    if (word === 'cut') {
      // A stream cut part way: what was written is void once the engine tries again.
      out({ type: 'stream_event', event: { type: 'message_start', message: { id: 'msg_cut', role: 'assistant', content: [] } }, session_id: sessionId });
      out({ type: 'stream_event', event: { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: arg } }, session_id: sessionId });
      out({ type: 'stream_event', event: { type: 'message_stop' }, session_id: sessionId });
      await failedCall(null, 'unknown');
      continue;
    }
    if (word === 'ask_bot') {
      // A backslash and "n" in the question stand for a new line, so it can carry directives of its own.
      const [bot, question] = arg.split('|').map((s) => s.trim().replace(/\\n/g, '\n'));
      notes.push(`${bot} answered: ${await useTool('mcp__norva-bots__ask_bot', { bot, question })}`);
    }
  }
  const scheduled = SCHEDULED.exec(said.split('\n')[0]);
  if (scheduled && mcpConfig()['norva-bots']) {
    notes.push(`save_routine: ${await useTool('mcp__norva-bots__save_routine', { when: scheduled[1], what: scheduled[2] })}`);
  }
  const earlier = turns.map((t) => t.prompt.split('\n')[0]).join(' / ');
  const text = [`Heard: ${said.split('\n')[0]}.`, earlier ? `Earlier: ${earlier}.` : '', ...notes].filter(Boolean).join(' ');
  answerWith(text);
}

main();
