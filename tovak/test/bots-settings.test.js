'use strict';
// The Settings routes: daily-report choices kept and checked, a report that
// is saved but never e-mailed, usage without tokens or cost, and the services
// this server cannot reach.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./helpers');

test('daily report: choices are kept, bad ones refused, and "send now" is saved but not e-mailed', async (t) => {
  const s = await startServer(t);
  assert.deepEqual(await s.data('bots_daily_report_get', {}), { settings: { enabled: false, by: '18:00', email: true }, last: null });
  assert.deepEqual((await s.data('bots_daily_report_set', { enabled: true, by: '09:30' })).settings, { enabled: true, by: '09:30', email: true });
  assert.deepEqual((await s.data('bots_daily_report_set', { email: false })).settings, { enabled: true, by: '09:30', email: false });
  for (const body of [{ by: '24:00' }, { by: '9:30' }, { enabled: 'yes' }, { email: 1 }]) {
    const r = await s.call('bots_daily_report_set', body);
    assert.equal(r.json.ok, false, JSON.stringify(body));
  }
  const sent = await s.data('bots_daily_report_send_now', {});
  assert.equal(sent.result.emailed, false);
  assert.equal(sent.last.reason, 'not_signed_in');
  assert.deepEqual(sent.report.lines, []);
  const again = await s.data('bots_daily_report_get', {});
  assert.deepEqual(again.last, sent.last);
  assert.deepEqual(again.settings, { enabled: true, by: '09:30', email: false }, 'sending changed the choices');
});

test('usage counts runs over 30 days and reports no tokens or cost', async (t) => {
  const s = await startServer(t);
  const u = await s.data('bots_usage', {});
  assert.deepEqual(u.windows.today, { runs: 0, tracked: 0, tokens: null, cost: null });
  assert.equal(u.by_day.length, 30);
  assert.equal(new Set(u.by_day.map((d) => d.day)).size, 30, 'a day repeated');
  assert.deepEqual([u.by_bot, u.by_model, u.more_bots], [[], [], 0]);
});

test('an icon pack chosen in Settings is the one the bots list gives, also after a restart', async (t) => {
  const s = await startServer(t);
  assert.equal((await s.data('bots_list', {})).icon_pack, 'default');
  assert.deepEqual(await s.data('bots_icon_pack', { pack: 'critters' }), { icon_pack: 'critters' });
  assert.equal((await s.data('bots_list', {})).icon_pack, 'critters');
  s.child.kill('SIGTERM');
  await s.closed;
  const again = await startServer(t, { home: s.home });
  assert.equal((await again.data('bots_list', {})).icon_pack, 'critters');
  assert.deepEqual(await again.data('bots_icon_pack', {}), { icon_pack: 'critters' });
  // A refused choice leaves the kept one.
  assert.equal((await again.call('bots_icon_pack', { pack: 'Not A Pack' })).json.ok, false);
  assert.equal((await again.data('bots_list', {})).icon_pack, 'critters');
});

test('icon pack kept; Pirkel refuses a token; Outlook off; the memory engine is here', async (t) => {
  const s = await startServer(t);
  assert.deepEqual(await s.data('bots_icon_pack', {}), { icon_pack: 'default' });
  assert.deepEqual(await s.data('bots_icon_pack', { pack: 'critters' }), { icon_pack: 'critters' });
  assert.deepEqual(await s.data('bots_icon_pack', {}), { icon_pack: 'critters' });
  assert.equal((await s.call('bots_icon_pack', { pack: '../x' })).json.ok, false);
  assert.equal((await s.data('bots_pirkel_get', {})).connected, false);
  const r = await s.call('bots_pirkel_set', { token: 'pk_secret_value' });
  assert.deepEqual([r.json.ok, r.json.error], [false, 'Not available on this computer.']);
  assert.equal((await s.data('bots_pirkel_set', { disconnect: true })).connected, false);
  assert.deepEqual(await s.data('bots_outlook_status', {}), { available: false });
  assert.deepEqual(await s.data('bots_memory_engine', {}), { engine: 'here' });
});
