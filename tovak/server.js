#!/usr/bin/env node
'use strict';
// The brain server that the desktop app starts as a child process. It listens
// on loopback only, announces its port and a fresh bearer token in one line on
// standard output, and answers each operation at POST /<operation> with the
// envelope {ok, data, error}. Any local program can reach a loopback port,
// and so can a web page through the user's browser; the token, the Host check
// (against DNS rebinding) and the Origin refusal are what keep them out.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const { ensureDataDir, sweepDeadScratch, nestingWithin, MAX_STORE_DEPTH } = require('./lib/store');
const { UserError, diskError } = require('./lib/errors');
const { createRouter, lookup, unknownText } = require('./lib/ops');
const { endOnTerm } = require('./lib/ending');

// The test hooks, loaded only when a test sets them.
const hooksLib = () => require('./lib/hooks');
const memoriesLib = () => require('./lib/memory').store;

const MAX_BODY_BYTES = 16 * 1024 * 1024;
// How long a refused body may still come in after its answer: while it
// keeps coming, up to LINGER_MAX_MS; once it pauses, LINGER_IDLE_MS.
const LINGER_IDLE_MS = 2000;
const LINGER_MAX_MS = 30000;
const READY_PREFIX = 'NORVA_TOVAK_READY';
const EXIT_BOUND_MS = 4000;
// When no request comes, the rest of the start waits no longer than this.
const REST_OF_START_MS = 1000;
// How long a kept connection may stay idle. A caller that sends on it as it is closed gets a reset
// for an answer; callers keep one for up to their own bound (libcurl 118 s, Go 90 s) and node's
// agent for a second less than the time announced, so the server's time is the longer.
const KEEP_ALIVE_MS = 120000;
// The idle time callers are told. A caller's agent drops a kept connection a moment before the
// time it was told (node's a second); on a loaded machine its next request can leave later than
// that, and meet the server's close: a reset. Told a far shorter time than the server keeps, a
// caller drops its connection long before the server would close it.
const ANNOUNCED_KEEP_ALIVE_S = 5;

function log(line) {
  process.stderr.write(`tovak: ${line}\n`);
}

function dataDirFrom(env) {
  return env.NORVA_HOME ? path.resolve(env.NORVA_HOME) : path.join(os.homedir(), '.norva');
}

function send(res, status, envelope, extraHeaders = {}) {
  const body = JSON.stringify(envelope);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
    ...extraHeaders,
  });
  res.end(body);
}

function fail(res, status, error, extraHeaders) {
  send(res, status, { ok: false, error }, extraHeaders);
}

// A fresh bearer token: 32 bytes of the kernel's random source, in hex. Read
// from the device itself: the crypto module would be the largest thing this
// server loads before its first answer, which the application waits for.
function freshToken() {
  const bytes = Buffer.alloc(32);
  const fd = fs.openSync('/dev/urandom', 'r');
  try {
    let got = 0;
    while (got < bytes.length) {
      const n = fs.readSync(fd, bytes, got, bytes.length - got, null);
      if (n <= 0) throw new Error('the random source ended');
      got += n;
    }
  } finally {
    fs.closeSync(fd);
  }
  return bytes.toString('hex');
}

// Every character of the token is compared, whatever the caller sent and
// wherever it first differs, so the time taken tells nothing of the token.
function tokenChecker(token) {
  if (typeof token !== 'string' || token === '') throw new TypeError('a token is a non-empty string');
  return (header) => {
    const given = typeof header === 'string' && header.startsWith('Bearer ') ? header.slice(7) : '';
    // A character past the end of `given` reads as NaN, which `^` takes as 0: the token's own
    // non-zero code stands, and the lengths' difference is counted anyway.
    let diff = given.length ^ token.length;
    for (let i = 0; i < token.length; i += 1) diff |= token.charCodeAt(i) ^ given.charCodeAt(i);
    return diff === 0;
  };
}

// Closes a connection whose time is up, unless the loop reads something on it in this turn. Timers
// run before the loop reads what came while it was held by a long step (or while a loaded machine
// left this process waiting), so a bound can fall due over a request that has come whole and not
// been read yet: closed then, the caller is reset and cannot tell whether it was done.
function closeIfQuiet(socket, close, spared = () => {}) {
  const read = socket.bytesRead;
  setImmediate(() => {
    if (socket.destroyed) return;
    if (socket.bytesRead === read) close();
    else spared();
  });
}

