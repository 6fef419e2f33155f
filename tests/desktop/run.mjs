// The desktop shell end to end: the real `norva` under Xvfb, driven through WebKitWebDriver.
// Run it inside `xvfb-run -a dbus-run-session` (scripts/test-desktop.sh does). The last line
// is "<n> passed, <m> failed"; the main window's screenshot lands in build/test-artifacts/.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { Driver, noModelServers, sleep, waitFor } from './webdriver.mjs';
import { firstRunOnboarding } from './first_run.mjs';
import { runNotesChecks } from './notes.mjs';
import { memoriesCheck } from './memories.mjs';
import { botsHomeChecks } from './bots_home.mjs';
import { waysInChecks } from './ways_in.mjs';
import { chatChecks } from './chat.mjs';
import { spineChecks } from './spine.mjs';
import { botsEngineChecks } from './bots_engine.mjs';
import { threadChecks } from './thread.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '..', '..');
const norvaBin = process.env.NORVA_BIN || path.join(repoRoot, 'build', 'norva');
const artifacts = path.join(repoRoot, 'build', 'test-artifacts');
const APP = 'norva-app://localhost/';

const results = [];
async function test(name, fn) {
  try {
    await fn();
    results.push({ name, ok: true });
    console.log(`ok - ${name}`);
  } catch (err) {
    results.push({ name, ok: false });
    console.log(`not ok - ${name}\n  ${String(err && err.stack || err).split('\n').join('\n  ')}`);
    await describeFailure(name).catch((e) => console.log(`  # no description: ${e && e.message}`));
  }
}

