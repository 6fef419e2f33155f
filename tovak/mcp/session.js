'use strict';
// One AI app's conversation with the MCP server: JSON-RPC 2.0 messages in,
// replies and notifications out. The policy is read before every tools/list
// and tools/call (and watched in between), so a change the user makes in
// Norva holds from the next message on.

const { createPolicyReader, toolOff, WITHHELD } = require('../lib/policy');
const { appendAidEvent } = require('../lib/memory-aid');
const { gateToolCallAsync } = require('../lib/agent-keys');
const { createNotesIndex } = require('./notes-index');
const { CATALOG, BY_NAME, listing, createTools } = require('./tools');
const { ToolError } = require('./tool-error');

const PROTOCOL_VERSIONS = ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05'];
const LATEST = PROTOCOL_VERSIONS[0];
const SERVER_INFO = { name: 'norva', title: 'Norva', version: '1.0.0' };
const MAX_CLIENT_NAME = 100;

const PARSE_ERROR = -32700;
const INVALID_REQUEST = -32600;
const METHOD_NOT_FOUND = -32601;
const INVALID_PARAMS = -32602;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function validId(id) {
  return typeof id === 'string' || (typeof id === 'number' && Number.isFinite(id));
}

function errorReply(id, code, message) {
  return { jsonrpc: '2.0', id, error: { code, message } };
}

function resultReply(id, result) {
  return { jsonrpc: '2.0', id, result };
}

function cleanClientName(info) {
  const name = isObject(info) && typeof info.name === 'string' ? info.name : '';
  const clean = name.replace(/[\p{Cc}\u202A-\u202E\u2066-\u2069]/gu, '').trim().slice(0, MAX_CLIENT_NAME);
  return clean === '' ? 'unknown' : clean;
}

