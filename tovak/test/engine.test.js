'use strict';
// The engine's command line, its stream read into events, and the guard that
// ends an engine whose server is gone.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { engineArgs, permissionArgs, readStreamLine, failureWords, startEngine } = require('../lib/bots/engine');
const { tempDir } = require('./helpers');
const { flagValue, flagList } = require('./fake-engine');

test('the command line: session, model, effort, instructions, MCP config, and the prompt last', () => {
  const first = engineArgs({ prompt: '-h is not an option here', session: { id: 'u1', resume: false }, model: 'opus', effort: 'high', instructions: 'Be brief.', mcpConfig: '/x/run.mcp.json', maxTurns: 3, permissions: { level: 'standard' } });
  assert.deepEqual(first.slice(0, 5), ['-p', '--output-format', 'stream-json', '--verbose', '--include-partial-messages']);
  assert.deepEqual(
    [flagValue(first, '--session-id'), flagValue(first, '--model'), flagValue(first, '--effort'), flagValue(first, '--append-system-prompt'), flagValue(first, '--mcp-config'), flagValue(first, '--max-turns')],
    ['u1', 'opus', 'high', 'Be brief.', '/x/run.mcp.json', '3'],
  );
  assert.ok(first.includes('--strict-mcp-config'));
  assert.deepEqual(first.slice(-2), ['--', '-h is not an option here']);
  const later = engineArgs({ prompt: 'again', session: { id: 'u1', resume: true } });
  assert.deepEqual([flagValue(later, '--resume'), later.includes('--session-id'), later.includes('--model')], ['u1', false, false]);
  assert.ok(engineArgs({ prompt: 'x', keep: false }).includes('--no-session-persistence'));
  // An engine with the switch is told to use the text given now, not the conversation's first.
  assert.equal(flagValue(engineArgs({ prompt: 'x', freshPrompt: true }), '--system-prompt-snapshot'), 'off');
  assert.ok(!engineArgs({ prompt: 'x' }).includes('--system-prompt-snapshot'));
});

test('each level gives its own permission flags', () => {
  const cases = [
    // level, own folder, mode, Bash allowed, writes refused, asks through the prompt tool
    ['read_only', true, 'dontAsk', false, true, false],
    ['standard', true, 'acceptEdits', false, false, true],
    ['standard', false, undefined, false, false, true],
    ['trusted', true, 'acceptEdits', true, false, true],
    ['trusted', false, 'acceptEdits', true, false, true],
    ['no such level', true, 'acceptEdits', false, false, true],
  ];
  for (const [level, ownFolder, mode, bash, refused, asks] of cases) {
    const args = permissionArgs({ level, ownFolder, trustedApps: ['gmail', 'bad name'], allowedTools: ['mcp__slack__post', '--dangerously-skip-permissions', 'Bash(git log:*)'] });
    const allowed = flagList(args, '--allowedTools');
    const label = `${level} ${ownFolder}`;
    assert.equal(flagValue(args, '--permission-mode'), mode, label);
    assert.equal(allowed.includes('Bash'), bash, label);
    assert.equal(flagList(args, '--disallowedTools').includes('Write'), refused, label);
    assert.equal(flagValue(args, '--permission-prompt-tool'), asks ? 'mcp__norva-bots__approve' : undefined, label);
    assert.ok(allowed.includes('Read') && allowed.includes('mcp__norva-bots__ask_bot'), label);
    // A look-only bot gets none of the trust; the others get the apps and tools they were given, never an option.
    assert.equal(allowed.includes('mcp__gmail'), level !== 'read_only', label);
    assert.equal(allowed.includes('Bash(git log:*)'), level !== 'read_only', label);
    assert.ok(!args.includes('--dangerously-skip-permissions') && !allowed.includes('mcp__bad name'), label);
  }
});

test('stream lines become events; what is not a JSON object is malformed, unknown types pass', () => {
  const cases = [
    [{ type: 'system', subtype: 'init', session_id: 's1', model: 'opus' }, [{ kind: 'init', sessionId: 's1', model: 'opus' }]],
    [{ type: 'system', subtype: 'compact_boundary' }, []],
    [{ type: 'stream_event', event: { type: 'content_block_delta', delta: { type: 'text_delta', text: 'Hi' } } }, [{ kind: 'text_delta', text: 'Hi' }]],
    [{ type: 'stream_event', event: { type: 'content_block_delta', delta: { type: 'thinking_delta', thinking: 'hm' } } }, [{ kind: 'thinking_delta', text: 'hm' }]],
    [{ type: 'stream_event', event: { type: 'message_start' } }, [{ kind: 'message_start' }]],
    [{ type: 'system', subtype: 'api_retry', attempt: 2, max_retries: 10, retry_delay_ms: 1098, error_status: 401, error: 'authentication_failed' },
      [{ kind: 'retry', attempt: 2, max: 10, delayMs: 1098, status: 401, error: 'authentication_failed' }]],
    [{ type: 'system', subtype: 'api_retry', attempt: 'x', error_status: null, error: 'unknown' },
      [{ kind: 'retry', attempt: null, max: null, delayMs: null, status: null, error: 'unknown' }]],
    // The engine's own message for a call that failed for good is its reason, not an answer.
    [{ type: 'assistant', error: 'rate_limit', api_error_status: 429, message: { content: [{ type: 'text', text: 'API Error: Request rejected (429)' }] } },
      [{ kind: 'api_error', error: 'rate_limit', status: 429, text: 'API Error: Request rejected (429)' }]],
    [{ type: 'assistant', message: { content: [{ type: 'text', text: 'A' }, { type: 'tool_use', id: 't1', name: 'Bash', input: { command: 'ls' } }, 'junk'] } },
      [{ kind: 'text', text: 'A' }, { kind: 'tool_use', id: 't1', name: 'Bash', input: { command: 'ls' } }]],
    [{ type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: 't1', is_error: true }] } }, [{ kind: 'tool_result', id: 't1', isError: true }]],
    [{ type: 'rate_limit_event' }, []],
    ['not json', [{ kind: 'malformed' }]],
    [[1, 2], [{ kind: 'malformed' }]],
  ];
  for (const [line, want] of cases) {
    assert.deepEqual(readStreamLine(typeof line === 'string' ? line : JSON.stringify(line)), want, JSON.stringify(line));
  }
  const [ok] = readStreamLine(JSON.stringify({ type: 'result', subtype: 'success', is_error: false, result: 'Done', session_id: 's1', total_cost_usd: 0.5, usage: { input_tokens: 3 } }));
  assert.deepEqual([ok.isError, ok.text, ok.sessionId, ok.usage.input_tokens, ok.usage.cost_usd], [false, 'Done', 's1', 3, 0.5]);
  const [maxed] = readStreamLine(JSON.stringify({ type: 'result', subtype: 'error_max_turns', is_error: false }));
  assert.equal(maxed.isError, true, 'a result that is not a success is a failure whatever is_error says');
});