// What a failed check leaves for its reader: the window as it stood, the page's own state, the
// stand-in's last requests and process state, whether the page's timers and bridge still answer,
// and the end of the stand-in's log. A check that timed out tells apart a stalled page, a
// stalled bridge and a stalled stand-in this way.
async function describeFailure(name) {
  mkdirSync(artifacts, { recursive: true });
  // A driver that hangs (a screenshot waits on a frame that never comes) must not add minutes.
  const within = (ms, work) => Promise.race([work.catch((e) => String(e)), sleep(ms).then(() => `no answer in ${ms / 1000} s`)]);
  try {
    if (driver && driver.session) {
      const shot = await within(15000, driver.screenshot().then((b64) => Buffer.from(b64, 'base64')));
      if (!Buffer.isBuffer(shot)) throw new Error(`no screenshot: ${shot}`);
      const file = path.join(artifacts, `failed-${results.length}.png`);
      writeFileSync(file, shot);
      const state = await within(8000, driver.execute(`return {
        url: location.href,
        screen: [...document.querySelectorAll('[data-screen]')].map((e) => e.dataset.screen),
        buttons: [...document.querySelectorAll('.composer-tools button')].map((b) => b.textContent.trim() + (b.disabled ? ' (off)' : '')),
        box: document.querySelector('#composer-text')?.value ?? null,
        rail: [...document.querySelectorAll('.rail-dot')].map((e) => e.className),
        dialogs: [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute('aria-label') || d.textContent.slice(0, 60)),
        text: document.body.textContent.replace(/\\s+/g, ' ').slice(-600),
      };`));
      console.log(`  # ${name}: screenshot ${file}\n  # page: ${JSON.stringify(state)}`);
    }
  } catch (err) {
    console.log(`  # the page could not be read: ${err && err.message}`);
  }
  const journal = env.NORVA_TOVAK_JOURNAL;
  if (existsSync(journal)) {
    const kept = path.join(artifacts, `journal-${results.length}.jsonl`);
    copyFileSync(journal, kept);
    const lines = readFileSync(kept, 'utf8').trim().split('\n').slice(-12);
    console.log(`  # the stand-in's last requests (all in ${kept}):\n  # ${lines.map((l) => l.slice(0, 200)).join('\n  # ')}`);
  }
  const log = path.join(home, '.norva', 'tovak.log');
  const logText = existsSync(log) ? readFileSync(log, 'utf8') : '';
  const pid = [...logText.matchAll(/starting \(pid (\d+)/g)].pop()?.[1];
  if (pid) {
    const proc = (f) => { try { return readFileSync(`/proc/${pid}/${f}`, 'utf8').trim(); } catch (e) { return e.code; } };
    console.log(`  # stand-in ${pid}: state ${proc('stat').split(' ')[2]} wchan=${proc('wchan')} stack=${proc('stack').split('\n').slice(0, 4).join(' / ')}`);
  }
  if (driver && driver.session) {
    const timed = async (cmd, args) => {
      const t0 = Date.now();
      const r = await within(5000, invoke(driver, cmd, args));
      return `${cmd} ${Date.now() - t0} ms ${JSON.stringify(r).slice(0, 120)}`;
    };
    const page = await within(8000, driver.run(`
      const t0 = performance.now();
      const timer = await new Promise((r) => setTimeout(() => r(performance.now() - t0), 10));
      const t1 = performance.now();
      const task = await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(performance.now() - t1); c.port2.postMessage(0); });
      return { visibility: document.visibilityState, focus: document.hasFocus(), timer, task };`));
    console.log(`  # page timers: ${JSON.stringify(page)}`);
    console.log(`  # ${await timed('plugin:app|version')}\n  # ${await timed('bots_call', { route: 'bots_prewarm', args: {} })}`);
  }
  if (logText) console.log(`  # tovak.log ends:\n  # ${logText.split('\n').slice(-15).join('\n  # ')}`);
}

// The page's bridge, called from the page itself.
async function invoke(driver, cmd, args) {
  return driver.run('return await window.__NORVA__.invoke(args[0], args[1]);', [cmd, args]);
}


const home = mkdtempSync(path.join(tmpdir(), 'norva-desktop-'));
const env = {
  ...process.env,
  ...noModelServers,
  HOME: home,
  XDG_DATA_HOME: path.join(home, '.local', 'share'),
  XDG_CONFIG_HOME: path.join(home, '.config'),
  XDG_CACHE_HOME: path.join(home, '.cache'),
  // The stand-in's hooks file; absent (no hooks) until a check writes one.
  NORVA_TOVAK_TEST: path.join(home, 'tovak-hooks.json'),
  // Every request the stand-in answers, one JSON line each.
  NORVA_TOVAK_JOURNAL: path.join(home, 'tovak-journal.jsonl'),
  // Where the AI engine's fake is put once the checks that want none are done.
  PATH: `${path.join(home, 'engine-bin')}${path.delimiter}${process.env.PATH || ''}`,
};
let driver;

try {
  await test('the desktop build and its driver are present', async () => {
    assert.ok(existsSync(norvaBin), `no executable at ${norvaBin}`);
    assert.ok(process.env.DISPLAY, 'no DISPLAY: run under xvfb-run');
    assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'no session bus: run under dbus-run-session');
    driver = await Driver.start({ env });
    await driver.newSession(norvaBin, ['--automation']);
  });
  if (!driver || !driver.session) throw new Error('no WebDriver session');

  await test('the main window loads the entry page from the embedded table', async () => {
    await waitFor('the bridge', () => driver.execute('return document.readyState === "complete" && !!window.__NORVA__;'));
    assert.equal(await driver.url(), APP + 'index.html');
    assert.equal(await driver.title(), 'Norva');
    const page = await driver.run(`
      const entry = await fetch('/index.html');
      const route = await fetch('/some/client/route');
      const missing = await fetch('/assets/missing-00000000.js');
      const entryText = await entry.text();
      return {
        label: window.__NORVA__.label,
        root: !!document.getElementById('root'),
        entryType: entry.headers.get('content-type'),
        policy: entry.headers.get('content-security-policy'),
        sameAsRoute: entryText === await route.text(),
        missingIsEntry: entryText === await missing.text(),
        scripts: [...document.scripts].map((s) => s.src),
      };`);
    assert.ok(page.ok, page.error);
    const v = page.value;
    assert.equal(v.label, 'main');
    assert.ok(v.root);
    assert.match(v.entryType, /^text\/html/);
    assert.match(v.policy, /script-src 'self' norva-app:\/\/localhost 'sha256-[A-Za-z0-9+/]{43}='/);
    assert.match(v.policy, /object-src 'none'/);
    assert.ok(v.sameAsRoute, 'a client-side route is answered with the entry page');
    assert.ok(v.missingIsEntry, 'a missing file is answered with the entry page');
    assert.ok(v.scripts.length >= 1 && v.scripts.every((s) => s.startsWith(APP)), JSON.stringify(v.scripts));
  });

  await test('an inline script that the table does not hash is refused by the page policy', async () => {
    const r = await driver.run(`
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(s);
      await new Promise((r) => setTimeout(r, 50));
      return window.__inlineRan;`);
    assert.ok(r.ok, r.error);
    assert.equal(r.value, false);
  });

  await test('invoke resolves with the values of shell and core commands', async () => {
    assert.deepEqual(await invoke(driver, 'plugin:app|version'), { ok: true, value: '1.0.98' });
    assert.deepEqual(await invoke(driver, 'plugin:app|name'), { ok: true, value: 'Norva' });
    assert.deepEqual(await invoke(driver, 'plugin:window|is_maximized'), { ok: true, value: false });
    // A core command through the dispatcher: nothing is waiting yet.
    assert.deepEqual(await invoke(driver, 'take_import_code'), { ok: true, value: null });
  });

  await test('unknown and refused commands reject with their plain texts', async () => {
    assert.deepEqual(await invoke(driver, 'no_such_command', {}),
      { ok: false, error: 'Command no_such_command not found' });
    assert.deepEqual(await invoke(driver, 'plugin:deep-link|register', { protocol: 'norva' }),
      { ok: false, error: 'Command plugin:deep-link|register not allowed by ACL' });
    assert.deepEqual(await invoke(driver, 'plugin:window|no_such', {}),
      { ok: false, error: 'Command plugin:window|no_such not allowed by ACL' });
    assert.deepEqual(await invoke(driver, 'plugin:opener|open_url', { url: 'file:///etc/passwd' }),
      { ok: false, error: 'Not allowed to open url file:///etc/passwd' });
    assert.deepEqual(await invoke(driver, 'plugin:opener|open_url', { url: 'tel:+15550100' }),
      { ok: false, error: 'Not allowed to open url tel:+15550100' });
  });

  await test('a 40 MB argument (a listing with its samples as data URLs) crosses the bridge whole', async () => {
    // The page builds the text itself, so only the bridge carries it; write_file shows what arrived.
    const target = path.join(home, 'bridge-payload.txt');
    // 40 MB and the two bytes that make the base64 body whole.
    const size = 40 * 1024 * 1024 + 2;
    const r = await driver.run(`
      const head = 'data:video/mp4;base64,';
      const body = 'QUJD'.repeat((args[1] - head.length) / 4);
      return await window.__NORVA__.invoke('write_file', { path: args[0], content: head + body });`, [target, size]);
    assert.ok(r.ok, r.error);
    assert.equal(statSync(target).size, size);
    const text = readFileSync(target, 'latin1');
    assert.ok(text.startsWith('data:video/mp4;base64,QUJD') && text.endsWith('QUJD'), 'the payload was changed on the way');
    rmSync(target, { force: true });
  });

  await test('events reach the listening page as values, and unlisten stops them', async () => {
    const r = await driver.run(`
      const got = [];
      const payload = { text: "quote ' and \\" and </script>", n: 1 };
      const stop = await window.__NORVA__.listen('test://event', (p) => got.push(p));
      await window.__NORVA__.emit('test://event', payload);
      await new Promise((r) => setTimeout(r, 200));
      stop();
      await new Promise((r) => setTimeout(r, 100));
      await window.__NORVA__.emit('test://event', { n: 2 });
      await new Promise((r) => setTimeout(r, 200));
      let badName;
      try { await window.__NORVA__.emit('bad name!', 1); } catch (e) { badName = e; }
      return { got, badName };`);
    assert.ok(r.ok, r.error);
    assert.deepEqual(r.value.got, [{ text: "quote ' and \" and </script>", n: 1 }]);
    assert.match(r.value.badName, /Event name must include only/);
  });

  await test('a sandboxed frame and a norvafile page cannot reach the bridge', async () => {
    // A bot-made page, granted the way the interface grants it, served for real by norvafile.
    const botPage = path.join(home, 'Documents', 'bot', 'page.html');
    mkdirSync(path.dirname(botPage), { recursive: true });
    writeFileSync(botPage, '<p>bot page</p><script>window.__ran = true;</script>');
    const stated = await invoke(driver, 'preview_stat', { paths: [botPage] });
    assert.equal(stated.ok, true, JSON.stringify(stated));
    const previewUrl = 'norvafile://localhost' + botPage.split('/').map(encodeURIComponent).join('/');
    const setup = await driver.run(`
      for (const [id, attrs] of [['sandboxed', { sandbox: 'allow-scripts', srcdoc: '<p>bot html</p>' }],
                                 ['preview', { src: ${JSON.stringify(previewUrl)} }]]) {
        const f = document.createElement('iframe');
        f.id = id;
        for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
        document.body.appendChild(f);
        await new Promise((r) => f.addEventListener('load', r, { once: true }));
      }
      return true;`);
    assert.ok(setup.ok, setup.error);
    for (const id of ['sandboxed', 'preview']) {
      const frame = await driver.findElement(`#${id}`);
      await driver.switchToFrame(frame);
      const seen = await driver.run(`
        const out = { bridge: typeof window.__NORVA__, handler: false, top: 'reachable', parentDoc: 'reachable', posted: null };
        out.handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norva);
        try { void window.top.__NORVA__.invoke; } catch (e) { out.top = 'blocked'; }
        try { window.parent.document.dispatchEvent(new CustomEvent('norva-bridge:request', { detail: '{"id":1,"cmd":"take_import_code"}' })); } catch (e) { out.parentDoc = 'blocked'; }
        const channels = window.webkit && window.webkit.messageHandlers;
        if (channels) {
          for (const name of ['norva']) {
            try { out.posted = await channels[name].postMessage('{"cmd":"take_import_code"}'); } catch (e) { out.posted = 'failed'; }
          }
        }
        return out;`);
      await driver.switchToParent();
      assert.ok(seen.ok, seen.error);
      assert.deepEqual(seen.value, { bridge: 'undefined', handler: false, top: 'blocked', parentDoc: 'blocked', posted: null }, id);
    }
    const served = await driver.run(`
      const r = await fetch(${JSON.stringify(previewUrl)});
      return { status: r.status, body: await r.text() };`);
    assert.ok(served.ok, served.error);
    assert.equal(served.value.status, 200);
    assert.match(served.value.body, /bot page/);
    const refused = await driver.run(`return (await fetch('norvafile://localhost' + ${JSON.stringify(home)} + '/.ssh/id_rsa')).status;`);
    assert.ok(!refused.ok || refused.value === 403 || refused.value === 404, JSON.stringify(refused));
  });

  await test('a second launch hands its norva:// link to the running instance', async () => {
    const listening = await driver.run(`
      window.__imported = [];
      await window.__NORVA__.listen('deep-link://import', (code) => window.__imported.push(code));
      return true;`);
    assert.ok(listening.ok, listening.error);
    const second = spawnSync(norvaBin, ['norva://import?code=abcd'], { env, timeout: 20000, encoding: 'utf8' });
    assert.equal(second.status, 0, `second launch: ${second.status} ${second.stderr}`);
    await waitFor('the import event', () => driver.execute('return window.__imported.length > 0;'));
    assert.deepEqual(await driver.execute('return window.__imported;'), ['abcd']);
    assert.deepEqual(await invoke(driver, 'take_import_code'), { ok: true, value: 'abcd' });
    assert.deepEqual(await invoke(driver, 'take_import_code'), { ok: true, value: null });
    // Still one main window, still the same page.
    assert.equal(await driver.url(), APP + 'index.html');
  });

  await test('links opened over D-Bus reach the recognisers', async () => {
    const call = spawnSync('gdbus', ['call', '--session', '--dest', 'app.norva.Norva', '--object-path', '/app/norva/Norva',
      '--method', 'org.freedesktop.Application.Open', "['norva://import?code=wxyz']", '{}'],
    { env, timeout: 15000, encoding: 'utf8' });
    assert.equal(call.status, 0, call.stderr);
    await waitFor('the opened link', async () => (await driver.execute('return window.__imported.length;')) === 2);
    assert.deepEqual(await invoke(driver, 'take_import_code'), { ok: true, value: 'wxyz' });
  });

  await test('the menu items announce themselves to the page', async () => {
    const r = await driver.run(`
      window.__menu = [];
      for (const e of ['menu://check-for-updates', 'menu://open-website'])
        await window.__NORVA__.listen(e, (p) => window.__menu.push([e, p]));
      return true;`);
    assert.ok(r.ok, r.error);
    for (const action of ['check_for_updates', 'open_website']) {
      const call = spawnSync('gdbus', ['call', '--session', '--dest', 'app.norva.Norva', '--object-path', '/app/norva/Norva',
        '--method', 'org.gtk.Actions.Activate', action, '[]', '{}'], { env, timeout: 15000, encoding: 'utf8' });
      assert.equal(call.status, 0, call.stderr);
    }
    await waitFor('both menu events', async () => (await driver.execute('return window.__menu.length;')) === 2);
    assert.deepEqual(await driver.execute('return window.__menu;'),
      [['menu://check-for-updates', null], ['menu://open-website', null]]);
  });

  await test('an update check that cannot reach its endpoint fails with the reason, never "no update"', async () => {
    // No network here: the check fails, and says why in the application's own words.
    const r = await invoke(driver, 'plugin:updater|check');
    assert.equal(r.ok, false, JSON.stringify(r));
    assert.match(r.error, /^The update (server|check) .*\.$/);
  });

  await test('a malformed link from a second launch changes nothing', async () => {
    const second = spawnSync(norvaBin, ['norva://import?code=a'], { env, timeout: 20000, encoding: 'utf8' });
    assert.equal(second.status, 0);
    await sleep(300);
    assert.deepEqual(await invoke(driver, 'take_import_code'), { ok: true, value: null });
  });

  await test('the run installed the .desktop entry for both link schemes, and the icon', async () => {
    const file = path.join(env.XDG_DATA_HOME, 'applications', 'norva.desktop');
    const text = readFileSync(file, 'utf8');
    assert.match(text, /MimeType=x-scheme-handler\/norva;x-scheme-handler\/norvaai;/);
    // A path without reserved characters is written bare: every launcher can run it.
    assert.match(path.resolve(norvaBin), /^[A-Za-z0-9/._+-]+$/, 'this check needs a plain build path');
    assert.ok(text.includes(`\nExec=${path.resolve(norvaBin)} %u\n`), text);
    assert.match(text, /^Icon=norva$/m);
    const icon = path.join(env.XDG_DATA_HOME, 'icons', 'hicolor', 'scalable', 'apps', 'norva.svg');
    assert.equal(readFileSync(icon, 'utf8'), readFileSync(path.join(repoRoot, 'packaging', 'norva.svg'), 'utf8'));
  });

  await test('xdg-open and gio open hand a norva:// link to the running instance', async () => {
    const listening = await driver.run(`
      window.__opened = [];
      await window.__NORVA__.listen('deep-link://import', (code) => window.__opened.push(code));
      return true;`);
    assert.ok(listening.ok, listening.error);
    for (const [opener, args, code] of [['xdg-open', [], 'viaxdg'], ['gio', ['open'], 'viagio']]) {
      const r = spawnSync(opener, [...args, `norva://import?code=${code}`], { env, timeout: 30000, encoding: 'utf8' });
      assert.equal(r.status, 0, `${opener}: ${r.status} ${r.stdout} ${r.stderr}`);
      await waitFor(`the link from ${opener}`, async () => (await driver.execute('return window.__opened;')).includes(code));
      assert.deepEqual(await invoke(driver, 'take_import_code'), { ok: true, value: code });
    }
    assert.deepEqual(await driver.execute('return window.__opened;'), ['viaxdg', 'viagio']);
  });

  await test('a page of another origin gets no bridge', async () => {
    await driver.navigate('data:text/html,<p>elsewhere</p>');
    const seen = await driver.execute(`return { bridge: typeof window.__NORVA__,
      handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norva) };`);
    assert.deepEqual(seen, { bridge: 'undefined', handler: false });
    await driver.navigate(APP);
    await waitFor('the bridge again', () => driver.execute('return document.readyState === "complete" && !!window.__NORVA__;'));
  });

  await runNotesChecks({ test, driver, home, app: APP, waitFor, artifacts });

  await test('a screenshot of the main window is saved', async () => {
    await waitFor('the rendered page', () => driver.execute('return document.documentElement.dataset.ready === "true" || !!document.querySelector("#root *");'));
    await sleep(300);
    const png = Buffer.from(await driver.screenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'desktop-main-window.png'), png);
    // The whole screen too, window frame and menu bar included, when ImageMagick is there.
    spawnSync('import', ['-window', 'root', path.join(artifacts, 'desktop-screen.png')], { env, timeout: 15000 });
  });

  await botsHomeChecks({ test, driver, waitFor, home, hooksFile: env.NORVA_TOVAK_TEST });
  await waysInChecks({ test, driver, waitFor, artifacts, env });
  await chatChecks({ test, driver, waitFor, home, hooksFile: env.NORVA_TOVAK_TEST, artifacts });
  await spineChecks({ test, driver, waitFor, home, hooksFile: env.NORVA_TOVAK_TEST, journalFile: env.NORVA_TOVAK_JOURNAL });
  await botsEngineChecks({ test, driver, waitFor, home, engineBin: path.join(home, 'engine-bin') });
  await threadChecks({ test, driver, waitFor, home, engineBin: path.join(home, 'engine-bin') });

  const owner = () => {
    const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetNameOwner', 'app.norva.Norva'],
    { env, encoding: 'utf8' });
    return r.status === 0 ? r.stdout.trim() : null;
  };

  await test('closing the main window without the Spine ends the application', async () => {
    const before = owner();
    assert.ok(before, 'the application owns its name on the bus');
    // The reply may or may not make it back before the page goes.
    await Promise.race([invoke(driver, 'plugin:window|close').catch(() => null), sleep(2000)]);
    await waitFor('the application to leave the bus', () => owner() === null);
  });

  await test('restart runs the application afresh, and Quit from the menu ends it', async () => {
    await driver.close({ keepDriver: true });
    await driver.newSession(norvaBin, ['--automation']);
    await waitFor('the bridge', () => driver.execute('return document.readyState === "complete" && !!window.__NORVA__;'));
    const first = owner();
    assert.ok(first);
    await Promise.race([invoke(driver, 'plugin:process|restart').catch(() => null), sleep(2000)]);
    const second = await waitFor('the restarted run on the bus', () => { const o = owner(); return o && o !== first ? o : null; });
    assert.notEqual(second, first);
    const quit = spawnSync('gdbus', ['call', '--session', '--dest', 'app.norva.Norva', '--object-path',
      '/app/norva/Norva', '--method', 'org.gtk.Actions.Activate', 'quit', '[]', '{}'], { env, encoding: 'utf8' });
    assert.equal(quit.status, 0, quit.stderr);
    await waitFor('the application to leave the bus', () => owner() === null);
  });

  // The brain server's pid from the last start written to tovak.log.
  const tovakLog = path.join(home, '.norva', 'tovak.log');
  const lastServerPid = (after) => {
    const text = existsSync(tovakLog) ? readFileSync(tovakLog, 'utf8').slice(after) : '';
    const starts = [...text.matchAll(/tovak: starting \(pid (\d+)/g)];
    return starts.length ? Number(starts[starts.length - 1][1]) : null;
  };
  const logSize = () => (existsSync(tovakLog) ? readFileSync(tovakLog, 'utf8').length : 0);
  const running = (pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
    } catch {
      return false;
    }
  };

  await test('each way of ending the application leaves no brain server behind', async () => {
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGKILL']) {
      const before = logSize();
      const app = spawn(norvaBin, [], { env, stdio: 'ignore' });
      const exited = new Promise((resolve) => app.on('exit', (code, sig) => resolve({ code, sig })));
      try {
        await waitFor(`the application on the bus (${signal})`, () => owner() !== null, 60000);
        const pid = await waitFor(`its brain server (${signal})`, () => lastServerPid(before), 30000);
        assert.ok(running(pid), signal);
        app.kill(signal);
        const ended = await Promise.race([exited, sleep(30000).then(() => null)]);
        assert.ok(ended, `the application ended on ${signal}`);
        await waitFor(`the brain server to end after ${signal}`, () => !running(pid));
        await waitFor('the application to leave the bus', () => owner() === null);
      } finally {
        if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
      }
    }
  });

  await memoriesCheck({ test, norvaBin, artifacts });

  await test('a brain server that cannot start: the reason in tovak.log, the waiting texts in the window', async () => {
    await driver.close();
    const failing = { ...env, NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' };
    driver = await Driver.start({ env: failing });
    await driver.newSession(norvaBin, ['--automation']);
    await waitFor('the waiting screen', () => driver.execute(
      'return document.body.innerText.includes("Starting your memory server") && ' +
      'document.body.innerText.includes("Your memories are on this device. One moment while Norva reconnects.");'));
    assert.match(readFileSync(tovakLog, 'utf8'),
      /\[tovak\] could not start the brain server \(\/nonexistent\/norva-node \/nonexistent\/server\.js\): No such file or directory\n/);
    assert.deepEqual(await invoke(driver, 'tovak_up'), { ok: true, value: { up: false } });
    const quit = spawnSync('gdbus', ['call', '--session', '--dest', 'app.norva.Norva', '--object-path',
      '/app/norva/Norva', '--method', 'org.gtk.Actions.Activate', 'quit', '[]', '{}'], { env, encoding: 'utf8' });
    assert.equal(quit.status, 0, quit.stderr);
    await waitFor('the application to leave the bus', () => owner() === null);
  });

  await test('first run: the onboarding finds Claude Code, skips to the bots home and sets up the brain', async () => {
    if (driver) await driver.close();
    driver = null;
    await firstRunOnboarding({ norvaBin, baseEnv: process.env, artifacts });
  });
} catch (err) {
  console.log(`not ok - setup\n  ${err && err.stack || err}`);
  results.push({ name: 'setup', ok: false });
} finally {
  if (driver) await driver.close();
  // The web processes of the last window may still be writing their caches for a moment; a
  // folder left in the temporary folder is no failure of the application.
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (err) {
    console.log(`# could not remove ${home}: ${err.code}`);
  }
}

const passed = results.filter((r) => r.ok).length;
const failed = results.length - passed;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
