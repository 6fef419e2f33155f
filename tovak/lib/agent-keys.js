'use strict';
// Agent keys: the credentials of outside AI agents that read the user's
// memory through the MCP server script. agent-keys.json in the data folder is
// written only by this server and holds, per key, its id, labels, times,
// status and the SHA-256 of its value: never the value itself. The value
// exists in two places only: the reply that issues (or rotates) it, and the
// agent's configuration, where the user puts it as NORVA_AGENT_KEY.
//
// The check that the MCP server script runs reads the store afresh on every
// call, so a revoke or a rotation refuses the very next read of the old key.

const crypto = require('node:crypto');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { withStoreLock } = require('./store-lock');
const { UserError } = require('./errors');
const securityLog = require('./security-log');

const FILE = 'agent-keys.json';
const PREFIX = 'nvk_';
// "nvk_" and 32 random bytes in base64url, without padding.
const KEY_RE = /^nvk_[A-Za-z0-9_-]{43}$/;
const MAX_LABEL = 100;

function storeFile(dataDir) {
  return path.join(dataDir, FILE);
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function readStore(dataDir) {
  const raw = readJson(storeFile(dataDir), { keys: [] });
  if (!isObject(raw) || !Array.isArray(raw.keys) || !raw.keys.every(isObject)) {
    throw new UserError(`${FILE} could not be read: it holds no list of keys.`);
  }
  return raw;
}

function hashOf(secret) {
  return crypto.createHash('sha256').update(secret, 'utf8').digest();
}

function newSecret() {
  const secret = PREFIX + crypto.randomBytes(32).toString('base64url');
  return { secret, hash: hashOf(secret).toString('hex') };
}

// A label is shown in the key list and written into the Security log and its
// exports, one entry a line: no line breaks or other control characters.
function label(value, what, { required }) {
  if (value === undefined || value === null) {
    if (required) return { error: `The key's ${what} is required.` };
    return { value: null };
  }
  if (typeof value !== 'string') return { error: `The key's ${what} must be a text.` };
  const text = value.trim();
  if (text === '') return required ? { error: `The key's ${what} is required.` } : { value: null };
  if (/\p{Cc}/u.test(text)) return { error: `The key's ${what} can't hold line breaks or other control characters.` };
  if (text.length > MAX_LABEL) return { error: `The key's ${what} is longer than ${MAX_LABEL} characters.` };
  return { value: text };
}

const refusal = (error) => ({ error, ok: false });

// Each change is recorded before it is made: a change the log cannot take
// does not happen (the append throws), so none goes unrecorded.
function record(dataDir, action, key) {
  securityLog.appendEntry(dataDir, {
    action,
    actorType: 'user',
    actorName: securityLog.localUser(),
    targetType: 'agent_key',
    targetLabel: key.name,
    detail: { client: key.client, keyId: key.id },
  });
}

function issue(dataDir, body) {
  const name = label(body.name, 'name', { required: true });
  if (name.error) return refusal(name.error);
  const client = label(body.client, 'client', { required: false });
  if (client.error) return refusal(client.error);
  return withStoreLock(storeFile(dataDir), () => issueLocked(dataDir, name.value, client.value));
}

function issueLocked(dataDir, name, client) {
  const store = readStore(dataDir);
  const { secret, hash } = newSecret();
  const key = {
    id: `ak_${crypto.randomBytes(9).toString('base64url')}`,
    name,
    client,
    createdAt: Date.now(),
    status: 'active',
    hash,
  };
  record(dataDir, 'credential.issued', key);
  store.keys.push(key);
  writeJsonAtomic(storeFile(dataDir), store);
  return { client: key.client, id: key.id, name: key.name, ok: true, secret };
}

function findKey(store, id) {
  if (typeof id !== 'string' || id === '') return { error: 'Which key? Its id is required.' };
  const key = store.keys.find((k) => k.id === id);
  return key ? { key } : { error: 'There is no agent key with that id.' };
}

function rotate(dataDir, body) {
  return withStoreLock(storeFile(dataDir), () => rotateLocked(dataDir, body));
}

function rotateLocked(dataDir, body) {
  const store = readStore(dataDir);
  const found = findKey(store, body.id);
  if (found.error) return refusal(found.error);
  const { key } = found;
  if (key.status === 'revoked') return refusal('That key was revoked; issue a new one instead.');
  const { secret, hash } = newSecret();
  record(dataDir, 'credential.rotated', key);
  key.hash = hash;
  key.rotatedAt = Date.now();
  writeJsonAtomic(storeFile(dataDir), store);
  return { client: key.client ?? null, id: key.id, name: key.name ?? null, ok: true, secret };
}

// Once the store is written the next check reads it, so the agent's next read
// is refused: that is what `confirmed` says.
function revoke(dataDir, body) {
  return withStoreLock(storeFile(dataDir), () => revokeLocked(dataDir, body));
}

function revokeLocked(dataDir, body) {
  const store = readStore(dataDir);
  const found = findKey(store, body.id);
  if (found.error) return refusal(found.error);
  const { key } = found;
  if (key.status !== 'revoked') {
    record(dataDir, 'credential.revoked', key);
    key.status = 'revoked';
    key.revokedAt = Date.now();
    writeJsonAtomic(storeFile(dataDir), store);
  }
  return { confirmed: true, ok: true };
}

// The keys as the list shows them, revoked ones included; a key's last use is
// its latest read in the Security log. Neither the value nor its hash leaves.
function list(dataDir) {
  const store = readStore(dataDir);
  const lastUsed = new Map();
  for (const e of securityLog.readEntries(dataDir)) {
    const keyId = isObject(e.detail) ? e.detail.keyId : undefined;
    if (e.action === 'access.agent_read' && typeof keyId === 'string' && e.ts > (lastUsed.get(keyId) ?? -Infinity)) {
      lastUsed.set(keyId, e.ts);
    }
  }
  const keys = store.keys.map((k) => ({
    client: typeof k.client === 'string' ? k.client : null,
    createdAt: Number.isFinite(k.createdAt) ? k.createdAt : null,
    id: k.id,
    lastUsedAt: lastUsed.get(k.id) ?? null,
    name: typeof k.name === 'string' ? k.name : null,
    status: k.status === 'revoked' ? 'revoked' : 'active',
  }));
  return { keys, ok: true };
}

// Whose key `presented` is. Every stored hash is compared, in constant time and
// to the end of the list, so how long a check takes says nothing of how close
// a guess came. Answers {ok: true, key} or {ok: false, reason, error, key?}.
function checkKey(dataDir, presented) {
  const given = typeof presented === 'string' ? presented.trim() : '';
  if (!KEY_RE.test(given)) {
    return { ok: false, reason: 'malformed', error: 'NORVA_AGENT_KEY is not a Norva agent key: it should start with "nvk_".' };
  }
  let store;
  try {
    store = readStore(dataDir);
  } catch (err) {
    // A store that cannot be read vouches for no key.
    return { ok: false, reason: 'unreadable', error: `Agent keys can't be checked: ${err.message}` };
  }
  const want = hashOf(given);
  let match = null;
  for (const key of store.keys) {
    const valid = typeof key.hash === 'string' && /^[0-9a-f]{64}$/.test(key.hash);
    const equal = crypto.timingSafeEqual(valid ? Buffer.from(key.hash, 'hex') : Buffer.alloc(32), want);
    if (equal && valid && match === null) match = key;
  }
  if (match === null) return { ok: false, reason: 'unknown', error: 'This agent key is not known to Norva. Ask for a new key in Norva\'s Security settings.' };
  const key = { client: match.client ?? null, id: match.id, name: match.name ?? null };
  if (match.status === 'revoked') return { ok: false, reason: 'revoked', error: 'This agent key was revoked in Norva.', key };
  return { ok: true, key };
}

// The gate of one tool call of the MCP server script: checks the key and
// records the call in the Security log, a refusal as an alert. Answers null
// when the call may go ahead, else the sentence to refuse it with.
function authorizeToolCall(dataDir, presented, tool) {
  const check = checkKey(dataDir, presented);
  try {
    securityLog.appendEntry(dataDir, gateEntry(check, tool));
  } catch (err) {
    return gateRefusal(check, err);
  }
  return check.ok ? null : check.error;
}

// The same, waiting for the Security log's lock without holding up the MCP
// server's other requests: answers a promise.
async function authorizeToolCallAsync(dataDir, presented, tool) {
  return (await gateToolCallAsync(dataDir, presented, tool)).refusal;
}

// The gate as the MCP server runs it: {refusal: null, key} when the call may
// go ahead, with the key it goes ahead under ({id, name, client}), the one
// name of that app Norva can vouch for; else {refusal: <sentence>, key: null}.
// `said`: what the app calls itself, kept in the entry beside the key's name.
async function gateToolCallAsync(dataDir, presented, tool, said = null) {
  const check = checkKey(dataDir, presented);
  try {
    await securityLog.appendEntryAsync(dataDir, gateEntry(check, tool, said));
  } catch (err) {
    return { refusal: gateRefusal(check, err), key: null };
  }
  return check.ok ? { refusal: null, key: check.key } : { refusal: check.error, key: null };
}

function gateEntry(check, tool, said = null) {
  const saidByApp = typeof said === 'string' && said !== '' ? { saidByApp: said } : {};
  return check.ok
    ? {
      action: 'access.agent_read',
      actorType: 'agent',
      actorName: check.key.name ?? check.key.id,
      targetType: 'memory',
      targetLabel: tool,
      detail: { client: check.key.client, keyId: check.key.id, tool, ...saidByApp },
    }
    : {
      action: 'access.agent_denied',
      result: 'denied',
      actorType: 'agent',
      actorName: check.key ? (check.key.name ?? check.key.id) : 'unknown agent',
      targetType: 'memory',
      targetLabel: tool,
      detail: { keyId: check.key ? check.key.id : null, reason: check.reason, tool, ...saidByApp },
    };
}

// A read that cannot be recorded does not happen.
function gateRefusal(check, err) {
  return check.ok ? `Norva could not record this read in its Security log, so it was refused: ${err.message}` : check.error;
}

// Who made a suggestion, as the inbox and the Security log name them. What an
// app calls itself when it connects is its own word and any app can say
// anything, so only the agent key it connected with names it; an app without
// one is "Unverified app", and its own word for itself is kept beside the name
// as what it said, never in its place. `record` holds what the MCP server
// stored: `client` (the app's own word) and `agent` ({keyId, name}, the key).
const UNVERIFIED_APP = 'Unverified app';

function askerOf(record) {
  const agent = isObject(record.agent) && typeof record.agent.keyId === 'string' ? record.agent : null;
  const said = typeof record.client === 'string' && record.client.trim() !== '' ? record.client : null;
  const keyName = agent !== null && typeof agent.name === 'string' && agent.name !== '' ? agent.name : null;
  return {
    name: agent === null ? UNVERIFIED_APP : keyName ?? agent.keyId,
    keyId: agent === null ? null : agent.keyId,
    said,
  };
}

module.exports = { UNVERIFIED_APP, askerOf, FILE, KEY_RE, issue, rotate, revoke, list, checkKey, authorizeToolCall, authorizeToolCallAsync, gateToolCallAsync };
