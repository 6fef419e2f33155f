'use strict';
// The real engine program (the `claude` command from the npm registry, a dev
// dependency installed by scripts/setup.sh) behind the stand-in, for the
// engine contract tests: pointed at a loopback stand-in for its model service
// and at a trap as its proxy, with whatever it would do on its own switched off
// and folders of the test's own, so nothing leaves this computer.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, until: waitUntil, follow, say } = require('./helpers');
const { startFakeClaudeApi, startTrap } = require('./fake-claude-api');

// The program itself lives in the package for this platform; the main package's
// install step only links it into its own bin folder.
const PACKAGES = path.join(__dirname, '..', 'node_modules', '@anthropic-ai');
const ENGINE = [
  path.join(PACKAGES, `claude-code-${process.platform}-${process.arch}`, 'claude'),
  path.join(PACKAGES, 'claude-code', 'bin', 'claude.exe'),
].find((f) => fs.existsSync(f)) || path.join(PACKAGES, 'claude-code', 'bin', 'claude.exe');
const KEY = 'sk-ant-api03-contract-test-not-a-key';

const until = (what, probe, ms = 30000) => waitUntil(what, probe, ms);

// The engine's environment: its own folders, the stand-in as its model service,
// the trap as its proxy, and whatever it would do on its own switched off.
function engineEnv(home, api, trap) {
  return {
    HOME: home,
    CLAUDE_CONFIG_DIR: path.join(home, '.claude'),
    ANTHROPIC_BASE_URL: api.url,
    ANTHROPIC_API_KEY: KEY,
    DISABLE_AUTOUPDATER: '1',
    DISABLE_TELEMETRY: '1',
    DISABLE_ERROR_REPORTING: '1',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    // Two retries instead of ten keep each failure to a few seconds.
    CLAUDE_CODE_MAX_RETRIES: '2',
    HTTPS_PROXY: trap.url,
    HTTP_PROXY: trap.url,
    https_proxy: trap.url,
    http_proxy: trap.url,
    NO_PROXY: '127.0.0.1,localhost',
    no_proxy: '127.0.0.1,localhost',
  };
}

// A stand-in server whose PATH finds the real engine, with a bot to talk to.
// `more`: variables of the server's own (a test hook, the engine's retries).
async function withRealEngine(t, more = {}) {
  assert.ok(fs.existsSync(ENGINE), `the engine program is not installed at ${ENGINE}: run scripts/setup.sh`);
  const api = await startFakeClaudeApi();
  const trap = await startTrap();
  t.after(() => Promise.all([api.close(), trap.close()]));
  const bin = tempDir(t, 'tovak-engine-');
  fs.symlinkSync(ENGINE, path.join(bin, 'claude'));
  const home = tempDir(t, 'tovak-home-');
  const env = { PATH: `${bin}:/usr/bin:/bin`, ...engineEnv(home, api, trap), ...more };
  // Settings of the machine that runs the test (another provider, another sign-in) stay out.
  const s = await startServer(t, { home, env, dropEnv: ['ANTHROPIC_', 'CLAUDE_CODE_', 'AWS_', 'GOOGLE_CLOUD_'] });
  const { id } = await s.data('bots_ensure_standard');
  t.after(() => {
    // Every call went to the stand-in, with the test's key; nothing else was tried.
    assert.deepEqual(trap.tried, [], 'the engine tried to reach the network');
    assert.ok(api.requests.filter((r) => !r.other).every((r) => r.headers['x-api-key'] === '[set]'));
  });
  return { s, api, trap, id, home, env, bin };
}

const calls = (api) => api.requests.filter((r) => !r.other);
const statuses = (events) => events.filter((e) => e.type === 'status').map((e) => e.data.text);

// One run of the engine on its own, as the fake engine is run: answers its exit code.
function runEngine(args, { env, cwd }) {
  return new Promise((resolve) => {
    const child = spawn(ENGINE, args, { env: { PATH: '/usr/bin:/bin', ...env }, cwd, stdio: ['ignore', 'ignore', 'ignore'] });
    child.on('close', (code) => resolve(code));
  });
}


module.exports = { ENGINE, withRealEngine, follow, say, calls, statuses, runEngine, until };
