'use strict';
// Test hooks. They exist only when NORVA_TOVAK_TEST names a hooks file; the
// file is read again on every request so that a test can change the server's
// behaviour while it runs. The journal never holds a secret: the native
// core's own tests read it, and it may end up in build logs.

const fs = require('node:fs');
const { UserError } = require('./errors');
const { readFileBytes, MAX_STORE_BYTES } = require('./store');

const SECRET_WORDS = new Set(['token', 'key', 'password', 'secret', 'code', 'authorization', 'cookie']);
const REDACTED = '[redacted]';

// `apiKey`, `api_key`, `x-api-key`, `inviteCode` and `password` are secrets;
// `keepId` and `keyword` are not.
function isSecretName(name) {
  return name
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .some((w) => SECRET_WORDS.has(w));
}

function redact(value) {
  if (Array.isArray(value)) return value.map(redact);
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = isSecretName(k) ? REDACTED : redact(v);
    return out;
  }
  return value;
}

function readHooks(file) {
  let bytes;
  try {
    bytes = readFileBytes(file, MAX_STORE_BYTES);
  } catch (err) {
    throw new UserError(`test hooks file cannot be read: ${err.code || err.message}`);
  }
  if (bytes === null) return {};
  const text = bytes.toString('utf8');
  let hooks;
  try {
    hooks = JSON.parse(text);
  } catch {
    throw new UserError('test hooks file is not valid JSON');
  }
  if (!hooks || typeof hooks !== 'object' || Array.isArray(hooks)) throw new UserError('test hooks file must hold a JSON object');
  return hooks;
}

function nonNegativeInt(text) {
  return /^\d+$/.test(text) ? Number(text) : null;
}

// Start-up hooks come from the environment and, taking precedence, from the
// "@start" entry of the hooks file, which a test can change between restarts.
function startHooks(env) {
  const out = {};
  if (env.NORVA_TOVAK_TEST_READY !== undefined) out.ready = env.NORVA_TOVAK_TEST_READY;
  if (env.NORVA_TOVAK_TEST_EXIT !== undefined) out.exit = nonNegativeInt(env.NORVA_TOVAK_TEST_EXIT);
  if (env.NORVA_TOVAK_TEST_STDERR_BYTES !== undefined) out.stderrBytes = nonNegativeInt(env.NORVA_TOVAK_TEST_STDERR_BYTES);
  let fromFile = {};
  try {
    const hooks = readHooks(env.NORVA_TOVAK_TEST);
    if (hooks['@start'] && typeof hooks['@start'] === 'object') fromFile = hooks['@start'];
  } catch (err) {
    process.stderr.write(`tovak: ${err.message}\n`);
  }
  for (const k of ['ready', 'exit', 'stderrBytes']) if (fromFile[k] !== undefined) out[k] = fromFile[k];
  return out;
}

// Exactly `n` bytes, in lines of at most 100 bytes, so that the native core's
// line-by-line copy into its log sees ordinary lines. process.stderr writes to
// a pipe synchronously on Linux, so the bytes are out before we go on.
function writeStderrBytes(n) {
  const line = `${'x'.repeat(99)}\n`;
  const chunk = line.repeat(655);
  let left = n;
  while (left >= chunk.length) {
    process.stderr.write(chunk);
    left -= chunk.length;
  }
  const lines = Math.floor(left / line.length);
  left -= lines * line.length;
  process.stderr.write(line.repeat(lines) + (left > 0 ? `${'x'.repeat(left - 1)}\n` : ''));
}

function createJournal(file) {
  return (entry) => {
    if (!file) return;
    const line = `${JSON.stringify({ ...entry, headers: redact(entry.headers), body: redact(entry.body) })}\n`;
    try {
      fs.appendFileSync(file, line, { mode: 0o600 });
    } catch (err) {
      process.stderr.write(`tovak: journal not written: ${err.code}\n`);
    }
  };
}

module.exports = { redact, isSecretName, readHooks, startHooks, writeStderrBytes, createJournal, REDACTED };