// Answers 413 to a body over the limit. The caller may still be sending it:
// closing the connection at once would reset it under the answer, and the
// caller would see the reset instead of the reason. So what still comes is
// read and dropped, and the connection is closed when the body ends, or when
// it pauses or has come for too long. Node itself would close the connection
// as soon as the answer is out to a caller that asked for the close (every
// caller on a connection of its own does): kept open for this answer, it is
// closed here all the same.
function refuseBody(req, res) {
  res.shouldKeepAlive = true;
  res.removeHeader('Connection');
  res.removeHeader('Keep-Alive');
  fail(res, 413, 'request body too large');
  const socket = req.socket;
  const close = () => socket.destroy();
  const idle = setTimeout(() => closeIfQuiet(socket, close), LINGER_IDLE_MS);
  const cap = setTimeout(close, LINGER_MAX_MS);
  idle.unref();
  cap.unref();
  const stillComing = () => idle.refresh();
  const done = () => {
    clearTimeout(idle);
    clearTimeout(cap);
    req.off('data', stillComing);
  };
  req.on('data', stillComing);
  socket.once('close', done);
  req.once('end', () => {
    done();
    socket.end();
  });
  req.resume();
}

// Reads the body, or answers 413 and answers null once it passes the limit.
function readBody(req, res) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    if (Number.isFinite(declared) && declared > MAX_BODY_BYTES) {
      refuseBody(req, res);
      resolve(null);
      return;
    }
    const chunks = [];
    let size = 0;
    let over = false;
    req.on('data', (chunk) => {
      if (over) return;
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        over = true;
        chunks.length = 0;
        refuseBody(req, res);
        resolve(null);
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (!over) resolve(Buffer.concat(chunks));
    });
    req.on('error', reject);
  });
}

function sleep(ms) {
  return new Promise((resolve) => {
    setTimeout(resolve, ms);
  });
}

// A scripted reply for `op`, or false when the real handler should answer.
async function scripted(hook, res) {
  if (!hook || typeof hook !== 'object') return false;
  if (Number.isFinite(hook.delayMs) && hook.delayMs > 0) await sleep(hook.delayMs);
  if (hook.exit !== undefined) process.exit(Number.isInteger(hook.exit) ? hook.exit : 1);
  if (hook.raw !== undefined) {
    const raw = typeof hook.raw === 'string' ? hook.raw : JSON.stringify(hook.raw);
    res.writeHead(Number.isInteger(hook.status) ? hook.status : 200, {
      'Content-Type': typeof hook.contentType === 'string' ? hook.contentType : 'application/json',
      'Content-Length': Buffer.byteLength(raw),
    });
    res.end(raw);
    return true;
  }
  const status = Number.isInteger(hook.status) ? hook.status : 200;
  if (Object.hasOwn(hook, 'data')) {
    send(res, status, { ok: true, data: hook.data });
    return true;
  }
  if (Object.hasOwn(hook, 'error')) {
    send(res, status, { ok: false, error: hook.error });
    return true;
  }
  return false;
}

const kAsked = Symbol('requests asked on the connection');
const kLatest = Symbol('the latest request on the connection and its answer');

// A caller that has not sent its whole request within the server's head and request bounds is
// answered 408 and let go, as node does; but node's check of those bounds runs before the loop
// reads what came while it was held, so its verdict stands only if nothing waited unread. A caller
// spared so is judged again a bound later if that request has not come whole by then: node checks
// a request it has judged no more.
function judgeLate(server, socket) {
  const asked = socket[kAsked] ?? 0;
  const open = socket[kLatest] && !socket[kLatest].req.complete ? socket[kLatest].req : null;
  const settled = () => (open ? open.complete : (socket[kAsked] ?? 0) > asked && socket[kLatest].req.complete);
  const again = () => {
    if (settled()) return;
    setTimeout(() => {
      if (!settled()) closeIfQuiet(socket, letGo, again);
    }, server.headersTimeout || server.requestTimeout).unref();
  };
  const letGo = () => {
    const answer = socket[kLatest]?.res;
    if (socket.writable && (!answer || answer.writableEnded || !answer.headersSent)) {
      socket.write('HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n');
    }
    socket.destroy();
  };
  closeIfQuiet(socket, letGo, again);
}

