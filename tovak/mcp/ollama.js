'use strict';
// Whether an address from the AI app's environment (OLLAMA_HOST) may be
// given the user's notes: only when it is on this machine.

const { isLoopbackHost } = require('../lib/addresses');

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

module.exports = { loopbackServer };
