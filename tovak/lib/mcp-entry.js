'use strict';
// Norva's MCP server as an AI app starts it: the entry put under
// `mcpServers.norva` of the app's configuration, and a probe that starts the
// server from that entry and asks it for its tools, as the app would.
//
// The entry is the one the native core shows for manual set-up
// (`claude_mode_config`): the runtime and the script that the application
// published in NORVA_MCP_NODE and NORVA_MCP_ENTRY, both or neither (a runtime
// of one install with the script of another would not belong together), else
// this server's own Node and the script beside it; the data folder this server
// serves; the local model server's fixed address.

const { systemWords } = require('./system-words');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const SERVER_NAME = 'norva';
const LOCAL_OLLAMA_HOST = 'http://127.0.0.1:11434';
const SCRIPT = path.join(__dirname, '..', 'mcp', 'norva-mcp.js');

const PROBE_PROTOCOL = '2025-06-18';
// The probe answers within 10 s whatever the server does: at most this long
// for the answers, then at most the grace for the process to go.
const ANSWER_MS = 8000;
const KILL_GRACE_MS = 1000;
const MAX_LINE_BYTES = 4 * 1024 * 1024;

function mcpServerEntry(ctx, env = process.env) {
  const node = env.NORVA_MCP_NODE;
  const script = env.NORVA_MCP_ENTRY;
  const given = typeof node === 'string' && typeof script === 'string';
  return {
    args: [given ? script : SCRIPT],
    command: given ? node : process.execPath,
    env: { NORVA_HOME: ctx.dataDir, OLLAMA_HOST: LOCAL_OLLAMA_HOST },
  };
}

const failed = (error) => ({ ok: false, error });

// Starts the server from `entry` (an argument vector, never a shell), opens a
// session, lists the tools and ends the process and its group. Answers
// {ok: true, toolCount, tools, protocolVersion} or {ok: false, error}.
function probeMcpServer(entry, { home, answerMs = ANSWER_MS, killGraceMs = KILL_GRACE_MS } = {}) {
  const command = entry && entry.command;
  const args = entry && Array.isArray(entry.args) ? entry.args : [];
  if (typeof command !== 'string' || command === '' || !args.every((a) => typeof a === 'string')) {
    return Promise.resolve(failed('The MCP server entry names no program to start.'));
  }
  const script = args[0];
  if (typeof script === 'string' && path.isAbsolute(script) && !fs.existsSync(script)) {
    return Promise.resolve(failed(`The MCP server script is missing: ${script}`));
  }

  return new Promise((resolve) => {
    const env = { PATH: process.env.PATH || '/usr/bin:/bin', ...(entry.env || {}) };
    if (home) env.HOME = home;
    // A test's own model servers, for the server the probe starts too.
    if (process.env.NORVA_TEST_MODEL_PORTS !== undefined) env.NORVA_TEST_MODEL_PORTS = process.env.NORVA_TEST_MODEL_PORTS;
    let child;
    try {
      child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'ignore'], detached: true });
    } catch (err) {
      resolve(failed(`The MCP server could not be started: ${systemWords(err)}.`));
      return;
    }
    let answer = null;
    let exited = false;
    let protocolVersion = null;
    let pending = '';

    const signal = (sig) => {
      try {
        process.kill(-child.pid, sig);
      } catch {
        try {
          child.kill(sig);
        } catch {
          // Already gone.
        }
      }
    };
    const finish = (result) => {
      if (answer) return;
      answer = result;
      clearTimeout(timer);
      if (exited || child.pid === undefined) {
        resolve(answer);
        return;
      }
      child.stdin.end();
      signal('SIGTERM');
      setTimeout(() => {
        if (!exited) signal('SIGKILL');
      }, killGraceMs).unref();
    };
    const timer = setTimeout(() => {
      finish(failed(`The MCP server did not answer within ${Math.round(answerMs / 1000)} seconds.`));
    }, answerMs);
    const send = (msg) => {
      if (!child.stdin.destroyed) child.stdin.write(`${JSON.stringify(msg)}\n`);
    };

    const onMessage = (msg) => {
      if (msg === null || typeof msg !== 'object' || Array.isArray(msg) || msg.jsonrpc !== '2.0') {
        finish(failed('The MCP server answered with something that is not MCP.'));
        return;
      }
      if (msg.id !== 1 && msg.id !== 2) return;
      if (msg.error) {
        const text = typeof msg.error.message === 'string' ? msg.error.message.slice(0, 200) : 'no reason given';
        finish(failed(`The MCP server refused the ${msg.id === 1 ? 'session' : 'tool list'}: ${text}`));
        return;
      }
      const result = msg.result && typeof msg.result === 'object' ? msg.result : {};
      if (msg.id === 1) {
        protocolVersion = typeof result.protocolVersion === 'string' ? result.protocolVersion : null;
        send({ jsonrpc: '2.0', method: 'notifications/initialized' });
        send({ jsonrpc: '2.0', id: 2, method: 'tools/list', params: {} });
        return;
      }
      const tools = Array.isArray(result.tools) ? result.tools : null;
      if (!tools || !tools.every((t) => t && typeof t.name === 'string')) {
        finish(failed('The MCP server answered with something that is not MCP.'));
        return;
      }
      finish({ ok: true, toolCount: tools.length, tools: tools.map((t) => t.name), protocolVersion });
    };

    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      if (answer) return;
      pending += chunk;
      let nl = pending.indexOf('\n');
      while (nl >= 0 && !answer) {
        const line = pending.slice(0, nl).trim();
        pending = pending.slice(nl + 1);
        if (line !== '') {
          let msg;
          try {
            msg = JSON.parse(line);
          } catch {
            msg = undefined;
          }
          onMessage(msg);
        }
        nl = pending.indexOf('\n');
      }
      if (Buffer.byteLength(pending) > MAX_LINE_BYTES) finish(failed('The MCP server answered with something that is not MCP.'));
    });
    child.stdin.on('error', () => {});
    child.on('error', (err) => {
      finish(failed(`The MCP server could not be started: ${systemWords(err)}.`));
      if (child.pid === undefined) resolve(answer);
    });
    child.on('exit', (code, sig) => {
      exited = true;
      finish(failed(`The MCP server stopped before answering (${sig ? `signal ${sig}` : `exit code ${code}`}).`));
      resolve(answer);
    });

    send({
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { protocolVersion: PROBE_PROTOCOL, capabilities: {}, clientInfo: { name: 'norva-probe', version: '1.0.0' } },
    });
  });
}

module.exports = { SERVER_NAME, LOCAL_OLLAMA_HOST, mcpServerEntry, probeMcpServer };
