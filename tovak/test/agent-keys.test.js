'use strict';
// Agent keys: what is stored (never the key), the check that the MCP server
// script runs on every tool call, and the Security log entries of each change
// and each read.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const keys = require('../lib/agent-keys');
const log = require('../lib/security-log');

function fresh(t) {
  return path.join(tempDir(t), '.norva');
}

// Every file of the data folder, as text.
function everything(dataDir) {
  return fs.readdirSync(dataDir).map((name) => fs.readFileSync(path.join(dataDir, name), 'utf8')).join('\n');
}

test('an issued key is "nvk_" and 32 random bytes, stored only as its SHA-256', (t) => {
  const dataDir = fresh(t);
  const a = keys.issue(dataDir, { name: '  Claude Desktop ', client: null });
  const b = keys.issue(dataDir, { name: 'Cursor', client: 'laptop' });
  assert.deepEqual(Object.keys(a), ['client', 'id', 'name', 'ok', 'secret']);
  assert.deepEqual([a.name, a.client, a.ok, b.client], ['Claude Desktop', null, true, 'laptop']);
  for (const { secret } of [a, b]) {
    assert.match(secret, keys.KEY_RE);
    assert.equal(Buffer.from(secret.slice(4), 'base64url').length, 32);
  }
  assert.notEqual(a.secret, b.secret);
  assert.notEqual(a.id, b.id);
  const text = everything(dataDir);
  for (const { secret } of [a, b]) {
    assert.equal(text.includes(secret), false, 'no key in any file');
    assert.equal(text.includes(secret.slice(4)), false);
  }
  const stored = JSON.parse(fs.readFileSync(path.join(dataDir, keys.FILE), 'utf8')).keys;
  assert.deepEqual(stored.map((k) => [k.name, k.status, typeof k.createdAt, /^[0-9a-f]{64}$/.test(k.hash)]),
    [['Claude Desktop', 'active', 'number', true], ['Cursor', 'active', 'number', true]]);
  assert.equal(fs.statSync(path.join(dataDir, keys.FILE)).mode & 0o777, 0o600);
});

test('names and clients are checked: no line breaks or control characters, not too long', (t) => {
  const dataDir = fresh(t);
  const cases = [
    [{ name: null, client: null }, "The key's name is required."],
    [{}, "The key's name is required."],
    [{ name: '   ' }, "The key's name is required."],
    [{ name: 5 }, "The key's name must be a text."],
    [{ name: 'two\nlines' }, "The key's name can't hold line breaks or other control characters."],
    [{ name: 'bell\u0007' }, "The key's name can't hold line breaks or other control characters."],
    [{ name: 'x'.repeat(101) }, "The key's name is longer than 100 characters."],
    [{ name: 'ok', client: 'a\rb' }, "The key's client can't hold line breaks or other control characters."],
    [{ name: 'ok', client: ['x'] }, "The key's client must be a text."],
  ];
  for (const [body, error] of cases) assert.deepEqual(keys.issue(dataDir, body), { error, ok: false }, JSON.stringify(body));
  assert.equal(fs.existsSync(path.join(dataDir, keys.FILE)), false, 'nothing stored for a refusal');
  // A name that looks like a formula is the user's to choose; the export makes it plain text.
  assert.equal(keys.issue(dataDir, { name: '=HYPERLINK("http://x")', client: '' }).ok, true);
  assert.equal(keys.list(dataDir).keys[0].client, null);
});

