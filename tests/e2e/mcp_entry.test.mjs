// The MCP server entry through the headless driver: `claude_mode_config` with both, one and none
// of its two variables set, then the MCP server started from the returned entry the way an AI app
// starts it, through the MCP client library, in the checkout and in an installed tree.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, makeHome, noModelServers, norvaBin, repoRoot } from './driver.mjs';

const tovakRequire = createRequire(path.join(repoRoot, 'tovak', 'package.json'));
const sdk = (() => {
  try {
    return {
      Client: tovakRequire('@modelcontextprotocol/sdk/client/index.js').Client,
      StdioClientTransport: tovakRequire('@modelcontextprotocol/sdk/client/stdio.js').StdioClientTransport,
    };
  } catch {
    return null;
  }
})();
const noSdk = sdk ? false : 'the MCP client library is not installed (npm ci in tovak/)';
const script = path.join(repoRoot, 'tovak', 'mcp', 'norva-mcp.js');
const buildDir = path.dirname(norvaBin);
// The brain server is kept down, and the set-up step publishes nothing, so that only the
// variables a test gives are set.
const quiet = { NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' };
const INSTRUCTIONS = "Add this to your AI app's MCP config (Claude Desktop: ~/.config/Claude/"
  + 'claude_desktop_config.json; Claude Code: `claude mcp add`), then restart the app. This runs Norva\'s LOCAL MCP '
  + 'server on this machine: it stays on your computer, talks to your local Ollama if you have one, and enforces '
  + 'your AI-access rules. Nothing is published to any registry.';

function expectedText(command, scriptPath, home) {
  return [
    '{',
    '  "mcpServers": {',
    '    "norva": {',
    '      "args": [',
    `        ${JSON.stringify(scriptPath)}`,
    '      ],',
    `      "command": ${JSON.stringify(command)},`,
    '      "env": {',
    `        "NORVA_HOME": ${JSON.stringify(path.join(home, '.norva'))},`,
    '        "OLLAMA_HOST": "http://127.0.0.1:11434"',
    '      }',
    '    }',
    '  }',
    '}',
  ].join('\n');
}

// The reply of `claude_mode_config` from a fresh driver (the checkout's build, or `bin`), with a
// home folder that outlives it.
async function entryOf(t, env, bin = norvaBin) {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const norva = new Norva({ t, env, home, command: [bin, '--ipc-stdio', '--headless'] });
  const reply = await norva.invoke('claude_mode_config', { ignored: true });
  assert.deepEqual(Object.keys(reply), ['config', 'configText', 'instructions']);
  assert.equal(reply.instructions, INSTRUCTIONS);
  assert.deepEqual(JSON.parse(reply.configText), reply.config);
  assert.equal(reply.configText.split('\n').length, 14);
  assert.equal((await norva.close()).code, 0);
  return { reply, home, server: reply.config.mcpServers.norva };
}

// Starts the MCP server as the entry says, as an AI app would (but with no model server of this
// computer in reach), and lists its tools.
async function toolsFromEntry(t, server, home) {
  const transport = new sdk.StdioClientTransport({
    command: server.command,
    args: server.args,
    env: { PATH: process.env.PATH, HOME: home, ...server.env, ...noModelServers },
    stderr: 'pipe',
  });
  const client = new sdk.Client({ name: 'e2e-app', version: '1.0.0' });
  t.after(() => client.close());
  await client.connect(transport);
  const { tools } = await client.listTools();
  const stats = await client.callTool({ name: 'memory_stats', arguments: {} });
  await client.close();
  return { names: tools.map((x) => x.name), stats: stats.structuredContent };
}

const TOOLS = ['search_notes', 'read_note', 'related_notes', 'recent_notes', 'list_tags', 'ask_notes', 'recall_memories',
  'get_memory_source', 'memory_stats', 'update_memory', 'forget_memory', 'create_note'];

test('both variables set: the entry names them as given and nothing else from the environment', async (t) => {
  const { reply, home, server } = await entryOf(t, {
    ...quiet,
    NORVA_MCP_NODE: '/nowhere/bin/node',
    NORVA_MCP_ENTRY: '/nowhere/"quoted"\\mcp.js',
    NORVA_HOME: '/somewhere/else',
    OLLAMA_HOST: 'http://192.168.1.9:11434',
  });
  assert.deepEqual(server, {
    args: ['/nowhere/"quoted"\\mcp.js'],
    command: '/nowhere/bin/node',
    env: { NORVA_HOME: path.join(home, '.norva'), OLLAMA_HOST: 'http://127.0.0.1:11434' },
  });
  assert.equal(reply.configText, expectedText('/nowhere/bin/node', '/nowhere/"quoted"\\mcp.js', home));
});

test('one or no variable set: both come from the checkout and a runtime on the machine, and the entry starts the server', { skip: noSdk }, async (t) => {
  const cases = [
    ['only the runtime', { NORVA_MCP_NODE: '/mine/node' }],
    ['only the script', { NORVA_MCP_ENTRY: '/mine/mcp.js' }],
    ['neither', {}],
  ];
  for (const [what, env] of cases) {
    const { reply, home, server } = await entryOf(t, { ...quiet, ...env });
    assert.deepEqual(server.args, [script], what);
    assert.ok(server.command === 'node' || (path.isAbsolute(server.command) && existsSync(server.command)), `${what}: ${server.command}`);
    assert.notEqual(server.command, '/mine/node', what);
    assert.equal(reply.configText, expectedText(server.command, script, home), what);

    mkdirSync(path.join(home, '.norva'), { recursive: true });
    writeFileSync(path.join(home, '.norva', 'memories.json'), JSON.stringify({ memories: [{ id: 1, text: 'Ann likes tea', kind: 'preference' }] }));
    const started = await toolsFromEntry(t, server, home);
    assert.deepEqual(started.names, TOOLS, what);
    assert.deepEqual(started.stats, { total: 1, byKind: { preference: 1 }, notes: 0 }, `${what}: the entry's data folder`);
  }
});

const canInstall = existsSync(path.join(buildDir, 'CMakeCache.txt')) ? false : `${buildDir} is not a CMake build folder`;

test('an installed tree ships the MCP server, not the test packages, and its entry starts it', { skip: noSdk || canInstall, timeout: 600000 }, async (t) => {
  const prefix = mkdtempSync(path.join(tmpdir(), 'norva-mcp-install-'));
  t.after(() => rmSync(prefix, { recursive: true, force: true }));
  const r = spawnSync('cmake', ['--install', buildDir, '--prefix', prefix], { encoding: 'utf8', timeout: 300000 });
  assert.equal(r.status, 0, r.stderr);
  const tovak = path.join(prefix, 'share', 'norva', 'tovak');
  assert.ok(existsSync(path.join(tovak, 'mcp', 'norva-mcp.js')));
  for (const left of ['node_modules', 'package.json', 'package-lock.json', 'test']) {
    assert.equal(existsSync(path.join(tovak, left)), false, left);
  }

  // The set-up step of the installed program publishes the runtime beside it and the script
  // among its resources.
  const { server, home } = await entryOf(t, {}, path.join(prefix, 'bin', 'norva'));
  assert.deepEqual([server.command, server.args], [path.join(prefix, 'bin', 'norva-node'), [path.join(tovak, 'mcp', 'norva-mcp.js')]]);
  const started = await toolsFromEntry(t, server, home);
  assert.deepEqual(started.names, TOOLS);
});
