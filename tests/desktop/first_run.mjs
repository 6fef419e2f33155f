// First run in the real window: a fresh home, the real stand-in brain server and a fake `claude`
// on PATH. The gate passes, the onboarding finds Claude Code, "I use something else, skip" goes
// to the bots home, and the brain server's stores hold what the onboarding set up.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { Driver, waitFor as waitUntil } from './webdriver.mjs';

// A whole first run takes longer than one step of the main checks.
const waitFor = (what, probe, ms = 30000) => waitUntil(what, probe, ms);

const readJson = (file) => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null);

function quit(env) {
  spawnSync('gdbus', ['call', '--session', '--dest', 'app.norva.Norva', '--object-path', '/app/norva/Norva',
    '--method', 'org.gtk.Actions.Activate', 'quit', '[]', '{}'], { env, encoding: 'utf8' });
}

function onBus(env) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetNameOwner', 'app.norva.Norva'], { env, encoding: 'utf8' });
  return r.status === 0;
}

export async function firstRunOnboarding({ norvaBin, baseEnv, artifacts }) {
  const home = mkdtempSync(path.join(tmpdir(), 'norva-first-run-'));
  const bin = path.join(home, 'bin');
  const ran = path.join(home, 'claude-ran');
  mkdirSync(bin);
  // Found on PATH and asked only about itself (version, sign-in): each run leaves its arguments,
  // and none may be a message, which would spend the user's engine on a first run they skipped.
  writeFileSync(path.join(bin, 'claude'), `#!/bin/sh\necho "$*" >> '${ran}'\n`, { mode: 0o755 });
  const env = {
    ...baseEnv,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    PATH: `${bin}${path.delimiter}${baseEnv.PATH || ''}`,
  };
  delete env.NORVA_HOME;
  const data = path.join(home, '.norva');
  const text = (driver) => driver.execute('return document.body ? document.body.innerText : "";');
  let driver;
  try {
    driver = await Driver.start({ env });
    await driver.newSession(norvaBin, ['--automation']);
    await waitFor('"Which AIs do you use?"', async () => (await text(driver)).includes('Which AIs do you use?'), 60000);
    await waitFor('Claude Code found on this computer', () => driver.execute(`
      const card = document.querySelector('[data-ai="claude_code"]');
      return !!card && card.innerText.includes('Claude Code') && card.innerText.includes('Found on this computer');`));
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'desktop-first-run.png'), Buffer.from(await driver.screenshot(), 'base64'));

    // The engine set-up runs as the onboarding opens; skipping waits for nothing.
    await waitFor('the engine switched on', () => readJson(path.join(data, 'models.json'))?.engineChosen === true);
    const clicked = await driver.execute(`
      const b = [...document.querySelectorAll('button')].find((el) => el.textContent.trim() === 'I use something else, skip');
      if (b) b.click();
      return !!b;`);
    assert.ok(clicked, 'no skip button');
    await waitFor('the bots home', () => driver.execute('return !!document.querySelector(\'[data-screen="bots-home"]\');'));
    assert.equal(await driver.execute('return localStorage.getItem("norva-phase");'), 'app');

    await waitFor('the stage "completed"', () => readJson(path.join(data, 'device.json'))?.onboarding?.stage === 'completed');
    const models = readJson(path.join(data, 'models.json'));
    assert.deepEqual([models.aiMode, models.engineChosen], ['managed', true]);
    const bots = readJson(path.join(data, 'bots.json'));
    const standard = bots.bots.filter((b) => b.is_standard === true);
    assert.equal(standard.length, 1, JSON.stringify(bots));
    assert.equal(await driver.execute('return localStorage.getItem("norva-bots-active");'), standard[0].id);
    const runs = existsSync(ran) ? readFileSync(ran, 'utf8').split('\n').filter(Boolean) : [];
    assert.deepEqual(runs.filter((args) => /(^| )(-p|--print)( |$)/.test(args)), [], `the engine was sent a message: ${runs.join(' | ')}`);
  } finally {
    if (driver) {
      quit(env);
      await waitFor('the application to leave the bus', () => !onBus(env), 20000).catch(() => {});
      await driver.close();
    }
    // The window's web processes may still be writing their caches for a few seconds after it closed.
    await waitFor(`${home} removed`, () => {
      rmSync(home, { recursive: true, force: true });
      return true;
    }, 15000).catch((err) => console.log(`# ${err.message}`));
  }
}
