'use strict';
// The Security log and agent key operations through the server, as the native
// core calls them: the filter as the whole body (whatever its type), exports,
// refusals in the data, and no key anywhere but in the reply that made it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer } = require('./helpers');
const { TEAM_SERVICE_UNREACHABLE } = require('../lib/handlers/team');

function filesUnder(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full));
    else out.push(full);
  }
  return out;
}

test('keys issued, rotated and revoked through the server; the log lists, counts and exports them', async (t) => {
  const s = await startServer(t);
  const issued = await s.data('agent_key_issue', { client: null, name: '=cmd|"/c calc"!A1' });
  assert.equal(issued.ok, true);
  const second = await s.data('agent_key_issue', { client: 'laptop', name: 'Cursor' });
  const rotated = await s.data('agent_key_rotate', { id: issued.id });
  assert.deepEqual(await s.data('agent_key_revoke', { id: second.id }), { confirmed: true, ok: true });
  assert.deepEqual(await s.data('agent_key_rotate', { id: second.id }),
    { error: 'That key was revoked; issue a new one instead.', ok: false });
  assert.deepEqual(await s.data('agent_key_revoke', { id: 'ak_none' }), { error: 'There is no agent key with that id.', ok: false });

  const { keys } = await s.data('agent_keys_list', {});
  assert.deepEqual(keys.map((k) => [k.name, k.client, k.status, k.lastUsedAt]),
    [['=cmd|"/c calc"!A1', null, 'active', null], ['Cursor', 'laptop', 'revoked', null]]);

  const list = await s.data('audit_list', {});
  assert.deepEqual(list.events.map((e) => e.action), ['credential.revoked', 'credential.rotated', 'credential.issued', 'credential.issued']);
  assert.deepEqual([list.ok, list.total], [true, 4]);
  assert.deepEqual((await s.data('audit_list', { q: 'CURSOR', limit: 1 })).events.map((e) => e.action), ['credential.revoked']);
  assert.equal((await s.data('audit_list', { q: 'CURSOR', limit: 1 })).total, 2);
  assert.deepEqual(await s.data('audit_stats', {}), { byCategory: { credential: 4 }, bySeverity: { info: 4 }, total: 4 });

  const csv = await s.data('audit_export', { category: 'credential', actions: ['credential.issued'] });
  assert.deepEqual([csv.ok, csv.mime, csv.filename, csv.count], [true, 'text/csv', 'norva-audit.csv', 2]);
  const records = csv.content.split('\r\n');
  assert.equal(records.length, 4);
  assert.ok(records[2].includes(',"\'=cmd|""/c calc""!A1",'), records[2]);
  const json = await s.data('audit_export', { format: 'json', limit: 1 });
  assert.deepEqual([json.mime, json.filename, json.count], ['application/json', 'norva-audit.json', 1]);
  assert.deepEqual(JSON.parse(json.content).map((e) => e.action), ['system.log_exported']);
  // Each export is recorded after it is made.
  const exported = (await s.data('audit_list', { action: 'system.log_exported' })).events;
  assert.deepEqual(exported.map((e) => e.detail), [{ count: 1, format: 'json' }, { count: 2, format: 'csv' }]);

  // No key in any file of the home folder, nor in what the server wrote to stderr.
  s.child.kill('SIGTERM');
  await s.closed;
  for (const secret of [issued.secret, second.secret, rotated.secret]) {
    for (const file of filesUnder(s.home)) assert.equal(fs.readFileSync(file, 'utf8').includes(secret), false, file);
    assert.equal(s.out.stderr.includes(secret), false);
  }
});

test('a filter that is not an object or has a bad key is refused in the data, nothing recorded', async (t) => {
  const s = await startServer(t);
  const refused = (error) => ({ error, events: [], ok: false, total: 0 });
  const cases = [
    ['credential', refused('The filter must be an object.')],
    [['credential'], refused('The filter must be an object.')],
    [7, refused('The filter must be an object.')],
    [{ since: 10, until: 9 }, refused('The filter\'s "since" is after its "until".')],
    [{ limit: -5 }, refused('The filter\'s "limit" must be a whole number from 0 up.')],
    [{ actions: 'credential.issued' }, refused('The filter\'s "actions" must be a list of texts.')],
  ];
  for (const [filter, expected] of cases) assert.deepEqual(await s.data('audit_list', filter), expected, JSON.stringify(filter));
  assert.deepEqual(await s.data('audit_export', 'x'), { error: 'The filter must be an object.', ok: false });
  assert.deepEqual(await s.data('audit_export', { format: 'pdf' }), { error: 'The export format must be "csv" or "json".', ok: false });
  assert.deepEqual(await s.data('audit_stats', {}), { byCategory: {}, bySeverity: {}, total: 0 });
  assert.equal(fs.existsSync(path.join(s.dataDir, 'security-log.jsonl')), false);
});

test('the team log sync is the team service refusal; a broken key store is reported and kept', async (t) => {
  const s = await startServer(t);
  assert.deepEqual(await s.data('team_audit_sync', {}), { code: 'offline', error: TEAM_SERVICE_UNREACHABLE, ok: false });
  const file = path.join(s.dataDir, 'agent-keys.json');
  fs.writeFileSync(file, '{"keys": {}}');
  for (const [op, body] of [['agent_keys_list', {}], ['agent_key_issue', { name: 'x', client: null }], ['agent_key_revoke', { id: 'k' }]]) {
    const r = await s.call(op, body);
    assert.deepEqual([r.status, r.json], [200, { ok: false, error: 'agent-keys.json could not be read: it holds no list of keys.' }], op);
  }
  assert.equal(fs.readFileSync(file, 'utf8'), '{"keys": {}}');
});
