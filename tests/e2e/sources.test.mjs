// Web sites, LinkedIn, Notion, Brevix and the dictation apps through the headless driver, with the
// checkout's stand-in as the brain server: every command's reply while the server is down, the
// exact bodies it sends, its rejections, its fixed reply when the call fails, and the stand-in's
// own round trips on websites.json, linkedin.json, brevix.json and dictation.json.
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { until } from './driver.mjs';
import { invalidArgs as why, noServer as skip, readText, scripted, serverPids, up, valueText } from './standin.mjs';

const REFUSAL = '{"error":"brain_offline","ok":false}';
const ACK = '{"ok":true}';
const EMPTY_PROFILE = '{"employers":[],"headline":"","name":"","ownCompanies":[],"ownProducts":[],"source":"",'
  + '"summary":"","updatedAt":0,"usesTools":[]}';
const profileFallback = (profile) => `{"error":"tovak_down","ok":false,"profile":${profile}}`;
const OFFLINE = {
  website_status: '{"connected":false,"lastScanAt":null,"memoryCount":0,"pageCount":0,"relationOptions":[],'
    + '"siteCount":0,"sites":[],"stats":{},"url":null}',
  website_detect: '{"found":false,"siteCount":0,"url":null}',
  website_list_sites: '{"error":"brain_offline","ok":false,"sites":[]}',
  linkedin_status: '{"connected":false,"lastSyncAt":null,"memoryCount":0,"processedCount":0,"ready":false,'
    + '"stats":{},"username":null}',
  notion_status: '{"available":false,"connected":false,"lastSyncAt":null,"pageCount":0,"processedCount":0,"stats":{}}',
  notion_detect: '{"found":false,"pageCount":0}',
  brevix_status: '{"available":false,"connected":false,"lastSyncAt":null,"noteCount":0,"processedCount":0,"stats":{}}',
  brevix_detect: '{"found":false,"noteCount":0}',
  dictation_status: '{"auto":false,"cadenceDays":1,"lastSyncAt":null,"nextDueAt":null,"sources":{}}',
  dictation_detect: '{"willow":{"found":false,"label":"Willow Voice","noteCount":0},'
    + '"wisprflow":{"found":false,"label":"Wispr Flow","noteCount":0}}',
};

