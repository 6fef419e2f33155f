'use strict';
// Access keys kept in the system keyring: the Secret Service over D-Bus
// (GNOME Keyring, KWallet), reached through libsecret's `secret-tool`. A key
// goes to it on its standard input, never on a command line, and is never
// written to a store, a log or an error. Where no keyring answers, nothing is
// kept and the caller says so. Each key is named by the data folder it
// belongs to, its kind ("server", "provider", "bridge") and an id.

const { spawn } = require('node:child_process');
const path = require('node:path');
const { onPath } = require('./exec-path');
const { UserError } = require('./errors');

const TOOL = 'secret-tool';
// A keyring may ask the user to unlock it; past this nobody is answering.
const WAIT_MS = 20000;
const MAX_KEY = 8192;
const MAX_OUTPUT = 65536;

const NOT_KEPT = 'Norva can\'t keep this key: no system keyring answered on this computer, so nothing was kept. '
  + 'Unlock or start your desktop\'s keyring (GNOME Keyring or KWallet), then try again.';
const NO_TOOL = 'Norva can\'t keep this key: secret-tool, which reaches your system keyring, is not installed '
  + '(the libsecret-tools package), so nothing was kept.';
const NOT_REACHED = 'Norva could not reach your system keyring to read the key it kept. Unlock your keyring, then try again.';

// The keyring could not be used; `message` says so in the user's words.
class KeyringError extends UserError {}

function attributes(ctx, kind, id) {
  return ['application', 'norva', 'data', path.resolve(ctx.dataDir), 'kind', kind, 'id', id];
}

// The key as typed, less surrounding blanks; refused when it cannot be one.
function keyText(value) {
  if (typeof value !== 'string') throw new UserError('The key must be text.');
  const key = value.trim();
  if (key === '') throw new UserError('Paste the key first.');
  if (key.length > MAX_KEY || /\p{Cc}/u.test(key)) throw new UserError('That does not look like an access key.');
  return key;
}

function run(tool, args, input, env) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(tool, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    } catch {
      resolve({ code: null, stdout: '', stderr: 'could not start' });
      return;
    }
    const out = { stdout: [], stderr: [], size: 0 };
    const take = (list) => (chunk) => {
      if (out.size < MAX_OUTPUT) list.push(chunk);
      out.size += chunk.length;
    };
    child.stdout.on('data', take(out.stdout));
    child.stderr.on('data', take(out.stderr));
    const timer = setTimeout(() => child.kill('SIGKILL'), WAIT_MS);
    child.on('error', () => {});
    child.stdin.on('error', () => {});
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout: Buffer.concat(out.stdout).toString('utf8'), stderr: Buffer.concat(out.stderr).toString('utf8') });
    });
    child.stdin.end(input ?? '');
  });
}

// Why the keyring failed, for the server's own log: the tool's first line,
// which names the bus or the collection, never the key.
function note(what, r) {
  const first = r.stderr.split('\n').find((l) => l.trim() !== '') ?? `exit ${r.code}`;
  process.stderr.write(`tovak: the system keyring did not ${what}: ${first.slice(0, 300)}\n`);
}

function createKeyring(ctx, env = process.env) {
  const tool = () => onPath(TOOL, env);

  async function save(kind, id, label, key) {
    const exe = tool();
    if (!exe) throw new KeyringError(NO_TOOL);
    const r = await run(exe, ['store', `--label=${label}`, ...attributes(ctx, kind, id)], key, env);
    if (r.code !== 0) {
      note('keep a key', r);
      throw new KeyringError(NOT_KEPT);
    }
  }

  // The key kept, or null when none is; a keyring that does not answer is a KeyringError.
  async function read(kind, id) {
    const exe = tool();
    if (!exe) throw new KeyringError(NOT_REACHED);
    const r = await run(exe, ['lookup', ...attributes(ctx, kind, id)], '', env);
    if (r.code === 0 && r.stdout !== '') return r.stdout.replace(/\n$/, '');
    if (r.stderr.trim() === '') return null;
    note('give a key back', r);
    throw new KeyringError(NOT_REACHED);
  }

  // Removes a key; answers whether the keyring was reached.
  async function remove(kind, id) {
    const exe = tool();
    if (!exe) return false;
    const r = await run(exe, ['clear', ...attributes(ctx, kind, id)], '', env);
    if (r.code !== 0 && r.stderr.trim() !== '') {
      note('remove a key', r);
      return false;
    }
    return true;
  }

  return { save, read, remove };
}

// The last characters of a key, shown as "ends in …" in place of the key.
function hintOf(key) {
  return key.slice(-4);
}

module.exports = { createKeyring, KeyringError, keyText, hintOf, NOT_KEPT, NO_TOOL };
