// The team-service commands (account and session, teams, invites, team brain, pushes) through the
// headless driver, with the checkout's stand-in as the brain server: the replies while it is down,
// the bodies each command sends, the replies to each way a call can fail, calls held by a slow
// server, and the stand-in's own honest refusal.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, until } from './driver.mjs';
import { invalidArgs as why, noServer as skip, readText, scripted, serverPids, up, valueText } from './standin.mjs';

const failure = (text) => JSON.stringify({ error: text, ok: false });

const UNAVAILABLE = '{"ok":false,"unavailable":true}';
const NO_SESSION = '{"signedIn":false,"unavailable":true}';
const GUARDED = new Set(['team_start', 'team_verify_email', 'team_resend_code', 'team_login', 'team_signup',
  'team_auth0_login', 'team_logout', 'team_session']);
// What a command answers when its call fails with `text`.
const failedReply = (command, text) => {
  if (command === 'team_session') return NO_SESSION;
  return GUARDED.has(command) ? UNAVAILABLE : failure(text);
};

// Every command with arguments, the body it sends for them as the journal keeps it (credentials
// redacted, keys in the order they arrived: byte order), and its reply while the server is down.
const PASSWORD = 'pw-Zq8!team 4u';
const CODE = '736150';
const TOKEN = 'eyJ0b2tlbi1zZWNyZXQ';
const R = '[redacted]';
const DOWN = failure('tovak not running');
const COMMANDS = [
  ['team_start', { email: 'a@b.c' }, { baseUrl: null, email: 'a@b.c' }, UNAVAILABLE],
  ['team_verify_email', { email: 'a@b.c', code: CODE }, { baseUrl: null, code: R, email: 'a@b.c' }, UNAVAILABLE],
  ['team_resend_code', { baseUrl: 'https://t.example', email: 'a@b.c' }, { baseUrl: 'https://t.example', email: 'a@b.c' }, UNAVAILABLE],
  ['team_login', { email: 'a@b.c', password: PASSWORD }, { baseUrl: null, email: 'a@b.c', password: R }, UNAVAILABLE],
  ['team_signup', { email: 'a@b.c', password: 'pw' }, { baseUrl: null, email: 'a@b.c', name: '', password: R, teamName: 'Personal workspace' }, UNAVAILABLE],
  ['team_auth0_login', { code: CODE, codeVerifier: TOKEN, redirectUri: 'norvaai://auth/callback', accessToken: '' },
    { baseUrl: null, code: R, codeVerifier: R, redirectUri: 'norvaai://auth/callback', teamName: null }, UNAVAILABLE],
  ['team_logout', { everywhere: true }, {}, UNAVAILABLE],
  ['team_session', { teamId: 't1' }, {}, NO_SESSION],
  ['teams_list', { x: 1 }, {}, DOWN],
  ['team_create', { name: ' Acme ' }, { name: ' Acme ' }, DOWN],
  ['team_rename', { teamId: 't1', name: 'B' }, { name: 'B', teamId: 't1' }, DOWN],
  ['team_delete', { teamId: 't1' }, { teamId: 't1' }, DOWN],
  ['team_leave', { teamId: 't1' }, { teamId: 't1' }, DOWN],
  ['team_set_active', {}, { teamId: null }, DOWN],
  ['team_sync_mode_set', { teamId: 't1', syncMode: 'auto' }, { syncMode: 'auto', teamId: 't1' }, DOWN],
  ['team_member_promote', { teamId: 't1', membershipId: 'm1' }, { membershipId: 'm1', teamId: 't1' }, DOWN],
  ['team_member_remove', { teamId: 't1', membershipId: 'm1' }, { membershipId: 'm1', teamId: 't1' }, DOWN],
  ['team_join_info', { teamId: null }, { teamId: null }, DOWN],
  ['team_join_rotate', { teamId: '' }, { teamId: '' }, DOWN],
  ['team_invites_list', { teamId: 't1' }, { teamId: 't1' }, DOWN],
  ['team_invite_cancel', { teamId: 't1', inviteId: 'i1' }, { inviteId: 'i1', teamId: 't1' }, DOWN],
  ['invite_create', { teamId: 't1' }, { email: null, role: null, teamId: 't1' }, DOWN],
  ['invite_preview', { code: 'abcdEFGH_12' }, { code: R }, DOWN],
  ['invite_accept', { code: 'abcdEFGH_12' }, { code: R }, DOWN],
  ['invite_accept_by_id', { inviteId: 'i1' }, { inviteId: 'i1' }, DOWN],
  ['invite_reject', { inviteId: 'i1' }, { inviteId: 'i1' }, DOWN],
  ['invites_list', {}, {}, DOWN],
  ['team_brain_summary', { teamId: 't1' }, {}, DOWN],
  ['team_brain_buckets', {}, {}, DOWN],
  ['team_entity_candidates', {}, {}, DOWN],
  ['team_skill_candidates', {}, { force: false }, DOWN],
  ['entity_team_shares', {}, {}, DOWN],
  ['entity_team_share_set', { entityIds: null }, { entityIds: null, shared: true, teamId: null }, DOWN],
  ['team_brain_share', { selection: { skills: ['b', 'a'], agents: [] } },
    { entityChanges: null, name: null, note: null, selection: { agents: [], skills: ['b', 'a'] }, teamId: null }, DOWN],
  ['team_brain_status', {}, { teamId: null }, DOWN],
  ['config_team_roster', {}, { teamId: null }, DOWN],
  ['config_pushes_list', { teamId: 't1' }, { teamId: 't1' }, DOWN],
  ['config_push_sync', { pushId: '' }, { pushId: '', teamId: null }, DOWN],
  ['config_push_delete', { pushId: 'p1' }, { pushId: 'p1', teamId: null }, DOWN],
  ['config_item_sync', { pushId: 'p1', itemKey: 'skill:s' }, { itemKey: R, pushId: 'p1', teamId: null }, DOWN],
  ['config_item_unsync', { pushId: 'p1', itemKey: 'skill:s', teamId: 't1' }, { itemKey: R, pushId: 'p1', teamId: 't1' }, DOWN],
  ['config_import_code', { importCode: 'AB-cd_12' }, { importCode: R }, DOWN],
  ['share_link_create', { selection: null, name: 'Kit' }, { description: null, name: 'Kit', selection: null }, DOWN],
];

