'use strict';
// The team service's operations: there is no service here, and every one of
// them says so at once, in the data, without reaching out anywhere, keeping
// anything, or letting a secret into the journal.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { fixtureHome, startServer, writeJson, readJournal } = require('./helpers');
const { TEAM_SERVICE_UNREACHABLE } = require('../lib/handlers/team');

const SENTENCE = "The Norva team service can't be reached from this computer, so accounts and teams are not available here.";
const refused = (lists = {}) => ({ code: 'offline', error: SENTENCE, ok: false, ...lists });

// Each operation with a body the native core may send it, and its honest data.
const PASSWORD = 'pw-Team-7f3c!';
const CODE = '493817';
const TOKEN = 'tok-abc.def.ghi';
const OPERATIONS = [
  ['team_start', { baseUrl: null, email: 'a@b.c' }, refused()],
  ['team_verify_email', { baseUrl: null, code: CODE, email: 'a@b.c' }, refused()],
  ['team_resend_code', { baseUrl: null, email: 'a@b.c' }, refused()],
  ['team_login', { baseUrl: null, email: 'a@b.c', password: PASSWORD }, refused()],
  ['team_signup', { baseUrl: null, email: 'a@b.c', name: '', password: PASSWORD, teamName: 'Personal workspace' }, refused()],
  ['team_auth0_login', { accessToken: TOKEN, baseUrl: null, code: CODE, codeVerifier: `v-${TOKEN}`, idToken: `id-${TOKEN}`, redirectUri: 'norvaai://auth/callback', teamName: null }, refused()],
  ['team_logout', {}, { ok: true }],
  ['team_session', {}, { me: null, signedIn: false, uid: null, user: null }],
  ['teams_list', {}, refused({ activeTeamId: null, teams: [] })],
  ['team_create', { name: 'Acme' }, refused()],
  ['team_rename', { name: 'B', teamId: 't1' }, refused()],
  ['team_delete', { teamId: 't1' }, refused()],
  ['team_leave', { teamId: 't1' }, refused()],
  ['team_set_active', { teamId: null }, refused()],
  ['team_sync_mode_set', { syncMode: 'auto', teamId: 't1' }, refused()],
  ['team_member_promote', { membershipId: 'm1', teamId: 't1' }, refused()],
  ['team_member_remove', { membershipId: 'm1', teamId: 't1' }, refused()],
  ['team_join_info', { teamId: null }, refused()],
  ['team_join_rotate', { teamId: null }, refused()],
  ['team_invites_list', { teamId: 't1' }, refused({ invites: [] })],
  ['team_invite_cancel', { inviteId: 'i1', teamId: 't1' }, refused()],
  ['invite_create', { email: 'x@y.z', role: 'member', teamId: null }, refused()],
  ['invite_preview', { code: `inv-${CODE}` }, refused()],
  ['invite_accept', { code: `inv-${CODE}` }, refused()],
  ['invite_accept_by_id', { inviteId: 'i1' }, refused()],
  ['invite_reject', { inviteId: 'i1' }, refused()],
  ['invites_list', {}, refused({ invites: [] })],
  ['team_brain_summary', {}, refused()],
  ['team_brain_buckets', {}, refused({ buckets: [] })],
  ['team_entity_candidates', {}, refused({ entities: [] })],
  ['team_skill_candidates', { force: true }, refused({ skills: [] })],
  ['entity_team_shares', {}, refused({ shares: [] })],
  ['entity_team_share_set', { entityIds: ['e1'], shared: true, teamId: 't1' }, refused()],
  ['team_brain_share', { entityChanges: null, name: 'Team Brain', note: null, selection: { skills: ['s'] }, teamId: 't1' }, refused()],
  ['team_brain_status', { teamId: null }, refused()],
  ['config_team_roster', { teamId: null }, refused({ members: [] })],
  ['config_pushes_list', { teamId: null }, refused({ pushes: [] })],
  ['config_push_sync', { pushId: 'p1', teamId: null }, refused()],
  ['config_push_delete', { pushId: 'p1', teamId: null }, refused()],
  ['config_item_sync', { itemKey: 'skill:s', pushId: 'p1', teamId: null }, refused()],
  ['config_item_unsync', { itemKey: 'skill:s', pushId: 'p1', teamId: null }, refused()],
  ['config_import_code', { importCode: `imp-${CODE}` }, refused()],
  ['share_link_create', { description: null, name: 'Kit', selection: { skills: true } }, refused()],
];

