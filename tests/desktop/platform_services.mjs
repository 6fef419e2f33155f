// The shell's platform services under Xvfb: monitors, paths, web requests to a local stand-in
// of the team service, a file dropped through XDND, and a self-update from a local manifest
// server, signed by a key pair made here. Norva runs from a temporary install tree, with the
// test settings (NORVA_TEST_*) pointing it at this file's HTTPS server and certificate.
// Run it inside `xvfb-run -a dbus-run-session` (scripts/test-desktop.sh does); the last line is
// "<n> passed, <m> failed".
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { Driver, sleep, waitFor } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ARCH = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] || process.arch;

// --- the signing key, as the release tool makes and uses it ---------------------------------

function minisignKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = crypto.randomBytes(8);
  const file = `untrusted comment: minisign public key test\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return {
    pubkey: Buffer.from(file).toString('base64'),
    // The signature file, prehashed with BLAKE2b-512 as minisign does by default.
    sign(content, comment = 'timestamp:0\tfile:norva.tar.gz') {
      const digest = crypto.createHash('blake2b512').update(content).digest();
      const signature = crypto.sign(null, digest, privateKey);
      const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
      return `untrusted comment: signature from test key\n${Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
    },
  };
}

// --- one HTTPS server: the team service's stand-in and the update host -----------------------

function makeCertificate(folder) {
  const key = path.join(folder, 'key.pem');
  const cert = path.join(folder, 'cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-days', '2', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
    '-keyout', key, '-out', cert], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

async function startServer(tls, routes) {
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const route = routes[`${req.method} ${req.url.split('?')[0]}`];
      if (!route) { res.writeHead(404); res.end(); return; }
      route(req, res, Buffer.concat(chunks));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

function busOwner(env) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetNameOwner', 'app.norva.Norva'], { env, encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim().replace(/^\('|',\)$/g, '') : null;
}

function pidOf(owner, env) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', owner], { env, encoding: 'utf8' });
  const m = /\(uint32 (\d+),\)/.exec(r.stdout || '');
  return m ? Number(m[1]) : null;
}

