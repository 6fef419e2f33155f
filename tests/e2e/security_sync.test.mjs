// The Security log, agent keys, cloud sync, the device question and the onboarding reports through
// the headless driver, with the checkout's stand-in as the brain server: the replies while it is
// down, the bodies each command sends, what a failed call answers in each shape, and the stand-in's
// own log, keys, local mode and device choice.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, repoRoot } from './driver.mjs';
import { invalidArgs as why, noServer as skip, scripted, up, valueText } from './standin.mjs';

const UNAVAILABLE = '{"ok":false,"unavailable":true}';
const cloudStatusFailure = (text) => JSON.stringify({ authed: false, baseUrl: null, cloudCounts: null, lastError: text,
  lastSyncAt: null, localCounts: null, mode: 'cloud', syncEnabled: false, unavailable: true });
const cloudModeFailure = (text) => JSON.stringify({ error: text, mode: 'cloud', ok: false, unavailable: true });
const cloudSyncFailure = (text) => JSON.stringify({ error: text, ok: false, result: null, unavailable: true });

// Each command with arguments, its operation, the body it sends for them, and what it answers when
// its call fails with `text` (for the guarded ones, also while the server is down).
const COMMANDS = [
  ['audit_list', {}, 'audit_list', {}, () => '{"events":[],"total":0,"unavailable":true}'],
  ['audit_stats', { filter: { q: 'x' } }, 'audit_stats', {}, () => '{"byCategory":{},"bySeverity":{},"total":0,"unavailable":true}'],
  ['audit_export', { filter: { format: 'json', q: 'Key' } }, 'audit_export', { format: 'json', q: 'Key' }, () => UNAVAILABLE],
  ['team_audit_sync', {}, 'team_audit_sync', {}, () => UNAVAILABLE],
  ['agent_keys_list', {}, 'agent_keys_list', {}, () => '{"keys":[],"unavailable":true}'],
  ['agent_key_issue', {}, 'agent_key_issue', { client: null, name: null }, () => UNAVAILABLE],
  ['agent_key_rotate', { id: 'ak_1' }, 'agent_key_rotate', { id: 'ak_1' }, () => UNAVAILABLE],
  ['agent_key_revoke', { id: '' }, 'agent_key_revoke', { id: '' }, () => UNAVAILABLE],
  ['cloud_sync_status', { mode: 'local' }, 'cloud/status', {}, cloudStatusFailure],
  ['cloud_sync_mode', {}, 'cloud/mode', { mode: null }, cloudModeFailure],
  ['cloud_sync_now', {}, 'cloud/sync', {}, cloudSyncFailure],
  ['onboarding_stage_set', { stage: null }, 'onboarding_stage_set', { stage: null }, () => UNAVAILABLE],
  ['client_event_report', { event: 'onboarding.skip', stage: 'access', props: { waitedForAccess: true } },
    'client_event_report', { event: 'onboarding.skip', props: { waitedForAccess: true }, stage: 'access' }, () => UNAVAILABLE],
  ['client_sources_report', { sources: [{ key: 'aiapp:x', connected: false }] },
    // The journal hides every key named "key", a source's too.
    'client_sources_report', { sources: [{ connected: false, key: '[redacted]' }] }, () => UNAVAILABLE],
  ['multidevice_status', {}, 'multidevice_status', {}, () => '{"ok":false,"shouldPrompt":false,"unavailable":true}'],
  ['multidevice_choose', { choice: 'both' }, 'multidevice_choose', { choice: 'both' }, () => UNAVAILABLE],
  ['multidevice_reset', { all: true }, 'multidevice_reset', {}, () => UNAVAILABLE],
];

