// Making room beside the Spine on a real X11 server: run under Xvfb (scripts/test-spine-x11.sh)
// with a 1440x900 screen. Foreign windows are xmessage clients. The first tests run without a
// window manager, where the moves act on the windows directly; the last starts one.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { Norva, makeHome } from '../e2e/driver.mjs';

if (!process.env.DISPLAY) throw new Error('run under Xvfb: scripts/test-spine-x11.sh');

const clients = [];
after(() => { for (const c of clients) c.kill(); });

function x(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
}

// A foreign window with this outer geometry; answers its X window id.
async function foreignWindow(title, width, height, left, top) {
  const child = spawn('xmessage', ['-bw', '0', '-title', title, '-geometry', `${width}x${height}+${left}+${top}`, 'In the way'],
    { stdio: 'ignore' });
  clients.push(child);
  const id = x('xdotool', ['search', '--sync', '--name', `^${title}$`]).trim().split('\n')[0];
  await waitFor(() => geometry(id).width === width, `${title} mapped`);
  return id;
}

function geometry(id) {
  const info = x('xwininfo', ['-id', id]);
  assert.match(info, /Border width: 0\n/);
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
}

async function waitFor(check, what, timeoutMs = 8000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function startNorva() {
  const home = makeHome();
  const log = path.join(home, 'windows.log');
  const norva = new Norva({
    home,
    env: { DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY || '', NORVA_HEADLESS_WINDOW_LOG: log,
      NORVA_HEADLESS_SCREEN: '0,0,1440,900,1' },
  });
  norva.ops = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []);
  return norva;
}

test('the rail goes to the left edge and a window over it is shrunk beside it', async () => {
  const norva = startNorva();
  try {
    const wide = await foreignWindow('wide-left', 800, 300, 20, 100);   // 20..820: shrinks to 60..820
    const narrow = await foreignWindow('narrow-left', 280, 200, 20, 500); // 20..300: slides to 60..340
    const clear = await foreignWindow('clear-left', 300, 200, 700, 600);  // not over the rail

    assert.equal(await norva.invoke('spine_set', { on: true, edge: 'left' }), null);
    assert.equal(await norva.invoke('spine_rail_size', { height: 2000 }), null);
    const rail = norva.ops().filter((o) => o.label === 'spine' && (o.op === 'size' || o.op === 'position'));
    assert.deepEqual(rail.slice(-2), [
      { label: 'spine', op: 'size', width: 60, height: 900 },
      { label: 'spine', op: 'position', x: 0, y: 0 },
    ]);

    assert.deepEqual(await norva.invoke('spine_room', { on: true, prompt: null }), { supported: true, trusted: true });
    await waitFor(() => geometry(wide).x === 60 && geometry(narrow).x === 60, 'windows moved');
    assert.deepEqual(geometry(wide), { x: 60, y: 100, width: 760, height: 300 });
    assert.deepEqual(geometry(narrow), { x: 60, y: 500, width: 280, height: 200 });
    assert.deepEqual(geometry(clear), { x: 700, y: 600, width: 300, height: 200 });
  } finally {
    await norva.close();
  }
});

test('on the right edge a window shrinks or slides to the rail', async () => {
  const norva = startNorva();
  try {
    const wide = await foreignWindow('wide-right', 420, 300, 1000, 100);   // 1000..1420: to 1000..1380
    const narrow = await foreignWindow('narrow-right', 220, 200, 1200, 500); // 1200..1420: to 1160..1380
    await norva.invoke('spine_rail_size', { height: 900 });
    await norva.invoke('spine_set', { on: true, edge: 'right' });
    const rail = norva.ops().filter((o) => o.label === 'spine' && o.op === 'position');
    assert.deepEqual(rail, [{ label: 'spine', op: 'position', x: 1380, y: 0 }]);
    await norva.invoke('spine_room', { on: true });
    await waitFor(() => geometry(wide).width === 380 && geometry(narrow).x === 1160, 'windows moved');
    assert.deepEqual(geometry(wide), { x: 1000, y: 100, width: 380, height: 300 });
    assert.deepEqual(geometry(narrow), { x: 1160, y: 500, width: 220, height: 200 });
  } finally {
    await norva.close();
  }
});

