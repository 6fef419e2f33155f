'use strict';
// The MCP server started the way an AI app starts it, through the official
// MCP client library, or as a raw process for the protocol's error paths; and
// a fixture home with notes, memory locations, stores and a policy.

const fs = require('node:fs');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { ToolListChangedNotificationSchema } = require('@modelcontextprotocol/sdk/types.js');
const { NO_MODEL_SERVERS, spawnOwned, tempDir, writeJson } = require('./helpers');

const MCP_SERVER = path.join(__dirname, '..', 'mcp', 'norva-mcp.js');

const TOOL_NAMES = [
  'search_notes', 'read_note', 'related_notes', 'recent_notes', 'list_tags', 'ask_notes',
  'recall_memories', 'get_memory_source', 'memory_stats', 'update_memory', 'forget_memory', 'create_note',
];

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

const DAY = 86400000;

// A home with a confirmed scope folder (Vault), a scope folder that does not
// exist, the default memory store folder, and notes that the walk must and
// must not serve.
function fixture(t) {
  const home = tempDir(t, 'norva-mcp-');
  const dataDir = path.join(home, '.norva');
  const vault = path.join(home, 'Vault');
  const store = path.join(dataDir, 'memory-files');
  const now = Date.now();
  const notes = {
    trip: path.join(vault, 'Trip plan.md'),
    budget: path.join(vault, 'Budget.md'),
    journal: path.join(vault, 'Journal', 'Monday.md'),
    code: path.join(vault, 'Code.md'),
    ignoredFolder: path.join(vault, 'Ignored', 'kept out.md'),
    ignoredGlob: path.join(vault, 'idea.draft.md'),
    hidden: path.join(vault, '.obsidian', 'workspace.md'),
    tool: path.join(vault, 'node_modules', 'pkg', 'README.md'),
    stored: path.join(store, 'Inbox note.md'),
    outside: path.join(home, 'Outside', 'elsewhere.md'),
  };
  write(notes.trip, '---\ntitle: Lisbon trip\ntags: [travel, plans]\n---\n\nWe fly to Lisbon in May.\n\n'
    + 'The hotel is near the river. See [[Budget]] for the money side.\n');
  write(notes.budget, '# Budget\n\nMoney for the [trip](Trip%20plan.md): 900 euros. #travel #money\n');
  write(notes.journal, '# Monday\n\nA quiet day at home. Walked by the river. #journal\n');
  write(notes.code, '# Code\n\nInline `#nottag` and a fence:\n\n```\n#alsonot river\n```\n');
  write(notes.ignoredFolder, '# Kept out\n\nriver Lisbon\n');
  write(notes.ignoredGlob, '# Draft\n\nriver Lisbon\n');
  write(notes.hidden, 'river Lisbon\n');
  write(notes.tool, 'river Lisbon\n');
  write(notes.stored, '# Inbox note\n\nRemember the river cruise in Lisbon. #travel\n');
  write(notes.outside, '# Elsewhere\n\nriver Lisbon\n');
  const old = new Date(now - 30 * DAY);
  fs.utimesSync(notes.journal, old, old);
  const older = new Date(now - 60 * DAY);
  fs.utimesSync(notes.code, older, older);
  writeJson(path.join(dataDir, 'memory-scope.json'), { confirmed: true, folders: [vault, path.join(home, 'Gone')] });
  writeJson(path.join(dataDir, 'ignore.json'), { folders: [path.join(vault, 'Ignored')], files: [], globs: ['*.draft.md'] });
  const memories = [
    { id: 1, text: 'Ann prefers window seats', kind: 'preference', sourcePath: notes.trip, sourceTitle: 'Lisbon trip', createdAt: now - 1000 },
    { id: 2, fact: 'The trip budget is 900 euros', kind: 'fact', sourcePath: notes.budget, sourceTitle: 'Budget', createdAt: now - 2000 },
    { id: 3, text: 'Decided to take the river cruise', kind: 'decision', sourcePath: notes.stored, sourceTitle: 'Inbox note', createdAt: now - 3000 },
    { id: 4, text: 'An old replaced memory about Lisbon', kind: 'fact', status: 'replaced', createdAt: now },
    { id: 5, text: 'Ann met Bob in Porto', kind: 'relationship', createdAt: now - 4000, entities: ['Ann', 'Bob'] },
  ];
  writeJson(path.join(dataDir, 'memories.json'), { memories, version: 2 });
  writeJson(path.join(dataDir, 'inbox.json'), { approvals: [{ id: 'a1', type: 'other' }], questions: [{ id: 'q1' }], kept: true });
  return { home, dataDir, vault, store, notes, memories, now };
}