function createServer({ ctx, token, testFile, journal, onTable = () => {} }) {
  const tokenOk = tokenChecker(token);
  // Loading every area's handlers is most of this server's start. The table is made on first
  // need: the first answer (the app's first call waits for it) comes without it when its
  // operation is one the table's own file answers, and `main` makes it right after. The areas
  // are loaded one at a time: an operation of theirs waits for them, and the status and the
  // other operations of the table's own file are answered in between. `onTable` runs once the
  // table is made, before any operation that needed it is answered.
  const router = createRouter(ctx, () => require('./lib/notes').createIndex(ctx));
  let tableReady = false;
  const table = () => {
    const all = router.all();
    if (!tableReady) {
      tableReady = true;
      onTable();
    }
    return all;
  };
  let allowedHosts = new Set();

  async function handle(req, res) {
    const op = req.url.startsWith('/') ? req.url.slice(1) : req.url;
    const seen = { ts: Date.now(), method: req.method, path: req.url, op, headers: req.headers, body: null };
    const refuse = (status, error) => {
      journal({ ...seen, refused: status });
      fail(res, status, error);
    };

    if (!allowedHosts.has(String(req.headers.host || '').toLowerCase())) return refuse(403, 'forbidden host');
    if (req.headers.origin !== undefined) return refuse(403, 'cross-origin requests are refused');
    if (!tokenOk(req.headers.authorization)) return refuse(401, 'unauthorized');
    if (req.method !== 'POST') return refuse(405, 'method not allowed');

    const raw = await readBody(req, res);
    if (raw === null) {
      journal({ ...seen, refused: 413 });
      return undefined;
    }
    let body = {};
    if (raw.length > 0) {
      const text = raw.toString('utf8');
      // Nothing deeper than a store may hold can be kept, and every handler
      // may walk what it is given by recursion.
      if (!nestingWithin(text, MAX_STORE_DEPTH)) return refuse(400, `request body is nested more than ${MAX_STORE_DEPTH} deep`);
      try {
        body = JSON.parse(text);
      } catch {
        return refuse(400, 'request body is not valid JSON');
      }
    }
    seen.body = body;
    journal(seen);

    if (testFile) {
      let hooks;
      try {
        hooks = hooksLib().readHooks(testFile);
      } catch (err) {
        return fail(res, 500, err.message);
      }
      if (Object.hasOwn(hooks, op) && await scripted(hooks[op], res)) return undefined;
    }

    const handler = router.early(op) ?? lookup(await warmTable(), op);
    if (!handler) return fail(res, 404, unknownText(op));
    const args = body && typeof body === 'object' && !Array.isArray(body) ? body : {};
    // A store of memories changed on disk (or not read yet after the start) is read in slices
    // before the operation, which may read it, runs: the server answers meanwhile, and `status`
    // counts the memories without waiting for the reading.
    if (op !== 'status') await memoriesLib().storeReady(ctx);
    try {
      // The raw body too, for an operation whose whole body is one value of any type.
      const data = await handler(args, body);
      return send(res, 200, { ok: true, data: data === undefined ? null : data });
    } catch (err) {
      if (err instanceof UserError) return fail(res, 200, err.message);
      log(`${op} failed: ${err.stack || err}`);
      // A disk that refused a write the writer did not name: said in words all the same.
      const disk = diskError(err);
      if (disk !== err) return fail(res, 200, disk.message);
      return fail(res, 500, `internal error in ${op}: ${err.message}`);
    }
  }

  const server = http.createServer({ headersTimeout: 10000, requestTimeout: 60000, keepAliveTimeout: KEEP_ALIVE_MS }, (req, res) => {
    req.socket[kAsked] = (req.socket[kAsked] ?? 0) + 1;
    req.socket[kLatest] = { req, res };
    if (res.shouldKeepAlive) {
      res.setHeader('Connection', 'keep-alive');
      res.setHeader('Keep-Alive', `timeout=${ANNOUNCED_KEEP_ALIVE_S}`);
    }
    res.once('finish', () => server.emit('answered'));
    handle(req, res).catch((err) => {
      log(`request failed: ${err.stack || err}`);
      if (!res.headersSent) fail(res, 500, 'internal error');
      else res.destroy();
    });
  });
  server.on('clientError', (err, socket) => {
    if (err.code === 'ERR_HTTP_REQUEST_TIMEOUT') return judgeLate(server, socket);
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else socket.destroy();
    return undefined;
  });
  // An idle kept connection is closed when its time is up, unless a request came on it meanwhile.
  // The timer runs before the loop reads what came while it was held by a long step, and a close
  // over an unread request resets it: the caller cannot tell whether it was done. So the close
  // waits for the reading of this turn of the loop, and is dropped if anything was read.
  server.on('timeout', (socket) => closeIfQuiet(socket, () => socket.destroy()));
  server.on('listening', () => {
    const { port } = server.address();
    allowedHosts = new Set([`127.0.0.1:${port}`, `localhost:${port}`]);
  });
  // The same, without holding the requests that can be answered meanwhile.
  const warmTable = async () => {
    await router.warm();
    return table();
  };
  server.loadHandlers = table;
  server.warmHandlers = warmTable;
  return server;
}