test('nothing moves while the button is held, while switched off, or when full screen', async () => {
  const norva = startNorva();
  try {
    const full = await foreignWindow('full-screen', 600, 300, 0, 0);
    x('xprop', ['-id', full, '-f', '_NET_WM_STATE', '32a', '-set', '_NET_WM_STATE', '_NET_WM_STATE_FULLSCREEN']);
    const held = await foreignWindow('held', 600, 300, 10, 400);
    await norva.invoke('spine_rail_size', { height: 900 });
    await norva.invoke('spine_set', { on: true, edge: null });

    // Switched off: three rounds pass and nothing moves.
    await norva.invoke('spine_room', { on: false });
    await sleep(3000);
    assert.equal(geometry(held).x, 10);

    // The left button is down (a drag in progress): still nothing.
    x('xdotool', ['mousemove', '700', '700', 'mousedown', '1']);
    await norva.invoke('spine_room', { on: true });
    await sleep(3000);
    assert.equal(geometry(held).x, 10);

    // Released: the first round after it moves the window; the full-screen one stays.
    x('xdotool', ['mouseup', '1']);
    await waitFor(() => geometry(held).x === 60, 'held window moved');
    assert.deepEqual(geometry(held), { x: 60, y: 400, width: 550, height: 300 });
    assert.deepEqual(geometry(full), { x: 0, y: 0, width: 600, height: 300 });

    // The Spine switched off takes the zone away: a window put back over the rail stays there.
    await norva.invoke('spine_set', { on: false });
    x('xdotool', ['windowmove', held, '10', '400']);
    await sleep(2500);
    assert.equal(geometry(held).x, 10);
  } finally {
    await norva.close();
  }
});

// Last: a window manager takes over the screen for good. It frames each client (4 points left,
// right and bottom, 20 on top), lists clients through EWMH and honours _NET_MOVERESIZE_WINDOW.
test('under an EWMH window manager the whole frame is moved out of the zone', async (t) => {
  const source = path.join(path.dirname(fileURLToPath(import.meta.url)), 'mini_wm.c');
  const binary = path.join(mkdtempSync(path.join(tmpdir(), 'norva-wm-')), 'mini_wm');
  t.after(() => rmSync(path.dirname(binary), { recursive: true, force: true }));
  try {
    execFileSync('cc', ['-o', binary, source, '-lX11'], { stdio: 'ignore' });
  } catch {
    t.skip('no C compiler to build the test window manager');
    return;
  }
  const wm = spawn(binary, [], { stdio: ['ignore', 'pipe', 'ignore'] });
  clients.push(wm);
  await new Promise((resolve) => wm.stdout.once('data', resolve));

  const norva = startNorva();
  try {
    const framed = await foreignWindow('framed', 400, 200, 20, 100);   // frame 20..428, client 24..424
    const above = await foreignWindow('kept-above', 400, 200, 10, 400);
    const dock = await foreignWindow('a-dock', 400, 100, 10, 700);
    x('xprop', ['-id', above, '-f', '_NET_WM_STATE', '32a', '-set', '_NET_WM_STATE', '_NET_WM_STATE_ABOVE']);
    x('xprop', ['-id', dock, '-f', '_NET_WM_WINDOW_TYPE', '32a', '-set', '_NET_WM_WINDOW_TYPE', '_NET_WM_WINDOW_TYPE_DOCK']);
    assert.deepEqual(geometry(framed), { x: 24, y: 120, width: 400, height: 200 });

    await norva.invoke('spine_rail_size', { height: 900 });
    await norva.invoke('spine_set', { on: true, edge: 'left' });
    await norva.invoke('spine_room', { on: true });
    // The frame's left side goes to 60 and its right side stays at 428: the client is 360 wide at 64.
    await waitFor(() => geometry(framed).x === 64, 'framed window moved');
    assert.deepEqual(geometry(framed), { x: 64, y: 120, width: 360, height: 200 });
    assert.match(x('xprop', ['-root', '_MINI_WM_MOVERESIZE']), /= [1-9]/);
    await sleep(2000);
    assert.deepEqual(geometry(above), { x: 14, y: 420, width: 400, height: 200 });
    assert.deepEqual(geometry(dock), { x: 14, y: 720, width: 400, height: 100 });
  } finally {
    await norva.close();
  }
});
