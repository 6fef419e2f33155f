#!/usr/bin/env node
'use strict';
// Norva's local MCP server. An AI app (Claude Desktop, Claude Code, any MCP
// client) starts it from the entry that Norva gives the user and talks to it
// over standard input and output, one JSON-RPC message a line. It serves the
// user's notes and memories from the data folder (NORVA_HOME), under the
// AI-access rules of mcp.json there, and asks only a model server on this
// machine (OLLAMA_HOST). Standard output carries the protocol and nothing
// else; standard error gets one line per tool call (never its arguments or
// what it answered).

const os = require('node:os');
const path = require('node:path');
const { createSession } = require('./session');
const { createLineSplitter } = require('../lib/lines');

const MAX_LINE_BYTES = 4 * 1024 * 1024;
// Messages worked on at once; more wait, and input is paused while many wait.
const MAX_IN_FLIGHT = 8;
const MAX_WAITING = 64;
const WATCH_MS = 2000;

function log(line) {
  process.stderr.write(`norva-mcp: ${line}\n`);
}

// Nothing may reach standard output but protocol messages, whatever a module
// would print.
console.log = (...args) => log(args.map(String).join(' '));
console.info = console.log;

function dataDirFrom(env) {
  return env.NORVA_HOME ? path.resolve(env.NORVA_HOME) : path.join(os.homedir(), '.norva');
}

function main() {
  const ctx = { dataDir: dataDirFrom(process.env), home: os.homedir() };
  const stopping = new AbortController();
  const send = (msg) => process.stdout.write(`${JSON.stringify(msg)}\n`);
  const session = createSession({ ctx, env: process.env, send, log, signal: stopping.signal });

  const waiting = [];
  let inFlight = 0;
  let ended = false;

  function finishIfDone() {
    if (ended && inFlight === 0 && waiting.length === 0) process.exit(0);
  }

  function pump() {
    while (inFlight < MAX_IN_FLIGHT && waiting.length > 0) {
      const job = waiting.shift();
      inFlight += 1;
      job().then((reply) => {
        if (reply) send(reply);
      }, (err) => {
        log(`${new Date().toISOString()} message failed (${err && err.name ? err.name : 'error'})`);
      }).finally(() => {
        inFlight -= 1;
        if (waiting.length < MAX_WAITING / 2 && process.stdin.isPaused() && !ended) process.stdin.resume();
        pump();
        finishIfDone();
      });
    }
  }

  const splitter = createLineSplitter({
    maxBytes: MAX_LINE_BYTES,
    onLine(line) {
      if (line.length === 0) return;
      const job = session.receive(line);
      if (!job) return;
      waiting.push(job);
      if (waiting.length >= MAX_WAITING) process.stdin.pause();
      pump();
    },
    onOversize(id) {
      send({ jsonrpc: '2.0', id, error: { code: -32600, message: 'Invalid request: the message is larger than 4 MiB.' } });
    },
  });

  const watcher = setInterval(() => session.watch(), WATCH_MS);
  watcher.unref();

  // The AI app went away: nothing more can be answered.
  process.stdout.on('error', () => process.exit(0));
  process.stdin.on('data', (chunk) => splitter.push(chunk));
  process.stdin.on('end', () => {
    splitter.end();
    ended = true;
    pump();
    stopping.abort();
    finishIfDone();
  });
  process.stdin.on('error', () => {
    ended = true;
    stopping.abort();
    finishIfDone();
  });
  log(`started (pid ${process.pid})`);
}

main();