test('with the server down each of the 43 answers its fixed reply and sends nothing', { skip }, async (t) => {
  // The server exits before its ready line, and the long backoff keeps it from coming back.
  const s = scripted(t, {}, { NORVA_TOVAK_TEST_EXIT: '3', NORVA_TOVAK_TEST_BACKOFF_MS: '600000' });
  const norva = s.start();
  assert.equal(await up(norva), false);
  assert.equal(COMMANDS.length, 43);
  const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
  const answered = COMMANDS.map(([command], i) => [command, valueText(replies[i])]);
  assert.deepEqual(answered, COMMANDS.map(([command, , , down]) => [command, down]));
  assert.deepEqual(s.journal(), [], 'no request was made');
  await norva.close();
});

test('each command sends its body to its own operation with the token', { skip }, async (t) => {
  // Every operation answers a fixed success, so that only the native side is looked at here.
  const s = scripted(t, Object.fromEntries(COMMANDS.map(([c]) => [c, { data: { from: c, b: { y: 2, X: 1 } } }])));
  const norva = s.start();
  assert.equal(await up(norva), true);
  for (const [command, args, body] of COMMANDS) {
    const before = s.journal().length;
    assert.equal(valueText(await norva.call(command, args)), `{"b":{"X":1,"y":2},"from":"${command}"}`, command);
    const calls = s.journal().slice(before);
    assert.equal(calls.length, 1, `${command}: one request`);
    const [call] = calls;
    assert.equal(call.path, `/${command}`);
    assert.equal(call.method, 'POST');
    assert.equal(call.refused, undefined, 'the bearer token was accepted');
    assert.equal(call.headers.authorization, R);
    assert.equal(call.headers['content-type'], 'application/json');
    assert.equal(JSON.stringify(call.body), JSON.stringify(body), command);
  }
  // The two bodies the sign-in screens depend on, as they were asked for.
  const sent = async (command, args) => {
    await norva.call(command, args);
    return JSON.stringify(s.journal().at(-1).body);
  };
  assert.equal(await sent('team_signup', { email: 'a@b.c', password: 'pw' }),
    '{"baseUrl":null,"email":"a@b.c","name":"","password":"[redacted]","teamName":"Personal workspace"}');
  assert.equal(await sent('team_auth0_login', {}), '{"baseUrl":null,"teamName":null}');
  // A payload that is not an object carries no keys.
  assert.equal(await sent('invite_create', [1, 2]), '{"email":null,"role":null,"teamId":null}');
  await norva.close();
});

