'use strict';
// Support chat, capabilities and access requests: the chat is closed, nothing
// sent to it is kept, an access request meets the team service's refusal, and
// a feature flag reads "enabled" only while this server answers the
// operations behind it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtureHome, startServer, tempDir } = require('./helpers');
const { SERVED_FEATURES } = require('../lib/handlers/support');

const TEAM_SENTENCE = "The Norva team service can't be reached from this computer, so accounts and teams are not available here.";
const CHAT_SENTENCE = "Support chat needs the Norva support service, which can't be reached from this computer.";
const chatRefused = { code: 'offline', error: CHAT_SENTENCE, ok: false };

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

test('the support operations answer honestly, whatever body they get', async (t) => {
  const s = await startServer(t);
  const message = { appVersion: '1.2.0', chatId: 'c1', message: 'My sync is stuck', platform: 'other' };
  const cases = [
    ['support_chat_status', {}, { enabled: false, ok: true }],
    ['support_chat', message, chatRefused],
    ['support_chat', { ...message, email: 'ada@example.com' }, chatRefused],
    ['support_chat', null, chatRefused],
    ['support_chat', 'just text', chatRefused],
    ['support_chat_escalate', { chatId: 'c1', email: 'ada@example.com', note: '', appVersion: '', platform: 'macos' }, chatRefused],
    ['feature_request', { featureKey: 'team_mode', message: '' }, { code: 'offline', error: TEAM_SENTENCE, ok: false }],
    ['feature_request', { featureKey: 'no_such_feature', message: 'please' }, { code: 'offline', error: TEAM_SENTENCE, ok: false }],
  ];
  for (const [op, body, expected] of cases) {
    assert.deepEqual(await s.data(op, body), expected, `${op} ${JSON.stringify(body)}`);
  }
  // No `reply`: the chat screen reads a reply without one as a message that did not get through.
  assert.equal(Object.hasOwn(await s.data('support_chat', message), 'reply'), false);
  // A fresh answer each time.
  const first = await s.data('capabilities');
  first.flags.teamMode = 'enabled';
  first.features.push('x');
  const second = await s.data('capabilities');
  assert.equal(second.flags.teamMode, 'hidden');
  assert.deepEqual(second.features, []);
});

test('a chat message and its e-mail address are kept nowhere', async (t) => {
  const { home } = fixtureHome(t);
  const s = await startServer(t, { home });
  await s.data('status');
  const before = files(home);
  const MESSAGE = 'marker-9f41 my password is hunter2';
  const EMAIL = 'marker-77c2@example.com';
  await s.data('support_chat', { message: MESSAGE, email: EMAIL, appVersion: '', platform: 'other' });
  await s.data('support_chat_escalate', { chatId: 'c1', email: EMAIL, note: MESSAGE, appVersion: '', platform: 'other' });
  await s.data('feature_request', { featureKey: 'claude_mode', message: MESSAGE });
  assert.deepEqual(files(home), before, 'nothing written under the home folder');
  assert.equal(s.out.stderr.includes('marker-'), false);
});

test('capabilities: signed out, no team features, nothing requestable, six keys', async (t) => {
  const s = await startServer(t);
  const { flags, ...rest } = await s.data('capabilities', { ignored: true });
  assert.deepEqual(rest, { featureRequests: {}, features: [], signedIn: false, teamFeatures: false });
  assert.deepEqual(Object.keys(flags).sort(), ['brainPagesMode', 'claudeMode', 'googleSourcesMode', 'marketplaceMode', 'openaiMode', 'teamMode']);
  assert.equal(flags.teamMode, 'hidden');
  assert.equal(flags.marketplaceMode, 'hidden');
  for (const value of Object.values(flags)) assert.ok(value === 'enabled' || value === 'hidden', value);
});

// Each flag against what this very server does when its operations are called:
// "enabled" only when none of them is refused as unavailable here.
test('each flag of this server matches what its operations answer', async (t) => {
  const s = await startServer(t);
  const { flags } = await s.data('capabilities');
  for (const [flag, ops] of Object.entries(SERVED_FEATURES)) {
    const missing = [];
    for (const op of ops) {
      const r = await s.call(op, {});
      if (r.json && r.json.error === `${op} is not available on this computer.`) missing.push(op);
    }
    assert.equal(flags[flag], missing.length === 0 ? 'enabled' : 'hidden', `${flag}: not served ${missing.join(', ')}`);
  }
});