// Put in place whole, as an editor that saves by rename does: the server never
// reads a half-written file between two of its looks.
function writePolicy(dataDir, policy) {
  const file = path.join(dataDir, 'mcp.json');
  writeJson(`${file}.new`, policy);
  fs.renameSync(`${file}.new`, file);
}

function childEnv(home, extra = {}) {
  return { PATH: process.env.PATH, HOME: home, NORVA_HOME: path.join(home, '.norva'), ...NO_MODEL_SERVERS, ...extra };
}

// An SDK client connected to a fresh server; closed when the test ends.
async function connect(t, home, { env = {}, name = 'test-app', notifications } = {}) {
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [MCP_SERVER],
    env: childEnv(home, env),
    stderr: 'pipe',
  });
  const stderr = { text: '' };
  transport.stderr.on('data', (d) => { stderr.text += d; });
  const client = new Client({ name, version: '1.0.0' });
  if (notifications) client.setNotificationHandler(ToolListChangedNotificationSchema, async (n) => { notifications.push(n); });
  t.after(() => client.close());
  await client.connect(transport);
  return { client, stderr, transport };
}

// A tool call's outcome: {data} (the structured result, checked against its
// text), {error} (the isError text) or {rpc} (a JSON-RPC error: code and message).
async function call(client, name, args = {}) {
  let result;
  try {
    result = await client.callTool({ name, arguments: args });
  } catch (err) {
    if (typeof err.code === 'number') return { rpc: { code: err.code, message: err.message.replace(/^MCP error -?\d+: /, '') } };
    throw err;
  }
  if (result.isError) return { error: result.content[0].text };
  const parsed = JSON.parse(result.content[0].text);
  if (JSON.stringify(parsed) !== JSON.stringify(result.structuredContent)) {
    throw new Error(`${name}: the text and the structured result differ`);
  }
  return { data: result.structuredContent };
}

async function data(client, name, args = {}) {
  const r = await call(client, name, args);
  if (!r.data) throw new Error(`${name}: ${JSON.stringify(r)}`);
  return r.data;
}

// The server as a raw process: lines written as given, every output line kept.
// `wrap`: a command that starts it (a sandbox: `unshare ...`), given node and the script.
function rawServer(t, home, { env = {}, wrap = [] } = {}) {
  const [command, ...args] = [...wrap, process.execPath, MCP_SERVER];
  const { child, closed } = spawnOwned(t, command, args, { env: childEnv(home, env), stdio: ['pipe', 'pipe', 'pipe'] });
  const out = { lines: [], stdout: '', stderr: '' };
  const waiters = [];
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    out.stdout += d;
    let nl;
    while ((nl = out.stdout.indexOf('\n')) >= 0) {
      const line = out.stdout.slice(0, nl);
      out.stdout = out.stdout.slice(nl + 1);
      out.lines.push(line);
      for (const w of waiters.splice(0)) w();
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { out.stderr += d; });
  return {
    child,
    out,
    closed,
    write(text) { child.stdin.write(text); },
    send(obj) { child.stdin.write(`${JSON.stringify(obj)}\n`); },
    // Waits for the n-th output line (counting from 1) and answers it parsed.
    async line(n) {
      while (out.lines.length < n) {
        await new Promise((resolve) => {
          waiters.push(resolve);
          closed.then(resolve);
        });
        if (out.lines.length < n && child.exitCode !== null) throw new Error(`server ended after ${out.lines.length} lines: ${out.stderr}`);
      }
      return JSON.parse(out.lines[n - 1]);
    },
  };
}

module.exports = { MCP_SERVER, TOOL_NAMES, fixture, writePolicy, connect, call, data, rawServer, childEnv, write };