// Every command: full arguments, the body they send, the body that {} sends (a text: the rejection
// of {}), and the reply while the server is down or the call fails.
const COMMANDS = [
  ['website_connect', { url: '  Acme.io/ ', relationKind: 'own', relationDetail: 'I founded it', parentSiteId: 's0', extra: 1 },
    { parentSiteId: 's0', relationDetail: 'I founded it', relationKind: 'own', url: '  Acme.io/ ' },
    { parentSiteId: null, relationDetail: null, relationKind: null, url: null }, REFUSAL],
  ['website_onboard', { url: null, relation: 'my shop', relationKind: 'own' },
    { relation: 'my shop', relationKind: 'own', url: null },
    { relation: null, relationKind: null, url: null }, REFUSAL],
  ['website_scan', { mode: '', maxPages: -5, siteId: 's1', forceFull: true },
    { forceFull: true, maxPages: -5, mode: '', siteId: 's1' },
    { forceFull: false, maxPages: null, mode: 'commit', siteId: null }, REFUSAL],
  ['website_status', { x: 1 }, {}, {}, OFFLINE.website_status],
  ['website_detect', {}, {}, {}, OFFLINE.website_detect],
  ['website_list_sites', {}, {}, {}, OFFLINE.website_list_sites],
  ['website_update_site', { siteId: 's1', parentSiteId: 's0' },
    { parentSiteId: 's0', relationDetail: null, relationKind: null, siteId: 's1' },
    { parentSiteId: null, relationDetail: null, relationKind: null, siteId: null }, REFUSAL],
  ['website_change_relation', { siteId: 's1', relationKind: 'vendor' }, { relationKind: 'vendor', siteId: 's1' },
    { relationKind: null, siteId: null }, REFUSAL],
  ['website_remove_site', { siteId: 's1', deleteMemories: true }, { deleteMemories: true, siteId: 's1' },
    { deleteMemories: false, siteId: null }, REFUSAL],
  ['website_disconnect', { siteId: 's1' }, { siteId: 's1' }, { siteId: null }, ACK],
  ['website_set_auto', { on: false }, { on: false }, { on: true }, REFUSAL],
  ['website_set_cadence', { days: 0 }, { days: 0 }, { days: 30 }, REFUSAL],
  ['linkedin_status', {}, {}, {}, OFFLINE.linkedin_status],
  ['linkedin_connect', { username: '  ann-lee ' }, { username: '  ann-lee ' }, { username: null }, REFUSAL],
  ['linkedin_disconnect', { x: true }, {}, {}, ACK],
  ['linkedin_set_cadence', { days: -3 }, { days: -3 }, { days: null }, REFUSAL],
  ['linkedin_import_now', { mode: null, limit: 5 }, { limit: 5, mode: 'commit' }, { limit: null, mode: 'commit' }, REFUSAL],
  ['linkedin_sync', { mode: '', limit: 0 }, { limit: 0, mode: '' }, { limit: null, mode: 'commit' }, REFUSAL],
  ['user_profile_build_from_linkedin', { username: { handle: 'ann', n: [1] } }, { username: { handle: 'ann', n: [1] } },
    'reject invalid args `username` for command `user_profile_build_from_linkedin`: command user_profile_build_from_linkedin missing required key username',
    profileFallback(EMPTY_PROFILE)],
  ['notion_status', {}, {}, {}, OFFLINE.notion_status],
  ['notion_detect', {}, {}, {}, OFFLINE.notion_detect],
  ['notion_connect', { dbPath: '' }, { dbPath: '' }, { dbPath: null }, REFUSAL],
  ['notion_disconnect', {}, {}, {}, ACK],
  ['notion_sync', { mode: null, limit: 25, reextract: true }, { limit: 25, mode: 'commit', reextract: true },
    { limit: null, mode: 'commit', reextract: false }, REFUSAL],
  ['brevix_status', {}, {}, {}, OFFLINE.brevix_status],
  ['brevix_detect', {}, {}, {}, OFFLINE.brevix_detect],
  ['brevix_connect', { transcriptsPath: '/no/such place' }, { transcriptsPath: '/no/such place' }, { transcriptsPath: null }, REFUSAL],
  ['brevix_disconnect', {}, {}, {}, ACK],
  ['brevix_sync', { mode: '', limit: -5, reextract: null }, { limit: -5, mode: '', reextract: false },
    { limit: null, mode: 'commit', reextract: false }, REFUSAL],
  ['dictation_status', {}, {}, {}, OFFLINE.dictation_status],
  ['dictation_detect', {}, {}, {}, OFFLINE.dictation_detect],
  ['dictation_set_auto', { enabled: false }, { enabled: false }, { enabled: true }, REFUSAL],
  ['dictation_set_cadence', { days: 7 }, { days: 7 }, { days: null }, REFUSAL],
  ['dictation_import', { source: ' Other ', mode: '', limit: 3, force: true }, { force: true, limit: 3, mode: '', source: ' Other ' },
    'reject invalid args `source` for command `dictation_import`: command dictation_import missing required key source', REFUSAL],
];

test('with the server down every command answers its fixed reply and sends nothing', { skip }, async (t) => {
  // Backoff so long that the killed server stays down for the rest of the test.
  const s = scripted(t, {}, { NORVA_TOVAK_TEST_BACKOFF_MS: '600000' });
  const norva = s.start();
  assert.equal(await up(norva), true);
  const [pid] = await until('the starting line', () => serverPids(readText(s.log)).length && serverPids(readText(s.log)));
  process.kill(pid, 'SIGKILL');
  await until('the server to be seen down', async () => !(await up(norva)));
  const sent = s.journal().length;
  assert.equal(COMMANDS.length, 34);
  for (const [command, args, , , offline] of COMMANDS) {
    assert.equal(valueText(await norva.call(command, args)), offline, command);
  }
  assert.equal(s.journal().length, sent, 'no request while down');
  await norva.close();
});

