#!/usr/bin/env node
'use strict';
// The bots' own MCP server, started by the AI engine for one run of a bot
// (the brain server names it in the run's MCP configuration). Its tools:
// `ask_bot` hands part of the task to another bot and answers with what it
// said; `list_routines` and `save_routine` show and set up the bot's own
// routines (what it does on a schedule); `approve` is the engine's permission
// prompt, which the user answers in Norva. All are carried out by the brain server, reached over the socket in
// NORVA_BOTS_SOCKET with the run's token NORVA_BOTS_RUN_TOKEN. One JSON-RPC
// message a line on standard input and output.

const net = require('node:net');
const { createLineSplitter } = require('../lib/lines');

const PROTOCOL_VERSIONS = ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05'];
const MAX_LINE_BYTES = 4 * 1024 * 1024;
const CONNECT_TRIES = 50;

const TOOLS = [
  {
    name: 'ask_bot',
    title: 'Ask another bot',
    description: "Hands part of the task to another of the user's bots and waits for its answer. Name the bot as it is called in Norva.",
    inputSchema: {
      type: 'object',
      properties: {
        bot: { type: 'string', description: 'The name of the bot to ask.' },
        question: { type: 'string', description: 'What it should do or answer, with everything it needs to know.' },
      },
      required: ['bot', 'question'],
    },
  },
  {
    name: 'list_routines',
    title: 'List my routines',
    description: 'Lists your routines: what you do for the user on a schedule, each with its id, schedule, whether it is on, and its next run.',
    inputSchema: { type: 'object', properties: {} },
  },
  {
    name: 'save_routine',
    title: 'Set up or change a routine',
    description: 'Sets up a routine: something you do for the user on a schedule, such as "every Monday at 9" or "weekdays at 8:30", or once ("tomorrow at 17:00", "in 20 minutes"). Without an id it makes a new one from `what` and `when`; with the id of one of your routines it changes the fields given, and `paused` turns it off or on. A schedule Norva cannot read is refused with schedule_not_understood: say it again more plainly.',
    inputSchema: {
      type: 'object',
      properties: {
        id: { type: 'string', description: 'The routine to change (from list_routines). Leave it out to make a new one.' },
        name: { type: 'string', description: 'A short name for the routine.' },
        what: { type: 'string', description: 'What to do each time, with everything needed to do it unattended.' },
        when: { type: 'string', description: 'When, in the user\'s words: "every Monday at 9", "daily at 7am and 6pm", "on the 1st of every month".' },
        paused: { type: 'boolean', description: 'true pauses the routine, false turns it on again.' },
      },
    },
  },
  {
    name: 'approve',
    title: "Ask the user's OK",
    description: 'Asks the user in Norva whether a tool may run. Used by the engine itself.',
    inputSchema: {
      type: 'object',
      properties: { tool_name: { type: 'string' }, input: { type: 'object' }, tool_use_id: { type: 'string' } },
      required: ['tool_name'],
    },
  },
];

const send = (msg) => process.stdout.write(`${JSON.stringify(msg)}\n`);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// ---- the brain server ------------------------------------------------------------

let socket = null;
let nextId = 1;
const pending = new Map();

function connect() {
  return new Promise((resolve, reject) => {
    let tries = 0;
    const attempt = () => {
      const s = net.createConnection(process.env.NORVA_BOTS_SOCKET || '');
      s.once('connect', () => resolve(s));
      s.once('error', (err) => {
        if (++tries >= CONNECT_TRIES) reject(err);
        else setTimeout(attempt, 100);
      });
    };
    attempt();
  });
}

async function server() {
  if (socket) return socket;
  socket = await connect();
  const splitter = createLineSplitter({
    maxBytes: MAX_LINE_BYTES,
    onLine(line) {
      let msg;
      try {
        msg = JSON.parse(line.toString('utf8'));
      } catch {
        return;
      }
      const wait = isObject(msg) ? pending.get(msg.id) : undefined;
      if (!wait) return;
      pending.delete(msg.id);
      wait(msg);
    },
    onOversize() {},
  });
  socket.on('data', (d) => splitter.push(d));
  // The brain server is gone: no answer will come, and this run is over.
  socket.on('close', () => process.exit(0));
  socket.on('error', () => {});
  return socket;
}

async function ask(op, args) {
  const s = await server();
  const id = nextId++;
  const reply = new Promise((resolve) => pending.set(id, resolve));
  s.write(`${JSON.stringify({ id, token: process.env.NORVA_BOTS_RUN_TOKEN || '', op, args })}\n`);
  return reply;
}

// ---- MCP --------------------------------------------------------------------------

async function call(id, params) {
  const name = isObject(params) ? params.name : null;
  if (!TOOLS.some((t) => t.name === name)) {
    send({ jsonrpc: '2.0', id, error: { code: -32602, message: `Unknown tool: ${String(name).slice(0, 100)}` } });
    return;
  }
  let reply;
  try {
    reply = await ask(name, isObject(params.arguments) ? params.arguments : {});
  } catch {
    reply = { ok: false, error: 'Norva could not be reached.' };
  }
  if (!reply.ok) {
    send({ jsonrpc: '2.0', id, result: { content: [{ type: 'text', text: String(reply.error || 'The tool failed.') }], isError: true } });
    return;
  }
  const textOut = name === 'approve' ? JSON.stringify(reply.result) : String(isObject(reply.result) ? reply.result.answer ?? '' : reply.result);
  send({ jsonrpc: '2.0', id, result: { content: [{ type: 'text', text: textOut }] } });
}

function handle(msg) {
  if (!isObject(msg) || msg.jsonrpc !== '2.0' || typeof msg.method !== 'string' || !Object.hasOwn(msg, 'id')) return;
  const { id } = msg;
  switch (msg.method) {
    case 'initialize': {
      const asked = isObject(msg.params) ? msg.params.protocolVersion : null;
      send({
        jsonrpc: '2.0', id, result: {
          protocolVersion: PROTOCOL_VERSIONS.includes(asked) ? asked : PROTOCOL_VERSIONS[0],
          capabilities: { tools: {} },
          serverInfo: { name: 'norva-bots', title: 'Norva bots', version: '1.0.0' },
        },
      });
      return;
    }
    case 'ping':
      send({ jsonrpc: '2.0', id, result: {} });
      return;
    case 'tools/list':
      send({ jsonrpc: '2.0', id, result: { tools: TOOLS } });
      return;
    case 'tools/call':
      call(id, msg.params);
      return;
    default:
      send({ jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found.' } });
  }
}

const splitter = createLineSplitter({
  maxBytes: MAX_LINE_BYTES,
  onLine(line) {
    try {
      handle(JSON.parse(line.toString('utf8')));
    } catch {
      send({ jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error.' } });
    }
  },
  onOversize(id) {
    send({ jsonrpc: '2.0', id, error: { code: -32600, message: 'Invalid request: the message is larger than 4 MiB.' } });
  },
});
process.stdin.on('data', (d) => splitter.push(d));
process.stdin.on('end', () => process.exit(0));
process.stdout.on('error', () => process.exit(0));
