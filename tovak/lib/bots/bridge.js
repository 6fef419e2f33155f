'use strict';
// Where the bots tools' MCP server (mcp/bots-tools.js), started by the engine
// for one run, reaches this server: a Unix socket in a private folder, one
// JSON request a line ({id, token, op, args}) and one answer a line ({id, ok,
// result} or {id, ok: false, error}). The token names the run and is known
// only to that run's engine (it is handed over in a 0600 file), so one run's
// tools can never act for another.

const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { createLineSplitter } = require('../lines');

// The bots' MCP server takes a message of up to 4 MiB from the engine and
// forwards its arguments in one line: the same size here, with room for the
// line's own fields, so that nothing it accepts is refused on the way.
const MCP_MESSAGE_BYTES = 4 * 1024 * 1024;
const MAX_LINE_BYTES = MCP_MESSAGE_BYTES + 64 * 1024;

let server = null;
let folder = null;
let socketPath = null;
// token -> { op name -> async (args) => result }
const runs = new Map();

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function answer(socket, msg) {
  if (!socket.destroyed) socket.write(`${JSON.stringify(msg)}\n`);
}

async function handle(socket, line) {
  let req;
  try {
    req = JSON.parse(line.toString('utf8'));
  } catch {
    answer(socket, { id: null, ok: false, error: 'Not a request.' });
    return;
  }
  if (!isObject(req)) return;
  const ops = typeof req.token === 'string' ? runs.get(req.token) : undefined;
  if (!ops) {
    answer(socket, { id: req.id ?? null, ok: false, error: 'This run is over.' });
    return;
  }
  const op = typeof req.op === 'string' && Object.hasOwn(ops, req.op) ? ops[req.op] : null;
  if (!op) {
    answer(socket, { id: req.id ?? null, ok: false, error: 'Unknown tool.' });
    return;
  }
  try {
    const result = await op(isObject(req.args) ? req.args : {});
    answer(socket, { id: req.id ?? null, ok: true, result });
  } catch (err) {
    answer(socket, { id: req.id ?? null, ok: false, error: err && err.message ? err.message : 'The tool failed.' });
  }
}

function cleanUp() {
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
}

/** The socket's path; the socket is made on first use. */
function bridgePath() {
  if (server) return socketPath;
  // A short private folder: a socket path has a small length limit.
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-bots-'));
  fs.chmodSync(folder, 0o700);
  socketPath = path.join(folder, 's');
  server = net.createServer((socket) => {
    const splitter = createLineSplitter({
      maxBytes: MAX_LINE_BYTES,
      onLine: (line) => {
        handle(socket, line);
      },
      // Answered under the request's own id, so the caller's wait ends now.
      onOversize: (id) => answer(socket, { id: id ?? null, ok: false, error: 'The request is larger than 4 MiB, so Norva did not take it.' }),
    });
    socket.on('data', (d) => splitter.push(d));
    socket.on('error', () => {});
  });
  server.unref();
  server.listen(socketPath);
  process.on('exit', cleanUp);
  return socketPath;
}

/** Gives a run its token: `ops` answers the run's tool calls until `forget`. */
function registerRun(ops) {
  const token = crypto.randomBytes(24).toString('hex');
  runs.set(token, ops);
  return { token, socket: bridgePath(), forget: () => runs.delete(token) };
}

module.exports = { registerRun, MAX_LINE_BYTES };