test('each command sends its body to its own operation, for full and for empty arguments', { skip }, async (t) => {
  // Every operation answers a fixed success, so that only the native side is looked at here.
  const s = scripted(t, Object.fromEntries(COMMANDS.map(([c]) => [c, { data: { from: c, B: 1, a: [] } }])));
  const norva = s.start();
  assert.equal(await up(norva), true);
  for (const [command, full, fullBody, emptyBody] of COMMANDS) {
    for (const [name, args, body] of [['full', full, fullBody], ['empty', {}, emptyBody]]) {
      const before = s.journal().length;
      const reply = await norva.call(command, args);
      if (typeof body === 'string') {
        assert.equal(valueText(reply), body, `${command} ${name}`);
        assert.equal(s.journal().length, before, `${command}: nothing sent`);
        continue;
      }
      assert.equal(valueText(reply), `{"B":1,"a":[],"from":"${command}"}`, `${command} ${name}`);
      const calls = s.journal().slice(before);
      assert.equal(calls.length, 1, `${command} ${name}: one request`);
      assert.equal(calls[0].path, `/${command}`);
      assert.equal(calls[0].refused, undefined, 'the bearer token was accepted');
      // The journal keeps the keys in the order they arrived: byte order.
      assert.equal(JSON.stringify(calls[0].body), JSON.stringify(body), `${command} ${name}`);
    }
  }
  // The two commands with a required argument, given it and nothing else; null is a value for one
  // and a wrong type for the other.
  const sole = [
    ['user_profile_build_from_linkedin', { username: null }, '{"username":null}'],
    ['dictation_import', { source: 'willow' }, '{"force":false,"limit":null,"mode":"commit","source":"willow"}'],
  ];
  for (const [command, args, body] of sole) {
    await norva.call(command, args);
    assert.equal(JSON.stringify(s.journal().at(-1).body), body, command);
  }
  assert.equal(valueText(await norva.call('dictation_import', { source: null })),
    why('source', 'dictation_import', 'invalid type: null, expected a string'));
  await norva.close();
});

test('bad arguments are refused with the reader\'s text before anything is sent', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const cases = [
    ['website_connect', { url: 5 }, why('url', 'website_connect', 'invalid type: integer, expected a string')],
    ['website_scan', { maxPages: 2.5 }, why('maxPages', 'website_scan', 'invalid type: floating point, expected i64')],
    ['website_scan', { maxPages: '10' }, why('maxPages', 'website_scan', 'invalid type: string, expected i64')],
    ['website_scan', { forceFull: 'yes' }, why('forceFull', 'website_scan', 'invalid type: string, expected a boolean')],
    ['website_remove_site', { siteId: 1 }, why('siteId', 'website_remove_site', 'invalid type: integer, expected a string')],
    ['website_disconnect', { siteId: [] }, why('siteId', 'website_disconnect', 'invalid type: sequence, expected a string')],
    ['website_set_auto', { on: 'true' }, why('on', 'website_set_auto', 'invalid type: string, expected a boolean')],
    ['website_set_cadence', { days: 7.5 }, why('days', 'website_set_cadence', 'invalid type: floating point, expected i64')],
    ['website_set_cadence', { days: '7' }, why('days', 'website_set_cadence', 'invalid type: string, expected i64')],
    ['linkedin_connect', { username: 12 }, why('username', 'linkedin_connect', 'invalid type: integer, expected a string')],
    ['linkedin_set_cadence', { days: 1.5 }, why('days', 'linkedin_set_cadence', 'invalid type: floating point, expected i64')],
    ['linkedin_import_now', { mode: 1, limit: 'x' }, why('mode', 'linkedin_import_now', 'invalid type: integer, expected a string')],
    ['notion_connect', { dbPath: 3 }, why('dbPath', 'notion_connect', 'invalid type: integer, expected a string')],
    ['notion_sync', { limit: '25' }, why('limit', 'notion_sync', 'invalid type: string, expected i64')],
    ['brevix_connect', { transcriptsPath: ['/a'] }, why('transcriptsPath', 'brevix_connect', 'invalid type: sequence, expected a string')],
    ['brevix_sync', { limit: 2.5 }, why('limit', 'brevix_sync', 'invalid type: floating point, expected i64')],
    ['brevix_sync', { reextract: 'yes' }, why('reextract', 'brevix_sync', 'invalid type: string, expected a boolean')],
    ['dictation_set_auto', { enabled: 0 }, why('enabled', 'dictation_set_auto', 'invalid type: integer, expected a boolean')],
    ['dictation_import', { mode: 5 }, why('source', 'dictation_import', 'command dictation_import missing required key source')],
    ['dictation_import', { source: 'willow', force: 'no' }, why('force', 'dictation_import', 'invalid type: string, expected a boolean')],
  ];
  for (const [command, args, expected] of cases) assert.equal(valueText(await norva.call(command, args)), expected, command);
  // 2^63 cannot be written as a JavaScript number: the line is sent as text.
  norva.sendRaw('{"id":9001,"window":"main","cmd":"linkedin_sync","args":{"limit":9223372036854775808}}');
  const big = await new Promise((resolve) => { norva.waiting.set(9001, resolve); });
  assert.equal(valueText(big), why('limit', 'linkedin_sync', 'invalid value: integer out of range, expected i64'));
  assert.equal(s.journal().filter((e) => e.op !== 'status').length, 0);
  await norva.close();
});