test('with the server down each of the 17 answers its fixed reply at once', { skip }, async (t) => {
  const s = scripted(t, {}, { NORVA_TOVAK_TEST_EXIT: '3', NORVA_TOVAK_TEST_BACKOFF_MS: '600000' });
  const norva = s.start();
  assert.equal(await up(norva), false);
  assert.equal(COMMANDS.length, 17);
  const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
  assert.deepEqual(COMMANDS.map(([command], i) => [command, valueText(replies[i])]),
    COMMANDS.map(([command, , , , failed]) => [command, failed('tovak not running')]));
  assert.equal(valueText(replies[8]),
    '{"authed":false,"baseUrl":null,"cloudCounts":null,"lastError":"tovak not running","lastSyncAt":null,'
    + '"localCounts":null,"mode":"cloud","syncEnabled":false,"unavailable":true}');
  assert.deepEqual(s.journal(), [], 'no request was made');
  await norva.close();
});

test('each command sends its body to its operation; a failed call keeps its text only in the cloud trio', { skip }, async (t) => {
  const s = scripted(t, Object.fromEntries(COMMANDS.map(([, , op]) => [op, { data: { from: op, b: { y: 2, X: 1 } } }])));
  const norva = s.start();
  assert.equal(await up(norva), true);
  for (const [command, args, op, body] of COMMANDS) {
    const before = s.journal().length;
    assert.equal(valueText(await norva.call(command, args)), `{"b":{"X":1,"y":2},"from":"${op}"}`, command);
    const calls = s.journal().slice(before);
    assert.equal(calls.length, 1, `${command}: one request`);
    assert.equal(calls[0].path, `/${op}`);
    assert.equal(calls[0].refused, undefined);
    assert.equal(JSON.stringify(calls[0].body), JSON.stringify(body), command);
  }
  // The filter is the whole body, whatever JSON it is.
  const sent = async (command, args) => {
    await norva.call(command, args);
    return JSON.stringify(s.journal().at(-1).body);
  };
  assert.equal(await sent('audit_list', { filter: null }), '{}');
  assert.equal(await sent('audit_list', { filter: 'credential' }), '"credential"');
  assert.equal(await sent('audit_list', { filter: ['a', 1] }), '["a",1]');
  assert.equal(await sent('audit_export', { filter: 42 }), '42');
  assert.equal(await sent('agent_key_issue', { name: 'Bot', client: 'cli' }), '{"client":"cli","name":"Bot"}');
  assert.equal(await sent('cloud_sync_mode', { mode: '' }), '{"mode":""}');

  const kinds = [
    ['error text', { error: 'cloud said no' }, 'cloud said no'],
    ['empty error text', { error: '' }, ''],
    ['not JSON', { raw: '<html>', status: 502, contentType: 'text/html' }, 'error decoding response body'],
    ['ok as "true"', { raw: { ok: 'true', data: {} } }, 'tovak error'],
  ];
  for (const [name, hook, text] of kinds) {
    s.setHooks(Object.fromEntries(COMMANDS.map(([, , op]) => [op, hook])));
    const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
    assert.deepEqual(COMMANDS.map(([command], i) => [command, valueText(replies[i])]),
      COMMANDS.map(([command, , , , failed]) => [command, failed(text)]), name);
  }
  assert.equal(await up(norva), true);
  await norva.close();
});

test('bad arguments are refused before anything is sent', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const missing = (key, command) => why(key, command, `command ${command} missing required key ${key}`);
  const cases = [
    ['agent_key_revoke', {}, missing('id', 'agent_key_revoke')],
    ['agent_key_revoke', { id: null }, why('id', 'agent_key_revoke', 'invalid type: null, expected a string')],
    ['agent_key_rotate', { id: 5 }, why('id', 'agent_key_rotate', 'invalid type: integer, expected a string')],
    ['agent_key_issue', { name: 5 }, why('name', 'agent_key_issue', 'invalid type: integer, expected a string')],
    ['client_event_report', { event: 'onboarding.skip' }, missing('stage', 'client_event_report')],
    ['client_event_report', { event: 'e', stage: null }, missing('props', 'client_event_report')],
    ['cloud_sync_mode', { mode: 5 }, why('mode', 'cloud_sync_mode', 'invalid type: integer, expected a string')],
    ['multidevice_choose', {}, missing('choice', 'multidevice_choose')],
    ['onboarding_stage_set', { step: 'ai' }, missing('stage', 'onboarding_stage_set')],
  ];
  for (const [command, args, expected] of cases) assert.equal(valueText(await norva.call(command, args)), expected, command);
  assert.equal(s.journal().filter((e) => e.op !== 'status').length, 0);
  await norva.close();
});