// send(message): writes one message; log(line): one line to standard error.
function createSession({ ctx, env = {}, send, log = () => {}, freshMs, signal }) {
  const policyOf = createPolicyReader(ctx);
  const index = createNotesIndex(ctx, freshMs === undefined ? {} : { freshMs });
  let initialized = false;
  let clientName = 'unknown';
  const agentKey = typeof env.NORVA_AGENT_KEY === 'string' ? env.NORVA_AGENT_KEY : '';
  // The key this app's calls go ahead under, as the last check found it.
  let verifiedKey = null;
  let visible = null;
  // What the app calls itself is only its own word; the key names it.
  const caller = () => ({ said: clientName, key: verifiedKey });
  const tools = createTools({ ctx, index, ollamaHost: env.OLLAMA_HOST, caller, signal });

  function visibleTools(policy) {
    return CATALOG.filter((t) => policy.toolAllowed(t.name));
  }

  // The policy in force; an AI app that has listed the tools hears when the
  // set it may see changes.
  function currentPolicy() {
    const policy = policyOf();
    const names = visibleTools(policy).map((t) => t.name).join(',');
    if (initialized && visible !== null && names !== visible) {
      send({ jsonrpc: '2.0', method: 'notifications/tools/list_changed' });
    }
    if (initialized) visible = names;
    return policy;
  }

  function initialize(id, params) {
    if (!isObject(params)) return errorReply(id, INVALID_PARAMS, 'Invalid params: initialize takes an object.');
    const asked = params.protocolVersion;
    clientName = cleanClientName(params.clientInfo);
    initialized = true;
    currentPolicy();
    return resultReply(id, {
      protocolVersion: PROTOCOL_VERSIONS.includes(asked) ? asked : LATEST,
      capabilities: { tools: { listChanged: true } },
      serverInfo: SERVER_INFO,
    });
  }

  function toolsList(id) {
    const policy = currentPolicy();
    return resultReply(id, { tools: visibleTools(policy).map(listing) });
  }

  function toolResult(obj) {
    return { content: [{ type: 'text', text: JSON.stringify(obj) }], structuredContent: obj };
  }

  function toolFailure(message) {
    return { content: [{ type: 'text', text: message }], isError: true };
  }

  async function toolsCall(id, params, callSignal) {
    const started = Date.now();
    if (!isObject(params) || typeof params.name !== 'string') {
      return errorReply(id, INVALID_PARAMS, 'Invalid params: tools/call needs the name of a tool.');
    }
    const policy = currentPolicy();
    const tool = BY_NAME.get(params.name);
    const logged = tool ? tool.name : '(unknown tool)';
    const refuse = (message, outcome) => {
      log(`${new Date().toISOString()} ${logged} ${outcome} ${Date.now() - started}ms`);
      return errorReply(id, INVALID_PARAMS, message);
    };
    const refusal = policy.refusal();
    if (refusal !== null) return refuse(refusal, 'refused');
    if (!tool) return refuse(`Unknown tool: ${params.name.slice(0, 100)}`, 'unknown');
    if (!policy.toolAllowed(tool.name)) return refuse(toolOff(tool.name), 'refused');
    // An AI app given an agent key may read only while that key is active; the
    // check (and its Security log entry) happens on every call, never cached.
    if (agentKey !== '') {
      const { refusal: denied, key } = await gateToolCallAsync(ctx.dataDir, agentKey, tool.name, clientName);
      verifiedKey = key;
      if (denied !== null) {
        log(`${new Date().toISOString()} ${tool.name} denied ${Date.now() - started}ms`);
        return resultReply(id, toolFailure(denied));
      }
    }

    let result;
    let outcome = 'ok';
    try {
      const obj = await tools.call(tool.name, params.arguments, policy, callSignal);
      if (callSignal && callSignal.aborted) {
        log(`${new Date().toISOString()} ${tool.name} cancelled ${Date.now() - started}ms`);
        return null;
      }
      // The last look before anything leaves: the policy as it is now, over
      // every string of the answer.
      if (policyOf().withholds(obj)) {
        result = toolFailure(WITHHELD);
        outcome = 'withheld';
      } else {
        result = toolResult(obj);
      }
    } catch (err) {
      if (callSignal && callSignal.aborted) {
        log(`${new Date().toISOString()} ${tool.name} cancelled ${Date.now() - started}ms`);
        return null;
      }
      if (err instanceof ToolError) {
        result = toolFailure(err.message);
        outcome = 'error';
      } else {
        result = toolFailure('The tool could not finish. Nothing was changed.');
        outcome = `failed (${err && err.code ? err.code : err && err.name ? err.name : 'error'})`;
      }
    }
    try {
      appendAidEvent(ctx, { tool: tool.name, agent: clientName });
    } catch (err) {
      log(`${new Date().toISOString()} memory-aid record not written (${err.code || err.name})`);
    }
    log(`${new Date().toISOString()} ${tool.name} ${outcome} ${Date.now() - started}ms`);
    return resultReply(id, result);
  }

  // Answers one parsed message: a reply, or null when none is due (a
  // notification, or a request the client cancelled).
  async function handle(msg, callSignal) {
    if (Array.isArray(msg)) return errorReply(null, INVALID_REQUEST, 'Invalid request: batches are not supported.');
    if (!isObject(msg)) return errorReply(null, INVALID_REQUEST, 'Invalid request: a message is a JSON object.');
    const hasId = Object.hasOwn(msg, 'id');
    const id = hasId && validId(msg.id) ? msg.id : null;
    if (msg.jsonrpc !== '2.0') return errorReply(id, INVALID_REQUEST, 'Invalid request: jsonrpc must be "2.0".');
    if (!Object.hasOwn(msg, 'method')) {
      // A reply to a request of ours: this server sends none, so there is nothing to match.
      if (hasId && validId(msg.id) && (Object.hasOwn(msg, 'result') || Object.hasOwn(msg, 'error'))) return null;
      return errorReply(id, INVALID_REQUEST, 'Invalid request: method is missing.');
    }
    if (typeof msg.method !== 'string') return errorReply(id, INVALID_REQUEST, 'Invalid request: method must be a text.');
    if (!hasId) return null; // a notification: nothing is answered
    if (!validId(msg.id)) return errorReply(null, INVALID_REQUEST, 'Invalid request: id must be a text or a number.');
    if (Object.hasOwn(msg, 'params') && msg.params !== undefined && !isObject(msg.params) && !Array.isArray(msg.params)) {
      return errorReply(id, INVALID_REQUEST, 'Invalid request: params must be an object.');
    }
    if (msg.method.startsWith('tools/') && !initialized) {
      return errorReply(id, INVALID_REQUEST, 'Invalid request: the session is not initialized.');
    }
    switch (msg.method) {
      case 'initialize':
        return initialize(id, msg.params);
      case 'ping':
        return resultReply(id, {});
      case 'tools/list':
        return toolsList(id);
      case 'tools/call':
        return toolsCall(id, msg.params, callSignal);
      default:
        return errorReply(id, METHOD_NOT_FOUND, 'Method not found.');
    }
  }

  // Requests received and not yet answered, by id, each with the switch that
  // cancels it.
  const pending = new Map();
  const keyOf = (id) => `${typeof id}:${id}`;

  // The client gave up on a request: it is stopped where it can be and not
  // answered. The handshake is never cancelled.
  function cancel(params) {
    if (!isObject(params) || !validId(params.requestId)) return;
    const entry = pending.get(keyOf(params.requestId));
    if (entry && entry.method !== 'initialize') entry.controller.abort();
  }

  // Takes one line of input (a Buffer without its newline) as it arrives.
  // A cancellation takes effect at once and answers null; any other message
  // answers the job that works on it, resolving to its reply or null. Work
  // starts on a later turn, so a cancellation that came in the same read as
  // its request stops it before it begins.
  function receive(bytes) {
    let msg;
    try {
      msg = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    } catch {
      return async () => errorReply(null, PARSE_ERROR, 'Parse error.');
    }
    if (isObject(msg) && msg.method === 'notifications/cancelled' && !Object.hasOwn(msg, 'id')) {
      cancel(msg.params);
      return null;
    }
    let entry = null;
    if (isObject(msg) && typeof msg.method === 'string' && validId(msg.id) && !pending.has(keyOf(msg.id))) {
      entry = { controller: new AbortController(), method: msg.method };
      pending.set(keyOf(msg.id), entry);
    }
    return async () => {
      try {
        await new Promise((resolve) => { setImmediate(resolve); });
        if (entry && entry.controller.signal.aborted) return null;
        const reply = await handle(msg, entry ? entry.controller.signal : undefined);
        return entry && entry.controller.signal.aborted ? null : reply;
      } finally {
        if (entry) pending.delete(keyOf(msg.id));
      }
    };
  }

  // Answers one line of input at once (a Buffer without its newline).
  async function handleLine(bytes) {
    const job = receive(bytes);
    return job ? job() : null;
  }

  // Between messages: an AI app that listed the tools hears of a change to
  // the set it may see without having to ask.
  function watch() {
    if (initialized && visible !== null) currentPolicy();
  }

  return { handle, handleLine, receive, watch, index };
}

module.exports = { createSession, PROTOCOL_VERSIONS, PARSE_ERROR, INVALID_REQUEST, METHOD_NOT_FOUND, INVALID_PARAMS };