test('scripted failures: each command answers its fixed reply, the disconnects their acknowledgement', { skip }, async (t) => {
  const kinds = [
    ['error text', { error: 'site is unreachable' }],
    ['not JSON', { raw: '<html>oops</html>', status: 502, contentType: 'text/html' }],
    ['ok as 1', { raw: { ok: 1, data: { connected: true } } }],
  ];
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  // The profile of the fallback comes from a second call, which the stand-in answers for real.
  mkdirSync(path.join(s.home, '.norva'), { recursive: true });
  writeFileSync(path.join(s.home, '.norva', 'user-profile.json'), JSON.stringify({ name: 'Ann', usesTools: ['vim'], updatedAt: 7 }));
  const annProfile = '{"employers":[],"headline":"","name":"Ann","ownCompanies":[],"ownProducts":[],"source":"",'
    + '"summary":"","updatedAt":7,"usesTools":["vim"]}';
  for (const [name, hook] of kinds) {
    s.setHooks(Object.fromEntries(COMMANDS.map(([c]) => [c, hook])));
    const before = s.journal().length;
    const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
    COMMANDS.forEach(([command, , , , offline], i) => {
      const expected = command === 'user_profile_build_from_linkedin' ? profileFallback(annProfile) : offline;
      assert.equal(valueText(replies[i]), expected, `${name}: ${command}`);
    });
    const ops = s.journal().slice(before).map((e) => e.op);
    assert.equal(ops.filter((op) => op === 'user_profile_get').length, 1, `${name}: one second call`);
  }
  // The second call failing as well leaves the empty profile.
  s.setHooks({ user_profile_build_from_linkedin: { error: 'no network' }, user_profile_get: { error: 'busy' } });
  assert.equal(valueText(await norva.call('user_profile_build_from_linkedin', { username: 'ann' })), profileFallback(EMPTY_PROFILE));
  // A success without data answers null; data that is not an object passes unchanged.
  s.setHooks(Object.fromEntries(COMMANDS.map(([c], i) => [c, i % 2 ? { raw: { ok: true } } : { data: [c] }])));
  for (const [i, [command, args]] of COMMANDS.entries()) {
    assert.equal(valueText(await norva.call(command, args)), i % 2 ? 'null' : JSON.stringify([command]), command);
  }
  assert.equal(await up(norva), true, 'failed calls never mark the server down');
  await norva.close();
});

