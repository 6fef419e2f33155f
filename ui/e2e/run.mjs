// Flows against the built interface in Debian's Chromium, with the test bridge
// standing in for the desktop shell. Serves ui/dist from a local server, runs
// each flow in a fresh page, and ends with "N passed, N failed".
import { createServer } from 'node:http';
import { mkdtemp, mkdir, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { checkA11y, findA11yProblems } from './axe.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, '..', 'dist');
const artifacts = resolve(here, '..', 'test-artifacts');
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

// A page of the served origin that runs no app.
const BLANK = '/e2e-blank.html';

function serve() {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    if (path === BLANK) {
      res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>Blank</title>');
      return;
    }
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

function check(cond, message) {
  if (!cond) throw new Error(message);
}

const calls = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.at), name);

const flows = [
  [
    'the readiness gate retries until the brain answers and shows its texts',
    async (page, base) => {
      await page.goto(`${base}/?testBridge=starting`);
      await page.getByText('Starting your memory server').waitFor();
      await page.getByText('Your memories are on this device. One moment while Norva reconnects.').waitFor();
      await page.locator('[data-screen="onboarding"]').waitFor({ timeout: 10_000 });
      check((await page.locator('.waiting').count()) === 0, 'waiting screen still shown after the brain answered');
      const at = await calls(page, 'brain_status');
      check(at.length === 5, `expected 5 probes, saw ${at.length}`);
      const gaps = at.slice(1).map((t, i) => t - at[i]);
      [450, 600, 750, 900].forEach((want, i) => {
        check(gaps[i] >= want - 5 && gaps[i] < want + 400, `pause ${i + 1} was ${Math.round(gaps[i])} ms, expected ${want}`);
      });
      await page.screenshot({ path: join(artifacts, 'ready-after-retries.png') });
      await checkA11y(page, 'onboarding');
    },
  ],
  [
    'while the brain stays down the waiting screen stays, then is shot',
    async (page, base) => {
      await page.goto(`${base}/?testBridge=down`);
      await page.getByText('Starting your memory server').waitFor();
      await checkA11y(page, 'the waiting screen');
      await page.screenshot({ path: join(artifacts, 'starting.png') });
      await page.waitForTimeout(1200);
      check((await calls(page, 'brain_status')).length >= 3, 'the gate stopped probing');
      check(await page.getByText('Starting your memory server').isVisible(), 'waiting text gone');
    },
  ],
  [
    'a thrown render error shows the guard and the title bar keeps working',
    async (page, base) => {
      page.on('console', () => {});
      await page.goto(`${base}/?testBridge=ready&forceError=frame`);
      await page.getByRole('button', { name: 'Reload Norva' }).waitFor();
      await page.getByText('Something went wrong').waitFor();
      await page.getByText('Forced render error (dry-run proof of the error boundary).').waitFor();
      check(
        await page.getByText('Norva hit an unexpected error. Your notes and data are safe. You can reload Norva and keep going.').isVisible(),
        'card text missing',
      );
      check(await page.locator('.title-bar').isVisible(), 'title bar gone');
      await checkA11y(page, 'the error guard');
      await page.screenshot({ path: join(artifacts, 'render-error.png') });
    },
  ],
  [
    'the forced error is not honoured without the test bridge',
    async (page, base) => {
      await page.goto(`${base}/?forceError=frame&gate=off`);
      await page.locator('[data-screen="onboarding"]').waitFor();
      check((await page.getByRole('alert').count()) === 0, 'guard shown outside the test bridge');
    },
  ],
  [
    'a plain browser renders and waits for a brain that is not there',
    async (page, base) => {
      await page.goto(`${base}/`);
      await page.getByText('Starting your memory server').waitFor();
    },
  ],
  [
    'an import code from the launch link opens the shared setup and imports it',
    async (page, base) => {
      await page.goto(`${base}/?testBridge=import&screen=app`);
      await page.getByText('Writing kit').waitFor();
      await page.getByText('4 items to add').waitFor();
      await checkA11y(page, 'the import dialog');
      await page.getByRole('button', { name: 'Add to my Claude setup' }).click();
      await page.getByText('Added 4 items to your Claude setup.').waitFor();
      await page.getByRole('button', { name: 'Done' }).click();
      check((await page.getByRole('dialog').count()) === 0, 'dialog still open');
    },
  ],
  [
    'an available update shows the bar and the title dot; the menu check says up to date otherwise',
    async (page, base) => {
      await page.goto(`${base}/?testBridge=update&screen=app`);
      await page.getByText('Norva 1.1.0 is available.').waitFor();
      await page.getByTitle('Update available - click to update').waitFor();
      await checkA11y(page, 'the update bar');
      await page.getByRole('button', { name: 'Dismiss' }).click();
      await page.getByTitle('Update available - click to update').click();
      await page.getByText('Norva 1.1.0 is available.').waitFor();

      await page.goto(`${base}/?testBridge=ready&screen=app`);
      await page.locator('[data-screen="bots-home"]').waitFor();
      await checkA11y(page, 'bots home');
      await page.evaluate(() => window.__NORVA_TEST__.fire('menu://check-for-updates'));
      await page.getByText('Norva is up to date.').waitFor();
    },
  ],
  [
    'the Spine windows render the Spine app',
    async (page, base) => {
      await page.goto(`${base}/?testBridge=spine-fly`);
      await page.locator('[data-spine="card"]').waitFor({ state: 'attached' });
      check((await page.locator('.frame').count()) === 0, 'main root rendered in a Spine window');
    },
  ],
  [
    'the classic view keeps a view error in its place while navigation works',
    async (page, base) => {
      await page.addInitScript(() => {
        localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
        localStorage.setItem('norva-classic-view', '1');
      });
      page.on('console', () => {});
      await page.goto(`${base}/?testBridge=ready&screen=app&view=notes&forceError=notes`);
      await page.getByRole('button', { name: 'Reload this view' }).waitFor();
      await checkA11y(page, 'the classic view with a view error');
      await page.getByRole('button', { name: 'Dictation' }).click();
      await page.locator('[data-screen="dictation"]').waitFor();
      await checkA11y(page, 'dictation');
      check((await page.getByRole('alert').count()) === 0, 'card still shown after switching view');
      await page.getByRole('button', { name: 'Back to bots' }).click();
      await page.locator('[data-screen="bots-home"]').waitFor();
    },
  ],
  [
    'the accessibility check fails on a nameless button and on faint text, in either theme',
    async (page, base) => {
      await page.goto(`${base}/?testBridge=ready&screen=app`);
      await page.locator('[data-screen="bots-home"]').waitFor();
      await page.evaluate(() => {
        const style = document.createElement('style');
        style.textContent = ".faint, .faint + button { position: fixed; top: 200px; left: 400px; margin: 0 } .faint + button { top: 240px } [data-theme='light'] .faint { color: #ddd } [data-theme='dark'] .faint { color: #333 }";
        const faint = document.createElement('p');
        faint.className = 'faint';
        faint.textContent = 'Hard to read';
        document.head.append(style);
        const nameless = document.createElement('button');
        nameless.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'svg'));
        document.body.append(faint, nameless);
      });
      const found = await findA11yProblems(page);
      const got = (theme) => found.filter((f) => f.theme === theme).map((f) => f.id).sort().join(' ');
      check(got('light') === 'button-name color-contrast' && got('dark') === got('light'), `findings: ${JSON.stringify(found)}`);
      let threw = null;
      await checkA11y(page, 'a page with faults').catch((e) => (threw = e));
      check(/button-name/.test(String(threw)), 'checkA11y did not fail');
    },
  ],
];