test('the key check: good, rotated away, revoked, unknown, and not a key at all', (t) => {
  const dataDir = fresh(t);
  const kept = keys.issue(dataDir, { name: 'Kept' });
  const rotated = keys.issue(dataDir, { name: 'Rotated' });
  const revoked = keys.issue(dataDir, { name: 'Revoked' });
  const renewed = keys.rotate(dataDir, { id: rotated.id });
  assert.deepEqual(keys.revoke(dataDir, { id: revoked.id }), { confirmed: true, ok: true });
  const unknown = `nvk_${'A'.repeat(43)}`;

  const outcome = (presented) => {
    const r = keys.checkKey(dataDir, presented);
    return r.ok ? `ok ${r.key.name}` : `${r.reason}${r.key ? ` ${r.key.name}` : ''}`;
  };
  const cases = [
    [kept.secret, 'ok Kept'],
    [`  ${kept.secret}\n`, 'ok Kept'],
    [renewed.secret, 'ok Rotated'],
    [rotated.secret, 'unknown'],
    [revoked.secret, 'revoked Revoked'],
    [unknown, 'unknown'],
    ['', 'malformed'],
    [undefined, 'malformed'],
    [kept.secret.slice(4), 'malformed'],
    [kept.secret.slice(0, -1), 'malformed'],
    [`${kept.secret}A`, 'malformed'],
    [`nvk_${'+'.repeat(43)}`, 'malformed'],
    [kept.secret.replace('nvk_', 'NVK_'), 'malformed'],
  ];
  for (const [presented, expected] of cases) assert.equal(outcome(presented), expected, JSON.stringify(presented));
  assert.equal(renewed.id, rotated.id);
  assert.equal(renewed.name, 'Rotated');
});

test('the check reads the store afresh: a change made by another process counts at once', (t) => {
  const dataDir = fresh(t);
  const { secret } = keys.issue(dataDir, { name: 'A' });
  assert.equal(keys.checkKey(dataDir, secret).ok, true);
  const file = path.join(dataDir, keys.FILE);
  const store = JSON.parse(fs.readFileSync(file, 'utf8'));
  store.keys[0].status = 'revoked';
  fs.writeFileSync(file, JSON.stringify(store));
  assert.equal(keys.checkKey(dataDir, secret).reason, 'revoked');
  // A store that cannot be read vouches for no key, and is left as it is.
  fs.writeFileSync(file, '{"keys": [');
  const broken = keys.checkKey(dataDir, secret);
  assert.equal(broken.reason, 'unreadable');
  assert.match(broken.error, /agent-keys\.json could not be read/);
  assert.throws(() => keys.issue(dataDir, { name: 'B' }), /agent-keys\.json could not be read/);
  assert.throws(() => keys.list(dataDir), /agent-keys\.json could not be read/);
  assert.equal(fs.readFileSync(file, 'utf8'), '{"keys": [');
});

test('rotate and revoke: unknown ids and rotating a revoked key are refused; a second revoke changes nothing', (t) => {
  const dataDir = fresh(t);
  const { id } = keys.issue(dataDir, { name: 'A' });
  const cases = [
    [keys.rotate, { id: 'ak_nope' }, 'There is no agent key with that id.'],
    [keys.revoke, { id: 'ak_nope' }, 'There is no agent key with that id.'],
    [keys.revoke, { id: '' }, 'Which key? Its id is required.'],
    [keys.rotate, {}, 'Which key? Its id is required.'],
    [keys.rotate, { id: 7 }, 'Which key? Its id is required.'],
  ];
  for (const [fn, body, error] of cases) assert.deepEqual(fn(dataDir, body), { error, ok: false }, JSON.stringify(body));
  keys.revoke(dataDir, { id });
  const before = fs.readFileSync(path.join(dataDir, keys.FILE), 'utf8');
  assert.deepEqual(keys.rotate(dataDir, { id }), { error: 'That key was revoked; issue a new one instead.', ok: false });
  assert.deepEqual(keys.revoke(dataDir, { id }), { confirmed: true, ok: true });
  assert.equal(fs.readFileSync(path.join(dataDir, keys.FILE), 'utf8'), before);
  assert.deepEqual(log.readEntries(dataDir).map((e) => e.action), ['credential.issued', 'credential.revoked']);
});

