// The memories view in the real window with the real stand-in brain server: a home with three
// small notes, the classic Memories view, "Build memories"; the background-work pill shows the
// build's row while the stand-in reads the notes (paced by its test hook), and the list then
// holds the memories made from them.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { Driver, waitFor as waitUntil } from './webdriver.mjs';

const APP = 'norva-app://localhost/';
const STAFF = 'team@norva.app';

const NOTES = {
  'Launch.md': '# Launch\n\nThe launch of the garden planner moves to the twelfth of June.\n',
  'Team.md': '# Team\n\nAna runs the design reviews every Tuesday morning.\n',
  'Pricing.md': '# Pricing\n\nThe basic plan costs thirty dollars a month for each seat.\n',
};
const FACTS = [
  'The launch of the garden planner moves to the twelfth of June.',
  'Ana runs the design reviews every Tuesday morning.',
  'The basic plan costs thirty dollars a month for each seat.',
];

// A whole first run takes longer than one step of the main checks.
const waitFor = (what, probe, ms = 30000) => waitUntil(what, probe, ms);

const text = (driver) => driver.execute('return document.body.innerText;');

// Clicks the first element matching `css` whose text or label holds `label`.
async function click(driver, css, label) {
  const r = await driver.run(`
    const [css, label] = args;
    const el = [...document.querySelectorAll(css)].find((e) =>
      (e.innerText || '').includes(label) || (e.getAttribute('aria-label') || '').includes(label));
    if (!el) throw new Error('nothing to click: ' + css + ' ' + label);
    el.click();
    return true;`, [css, label]);
  assert.ok(r.ok, r.error);
}

export async function memoriesCheck({ test, norvaBin, artifacts }) {
  const home = mkdtempSync(path.join(tmpdir(), 'norva-memories-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    // Test hooks on (no hooks file: every operation real), and a build paced at a note every
    // 1.5 s, so the once-a-second pill sees the build at work.
    NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'),
    NORVA_TOVAK_TEST_NOTE_DELAY_MS: '1500',
  };
  for (const [name, body] of Object.entries(NOTES)) {
    mkdirSync(path.join(home, 'Notes'), { recursive: true });
    writeFileSync(path.join(home, 'Notes', name), body);
  }
  let driver;
  try {
    await test('memories: "Build memories" shows the build in the pill, then lists the memories of three notes', async () => {
      driver = await Driver.start({ env });
      await driver.newSession(norvaBin, ['--automation']);
      // A screen drawn: the frame has stored its phase by then, so ours is not written over.
      await waitFor('the first screen', () => driver.execute('return !!window.__NORVA__ && !!document.querySelector("[data-screen]");'));
      // The classic view is a staff preview; no native command brings the account yet.
      await driver.execute(`
        localStorage.setItem('norva-account', JSON.stringify({ email: arguments[0], uid: 'staff' }));
        localStorage.setItem('norva-classic-view', '1');
        localStorage.setItem('norva-phase', 'app');
        sessionStorage.setItem('norva-device-setup-skip', '1');
        return true;`, [STAFF]);
      await driver.navigate(`${APP}index.html?view=memories`);
      await waitFor('the empty memories view', async () =>
        (await text(driver)).includes('No memories yet. Add one with Remember, or open the ... menu and choose Build memories to read your notes.'));

      // The home is read only from the folders the user chose (the folder chooser of the first
      // build); choose its Notes folder as that chooser would.
      const scope = await driver.run(`return window.__NORVA__.invoke('memory_scope', { op: 'set', folders: args[0] });`, [[path.join(home, 'Notes')]]);
      assert.ok(scope.ok && scope.value && scope.value.confirmed === true, JSON.stringify(scope));

      await click(driver, 'button', 'More memory actions');
      await click(driver, '[role="menuitem"]', 'Build memories');
      const row = await waitFor('the pill\'s memories row', () => driver.execute(`
        const pill = document.querySelector('[data-pill]');
        const t = pill ? pill.innerText : '';
        return t.includes('Building memories') && /\\d+ \\/ 3 notes checked/.test(t) ? t : false;`));
      assert.match(row, /Building memories/);
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(path.join(artifacts, 'desktop-memories-building.png'), Buffer.from(await driver.screenshot(), 'base64'));

      await waitFor('the memories of the three notes', async () => {
        const t = await text(driver);
        return FACTS.every((f) => t.includes(f));
      });
      const page = await text(driver);
      assert.ok(page.includes('3 memories · all on this device'), page);
      writeFileSync(path.join(artifacts, 'desktop-memories.png'), Buffer.from(await driver.screenshot(), 'base64'));
    });
  } finally {
    if (driver) {
      spawnSync('gdbus', ['call', '--session', '--dest', 'app.norva.Norva', '--object-path', '/app/norva/Norva',
        '--method', 'org.gtk.Actions.Activate', 'quit', '[]', '{}'], { env, encoding: 'utf8', timeout: 15000 });
      // The next check starts its own instance: this one must be off the bus first.
      await waitFor('the application to leave the bus', () => {
        const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
          '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetNameOwner', 'app.norva.Norva'], { env, encoding: 'utf8' });
        return r.status !== 0;
      }).catch((err) => console.log(`# ${err.message}`));
      await driver.close();
    }
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (err) {
      console.log(`# could not remove ${home}: ${err.code}`);
    }
  }
}