// A screen's flows may live in a file of their own under e2e/flows/, exporting `flows`: a list of
// [name, (page, base, helpers) => …] pairs, or a function of the helpers answering such a list.
// They run after the ones above, by file name.
const helpers = { check, calls, artifacts, checkA11y };
for (const file of (await readdir(join(here, 'flows')).catch(() => [])).filter((f) => f.endsWith('.mjs')).sort()) {
  const { flows: more } = await import(pathToFileURL(join(here, 'flows', file)).href);
  flows.push(...(typeof more === 'function' ? more(helpers) : more));
}

const BROWSER_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-quic',
  '--no-first-run',
  '--disable-component-update',
  '--disable-sync',
  // A made-up microphone, granted without asking, for the dictation flows.
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
];

// What the flow before left in the lane's browser (a classic view, an active bot, a draft) is
// cleared from a page of the same origin that runs no app, so each flow starts as on a fresh start.
async function clearStorage(context, base) {
  const page = await context.newPage();
  try {
    await page.goto(`${base}${BLANK}`);
    await page.evaluate(() => localStorage.clear());
  } finally {
    await page.close();
  }
}

async function main() {
  await rm(artifacts, { recursive: true, force: true });
  await mkdir(artifacts, { recursive: true });
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  // NORVA_E2E_ONLY=<text> runs only the flows whose names hold it.
  const only = process.env.NORVA_E2E_ONLY;
  const queue = flows.filter(([n]) => !only || n.includes(only));
  // Flows run in a few browsers side by side, each with a profile of its own; every flow starts
  // from a clean storage, so which browser runs it does not matter. NORVA_E2E_LANES=1 runs them
  // one after another.
  const laneCount = Math.max(1, Math.min(Number(process.env.NORVA_E2E_LANES) || 3, queue.length));
  let passed = 0;
  let failed = 0;
  let next = 0;
  const lane = async () => {
    const laneDir = await mkdtemp(join(tmpdir(), 'norva-e2e-'));
    const profile = join(laneDir, 'profile');
    // The browser's home, settings, caches and runtime folder are the lane's own: Chromium and
    // its sound client otherwise leave ~/.config/chromium, ~/.config/pulse and a pulse-* folder
    // in the temporary folder behind in the home and the machine that run the tests.
    const home = join(laneDir, 'home');
    const runtime = join(laneDir, 'run');
    await mkdir(home);
    await mkdir(runtime, { mode: 0o700 });
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_RUNTIME_DIR: runtime,
    };
    let context;
    try {
      context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        env,
        headless: true,
        viewport: { width: 1100, height: 720 },
        args: BROWSER_ARGS,
      });
      while (next < queue.length) {
        const [name, flow] = queue[next++];
        await clearStorage(context, base);
        const page = await context.newPage();
        // A safety net far above what a step takes on a busy machine, never what a flow measures.
        page.setDefaultTimeout(30_000);
        const errors = [];
        page.on('pageerror', (e) => errors.push(e));
        try {
          await flow(page, base, helpers);
          check(errors.length === 0, `uncaught page error: ${errors[0]}`);
          passed++;
          console.log(`ok   ${name}`);
        } catch (e) {
          failed++;
          console.log(`FAIL ${name}\n     ${String(e?.message ?? e).split('\n').join('\n     ')}`);
          await page.screenshot({ path: join(artifacts, `failed-${passed + failed}.png`) }).catch(() => {});
        } finally {
          await page.close();
        }
      }
    } catch (e) {
      failed++;
      console.log(`FAIL could not run the browser: ${e?.message ?? e}`);
    } finally {
      await context?.close().catch(() => {});
      await rm(laneDir, { recursive: true, force: true });
    }
  };
  try {
    await Promise.all(Array.from({ length: laneCount }, lane));
  } finally {
    server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed > 0 ? 1 : 0;
}

await main();