function main() {
  const env = process.env;
  const testFile = env.NORVA_TOVAK_TEST || null;
  const ctx = {
    dataDir: dataDirFrom(env),
    home: os.homedir(),
    appVersion: env.NORVA_APP_VERSION || null,
  };
  // The first stderr line shows up in the app's tovak.log, which is where a
  // failed start is looked into.
  log(`starting (pid ${process.pid}, data folder ${ctx.dataDir})`);
  process.stdout.on('error', () => {});

  const start = testFile ? hooksLib().startHooks(env) : {};
  if (Number.isInteger(start.stderrBytes) && start.stderrBytes > 0) hooksLib().writeStderrBytes(start.stderrBytes);
  if (start.exit !== undefined && start.exit !== null) {
    // Exit once stderr has taken everything written so far: a pipe the
    // parent is slow to read can still hold part of it.
    const code = Number.isInteger(start.exit) ? start.exit : 1;
    process.stderr.write('', () => process.exit(code));
    return;
  }

  try {
    ensureDataDir(ctx.dataDir);
  } catch (err) {
    log(`data folder cannot be created: ${err.code || err.message}`);
  }

  const token = freshToken();
  const journal = testFile ? hooksLib().createJournal(env.NORVA_TOVAK_JOURNAL || null) : () => {};
  // The bots' work that goes on by itself: leftovers of killed runs cleared (a chat run left
  // working ends with its card), routines planned. A mistake in the table or here stops the
  // server, as it would have before the ready line.
  const onTable = () => {
    try {
      // The bots' work that goes on by itself: leftovers of killed runs cleared (a chat run left
      // working ends with its card), routines planned.
      require('./lib/bots/runner').sweepRunFiles(ctx);
      require('./lib/bots/run-lifecycle').endLeftRuns(ctx);
      require('./lib/bots/routine-runs').startScheduler(ctx);
    } catch (err) {
      log(`cannot answer: ${err.stack || err}`);
      process.exit(1);
    }
  };
  const server = createServer({ ctx, token, testFile, journal, onTable });
  // Asked to end, the server writes out what it holds first; the application
  // kills it after a bound of its own, longer than this one.
  endOnTerm({ server, boundMs: EXIT_BOUND_MS, log });
  server.on('error', (err) => {
    log(`cannot listen: ${err.code || err.message}`);
    process.exit(1);
  });
  server.listen({ host: '127.0.0.1', port: 0 }, () => {
    const { port } = server.address();
    log(`listening on 127.0.0.1:${port}`);
    let line = `${READY_PREFIX} ${port} ${token}`;
    if (typeof start.ready === 'string') line = start.ready === 'none' ? null : start.ready;
    if (line !== null) process.stdout.write(`${line}\n`);
    // The application's first call asks for the count of the memories: a large store whose
    // counts do not hold is counted in a thread from now, not from that call.
    setImmediate(() => {
      try {
        memoriesLib().countSoon(ctx);
      } catch (err) {
        log(`the memories are counted at the first call: ${err.code || err.message}`);
      }
    });
    // The rest of the start comes after the first answer, or a moment later when none is asked.
    let timer = null;
    const restOfStart = () => {
      clearTimeout(timer);
      server.off('answered', soon);
      // Scratch files of a writer that died before its rename, this server's
      // last run or the application's, are nobody's now. A writer of this
      // run names itself in its own, which the sweep leaves.
      try {
        sweepDeadScratch(ctx.dataDir);
      } catch (err) {
        log(`the data folder's leftovers cannot be swept: ${err.code || err.message}`);
      }
      server.warmHandlers().catch((err) => {
        log(`cannot answer: ${err.stack || err}`);
        process.exit(1);
      });
      require('./lib/memory').recall.warm(ctx);
    };
    const soon = () => setImmediate(restOfStart);
    server.once('answered', soon);
    timer = setTimeout(restOfStart, REST_OF_START_MS);
    timer.unref();
  });
}

if (require.main === module) main();

module.exports = { createServer, tokenChecker };
