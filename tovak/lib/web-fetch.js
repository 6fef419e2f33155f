'use strict';
// Fetching a web page for the brain, with the care a crawler owes the user's
// computer and the sites it reads: only http and https, never an address on
// this computer or its private network (every address a name resolves to is
// checked, and the connection goes to the address checked), a size and a time
// limit for each page, a bounded number of redirects that must stay on the
// same site, and only HTML. Each refusal is a FetchError whose message says
// why in a sentence the user can read.

const { systemWords } = require('./system-words');
const dns = require('node:dns');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const { isPublicAddress } = require('./addresses');

const MAX_PAGE_BYTES = 2 * 1024 * 1024;
const PAGE_TIMEOUT_MS = 10000;
const MAX_REDIRECTS = 5;
const USER_AGENT = 'Norva/1 (reads the sites its user added)';

// `status`: the site's answer when it refused with one (404, 503...), else
// null; `reached`: whether a connection to the site was made at all.
class FetchError extends Error {
  constructor(message, status = null, reached = status !== null) {
    super(message);
    this.status = status;
    this.reached = reached;
  }
}

// `allowed`: "host:port" texts that may be private all the same (a test's
// own server, named by its test hooks).
function guardedLookup(allowed, port) {
  return (hostname, options, callback) => {
    dns.lookup(hostname, { all: true, verbatim: true }, (err, addresses) => {
      if (err) {
        callback(new FetchError(`The site's name ${hostname} could not be found.`));
        return;
      }
      const open = allowed.has(`${hostname}:${port}`);
      const bad = addresses.find((a) => !isPublicAddress(a.address));
      if (bad && !open) {
        callback(new FetchError(`The site's address ${bad.address} is on this computer or a private network, which Norva does not read.`));
        return;
      }
      const first = addresses[0];
      if (options && options.all) callback(null, [first]);
      else callback(null, first.address, first.family);
    });
  };
}

function hostKey(url) {
  return url.hostname.toLowerCase().replace(/^www\./, '');
}

function sameSite(a, b) {
  return hostKey(a) === hostKey(b) && a.protocol.replace('https:', 'http:') === b.protocol.replace('https:', 'http:');
}

// One request, no redirect followed: {status, headers, location, body}.
function requestOnce(url, { allowed, timeoutMs, maxBytes, wantBody }) {
  return new Promise((resolve, reject) => {
    const mod = url.protocol === 'https:' ? https : http;
    const port = url.port || (url.protocol === 'https:' ? '443' : '80');
    let done = false;
    let connected = false;
    const finish = (fn, value) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (value instanceof FetchError && connected) value.reached = true;
      fn(value);
    };
    const req = mod.request(url, {
      method: 'GET',
      headers: { 'user-agent': USER_AGENT, accept: 'text/html,application/xhtml+xml;q=0.9,text/plain;q=0.5' },
      lookup: guardedLookup(allowed, port),
      agent: false,
    });
    req.on('socket', (socket) => socket.once('connect', () => {
      connected = true;
    }));
    // The whole answer, not only its start, must come within the time.
    const timer = setTimeout(() => {
      req.destroy();
      finish(reject, new FetchError(`The page did not answer within ${Math.round(timeoutMs / 100) / 10} s.`));
    }, timeoutMs);
    req.on('error', (err) => finish(reject, err instanceof FetchError ? err : new FetchError(`The page could not be reached: ${systemWords(err)}.`)));
    req.on('response', (res) => {
      const out = { status: res.statusCode, headers: res.headers, location: res.headers.location ?? null, body: null };
      if (!wantBody(out)) {
        res.destroy();
        finish(resolve, out);
        return;
      }
      const declared = Number(res.headers['content-length']);
      if (Number.isFinite(declared) && declared > maxBytes) {
        res.destroy();
        finish(reject, new FetchError(`The page is larger than ${maxBytes / 1048576} MiB.`));
        return;
      }
      const chunks = [];
      let size = 0;
      res.on('data', (d) => {
        size += d.length;
        if (size > maxBytes) {
          res.destroy();
          finish(reject, new FetchError(`The page is larger than ${maxBytes / 1048576} MiB.`));
          return;
        }
        chunks.push(d);
      });
      res.on('end', () => finish(resolve, { ...out, body: Buffer.concat(chunks) }));
      res.on('error', (err) => finish(reject, new FetchError(`The page was cut off: ${systemWords(err)}.`)));
    });
    req.end();
  });
}

// Fetches `start`, following at most MAX_REDIRECTS redirects on the same
// site. `accept(contentType)` says whether the body is wanted; a page of
// another type is refused with its type named. Answers {url (the final one),
// status, contentType, body}.
async function fetchPage(start, { allowed = new Set(), timeoutMs = PAGE_TIMEOUT_MS, maxBytes = MAX_PAGE_BYTES, accept = isHtml } = {}) {
  let url = new URL(start);
  const seen = new Set();
  for (let hops = 0; ; hops += 1) {
    if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new FetchError('Only http and https addresses are read.');
    if (url.username || url.password) throw new FetchError('An address with a user name or password is not read.');
    seen.add(url.href);
    // A name is checked when it is looked up; an address written out is never looked up.
    const literal = url.hostname.replace(/^\[|\]$/g, '');
    const port = url.port || (url.protocol === 'https:' ? '443' : '80');
    if (net.isIP(literal) && !isPublicAddress(literal) && !allowed.has(`${url.hostname}:${port}`)) {
      throw new FetchError(`The site's address ${literal} is on this computer or a private network, which Norva does not read.`);
    }
    const res = await requestOnce(url, {
      allowed, timeoutMs, maxBytes,
      wantBody: (r) => !(r.status >= 300 && r.status < 400 && r.location) && r.status < 400 && accept(contentTypeOf(r.headers)),
    });
    if (res.status >= 300 && res.status < 400 && res.location) {
      let next;
      try {
        next = new URL(res.location, url);
      } catch {
        throw new FetchError('The page redirects to an address that is not valid.');
      }
      next.hash = '';
      if (seen.has(next.href)) throw new FetchError('The page redirects in a loop.');
      if (hops + 1 > MAX_REDIRECTS) throw new FetchError(`The page redirects more than ${MAX_REDIRECTS} times.`);
      if (!sameSite(next, url)) throw new FetchError(`The page redirects to another site (${next.hostname}).`);
      url = next;
      continue;
    }
    if (res.status >= 400) throw new FetchError(`The page answered with the error ${res.status}.`, res.status);
    if (res.status !== 200) throw new FetchError(`The page answered with the status ${res.status}.`, res.status);
    const type = contentTypeOf(res.headers);
    if (!accept(type)) throw new FetchError(`The page is not HTML (${type || 'no type given'}).`);
    return { url: url.href, status: res.status, contentType: type, body: res.body };
  }
}

function contentTypeOf(headers) {
  const raw = headers['content-type'];
  return typeof raw === 'string' ? raw.split(';')[0].trim().toLowerCase() : '';
}

function isHtml(type) {
  return type === 'text/html' || type === 'application/xhtml+xml';
}

module.exports = { fetchPage, FetchError, sameSite, hostKey, MAX_PAGE_BYTES, PAGE_TIMEOUT_MS, MAX_REDIRECTS };