test('bad arguments are refused with the reader\'s text before anything is sent', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const missing = (key, command) => why(key, command, `command ${command} missing required key ${key}`);
  const cases = [
    ['team_start', {}, missing('email', 'team_start')],
    ['team_signup', { email: 'a@b.c' }, missing('password', 'team_signup')],
    ['team_login', { email: 'a@b.c', password: 918273645 }, why('password', 'team_login', 'invalid type: integer, expected a string')],
    ['invite_create', { email: 5 }, why('email', 'invite_create', 'invalid type: integer, expected a string')],
    ['team_brain_share', { name: 5 }, missing('selection', 'team_brain_share')],
    ['team_rename', { teamId: 't1' }, missing('name', 'team_rename')],
    ['team_skill_candidates', { force: 'true' }, why('force', 'team_skill_candidates', 'invalid type: string, expected a boolean')],
    ['entity_team_share_set', { entityIds: [], shared: 1.0 }, why('shared', 'entity_team_share_set', 'invalid type: integer, expected a boolean')],
    ['config_item_sync', {}, missing('pushId', 'config_item_sync')],
    ['config_import_code', { code: 'x' }, missing('importCode', 'config_import_code')],
    ['team_set_active', { teamId: 7 }, why('teamId', 'team_set_active', 'invalid type: integer, expected a string')],
  ];
  for (const [command, args, expected] of cases) {
    const reply = await norva.call(command, args);
    assert.equal(valueText(reply), expected, command);
    assert.equal(valueText(reply).includes('918273645'), false);
  }
  // Bytes name the key the command wanted.
  assert.equal(valueText(await norva.call('team_create', null, { bytes: true })),
    why('name', 'team_create', 'command team_create expected a value for key name but the IPC call used a bytes payload'));
  assert.equal(s.journal().filter((e) => e.op !== 'status').length, 0);
  await norva.close();
});

test('each way a call can fail answers the failed reply of each shape', { skip }, async (t) => {
  const kinds = [
    ['error text', { error: 'team service said no' }, 'team service said no'],
    ['empty error text', { error: '' }, ''],
    ['not JSON', { raw: '<html>oops</html>', status: 502, contentType: 'text/html' }, 'error decoding response body'],
    ['ok as 1', { raw: { ok: 1, data: { teams: [] } } }, 'tovak error'],
    ['ok as "true"', { raw: { ok: 'true', data: {} } }, 'tovak error'],
    ['ok false, error not a string', { raw: { ok: false, error: { text: 'x' } } }, 'tovak error'],
  ];
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  for (const [name, hook, text] of kinds) {
    s.setHooks(Object.fromEntries(COMMANDS.map(([c]) => [c, hook])));
    const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
    assert.deepEqual(COMMANDS.map(([command], i) => [command, valueText(replies[i])]),
      COMMANDS.map(([command]) => [command, failedReply(command, text)]), name);
  }
  // Successes: the status is not looked at; no data is null; data that is not an object passes.
  const successes = [
    ['status 500 with ok true', { raw: { ok: true, data: { ok: false, error: 'Wrong code' } }, status: 500 }, '{"error":"Wrong code","ok":false}'],
    ['no data', { raw: { ok: true } }, 'null'],
    ['a list', { data: [3, 'x'] }, '[3,"x"]'],
  ];
  for (const [name, hook, expected] of successes) {
    s.setHooks(Object.fromEntries(COMMANDS.map(([c]) => [c, hook])));
    const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
    assert.deepEqual(COMMANDS.map(([command], i) => [command, valueText(replies[i])]),
      COMMANDS.map(([command]) => [command, expected]), name);
  }
  assert.equal(await up(norva), true, 'failed calls never mark the server down');
  await norva.close();
});

