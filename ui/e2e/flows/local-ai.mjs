// The private AI against the real native core and brain server: the page's bridge is the
// headless `norva` of the build, whose brain server (the checkout's stand-in) asks a fake model
// server on loopback that speaks Ollama's API. The onboarding's private AI step and the brain
// status pill reach "ready"; a pull that fails shows why, and a click tries again.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Norva, norvaBin, until } from '../../../tests/e2e/driver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..', '..');
const require = createRequire(import.meta.url);
const { startFakeModelServer } = require(join(repo, 'tovak', 'test', 'fake-model-server.js'));

const CHAT = 'llama3.2:3b';
const EMBED = 'nomic-embed-text:latest';
const SLOW = { timeout: 30_000 };

// The build's headless core and the stand-in, with the fake model server; the page's
// window.__NORVA__ calls the core. Answers what to end afterwards.
async function live(page, { models, pull = {}, classic = false }) {
  const fake = await startFakeModelServer({ models });
  fake.behave({ pull });
  const home = mkdtempSync(join(tmpdir(), 'norva-local-ai-'));
  const norva = new Norva({
    home,
    env: { NORVA_TOVAK_NODE: process.execPath, NORVA_TOVAK_ENTRY: join(repo, 'tovak', 'server.js'), OLLAMA_HOST: fake.url },
  });
  const close = async () => {
    await norva.stop();
    await fake.close();
    rmSync(home, { recursive: true, force: true });
  };
  try {
    await until('the brain server', async () => (await norva.call('tovak_up')).value?.up === true, 30_000);
    await page.exposeBinding('__norvaCall', async (_source, cmd, args) => norva.call(cmd, args ?? {}));
    await page.addInitScript((asStaff) => {
      localStorage.clear();
      // This machine's files are not what these flows are about.
      sessionStorage.setItem('norva-device-setup-skip', '1');
      if (asStaff) {
        localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
        localStorage.setItem('norva-classic-view', '1');
      }
      window.__NORVA__ = {
        label: 'main',
        invoke: (cmd, args) => window.__norvaCall(cmd, args).then((r) => (r.ok ? r.value : Promise.reject(r.error))),
        listen: async () => () => {},
        emit: async () => {},
      };
    }, classic);
  } catch (err) {
    await close();
    throw err;
  }
  return { fake, norva, close };
}

const skipped = () => {
  console.log('     (skipped: no build/norva; run ./scripts/build.sh)');
};

export const flows = ({ checkA11y, check, artifacts }) => [
  [
    'private AI step: a local engine with its models reads as ready, against the real brain server',
    async (page, base) => {
      if (!existsSync(norvaBin)) return skipped();
      const { close } = await live(page, { models: [CHAT, EMBED] });
      try {
        await page.goto(`${base}/?screen=onboarding&ob=5`);
        await page.getByRole('heading', { name: 'Your private AI is ready' }).waitFor(SLOW);
        await page.getByText('Ollama detected and running').waitFor();
        await page.getByText(`Using ${CHAT} for chat and ${EMBED} for recall.`, { exact: false }).waitFor();
        await checkA11y(page, 'the private AI step');
        await page.screenshot({ path: join(artifacts, 'private-ai-ready.png') });
      } finally {
        await close();
      }
    },
  ],
  [
    'brain pill: a failed pull shows why and a click tries again; the pulled models make the brain ready',
    async (page, base) => {
      if (!existsSync(norvaBin)) return skipped();
      const { fake, norva, close } = await live(page, { models: [], pull: { mode: 'offline' }, classic: true });
      try {
        await page.goto(`${base}/?screen=app&brain=off&aiMode=local&view=memories`);
        const pill = page.locator('.brain-pill');
        await pill.getByText('Turn on your memory').waitFor(SLOW);
        await pill.click();
        await pill.getByText("Couldn't get the model").waitFor(SLOW);
        await pill.getByText(/lookup registry\.ollama\.ai: no such host/).waitFor();
        await checkA11y(page, 'the pill after a failed pull');
        await page.screenshot({ path: join(artifacts, 'pill-pull-failed.png') });

        // The network is back: the same click gets the models, and the brain is ready.
        fake.behave({ pull: { chunkDelayMs: 150, steps: 8 } });
        await pill.click();
        await pill.getByText('Getting the model').waitFor(SLOW);
        await pill.getByText(/^(Checking MCP…|Memory is live|Memory server is down)$/).waitFor(SLOW);
        check(fake.models.includes('qwen2.5:3b:latest') || fake.models.includes('qwen2.5:3b'), `pulled: ${fake.models}`);
        check((await norva.invoke('brain_status')).state === 'ready', 'the brain is not ready');

        // The onboarding's private AI step, opened again, finds it ready too.
        await page.goto(`${base}/?screen=onboarding&ob=5`);
        await page.getByRole('heading', { name: 'Your private AI is ready' }).waitFor(SLOW);
      } finally {
        await close();
      }
    },
  ],
  [
    'brain pill: follows the model server going away and coming back, without a reload',
    async (page, base) => {
      if (!existsSync(norvaBin)) return skipped();
      const { fake, norva, close } = await live(page, { models: [CHAT, EMBED], classic: true });
      try {
        await page.goto(`${base}/?screen=app&brain=ready&aiMode=local&view=memories`);
        const pill = page.locator('.brain-pill');
        const live = /^(Checking MCP…|Memory is live|Memory server is down)$/;
        await pill.locator('.pill-title').getByText(live).waitFor(SLOW);
        // The models are gone: the brain is off, and the pill offers to turn it on.
        fake.setModels([]);
        await until('brain_status off', async () => (await norva.invoke('brain_status')).state === 'off', 20_000);
        await pill.getByText('Turn on your memory').waitFor(SLOW);
        // The brain state is stored by an effect of the render that draws the pill, so the store can trail it.
        await page.waitForFunction(() => localStorage.getItem('norva-brain') !== 'ready');
        check(await page.evaluate(() => localStorage.getItem('norva-brain')) === 'off', 'the stored brain state did not follow');
        // They are back: the same page says so again.
        fake.setModels([CHAT, EMBED]);
        await pill.locator('.pill-title').getByText(live).waitFor(SLOW);
        await page.waitForFunction(() => localStorage.getItem('norva-brain') !== 'off');
        check(await page.evaluate(() => localStorage.getItem('norva-brain')) === 'ready', 'the stored brain state did not come back');
      } finally {
        await close();
      }
    },
  ],
];