// Every file under `dir` with its content.
function files(dir) {
  const out = {};
  if (!fs.existsSync(dir)) return out;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) Object.assign(out, files(full));
    else out[full] = fs.readFileSync(full, 'utf8');
  }
  return out;
}

test('the refusal names no reason the interface would take for a sign-in problem', () => {
  assert.equal(TEAM_SERVICE_UNREACHABLE, SENTENCE);
  for (const phrase of ['sign in', 'not signed in', 'email not verified', 'unauthorized', '401', 'no active', 'no session']) {
    assert.equal(SENTENCE.toLowerCase().includes(phrase), false, phrase);
  }
});

test('every team-service operation answers its honest data, whatever body it gets', async (t) => {
  const s = await startServer(t);
  assert.equal(OPERATIONS.length, 43);
  for (const [op, body, expected] of OPERATIONS) {
    for (const sent of [body, {}]) {
      const r = await s.call(op, sent);
      assert.equal(r.status, 200, op);
      assert.deepEqual(r.json, { ok: true, data: expected }, op);
    }
  }
  // Bodies that are not objects get the same answer.
  for (const raw of ['null', '"a@b.c"', '[1,2]', '']) {
    const r = await s.request({ path: '/teams_list', headers: { Authorization: `Bearer ${s.token}`, 'Content-Type': 'application/json' }, body: raw });
    assert.deepEqual(r.json, { ok: true, data: refused({ activeTeamId: null, teams: [] }) }, raw);
  }
  // Answers are made anew: changing one cannot change the next.
  const first = await s.data('teams_list');
  first.teams.push('x');
  assert.deepEqual((await s.data('teams_list')).teams, []);
});

test('a team service address is never contacted, and nothing is kept', async (t) => {
  // A listener standing in for the team service: any connection to it is a fault.
  const connections = [];
  const service = net.createServer((socket) => {
    connections.push(socket.remoteAddress);
    socket.destroy();
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  t.after(() => service.close());
  const baseUrl = `http://127.0.0.1:${service.address().port}`;

  const { home } = fixtureHome(t);
  const s = await startServer(t, { home });
  const before = files(home);
  for (const [op, body] of OPERATIONS) {
    const withAddress = { ...body, baseUrl, redirectUri: `${baseUrl}/callback` };
    assert.equal((await s.call(op, withAddress)).json.ok, true, op);
  }
  // One more round trip through the server, so that anything it set off has had its turn.
  await s.data('status');
  assert.deepEqual(connections, []);
  assert.deepEqual(files(home), before, 'nothing written under the home folder');
  for (const [file, text] of Object.entries(files(home))) {
    for (const secret of [PASSWORD, CODE, TOKEN]) assert.equal(text.includes(secret), false, `${secret} in ${file}`);
  }
  assert.equal(s.out.stderr.includes(PASSWORD) || s.out.stderr.includes(TOKEN), false);
});

test('the test journal keeps each body in its order with every credential redacted', async (t) => {
  const { home } = fixtureHome(t);
  const hooksFile = path.join(home, 'hooks.json');
  const journalFile = path.join(home, 'journal.jsonl');
  writeJson(hooksFile, {});
  const s = await startServer(t, { home, env: { NORVA_TOVAK_TEST: hooksFile, NORVA_TOVAK_JOURNAL: journalFile } });
  for (const [op, body] of OPERATIONS) await s.call(op, body);
  const seen = Object.fromEntries(readJournal(journalFile).map((e) => [e.op, e.body]));
  const R = '[redacted]';
  const expected = {
    team_signup: { baseUrl: null, email: 'a@b.c', name: '', password: R, teamName: 'Personal workspace' },
    team_verify_email: { baseUrl: null, code: R, email: 'a@b.c' },
    team_auth0_login: { accessToken: R, baseUrl: null, code: R, codeVerifier: R, idToken: R, redirectUri: 'norvaai://auth/callback', teamName: null },
    invite_accept: { code: R },
    config_item_sync: { itemKey: R, pushId: 'p1', teamId: null },
    config_import_code: { importCode: R },
    team_member_promote: { membershipId: 'm1', teamId: 't1' },
  };
  for (const [op, body] of Object.entries(expected)) {
    // Key order as received, not re-sorted.
    assert.equal(JSON.stringify(seen[op]), JSON.stringify(body), op);
  }
  const text = fs.readFileSync(journalFile, 'utf8');
  for (const secret of [PASSWORD, CODE, TOKEN, s.token]) assert.equal(text.includes(secret), false, secret);
});