// A copy of lib/ whose handlers folder holds the support and team files and
// one more area answering `ops`, so the flags can be seen to follow them.
function libServing(t, ops) {
  const lib = path.join(tempDir(t), 'lib');
  fs.cpSync(path.join(__dirname, '..', 'lib'), lib, { recursive: true });
  // No bots routes: the copy answers none, and the flags read operations only.
  fs.writeFileSync(path.join(lib, 'bots-routes.json'), JSON.stringify({ routes: {} }));
  const dir = path.join(lib, 'handlers');
  for (const name of fs.readdirSync(dir)) {
    if (name !== 'support.js' && name !== 'team.js') fs.rmSync(path.join(dir, name));
  }
  const answers = ops.map((op) => `${JSON.stringify(op)}: () => null`).join(', ');
  fs.writeFileSync(path.join(dir, 'other.js'), `'use strict';\nexports.handlers = () => ({ ${answers} });\n`);
  return require(path.join(lib, 'ops.js'));
}

test('a flag is enabled exactly when every operation behind it is served', (t) => {
  const claude = SERVED_FEATURES.claudeMode;
  const cases = [
    ['none', [], { brainPagesMode: 'hidden', claudeMode: 'hidden', openaiMode: 'hidden' }],
    ['brain pages', ['brain_pages_list', 'brain_page_read'], { brainPagesMode: 'enabled', claudeMode: 'hidden', openaiMode: 'hidden' }],
    ['the page list alone', ['brain_pages_list'], { brainPagesMode: 'hidden', claudeMode: 'hidden', openaiMode: 'hidden' }],
    ['the Claude inventory and its actions', claude, { brainPagesMode: 'hidden', claudeMode: 'enabled', openaiMode: 'hidden' }],
    ['the Claude inventory alone', ['claudemode_inventory'], { brainPagesMode: 'hidden', claudeMode: 'hidden', openaiMode: 'hidden' }],
    ['the OpenAI bridge', ['openaimode_inventory', 'openaimode_apply_bridge'], { brainPagesMode: 'hidden', claudeMode: 'hidden', openaiMode: 'enabled' }],
    ['all three', [...claude, 'brain_pages_list', 'brain_page_read', 'openaimode_inventory', 'openaimode_apply_bridge'],
      { brainPagesMode: 'enabled', claudeMode: 'enabled', openaiMode: 'enabled' }],
    // Serving a marketplace operation opens no marketplace: the shared one is out of reach.
    ['a marketplace operation', ['marketplace_list'], { brainPagesMode: 'hidden', claudeMode: 'hidden', openaiMode: 'hidden' }],
    ['the Drive and Gmail operations', SERVED_FEATURES.googleSourcesMode, { brainPagesMode: 'hidden', claudeMode: 'hidden', openaiMode: 'hidden', googleSourcesMode: 'enabled' }],
  ];
  for (const [name, ops, expected] of cases) {
    const handlers = libServing(t, ops).createHandlers({}, {});
    assert.deepEqual(handlers.capabilities().flags, { googleSourcesMode: 'hidden', ...expected, marketplaceMode: 'hidden', teamMode: 'hidden' }, name);
  }
});

test('asking for capabilities leaves the server on its one table: a folder added next shows its build', async (t) => {
  const { home } = fixtureHome(t);
  const notes = path.join(home, 'Notes');
  fs.mkdirSync(notes, { recursive: true });
  for (const n of ['a', 'b', 'c']) fs.writeFileSync(path.join(notes, `${n}.md`), `# ${n}\nThe offsite moves to Porto in May ${n}.\n`);
  const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_NOTE_DELAY_MS: '200' };
  const s = await startServer(t, { home, env });
  assert.equal((await s.data('capabilities')).flags.claudeMode, 'enabled');
  await s.data('memory_scope_add', { folder: notes });
  const progress = await s.data('progress');
  assert.equal(progress.memories.phase, 'running', 'the build the add started is the one the progress shows');
  assert.equal(progress.memories.total, 3);
});