function tarball(tree, out) {
  const made = spawnSync('tar', ['-C', tree, '-I', 'gzip -1', '-cf', out, '.'], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  return readFileSync(out);
}

export async function runPlatformTests({ test, norvaBin, baseEnv, waitFor }) {
  const root = mkdtempSync(path.join(tmpdir(), 'norva-platform-'));
  const home = path.join(root, 'home');
  mkdirSync(home, { recursive: true });
  const tls = makeCertificate(root);
  const key = minisignKey();

  // The installed tree that updates itself, and the release that replaces it.
  const installRoot = path.join(root, 'opt', 'norva');
  const installedBin = path.join(installRoot, 'bin', 'norva');
  mkdirSync(path.dirname(installedBin), { recursive: true });
  mkdirSync(path.join(installRoot, 'share', 'norva'), { recursive: true });
  copyFileSync(norvaBin, installedBin);
  writeFileSync(path.join(installRoot, 'share', 'norva', 'release.txt'), '1.0.98\n');
  const release = path.join(root, 'release');
  mkdirSync(path.join(release, 'bin'), { recursive: true });
  mkdirSync(path.join(release, 'share', 'norva'), { recursive: true });
  copyFileSync(norvaBin, path.join(release, 'bin', 'norva'));
  writeFileSync(path.join(release, 'share', 'norva', 'release.txt'), '1.0.99\n');
  const packageBytes = tarball(release, path.join(root, 'norva-1.0.99.tar.gz'));
  const update = { served: packageBytes, signature: key.sign(packageBytes) };

  const seen = [];
  let server;
  const routes = {
    'POST /v1/support': (req, res, body) => {
      seen.push({ path: req.url, cookie: req.headers.cookie || null });
      res.writeHead(200, { 'content-type': 'application/json', 'x-stand-in': 'team', 'set-cookie': 'sid=1; Path=/' });
      res.end(JSON.stringify({ ok: true, got: JSON.parse(body.toString()), type: req.headers['content-type'] }));
    },
    'GET /v1/away': (req, res) => {
      res.writeHead(302, { location: `https://127.0.0.1:${server.address().port}/v1/support` });
      res.end();
    },
    [`GET /updater/linux-${ARCH}.json`]: (req, res) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({
        version: '1.0.99', notes: 'Test release.', pub_date: '2026-01-01T00:00:00Z',
        platforms: { [`linux-${ARCH}`]: {
          url: `https://localhost:${server.address().port}/pkg/norva-1.0.99.tar.gz`,
          signature: Buffer.from(update.signature).toString('base64'),
          size: packageBytes.length,
        } },
      }));
    },
    'GET /pkg/norva-1.0.99.tar.gz': (req, res) => {
      res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': update.served.length });
      res.end(update.served);
    },
  };
  server = await startServer(tls, routes);
  const port = server.address().port;
  const env = {
    ...baseEnv,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    NORVA_TEST_TEAM_API_HOST: `localhost:${port}`,
    NORVA_TEST_CA_FILE: tls.certFile,
    NORVA_TEST_UPDATER_ENDPOINT: `https://localhost:${port}/updater/{{target}}-{{arch}}.json`,
    NORVA_TEST_UPDATER_PUBKEY: key.pubkey,
  };

  let driver;
  const invoke = (cmd, args) => driver.run('return await window.__NORVA__.invoke(args[0], args[1]);', [cmd, args]);
  try {
    await test('the installed tree starts with the test settings', async () => {
      driver = await Driver.start({ env });
      await driver.newSession(installedBin, ['--automation']);
      await waitFor('the bridge', () => driver.execute('return document.readyState === "complete" && !!window.__NORVA__;'));
    });
    if (!driver || !driver.session) return;

    await test("the monitor queries answer Xvfb's screen", async () => {
      const screen = { name: null, position: { x: 0, y: 0 }, scaleFactor: 1, size: { width: 1440, height: 900 } };
      const strip = (m) => m && { name: null, position: m.position, scaleFactor: m.scaleFactor, size: m.size };
      const all = await invoke('plugin:window|available_monitors');
      assert.ok(all.ok, all.error);
      assert.equal(all.value.length, 1);
      assert.deepEqual(strip(all.value[0]), screen);
      assert.deepEqual(all.value[0].workArea.size, { width: 1440, height: 900 });
      for (const cmd of ['primary_monitor', 'current_monitor']) {
        const one = await invoke(`plugin:window|${cmd}`);
        assert.deepEqual(strip(one.value), screen, cmd);
      }
      assert.deepEqual(strip((await invoke('plugin:window|monitor_from_point', { x: 1439, y: 899 })).value), screen);
      assert.deepEqual(await invoke('plugin:window|monitor_from_point', { x: 1440, y: 10 }), { ok: true, value: null });
      const cursor = await invoke('plugin:window|cursor_position');
      assert.ok(Number.isInteger(cursor.value.x) && Number.isInteger(cursor.value.y), JSON.stringify(cursor));
      assert.deepEqual(await invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
      assert.deepEqual(await invoke('plugin:window|scale_factor'), { ok: true, value: 1 });
    });

    await test('the path group answers the XDG folders and the application data folders', async () => {
      const ask = async (directory, p) => (await invoke('plugin:path|resolve_directory', { directory, path: p })).value;
      assert.equal(await ask(21), home);
      assert.equal(await ask(3), env.XDG_CONFIG_HOME);
      assert.equal(await ask(2), env.XDG_CACHE_HOME);
      assert.equal(await ask(17, 'crash.log'), path.join(home, '.norva', 'logs', 'crash.log'));
      assert.deepEqual(await invoke('plugin:path|join', { paths: ['/a', 'b', '../c'] }), { ok: true, value: '/a/c' });
    });

    await test('a web request reaches the stand-in of the team service, streamed and without cookies', async () => {
      const r = await driver.run(`
        const N = window.__NORVA__;
        const send = async (url) => {
          const rid = await N.invoke('plugin:http|fetch', { clientConfig: { method: 'POST', url,
            headers: [['content-type', 'application/json']],
            data: Array.from(new TextEncoder().encode(JSON.stringify({ message: 'help' }))) } });
          const head = await N.invoke('plugin:http|fetch_send', { rid });
          const bytes = [];
          for (;;) {
            const chunk = await N.invoke('plugin:http|fetch_read_body', { rid: head.rid });
            bytes.push(...chunk.slice(0, -1));
            if (chunk[chunk.length - 1] === 1) break;
          }
          return { status: head.status, url: head.url, headers: head.headers, body: JSON.parse(new TextDecoder().decode(new Uint8Array(bytes))) };
        };
        return [await send(args[0]), await send(args[0])];`, [`https://localhost:${port}/v1/support`]);
      assert.ok(r.ok, r.error);
      const [first, second] = r.value;
      assert.equal(first.status, 200);
      assert.equal(first.url, `https://localhost:${port}/v1/support`);
      assert.ok(first.headers.some(([k, v]) => k === 'x-stand-in' && v === 'team'), JSON.stringify(first.headers));
      assert.deepEqual(first.body, { ok: true, got: { message: 'help' }, type: 'application/json' });
      assert.equal(second.status, 200);
      assert.deepEqual(seen.map((s) => s.cookie), [null, null], 'the cookie of the first answer is not sent back');
    });

    await test('a web request to another host, over plain HTTP or redirected away is refused by the scope', async () => {
      for (const url of [`https://127.0.0.1:${port}/v1/support`, `http://localhost:${port}/v1/support`, 'https://api.norva.app.evil.test/']) {
        assert.deepEqual(await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url } }),
          { ok: false, error: `url not allowed on the configured scope: ${url}` });
      }
      const r = await driver.run(`
        const rid = await window.__NORVA__.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: args[0] } });
        try { await window.__NORVA__.invoke('plugin:http|fetch_send', { rid }); return 'sent'; } catch (e) { return e; }`,
      [`https://localhost:${port}/v1/away`]);
      assert.ok(r.ok, r.error);
      assert.equal(r.value, `url not allowed on the configured scope: https://127.0.0.1:${port}/v1/support`);
      assert.equal(seen.length, 2, 'the refused requests never reached a server');
    });

    await test('a file dropped on the window through XDND arrives as a drop event with its path', async () => {
      const dropped = path.join(home, 'Documents', 'dropped notes.md');
      mkdirSync(path.dirname(dropped), { recursive: true });
      writeFileSync(dropped, '# dropped\n');
      const listening = await driver.run(`
        window.__drops = [];
        for (const e of ['norva://drag-enter', 'norva://drag-over', 'norva://drag-drop', 'norva://drag-leave'])
          await window.__NORVA__.listen(e, (p) => window.__drops.push([e, p]));
        return true;`);
      assert.ok(listening.ok, listening.error);
      const binary = path.join(root, 'xdnd_source');
      const built = spawnSync('cc', ['-o', binary, path.join(here, 'xdnd_source.c'), '-lX11'], { encoding: 'utf8' });
      assert.equal(built.status, 0, built.stderr);
      // The middle of the window, in screen coordinates: inside the page, below the menu bar.
      const win = await driver.execute('return { x: window.screenX, y: window.screenY, width: window.outerWidth, height: window.outerHeight, inner: [window.innerWidth, window.innerHeight] };');
      const [width, height] = win.inner;
      const uri = 'file://' + dropped.split('/').map(encodeURIComponent).join('/');
      const drag = spawnSync(binary, [String(win.x + Math.floor(win.width / 2)), String(win.y + Math.floor(win.height / 2)),
        `${uri}\r\nhttps://example.com/not-a-file\r\n`], { env, encoding: 'utf8', timeout: 20000 });
      assert.equal(drag.status, 0, drag.stderr);
      await waitFor('the drop event', () => driver.execute('return window.__drops.some(([e]) => e === "norva://drag-drop");'));
      const events = await driver.execute('return window.__drops;');
      const names = events.map(([e]) => e);
      assert.equal(names[0], 'norva://drag-enter');
      assert.equal(names[names.length - 1], 'norva://drag-drop');
      assert.ok(!names.includes('norva://drag-leave'), names.join());
      const [, enter] = events[0];
      const [, drop] = events[events.length - 1];
      assert.deepEqual(enter.paths, [dropped]);
      assert.deepEqual(drop.paths, [dropped]);
      assert.ok(drop.position.x > 0 && drop.position.x < width && drop.position.y > 0 && drop.position.y < height, JSON.stringify(drop));
    });

    const downloads = path.join(home, '.cache', 'norva', 'updates');
    const leftovers = () => readdirSync(path.dirname(installRoot)).filter((n) => n !== 'norva');

    await test('a tampered update is refused and nothing changes', async () => {
      const tampered = Buffer.from(packageBytes);
      tampered[tampered.length >> 1] ^= 0xff;
      update.served = tampered;
      try {
        const offered = await invoke('plugin:updater|check');
        assert.equal(offered.value.version, '1.0.99');
        assert.deepEqual(await invoke('plugin:updater|download_and_install'),
          { ok: false, error: "The update's signature does not match the downloaded package." });
      } finally {
        update.served = packageBytes;
      }
      assert.equal(readFileSync(path.join(installRoot, 'share', 'norva', 'release.txt'), 'utf8'), '1.0.98\n');
      assert.deepEqual(leftovers(), []);
      assert.deepEqual(readdirSync(downloads), []);
      assert.equal((statSync(downloads).mode & 0o777), 0o700);
    });

    await test('an offered update downloads with progress, verifies, installs into the tree and relaunches', async () => {
      const r = await driver.run(`
        const N = window.__NORVA__;
        const events = [];
        const stop = await N.listen('updater://progress', (p) => events.push(p));
        const offered = await N.invoke('plugin:updater|check');
        await N.invoke('plugin:updater|download_and_install');
        await new Promise((r) => setTimeout(r, 300));
        stop();
        return { offered, events };`);
      assert.ok(r.ok, r.error);
      assert.equal(r.value.offered.version, '1.0.99');
      assert.equal(r.value.offered.currentVersion, '1.0.98');
      const { events } = r.value;
      assert.deepEqual(events[0], { event: 'Started', data: { contentLength: packageBytes.length } });
      assert.deepEqual(events[events.length - 1], { event: 'Finished', data: null });
      const progress = events.filter((e) => e.event === 'Progress');
      assert.ok(progress.length >= 1);
      assert.equal(progress.reduce((sum, e) => sum + e.data.chunkLength, 0), packageBytes.length);
      assert.equal(readFileSync(path.join(installRoot, 'share', 'norva', 'release.txt'), 'utf8'), '1.0.99\n');
      assert.deepEqual(leftovers(), []);
      assert.deepEqual(readdirSync(downloads), []);

      const before = busOwner(env);
      assert.ok(before);
      await Promise.race([invoke('plugin:process|restart').catch(() => null), sleep(2000)]);
      const after = await waitFor('the relaunched application on the bus', () => { const o = busOwner(env); return o && o !== before ? o : null; }, 30000);
      const pid = pidOf(after, env);
      assert.ok(pid, 'the relaunched process has a pid');
      // The relaunch runs the new tree's program, not the replaced one.
      assert.equal(readlinkSync(`/proc/${pid}/exe`), installedBin);
      spawnSync('gdbus', ['call', '--session', '--dest', 'app.norva.Norva', '--object-path', '/app/norva/Norva',
        '--method', 'org.gtk.Actions.Activate', 'quit', '[]', '{}'], { env, encoding: 'utf8' });
      await waitFor('the application to leave the bus', () => busOwner(env) === null, 20000);
    });
  } finally {
    if (driver) await driver.close();
    server.close();
    rmSync(root, { recursive: true, force: true });
  }
}

// --- run on its own -------------------------------------------------------------------------

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const results = [];
  const test = async (name, fn) => {
    try {
      await fn();
      results.push(true);
      console.log(`ok - ${name}`);
    } catch (err) {
      results.push(false);
      console.log(`not ok - ${name}\n  ${String(err && err.stack || err).split('\n').join('\n  ')}`);
    }
  };
  const repoRoot = path.resolve(here, '..', '..');
  const norvaBin = process.env.NORVA_BIN || path.join(repoRoot, 'build', 'norva');
  await test('the desktop build and its display are present', async () => {
    assert.ok(existsSync(norvaBin), `no executable at ${norvaBin}`);
    assert.ok(process.env.DISPLAY && process.env.DBUS_SESSION_BUS_ADDRESS, 'run under xvfb-run and dbus-run-session');
  });
  if (results.every(Boolean)) {
    try {
      await runPlatformTests({ test, norvaBin, baseEnv: process.env, waitFor });
    } catch (err) {
      await test('setup', () => { throw err; });
    }
  }
  const passed = results.filter(Boolean).length;
  console.log(`${passed} passed, ${results.length - passed} failed`);
  process.exit(passed === results.length ? 0 : 1);
}