test('a reply held past 20 s gives up with the client\'s text or the fixed reply', { skip, timeout: 90000 }, async (t) => {
  const slow = ['team_login', 'team_session', 'teams_list', 'invite_accept', 'team_brain_share', 'config_import_code'];
  const s = scripted(t, Object.fromEntries(slow.map((c) => [c, { delayMs: 21000, data: { late: true } }])));
  const norva = s.start();
  assert.equal(await up(norva), true);
  const rows = COMMANDS.filter(([c]) => slow.includes(c));
  // The server would answer with data after 21 s: a fallback means the call gave up first.
  const replies = await Promise.all(rows.map(([command, args]) => norva.call(command, args)));
  const port = /listening on 127\.0\.0\.1:(\d+)/.exec(readText(s.log))[1];
  rows.forEach(([command], i) => {
    const text = `error sending request for url (http://127.0.0.1:${port}/${command})`;
    assert.equal(valueText(replies[i]), failedReply(command, text), command);
  });
  await norva.close();
});

test('thirty calls held by the server leave every other command answering first', { skip }, async (t) => {
  const s = scripted(t, { teams_list: { delayMs: 600000, data: { teams: [] } } });
  const norva = s.start();
  assert.equal(await up(norva), true);
  const order = [];
  const held = Array.from({ length: 30 }, (_, i) => norva.call('teams_list', { i }).then((r) => { order.push(`held ${i}`); return r; }));
  await until('the thirty calls to reach the server', () => s.journal().filter((e) => e.op === 'teams_list').length === 30);
  const quick = [
    ['tovak_up', {}],
    ['team_session', {}],
    ['invites_list', {}],
    ['config_pushes_list', { teamId: 't1' }],
    ['team_login', { email: 'a@b.c', password: 'pw' }],
  ];
  const answers = await Promise.all(quick.map(([command, args]) => norva.call(command, args).then((r) => { order.push(command); return r; })));
  assert.deepEqual(answers[0].value, { up: true });
  assert.equal(valueText(answers[1]), '{"me":null,"signedIn":false,"uid":null,"user":null}');
  assert.equal(answers[2].value.code, 'offline');
  // Replies come back in the order calls finish: all five before any of the thirty.
  assert.deepEqual([...order].sort(), quick.map(([command]) => command).sort(), 'the quick calls answered while all thirty were held');
  // The server going away ends the held calls, each with a failed call's text.
  process.kill(serverPids(readText(s.log))[0], 'SIGKILL');
  const ended = await Promise.all(held);
  assert.equal(order.length, 35);
  for (const reply of ended) {
    assert.equal(reply.ok, true);
    assert.deepEqual(Object.keys(reply.value), ['error', 'ok']);
    assert.equal(reply.value.ok, false);
  }
  await norva.close();
});

// The stand-in as it runs for a user: its honest data, through each command, keys in byte order.
const SENTENCE = "The Norva team service can't be reached from this computer, so accounts and teams are not available here.";
const refusal = (lists = {}) => JSON.stringify(Object.fromEntries(Object.entries({ code: 'offline', error: SENTENCE, ok: false, ...lists })
  .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))));