test('each change and each tool call is in the Security log, never the key', (t) => {
  const dataDir = fresh(t);
  const issued = keys.issue(dataDir, { name: 'Claude Desktop', client: 'claude' });
  assert.equal(keys.authorizeToolCall(dataDir, issued.secret, 'memory_search'), null);
  const renewed = keys.rotate(dataDir, { id: issued.id });
  assert.equal(keys.authorizeToolCall(dataDir, issued.secret, 'memory_search'),
    "This agent key is not known to Norva. Ask for a new key in Norva's Security settings.");
  assert.equal(keys.authorizeToolCall(dataDir, renewed.secret, 'memory_get'), null);
  keys.revoke(dataDir, { id: issued.id });
  assert.equal(keys.authorizeToolCall(dataDir, renewed.secret, 'memory_get'), 'This agent key was revoked in Norva.');
  assert.match(keys.authorizeToolCall(dataDir, 'sk-not-ours', 'memory_get'), /^NORVA_AGENT_KEY is not a Norva agent key/);

  const entries = log.readEntries(dataDir);
  const row = (e) => [e.action, e.severity, e.result, e.actorType, e.actorName, e.targetType, e.targetLabel, e.detail.reason ?? e.detail.tool ?? null];
  assert.deepEqual(entries.map(row), [
    ['credential.issued', 'info', 'success', 'user', log.localUser(), 'agent_key', 'Claude Desktop', null],
    ['access.agent_read', 'info', 'success', 'agent', 'Claude Desktop', 'memory', 'memory_search', 'memory_search'],
    ['credential.rotated', 'info', 'success', 'user', log.localUser(), 'agent_key', 'Claude Desktop', null],
    ['access.agent_denied', 'alert', 'denied', 'agent', 'unknown agent', 'memory', 'memory_search', 'unknown'],
    ['access.agent_read', 'info', 'success', 'agent', 'Claude Desktop', 'memory', 'memory_get', 'memory_get'],
    ['credential.revoked', 'info', 'success', 'user', log.localUser(), 'agent_key', 'Claude Desktop', null],
    ['access.agent_denied', 'alert', 'denied', 'agent', 'Claude Desktop', 'memory', 'memory_get', 'revoked'],
    ['access.agent_denied', 'alert', 'denied', 'agent', 'unknown agent', 'memory', 'memory_get', 'malformed'],
  ]);
  const text = everything(dataDir);
  for (const secret of [issued.secret, renewed.secret, 'sk-not-ours']) assert.equal(text.includes(secret), false);

  // The list: revoked keys too, the last read as the last use, neither key nor hash.
  const listed = keys.list(dataDir);
  assert.deepEqual(Object.keys(listed.keys[0]), ['client', 'createdAt', 'id', 'lastUsedAt', 'name', 'status']);
  assert.equal(listed.keys[0].status, 'revoked');
  assert.equal(listed.keys[0].lastUsedAt, entries[4].ts);
  assert.equal(keys.list(fresh(t)).keys.length, 0);
  const other = keys.issue(dataDir, { name: 'Never used' });
  assert.equal(keys.list(dataDir).keys.find((k) => k.id === other.id).lastUsedAt, null);
});

test('a read or a change that cannot be recorded does not happen', (t) => {
  const dataDir = fresh(t);
  const { id, secret } = keys.issue(dataDir, { name: 'A' });
  const file = path.join(dataDir, log.FILE);
  fs.rmSync(file);
  fs.mkdirSync(file);
  assert.match(keys.authorizeToolCall(dataDir, secret, 'memory_search'), /^Norva could not record this read in its Security log, so it was refused: /);
  const store = fs.readFileSync(path.join(dataDir, keys.FILE), 'utf8');
  assert.throws(() => keys.issue(dataDir, { name: 'B' }), /is not a regular file/);
  assert.throws(() => keys.rotate(dataDir, { id }), /is not a regular file/);
  assert.throws(() => keys.revoke(dataDir, { id }), /is not a regular file/);
  assert.equal(fs.readFileSync(path.join(dataDir, keys.FILE), 'utf8'), store);
  assert.equal(keys.checkKey(dataDir, secret).ok, true);
});