test("a failed call to the model service in plain words; only a refused key or an account without credit is beyond retrying, and only a refused key asks for a sign-in", () => {
  const cases = [
    [401, 'authentication_failed', 'Claude refused the sign-in of Claude Code.', true, 'not_signed_in'],
    [null, 'authentication_failed', 'Claude refused the sign-in of Claude Code.', true, 'not_signed_in'],
    [403, 'permission_denied', 'Claude refused this key: it may not be used here, or not with this model.', true, 'not_signed_in'],
    [403, 'unknown', 'Claude refused this key: it may not be used here, or not with this model.', true, 'not_signed_in'],
    [403, 'billing_error', 'Claude refused this key: the account has no credit left.', true, 'no_access'],
    [400, 'billing_error', 'Claude refused this key: the account has no credit left.', true, 'no_access'],
    [429, 'rate_limit', 'Claude is busy: too many requests right now.', false, 'rate_limit'],
    [529, 'overloaded', 'Claude is busy: its servers are overloaded.', false, 'overloaded'],
    [500, 'server_error', "Claude's service had a problem.", false, 'server_error'],
    [408, 'unknown', 'Claude took too long to answer.', false, 'timeout'],
    [418, 'unknown', "Claude's service answered with an error.", false, 'api_error'],
    [null, 'unknown', 'The connection to Claude dropped.', false, 'connection'],
  ];
  for (const [status, word, words, fatal, code] of cases) {
    const got = failureWords(status, word);
    assert.deepEqual([got.words, got.fatal, got.code], [words, fatal, code], `${status} ${word}`);
  }
});

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !/^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
};

async function until(what, probe, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await probe()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`never: ${what}`);
}

test('a stopped engine goes with everything it started; a malformed line stops it', async (t) => {
  const dir = tempDir(t);
  const script = (body) => {
    const file = path.join(dir, `e${Math.random().toString(36).slice(2)}.sh`);
    fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
    return file;
  };
  const pidFile = path.join(dir, 'child');
  const run = (exe) => new Promise((resolve) => {
    const events = [];
    const h = startEngine({ exe, args: [], cwd: dir, env: process.env, onEvent: (e) => events.push(e), onEnd: (end) => resolve({ ...end, events, h }) });
    run.handle = h;
    run.events = events;
  });

  const sleeper = run(script(`sleep 300 & echo $! > ${pidFile}; echo '{"type":"system","subtype":"init","session_id":"x"}'; wait`));
  await until('the child started and its first line read', () => run.events.length > 0 && fs.existsSync(pidFile) && fs.readFileSync(pidFile, 'utf8').trim());
  const child = Number(fs.readFileSync(pidFile, 'utf8'));
  run.handle.stop();
  const stopped = await sleeper;
  assert.deepEqual([stopped.stopped, stopped.events.map((e) => e.kind)], [true, ['init']]);
  await until('the child gone', () => !alive(child));

  const bad = await run(script('echo "warning: not json"; sleep 300'));
  assert.deepEqual([bad.malformed, bad.events], [true, []]);

  const failed = await run(script('echo "it broke" >&2; exit 3'));
  assert.deepEqual([failed.code, failed.stderr], [3, 'it broke']);
});

test('an engine whose server is killed goes too', async (t) => {
  const dir = tempDir(t);
  const pidFile = path.join(dir, 'engine');
  const engineScript = path.join(dir, 'engine.sh');
  fs.writeFileSync(engineScript, `#!/bin/sh\necho $$ > ${pidFile}\nexec sleep 300\n`, { mode: 0o755 });
  // A small server of its own that starts the engine, then is killed without warning.
  const server = spawn(process.execPath, ['-e', `
    const { startEngine } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'bots', 'engine'))});
    startEngine({ exe: ${JSON.stringify(engineScript)}, args: [], cwd: ${JSON.stringify(dir)}, env: process.env, onEvent() {}, onEnd() {} });
    setInterval(() => {}, 1000);`], { stdio: 'ignore' });
  t.after(() => server.kill('SIGKILL'));
  await until('the engine started', () => fs.existsSync(pidFile) && fs.readFileSync(pidFile, 'utf8').trim());
  const enginePid = Number(fs.readFileSync(pidFile, 'utf8'));
  assert.ok(alive(enginePid));
  server.kill('SIGKILL');
  await until('the engine gone with its server', () => !alive(enginePid));
});
