// A new user who came to give their AI apps a memory: from a fresh start, the
// onboarding's second page (an assistant that is not ready offers its fix and
// "Check again", which asks afresh) finishes into the set-up pages, and they
// end on the memory page, which says why it is still empty.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const checks = (page) =>
  page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call' && c.args.route === 'bots_engine_check').map((c) => c.args.args));

export const flows = ({ check, artifacts }) => [
  [
    'memory path: "Give my AI apps a memory" goes through the set-up pages and ends on the memory page',
    async (page, base) => {
      await page.addInitScript(() => {
        if (sessionStorage.getItem('memory-path-flow')) return;
        sessionStorage.setItem('memory-path-flow', '1');
        localStorage.clear();
      });
      await page.goto(`${base}/?testBridge=onboarding-empty&gate=off`);
      await page.getByRole('heading', { name: 'Which AIs do you use?' }).waitFor();
      await page.getByRole('radio', { name: 'Give my AI apps a memory' }).check();
      await page.getByRole('button', { name: 'Continue', exact: true }).click();

      // The assistant is not ready: its step is named, and "Check again" asks afresh.
      await page.getByText('One step left').waitFor();
      const before = (await checks(page)).length;
      await page.getByRole('button', { name: 'Check again' }).first().click();
      await page.waitForFunction((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call' && c.args.route === 'bots_engine_check').length > n, before);
      const again = (await checks(page)).at(-1);
      check(again?.refresh === true, `Check again sent ${JSON.stringify(again)}`);
      await checkA11y(page, 'onboarding: one step left');

      const go = page.getByRole('button', { name: /^(Continue|Bring in .* and continue)$/ });
      await go.click();
      await page.getByRole('heading', { name: 'Connect Norva to your AI' }).waitFor();
      const bar = (await page.getByRole('navigation', { name: 'Set-up steps' }).textContent()) ?? '';
      check(['Connect your AI', 'About you', 'Your company', 'Your files'].every((s) => bar.includes(s)), `the step bar reads ${bar}`);
      await checkA11y(page, 'set-up: connect your AI');
      await page.screenshot({ path: join(artifacts, 'memory-path-connect.png') });
      for (const next of ['Let Norva get to know you', 'Where do you work, or what do you run?']) {
        await page.getByRole('button', { name: 'Skip for now' }).click();
        await page.getByRole('heading', { name: next }).waitFor();
        await checkA11y(page, `set-up: ${next}`);
      }
      // Skipped pages get no tick.
      const ticks = await page.getByRole('navigation', { name: 'Set-up steps' }).locator('svg').count();
      check(ticks === 0, `${ticks} skipped set-up steps are ticked`);
      await page.getByRole('button', { name: 'Skip for now' }).click();
      await page.getByRole('button', { name: /^(Skip for now|Continue)$/ }).last().click();

      // The path ends on the memory page, which says why it holds no memories yet.
      await page.locator('[data-screen="memory"]').waitFor({ timeout: 15000 });
      await page.getByText('Norva has not been told which folders it may read, so it has read none yet. Add a notes folder to start.').waitFor();
      await checkA11y(page, 'the memory page of a first run');
      await page.screenshot({ path: join(artifacts, 'memory-path-end.png') });
    },
  ],
];
