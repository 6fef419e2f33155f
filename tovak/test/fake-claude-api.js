'use strict';
// A loopback stand-in for the model service the real engine program calls
// (the Messages API with streamed answers), for the engine contract test, and
// a trap for everything else: the engine is pointed at the stand-in with
// ANTHROPIC_BASE_URL and at the trap as its proxy, so any other address it
// tried would land in the trap's list instead of on the network.
//
// What the stand-in answers is decided per request by `answer(request)`:
//   { text }                     a streamed text answer
//   { tool, input }              a streamed request to use a tool
//   { status, type, message }    an API error with that HTTP status
//   { cut }                      a stream that breaks off after that text
// `request` is { body, system (the system prompt's text), lastUser (the last
// user message's own text, reminders left out), toolResult (the last tool
// result's text and is_error, or null) }. Every request is kept in `requests`.

const http = require('node:http');

function textOf(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.map((c) => (c && c.type === 'text' ? c.text : c && c.type === 'tool_result' ? textOf(c.content) : '')).join('');
}

function readRequest(body) {
  const system = Array.isArray(body.system) ? body.system.map((s) => s.text || '').join('\n') : String(body.system || '');
  const messages = Array.isArray(body.messages) ? body.messages : [];
  const users = messages.filter((m) => m.role === 'user');
  const last = users.at(-1);
  const parts = last && Array.isArray(last.content) ? last.content : last ? [{ type: 'text', text: last.content }] : [];
  const lastUser = parts.filter((p) => p.type === 'text' && !/^\s*<system-reminder>/.test(p.text)).map((p) => p.text).join('\n').trim();
  const result = parts.find((p) => p.type === 'tool_result');
  return { body, system, lastUser, toolResult: result ? { text: textOf(result.content), isError: result.is_error === true } : null };
}

function sseWrite(res, type, data) {
  res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
}

let served = 0;

function start(model) {
  served += 1;
  return ['message_start', {
    message: { id: `msg_fake_${served}`, type: 'message', role: 'assistant', model, content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 12, output_tokens: 1 } },
  }];
}

function stream(res, model, block, delta, stopReason) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  sseWrite(res, ...start(model));
  sseWrite(res, 'content_block_start', { index: 0, content_block: block });
  sseWrite(res, 'content_block_delta', { index: 0, delta });
  sseWrite(res, 'content_block_stop', { index: 0 });
  sseWrite(res, 'message_delta', { delta: { stop_reason: stopReason, stop_sequence: null }, usage: { output_tokens: 7 } });
  sseWrite(res, 'message_stop', {});
  res.end();
}

function reply(res, step, model) {
  if (step.status) {
    res.writeHead(step.status, { 'content-type': 'application/json', 'request-id': `req_fake_${served}` });
    res.end(JSON.stringify({ type: 'error', error: { type: step.type || 'api_error', message: step.message || 'Something went wrong.' } }));
    return;
  }
  if (typeof step.cut === 'string') {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    sseWrite(res, ...start(model));
    sseWrite(res, 'content_block_start', { index: 0, content_block: { type: 'text', text: '' } });
    sseWrite(res, 'content_block_delta', { index: 0, delta: { type: 'text_delta', text: step.cut } });
    // The connection breaks off mid-answer.
    setTimeout(() => res.socket.destroy(), 50);
    return;
  }
  if (step.tool) {
    served += 1;
    stream(res, model, { type: 'tool_use', id: `toolu_fake_${served}`, name: step.tool, input: {} }, { type: 'input_json_delta', partial_json: JSON.stringify(step.input || {}) }, 'tool_use');
    return;
  }
  stream(res, model, { type: 'text', text: '' }, { type: 'text_delta', text: String(step.text ?? '') }, 'end_turn');
}

/** Starts the stand-in on a port of its own: { url, requests, answer (settable), close() }. */
function startFakeClaudeApi() {
  const api = { requests: [], answer: () => ({ text: 'Hello.' }) };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      let body = null;
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        body = null;
      }
      const url = req.url || '';
      if (req.method === 'POST' && /^\/v1\/messages(\?|$)/.test(url) && body) {
        const request = readRequest(body);
        api.requests.push({ url, headers: { ...req.headers, 'x-api-key': req.headers['x-api-key'] ? '[set]' : undefined }, ...request });
        reply(res, api.answer(request), body.model);
        return;
      }
      api.requests.push({ url, method: req.method, other: true });
      if (/count_tokens/.test(url)) {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ input_tokens: 12 }));
        return;
      }
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: `${url} is not served here.` } }));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      api.url = `http://127.0.0.1:${server.address().port}`;
      api.close = () => new Promise((r) => {
        server.closeAllConnections();
        server.close(() => r());
      });
      resolve(api);
    });
  });
}

/** A proxy that lets nothing through and keeps what was tried: { url, tried, close() }. */
function startTrap() {
  const trap = { tried: [] };
  const server = http.createServer((req, res) => {
    trap.tried.push(`${req.method} ${req.url}`);
    res.writeHead(403);
    res.end();
  });
  server.on('connect', (req, socket) => {
    trap.tried.push(`CONNECT ${req.url}`);
    socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      trap.url = `http://127.0.0.1:${server.address().port}`;
      trap.close = () => new Promise((r) => {
        server.closeAllConnections();
        server.close(() => r());
      });
      resolve(trap);
    });
  });
}

module.exports = { startFakeClaudeApi, startTrap };