test('the stand-in\'s web sites: connected, listed, related, removed; the rescan settings shown', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const status = () => norva.invoke('website_status');
  assert.deepEqual((await status()).relationOptions.map((o) => o.id), ['own', 'employer', 'client', 'vendor', 'other']);
  for (const [url, error] of [[null, 'url_required'], ['  ', 'url_required'], ['ftp://acme.io', 'invalid_url'], ['https://a:b@acme.io', 'invalid_url']]) {
    assert.equal(valueText(await norva.call('website_connect', { url })), `{"error":"${error}","ok":false}`, String(url));
  }
  const acme = (await norva.invoke('website_connect', { url: '  ACME.io/ ', relationKind: 'own', relationDetail: 'I founded it' })).site;
  assert.equal(acme.url, 'https://acme.io');
  assert.deepEqual((await norva.invoke('website_connect', { url: 'https://acme.io' })).site, acme, 'not doubled');
  const app = (await norva.invoke('website_connect', { url: 'app.acme.io', parentSiteId: acme.id })).site;
  let st = await status();
  assert.deepEqual([st.connected, st.siteCount, st.url], [true, 2, 'https://acme.io']);
  assert.deepEqual(await norva.invoke('website_detect'), { found: true, siteCount: 2, url: 'https://acme.io' });
  const listed = await norva.invoke('website_list_sites');
  assert.deepEqual(listed.sites.map((x) => [x.url, x.parentSiteId]), [['https://acme.io', null], ['https://app.acme.io', acme.id]]);

  let r = await norva.invoke('website_update_site', { siteId: app.id, relationKind: 'client', relationDetail: 'we build it' });
  assert.deepEqual([r.site.relationKind, r.site.relationDetail, r.site.parentSiteId], ['client', 'we build it', acme.id]);
  r = await norva.invoke('website_update_site', { siteId: app.id, parentSiteId: null });
  assert.equal(r.site.parentSiteId, null);
  r = await norva.invoke('website_change_relation', { relationKind: 'vendor' });
  assert.deepEqual([r.site.id, r.site.relationKind], [app.id, 'vendor'], 'the site added last');
  // A site on this computer is never read, and the reason comes back through the native core.
  const local = (await norva.invoke('website_connect', { url: 'http://127.0.0.1:9' })).site;
  const refused = await norva.invoke('website_scan', { siteId: local.id });
  assert.deepEqual([refused.ok, refused.error, refused.reason],
    [false, 'unreachable', "The site's address 127.0.0.1 is on this computer or a private network, which Norva does not read."]);
  assert.equal((await norva.invoke('website_remove_site', { siteId: local.id })).ok, true);

  assert.deepEqual(await norva.invoke('website_set_auto', { on: null }), { ok: true, auto: true });
  assert.deepEqual(await norva.invoke('website_set_cadence', {}), { ok: true, cadenceDays: 30 });
  assert.deepEqual(await norva.invoke('website_set_cadence', { days: 0 }), { ok: false, error: 'invalid_days' });
  assert.deepEqual(await norva.invoke('website_set_cadence', { days: 5 }), { ok: true, cadenceDays: 5 });
  st = await status();
  assert.deepEqual([st.auto, st.cadenceDays], [true, 5]);

  assert.deepEqual(await norva.invoke('website_remove_site', { siteId: app.id }), { ok: true, removed: 1, memoriesDeleted: 0 });
  assert.deepEqual((await norva.invoke('website_list_sites')).sites.map((x) => x.url), ['https://acme.io']);
  assert.deepEqual(await norva.invoke('website_disconnect', {}), { ok: true, removed: 1, memoriesDeleted: 0 });
  st = await status();
  assert.deepEqual([st.connected, st.siteCount, st.url, st.auto, st.cadenceDays], [false, 0, null, true, 5]);
  await norva.close();
});

