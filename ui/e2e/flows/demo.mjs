// The new-user demo, as staff walk it: sign-up, the onboarding, the first open
// of the app, all answered by the demo tables; Start over and Exit demo.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const STAFF = JSON.stringify({ email: 'team@norva.app', uid: 'staff' });

export const flows = ({ check, artifacts }) => [
  [
    'demo: a new user signs up, goes through the onboarding and opens the app, and nothing is kept',
    async (page, base) => {
      await page.addInitScript((account) => {
        if (sessionStorage.getItem('demo-flow')) return;
        sessionStorage.setItem('demo-flow', '1');
        localStorage.clear();
        localStorage.setItem('norva-account', account);
        localStorage.setItem('norva-preview-mode', 'demo');
      }, STAFF);
      await page.goto(`${base}/?testBridge=ready`);
      const strip = page.getByRole('region', { name: 'New user demo' });
      await strip.getByText('Nothing here is saved or sent.').waitFor();
      const now = () => strip.locator('[aria-current="step"]').textContent();
      check((await now()) === 'Sign up', `the demo starts at ${await now()}`);
      await checkA11y(page, 'the demo sign-up');

      // Google is off; the e-mail code goes through.
      await page.getByRole('button', { name: 'Continue with Google' }).click();
      await page.getByText('Google sign in is off in the demo. Use your email instead.').waitFor();
      await page.getByLabel('Email').fill('new@user.test');
      await page.getByRole('button', { name: 'Continue with email' }).click();
      const first = page.getByRole('textbox', { name: 'Code digit 1' });
      await first.waitFor();
      await first.fill('123456');
      await page.getByRole('button', { name: 'Verify and continue' }).click();

      await page.getByText('Which AIs do you use?').waitFor();
      check((await now()) === 'Onboarding', `the step reads ${await now()}`);
      await checkA11y(page, 'the demo onboarding');
      await page.screenshot({ path: join(artifacts, 'demo-onboarding.png') });
      await page.getByRole('button', { name: 'Continue', exact: true }).click();
      // The bots it finds are the bots the app opens with.
      await page.getByText('Code reviewer').waitFor({ timeout: 15000 });
      await page.getByRole('button', { name: /^Bring in 3 bots/ }).waitFor({ timeout: 15000 });
      // The demo engines answer after a second or two, all ready.
      const go = page.getByRole('button', { name: /^(Bring in .* and continue|Continue)$/ });
      await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => /^(Bring in .* and continue|Continue)$/.test(b.textContent.trim()) && !b.disabled), null, { timeout: 15000 });
      await go.click();

      await page.locator('[data-screen="bots-home"]').waitFor({ timeout: 15000 });
      check((await now()) === 'First open', `the step reads ${await now()}`);
      const prompt = page.getByRole('dialog', { name: 'Name your bot' });
      await prompt.waitFor();
      await prompt.getByRole('button', { name: 'Save name' }).click();
      await prompt.waitFor({ state: 'detached' });
      const rail = page.locator('aside.bots-rail');
      for (const name of ['Writer', 'Code reviewer', 'Planner']) await rail.getByText(name, { exact: true }).first().waitFor();
      check((await rail.getByText('Inbox Helper').count()) === 0, 'the app opened with a bot the onboarding never found');
      const box = page.locator('#composer-text');
      const send = page.getByRole('button', { name: 'Send', exact: true });
      // The box is drawn afresh as the renamed bot's list arrives: type until Send takes it.
      for (let i = 0; i < 20 && !(await send.isEnabled()); i++) {
        await box.fill('hello');
        await page.waitForTimeout(150);
      }
      await send.click();
      await page.getByText('hello', { exact: true }).waitFor();
      await page.getByText('This is the demo, so nothing is sent to an AI and nothing is saved.').waitFor();
      await checkA11y(page, 'the demo app');
      await page.screenshot({ path: join(artifacts, 'demo-app.png') });
      const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => ['norva-bots-active', 'norva-ai-picks', 'norva-phase'].includes(k)));
      check(kept.length === 0, `the demo kept ${kept}`);
      // Only the shell's own plugins and events are reached (their names hold a colon), never a command of the core.
      const sent = await page.evaluate(() => window.__NORVA_TEST__.calls.map((c) => c.name).filter((n) => !n.startsWith('plugin:') && !n.includes(':')));
      check(sent.length === 0, `the demo reached the core: ${sent.slice(0, 5)}`);

      await strip.getByRole('button', { name: 'Start over' }).click();
      await page.getByText('Sign in or create your free account').waitFor();
      check((await now()) === 'Sign up', `Start over went to ${await now()}`);
      await strip.getByRole('button', { name: 'Exit demo' }).click();
      await strip.waitFor({ state: 'detached' });
      check((await page.evaluate(() => localStorage.getItem('norva-preview-mode'))) === null, 'Exit demo left the demo mode stored');
    },
  ],
];
