'use strict';
// The local model server (Ollama) that `ask_notes` may hand its passages to.
// It is asked only when its address is on this machine: the passages are the
// user's notes, and an address in the environment must never send them
// anywhere else.

const http = require('node:http');
const https = require('node:https');
const net = require('node:net');

const PROBE_MS = 300;
const CHAT_MS = 60000;
const MAX_REPLY_BYTES = 4 * 1024 * 1024;

function isLoopbackHost(hostname) {
  if (hostname === 'localhost') return true;
  const bare = hostname.replace(/^\[|\]$/g, '');
  if (net.isIPv4(bare)) return bare.split('.')[0] === '127';
  if (net.isIPv6(bare)) return bare === '::1' || /^::ffff:127\./i.test(bare) || /^::ffff:7f[0-9a-f]{2}:/i.test(bare);
  return false;
}

// The server's address when OLLAMA_HOST names a loopback one (a bare
// "host:port" is taken as http), else null. "localhost" is dialled as
// 127.0.0.1, so that a hosts file cannot point it elsewhere.
function loopbackServer(value) {
  if (typeof value !== 'string' || value.trim() === '') return null;
  let text = value.trim();
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(text)) text = `http://${text}`;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password) return null;
  if (!isLoopbackHost(url.hostname)) return null;
  const host = url.hostname === 'localhost' ? '127.0.0.1' : url.hostname.replace(/^\[|\]$/g, '');
  const port = url.port ? Number(url.port) : url.protocol === 'https:' ? 443 : 11434;
  return { protocol: url.protocol, host, port };
}

// One JSON request with a whole-call time limit and a cap on the reply.
function requestJson(server, method, route, body, timeoutMs, signal) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const lib = server.protocol === 'https:' ? https : http;
    const req = lib.request({
      host: server.host,
      port: server.port,
      method,
      path: route,
      agent: false,
      headers: payload ? { 'Content-Type': 'application/json', 'Content-Length': payload.length } : {},
    }, (res) => {
      const chunks = [];
      let size = 0;
      res.on('data', (d) => {
        size += d.length;
        if (size > MAX_REPLY_BYTES) {
          req.destroy(new Error('reply too large'));
          return;
        }
        chunks.push(d);
      });
      res.on('end', () => {
        if (res.statusCode !== 200) {
          reject(new Error(`status ${res.statusCode}`));
          return;
        }
        try {
          resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
        } catch (err) {
          reject(err);
        }
      });
      res.on('error', reject);
    });
    const timer = setTimeout(() => req.destroy(new Error('timed out')), timeoutMs);
    const abort = () => req.destroy(new Error('cancelled'));
    if (signal) {
      if (signal.aborted) abort();
      else signal.addEventListener('abort', abort, { once: true });
    }
    req.on('error', reject);
    req.on('close', () => {
      clearTimeout(timer);
      if (signal) signal.removeEventListener('abort', abort);
    });
    if (payload) req.write(payload);
    req.end();
  });
}

function isEmbeddingModel(m) {
  const families = [m.details?.family, ...(Array.isArray(m.details?.families) ? m.details.families : [])];
  return /embed/i.test(m.name) || families.some((f) => typeof f === 'string' && /bert/i.test(f));
}

// The first chat model that the server lists, or null when the server does
// not answer within the probe time or lists none.
async function firstChatModel(server, signal) {
  let tags;
  try {
    tags = await requestJson(server, 'GET', '/api/tags', undefined, PROBE_MS, signal);
  } catch {
    return null;
  }
  const models = Array.isArray(tags?.models) ? tags.models : [];
  const found = models.find((m) => m && typeof m.name === 'string' && m.name !== '' && !isEmbeddingModel(m));
  return found ? found.name : null;
}

const SYSTEM_PROMPT = 'You answer questions from the user\'s own notes. Use only the passages given. '
  + 'When they do not hold the answer, say so plainly. Name the notes you used by their titles.';

// The model's answer from the passages, or null on any failure.
async function answerFromPassages(server, model, question, passages, signal) {
  const context = passages.map((p, i) => `[${i + 1}] ${p.title}\n${p.text}`).join('\n\n');
  try {
    const reply = await requestJson(server, 'POST', '/api/chat', {
      model,
      stream: false,
      messages: [
        { role: 'system', content: SYSTEM_PROMPT },
        { role: 'user', content: `Passages from my notes:\n\n${context}\n\nQuestion: ${question}` },
      ],
    }, CHAT_MS, signal);
    const text = reply?.message?.content;
    return typeof text === 'string' && text.trim() !== '' ? text.trim() : null;
  } catch {
    return null;
  }
}

module.exports = { loopbackServer, isLoopbackHost, firstChatModel, answerFromPassages };
