// The Spine commands through the headless driver, whose fake windows write each operation to a
// log that a real shell would have carried out.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, makeHome } from './driver.mjs';

function start(t, extraEnv = {}) {
  const home = makeHome();
  const log = path.join(home, 'windows.log');
  const env = { NORVA_HEADLESS_WINDOW_LOG: log, ...extraEnv };
  delete env.DISPLAY;
  const norva = new Norva({ t, env, home });
  const ops = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  return { norva, ops };
}

test('spine_set shows the rail at its place and the card opens beside it', async (t) => {
  const { norva, ops } = start(t, { NORVA_HEADLESS_SCREEN: '0,0,2880,1800,2' });
  try {
    assert.deepEqual(await norva.invoke('spine_current'), { bot: null, edge: 'left' });
    assert.equal(await norva.invoke('spine_set', { on: true, edge: 'right' }), null);
    assert.equal((await norva.nextEvent('spine:edge')).payload, 'right');
    assert.equal(await norva.invoke('spine_rail_size', { height: 600 }), null);
    assert.equal(await norva.invoke('spine_fly', { bot: 'writer', anchor: 120 }), null);
    assert.equal((await norva.nextEvent('spine:bot')).payload, 'writer');
    assert.equal((await norva.nextEvent('spine:fly-open')).payload, true);
    assert.deepEqual(await norva.invoke('spine_current'), { bot: 'writer', edge: 'right' });

    const rail = ops().filter((o) => o.label === 'spine' && o.op !== 'emit');
    assert.deepEqual(rail, [
      { label: 'spine', op: 'build', shadow: false, title: 'Norva Spine', url: 'index.html' },
      { label: 'spine', op: 'size', width: 120, height: 60 },
      { label: 'spine', op: 'position', x: 2760, y: 0 },
      { label: 'spine', op: 'show' },
      { label: 'spine', op: 'size', width: 120, height: 1200 },
      { label: 'spine', op: 'position', x: 2760, y: 0 },
    ]);
    const card = ops().filter((o) => o.label === 'spine-fly');
    assert.deepEqual(card, [
      { label: 'spine-fly', op: 'build', shadow: true, title: 'Norva', url: 'index.html' },
      { label: 'spine-fly', op: 'size', width: 744, height: 840 },
      { label: 'spine-fly', op: 'position', x: 2000, y: 212 },
      { event: 'spine:bot', label: 'spine-fly', op: 'emit', payload: 'writer' },
      { label: 'spine-fly', op: 'show' },
      { label: 'spine-fly', op: 'focus' },
    ]);

    assert.equal(await norva.invoke('spine_open_main', { bot: 'writer', run: 'r1' }), null);
    assert.deepEqual((await norva.nextEvent('spine:open')).payload, { bot: 'writer', run: 'r1' });
    assert.equal(await norva.invoke('spine_set', { on: false }), null);
    assert.deepEqual(ops().slice(-2).map((o) => `${o.op} ${o.label}`), ['destroy spine-fly', 'destroy spine']);
  } finally {
    await norva.close();
  }
});

test('without a screen the Spine commands reject with "no screen"', async (t) => {
  const { norva } = start(t, { NORVA_HEADLESS_SCREEN: 'none' });
  try {
    assert.deepEqual(await norva.call('spine_set', { on: true, edge: null }), { id: 1, ok: false, error: 'no screen' });
    assert.deepEqual(await norva.call('spine_fly', { bot: 'a', anchor: 0 }), { id: 2, ok: false, error: 'no screen' });
    assert.equal(await norva.invoke('spine_fly', { bot: null, anchor: 0 }), null);
  } finally {
    await norva.close();
  }
});

test('malformed Spine arguments are rejected before any window moves', async (t) => {
  const { norva, ops } = start(t);
  try {
    const missing = await norva.call('spine_set', { edge: 'right' });
    assert.equal(missing.ok, false);
    assert.match(missing.error, /spine_set/);
    const wrong = await norva.call('spine_fly', { bot: 'a', anchor: 'top' });
    assert.equal(wrong.ok, false);
    assert.match(wrong.error, /anchor/);
    assert.deepEqual(ops(), []);
  } finally {
    await norva.close();
  }
});

test('without an X11 display making room is not supported', async (t) => {
  const { norva } = start(t);
  try {
    assert.deepEqual(await norva.invoke('spine_room', { on: true, prompt: true }), { supported: false, trusted: false });
  } finally {
    await norva.close();
  }
});

test('permission commands report Linux and open only safe links', async (t) => {
  const { norva } = start(t, { PATH: '/nonexistent' });
  try {
    assert.deepEqual(await norva.invoke('fda_status'), { fullDiskAccess: true, platform: 'linux' });
    const status = await norva.invoke('permissions_status');
    assert.equal(status.platform, 'linux');
    assert.equal(status.allAccessible, true);
    assert.deepEqual(status.folders.map((f) => [f.name, f.exists, f.accessible]),
      [['Desktop', false, true], ['Downloads', false, true], ['Documents', false, true]]);
    assert.deepEqual(await norva.invoke('open_settings_pane', { url: 'file:///etc/passwd' }),
      { ok: false, error: 'Only web, mail and settings links can be opened.' });
    assert.deepEqual(await norva.invoke('open_settings_pane', { url: 'https://example.com' }),
      { ok: false, error: 'No program was found on this computer to open links.' });
  } finally {
    await norva.close();
  }
});