function filesUnder(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) out.push(...filesUnder(full)); else out.push(full);
  }
  return out;
}

test('the stand-in keeps the log and the keys for real, stays local and keeps one device', { skip }, async (t) => {
  const s = scripted(t, {}, {}, { testMode: false });
  const norva = s.start();
  assert.equal(await up(norva), true);
  const FORMULA = '=HYPERLINK("http://x.example","open")';

  // Keys: issue, list, rotate, revoke.
  const first = await norva.invoke('agent_key_issue', { name: FORMULA });
  const second = await norva.invoke('agent_key_issue', { name: 'Cursor', client: 'laptop' });
  assert.deepEqual(Object.keys(first), ['client', 'id', 'name', 'ok', 'secret']);
  assert.match(first.secret, /^nvk_[A-Za-z0-9_-]{43}$/);
  assert.deepEqual(await norva.invoke('agent_key_issue', { name: 'two\nlines' }),
    { error: "The key's name can't hold line breaks or other control characters.", ok: false });
  const rotated = await norva.invoke('agent_key_rotate', { id: first.id });
  assert.deepEqual([rotated.ok, rotated.id, rotated.name], [true, first.id, FORMULA]);
  assert.notEqual(rotated.secret, first.secret);
  assert.equal(valueText(await norva.call('agent_key_revoke', { id: second.id })), '{"confirmed":true,"ok":true}');
  assert.equal(valueText(await norva.call('agent_key_revoke', { id: 'ak_missing' })), '{"error":"There is no agent key with that id.","ok":false}');
  const { keys } = await norva.invoke('agent_keys_list');
  assert.deepEqual(keys.map((k) => [k.id, k.name, k.client, k.status, k.lastUsedAt]),
    [[first.id, FORMULA, null, 'active', null], [second.id, 'Cursor', 'laptop', 'revoked', null]]);

  // The key check of the MCP server script sees the changes at once: the new key reads, the old and
  // the revoked ones are refused, and each attempt is in the log.
  const agentKeys = path.join(repoRoot, 'tovak', 'lib', 'agent-keys.js');
  const check = (secret) => spawnSync(process.execPath, ['-e',
    `process.stdout.write(JSON.stringify(require(${JSON.stringify(agentKeys)}).authorizeToolCall(process.argv[1], process.argv[2], 'memory_search')))`,
    s.dataDir, secret], { encoding: 'utf8' }).stdout;
  assert.equal(check(rotated.secret), 'null');
  assert.equal(check(first.secret), JSON.stringify("This agent key is not known to Norva. Ask for a new key in Norva's Security settings."));
  assert.equal(check(second.secret), JSON.stringify('This agent key was revoked in Norva.'));
  assert.equal((await norva.invoke('agent_keys_list')).keys[0].lastUsedAt > 0, true);

  // The log: newest first, filters, limit and total.
  const all = await norva.invoke('audit_list');
  assert.deepEqual(all.events.map((e) => e.action), ['access.agent_denied', 'access.agent_denied', 'access.agent_read',
    'credential.revoked', 'credential.rotated', 'credential.issued', 'credential.issued']);
  assert.equal(all.total, 7);
  const page = await norva.invoke('audit_list', { filter: { category: 'credential', limit: 2 } });
  assert.deepEqual([page.events.map((e) => e.action), page.total], [['credential.revoked', 'credential.rotated'], 4]);
  const found = await norva.invoke('audit_list', { filter: { q: 'cursor', excludeActions: ['credential.issued'] } });
  assert.deepEqual(found.events.map((e) => [e.action, e.severity]), [['access.agent_denied', 'alert'], ['credential.revoked', 'info']]);
  assert.equal(valueText(await norva.call('audit_list', { filter: 'cursor' })),
    '{"error":"The filter must be an object.","events":[],"ok":false,"total":0}');
  assert.equal(valueText(await norva.call('audit_list', { filter: { since: 2, until: 1 } })),
    '{"error":"The filter\'s \\"since\\" is after its \\"until\\".","events":[],"ok":false,"total":0}');
  assert.deepEqual(await norva.invoke('audit_stats'),
    { byCategory: { access: 3, credential: 4 }, bySeverity: { alert: 2, info: 5 }, total: 7 });

  // A CSV export in which the formula-like name is plain text; the export is recorded after.
  const csv = await norva.invoke('audit_export', { filter: { action: 'credential.issued' } });
  assert.deepEqual([csv.ok, csv.mime, csv.filename, csv.count], [true, 'text/csv', 'norva-audit.csv', 2]);
  const cells = csv.content.split('\r\n')[2];
  assert.ok(cells.includes(`,"'=HYPERLINK(""http://x.example"",""open"")",`), cells);
  assert.equal((await norva.invoke('audit_list', { filter: { limit: 1 } })).events[0].action, 'system.log_exported');
  assert.equal((await norva.invoke('team_audit_sync')).code, 'offline');

  // Local mode, and it stays local.
  const status = await norva.invoke('cloud_sync_status');
  assert.equal(JSON.stringify(status), '{"authed":false,"baseUrl":null,"cloudCounts":null,"lastError":null,"lastSyncAt":null,"localCounts":0,"mode":"local","syncEnabled":false}');
  assert.equal(valueText(await norva.call('cloud_sync_mode', { mode: 'local' })), '{"mode":"local","ok":true}');
  const toCloud = await norva.invoke('cloud_sync_mode', { mode: 'cloud' });
  assert.deepEqual([toCloud.ok, toCloud.code, toCloud.mode, toCloud.unavailable], [false, 'offline', 'local', undefined]);
  assert.match(toCloud.error, /^Cloud sync needs the Norva cloud service/);
  assert.equal((await norva.invoke('cloud_sync_now')).code, 'offline');

  // One device: the choice stored and forgotten; the stage kept; reports acknowledged.
  assert.equal((await norva.invoke('multidevice_status')).choice, null);
  assert.equal(valueText(await norva.call('multidevice_choose', { choice: 'separate' })), '{"ok":true,"pulled":{"inserted":0,"updated":0}}');
  const device = await norva.invoke('multidevice_status');
  assert.deepEqual([device.choice, device.shouldPrompt, device.devices.length, device.devices[0].platform], ['separate', false, 1, 'linux']);
  assert.equal((await norva.invoke('multidevice_choose', { choice: 'unified' })).code, 'offline');
  assert.equal(valueText(await norva.call('multidevice_reset')), '{"ok":true}');
  assert.equal((await norva.invoke('multidevice_status')).choice, null);
  assert.equal(valueText(await norva.call('onboarding_stage_set', { stage: 'completed' })), '{"ok":true}');
  assert.equal(JSON.parse(readFileSync(path.join(s.dataDir, 'device.json'), 'utf8')).onboarding.stage, 'completed');
  assert.equal(valueText(await norva.call('client_event_report', { event: 'onboarding.website', stage: 'website', props: null })), '{"ok":true}');
  await norva.close();

  // Neither key in any file under the home folder, nor in what the driver printed.
  for (const secret of [first.secret, second.secret, rotated.secret]) {
    for (const file of filesUnder(s.home)) assert.equal(readFileSync(file, 'utf8').includes(secret), false, file);
    assert.equal(norva.stderr.includes(secret), false);
  }
  assert.equal(statSync(path.join(s.dataDir, 'security-log.jsonl')).mode & 0o777, 0o600);
  assert.equal(statSync(path.join(s.dataDir, 'agent-keys.json')).mode & 0o777, 0o600);
});