const HONEST = {
  team_logout: '{"ok":true}',
  team_session: '{"me":null,"signedIn":false,"uid":null,"user":null}',
  teams_list: refusal({ activeTeamId: null, teams: [] }),
  team_invites_list: refusal({ invites: [] }),
  invites_list: refusal({ invites: [] }),
  config_team_roster: refusal({ members: [] }),
  config_pushes_list: refusal({ pushes: [] }),
  entity_team_shares: refusal({ shares: [] }),
  team_entity_candidates: refusal({ entities: [] }),
  team_skill_candidates: refusal({ skills: [] }),
  team_brain_buckets: refusal({ buckets: [] }),
};

test('the stand-in answers each of the 43 honestly and no credential is kept anywhere', { skip }, async (t) => {
  const s = scripted(t, {}, { NORVA_TEST_PANIC: 'team_resend_code=dying with no secret' }, { testMode: false });
  const norva = s.start();
  assert.equal(await up(norva), true);
  for (const [command, args] of COMMANDS) {
    if (command === 'team_resend_code') continue;
    assert.equal(valueText(await norva.call(command, args)), HONEST[command] ?? refusal(), command);
  }
  // Sign-in attempts with every kind of credential, then a body that dies.
  const attempts = [
    ['team_login', { email: 'a@b.c', password: PASSWORD }],
    ['team_signup', { email: 'a@b.c', password: PASSWORD, name: 'Ada' }],
    ['team_verify_email', { email: 'a@b.c', code: CODE }],
    ['team_auth0_login', { accessToken: TOKEN, idToken: TOKEN, code: CODE, codeVerifier: TOKEN, redirectUri: 'norvaai://auth/callback' }],
    ['invite_accept', { code: CODE }],
    ['config_import_code', { importCode: CODE }],
    ['team_login', { email: PASSWORD, password: 918273645 }],
  ];
  for (const [command, args] of attempts) await norva.call(command, args);
  const died = await norva.invoke('team_resend_code', { email: PASSWORD });
  assert.match(died.error, /^background task failed: task \d+ panicked with message "dying with no secret"$/);
  assert.equal(died.unavailable, true);
  await until('the crash record', () => readText(s.crashLog).includes('dying with no secret'));
  await norva.close();

  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full); else files.push(full);
    }
  };
  walk(s.home);
  assert.ok(files.includes(s.log) && files.includes(s.crashLog));
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    for (const secret of [PASSWORD, CODE, TOKEN]) assert.equal(text.includes(secret), false, `${secret} in ${file}`);
  }
  for (const secret of [PASSWORD, CODE, TOKEN]) assert.equal(norva.stderr.includes(secret), false, secret);
});

test('the codes and the sign-in link kept from deep links are neither read nor taken by these commands', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  norva.send({ deeplink: ['norva://import?code=IMP-code_1', 'norva://invite?code=inviteCODE_1234', 'norvaai://auth/callback?code=cb&state=st'] });
  await norva.nextEvent('deep-link://import');
  await norva.nextEvent('deep-link://invite');
  await norva.nextEvent('auth://callback');
  // Each sends only the code it is given (the journal hides its value) and leaves the kept ones.
  await norva.call('config_import_code', { importCode: 'other' });
  await norva.call('invite_preview', { code: 'other' });
  await norva.call('invite_accept', { code: 'other' });
  await norva.call('team_auth0_login', {});
  const bodies = s.journal().filter((e) => e.op !== 'status').map((e) => [e.op, JSON.stringify(e.body)]);
  assert.deepEqual(bodies, [
    ['config_import_code', '{"importCode":"[redacted]"}'],
    ['invite_preview', '{"code":"[redacted]"}'],
    ['invite_accept', '{"code":"[redacted]"}'],
    ['team_auth0_login', '{"baseUrl":null,"teamName":null}'],
  ]);
  assert.equal(await norva.invoke('take_import_code'), 'IMP-code_1');
  assert.equal(await norva.invoke('take_invite_code'), 'inviteCODE_1234');
  assert.equal(await norva.invoke('take_auth_callback_url'), 'norvaai://auth/callback?code=cb&state=st');
  await norva.close();
});
