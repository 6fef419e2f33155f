'use strict';
// The LinkedIn link in linkedin.json: the username from what users type, the
// import cadence, and the operations that would need the network.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer } = require('./helpers');
const { usernameOf } = require('../lib/handlers/linkedin');

test('a username is taken as typed or from a profile address, trimmed', () => {
  const cases = [
    ['  ann-lee ', { username: 'ann-lee' }],
    ['ann_lee2', { username: 'ann_lee2' }],
    ['https://www.linkedin.com/in/ann-lee/', { username: 'ann-lee' }],
    ['linkedin.com/in/ann-lee?trk=profile#about', { username: 'ann-lee' }],
    ['  http://de.linkedin.com/in/J%C3%BCrgen-1  ', { username: 'Jürgen-1' }],
    [null, { error: 'username_required' }],
    ['', { error: 'username_required' }],
    ['\t ', { error: 'username_required' }],
    ['ann lee', { error: 'invalid_username' }],
    ['ann/../x', { error: 'invalid_username' }],
    ['https://evil.example/in/ann', { error: 'invalid_username' }],
    ['https://notlinkedin.com/in/ann', { error: 'invalid_username' }],
    ['https://www.linkedin.com/company/acme', { error: 'invalid_username' }],
    ['https://www.linkedin.com/in/ann/details', { error: 'invalid_username' }],
    ['https://www.linkedin.com/in/%E0', { error: 'invalid_username' }],
    [7, { error: 'invalid_username' }],
  ];
  for (const [given, expected] of cases) assert.deepEqual(usernameOf(given), expected, JSON.stringify(given));
});

test('connect, status, cadence and disconnect through linkedin.json', async (t) => {
  const s = await startServer(t);
  const file = path.join(s.dataDir, 'linkedin.json');
  const offline = { cadenceDays: null, connected: false, lastSyncAt: null, memoryCount: 0, processedCount: 0, ready: false, stats: {}, username: null };
  assert.deepEqual(await s.data('linkedin_status', {}), offline);
  assert.deepEqual(await s.data('linkedin_connect', { username: '  ' }), { ok: false, error: 'username_required' });
  assert.deepEqual(await s.data('linkedin_connect', { username: 'ann lee' }), { ok: false, error: 'invalid_username' });
  assert.equal(fs.existsSync(file), false);

  assert.deepEqual(await s.data('linkedin_connect', { username: ' https://www.linkedin.com/in/ann-lee/ ' }), { ok: true, connected: true, username: 'ann-lee' });
  assert.deepEqual(await s.data('linkedin_status', {}), { ...offline, connected: true, ready: true, username: 'ann-lee' });
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);

  const cadences = [
    [{ days: 7 }, { ok: true, cadenceDays: 7 }, 7],
    [{ days: 0 }, { ok: false, error: 'invalid_days' }, 7],
    [{ days: -3 }, { ok: false, error: 'invalid_days' }, 7],
    [{ days: '7' }, { ok: false, error: 'invalid_days' }, 7],
    [{ days: null }, { ok: true, cadenceDays: null }, null],
    [{ days: 14 }, { ok: true, cadenceDays: 14 }, 14],
  ];
  for (const [body, reply, shown] of cadences) {
    assert.deepEqual(await s.data('linkedin_set_cadence', body), reply, JSON.stringify(body));
    assert.equal((await s.data('linkedin_status', {})).cadenceDays, shown, JSON.stringify(body));
  }
  for (const op of ['linkedin_import_now', 'linkedin_sync']) {
    assert.deepEqual(await s.data(op, { mode: 'commit', limit: null }), { ok: false, error: 'unreachable' }, op);
  }
  assert.deepEqual(await s.data('user_profile_build_from_linkedin', { username: 'ann-lee' }), { ok: false, error: 'unreachable' });

  // Another username replaces the first; the cadence stays.
  await s.data('linkedin_connect', { username: 'bo' });
  const st = await s.data('linkedin_status', {});
  assert.deepEqual([st.username, st.cadenceDays], ['bo', 14]);

  assert.deepEqual(await s.data('linkedin_disconnect', {}), { ok: true });
  assert.deepEqual(await s.data('linkedin_status', {}), offline);
  assert.equal(fs.existsSync(file), false);
  assert.deepEqual(await s.data('linkedin_disconnect', {}), { ok: true }, 'twice is harmless');
});