test('the stand-in\'s LinkedIn, Notion, Brevix and dictation state, through the statuses', { skip }, async (t) => {
  const s = scripted(t);
  const transcripts = path.join(s.home, 'Voice notes');
  for (const f of ['a.txt', 'b.MD', 'c.json', 'later/d.txt', 'e.m4a', '.hidden.txt']) {
    mkdirSync(path.dirname(path.join(transcripts, f)), { recursive: true });
    writeFileSync(path.join(transcripts, f), 'x');
  }
  symlinkSync('/etc', path.join(s.home, 'etc-link'));
  const norva = s.start();
  assert.equal(await up(norva), true);

  assert.deepEqual(await norva.invoke('linkedin_connect', { username: '' }), { ok: false, error: 'username_required' });
  assert.deepEqual(await norva.invoke('linkedin_connect', { username: ' https://www.linkedin.com/in/ann-lee/ ' }), { ok: true, connected: true, username: 'ann-lee' });
  assert.deepEqual(await norva.invoke('linkedin_set_cadence', { days: 14 }), { ok: true, cadenceDays: 14 });
  let li = await norva.invoke('linkedin_status');
  assert.deepEqual([li.connected, li.ready, li.username, li.cadenceDays], [true, true, 'ann-lee', 14]);
  assert.deepEqual(await norva.invoke('linkedin_set_cadence', {}), { ok: true, cadenceDays: null });
  assert.deepEqual(await norva.invoke('linkedin_sync'), { ok: false, error: 'unreachable' });
  assert.deepEqual(await norva.invoke('user_profile_build_from_linkedin', { username: 'ann-lee' }), { ok: false, error: 'unreachable' });
  assert.equal(valueText(await norva.call('linkedin_disconnect')), ACK);
  li = await norva.invoke('linkedin_status');
  assert.deepEqual([li.connected, li.username, li.cadenceDays], [false, null, null]);

  assert.deepEqual(await norva.invoke('notion_detect'), { found: false, pageCount: 0 });
  assert.deepEqual(await norva.invoke('notion_connect', {}), { ok: false, error: 'not_found' });
  assert.equal((await norva.invoke('notion_status')).available, false);

  for (const [transcriptsPath, error] of [[null, 'not_found'], [path.join(s.home, 'nope'), 'not_found'],
    ['/etc', 'invalid_path'], [path.join(s.home, 'etc-link'), 'invalid_path']]) {
    assert.deepEqual(await norva.invoke('brevix_connect', { transcriptsPath }), { ok: false, error }, String(transcriptsPath));
  }
  const linked = await norva.invoke('brevix_connect', { transcriptsPath: transcripts });
  assert.deepEqual(linked, { ok: true, connected: true, transcriptsPath: transcripts, noteCount: 4, complete: true });
  const bx = await norva.invoke('brevix_status');
  assert.deepEqual([bx.available, bx.connected, bx.noteCount], [false, true, 4]);
  // One letter each: the text transcripts are read (too short for a memory), the JSON one is no JSON.
  assert.deepEqual(await norva.invoke('brevix_sync'), { ok: true, read: 3, unchanged: 0, failed: 1, memoriesInserted: 0, noteCount: 4, memoryCount: 0 });
  assert.equal(valueText(await norva.call('brevix_disconnect')), ACK);
  assert.equal((await norva.invoke('brevix_status')).connected, false);

  assert.deepEqual(await norva.invoke('dictation_set_auto', {}), { ok: true, auto: true });
  assert.deepEqual(await norva.invoke('dictation_set_cadence', { days: 3 }), { ok: true, cadenceDays: 3 });
  assert.deepEqual(await norva.invoke('dictation_set_cadence', { days: 0 }), { ok: false, error: 'invalid_days' });
  const dict = await norva.invoke('dictation_status');
  assert.deepEqual([dict.auto, dict.cadenceDays, dict.available, Object.keys(dict.sources)], [true, 3, false, ['willow', 'wisprflow']]);
  assert.deepEqual(await norva.invoke('dictation_import', { source: 'willow' }), { ok: false, error: 'not_found' });
  assert.deepEqual(await norva.invoke('dictation_set_auto', { enabled: false }), { ok: true, auto: false });
  assert.equal((await norva.invoke('dictation_status')).auto, false);
  await norva.close();
});

test('a server slower than the 20 s operations answers each one\'s fixed reply', { skip, timeout: 120000 }, async (t) => {
  // Far beyond the 20 s limit, so that a fixed reply can only mean the call gave up.
  const slow = ['website_status', 'website_disconnect', 'linkedin_disconnect', 'dictation_detect', 'user_profile_build_from_linkedin'];
  const s = scripted(t, Object.fromEntries(slow.map((c) => [c, { delayMs: 200000, data: { late: true } }])));
  const norva = s.start();
  assert.equal(await up(norva), true);
  const rows = COMMANDS.filter(([c]) => slow.includes(c));
  const replies = await Promise.all(rows.map(([command, args]) => norva.call(command, args)));
  rows.forEach(([command, , , , offline], i) => assert.equal(valueText(replies[i]), offline, command));
  await norva.stop();
});
