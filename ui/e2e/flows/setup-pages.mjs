// The onboarding's set-up pages opened at their step from the page address.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

const fresh = (page) => page.addInitScript(() => window.localStorage.clear());

export const flows = [
  [
    'the company web site page reads a site poll by poll and reports how it went',
    async (page, base, { check, artifacts }) => {
      await fresh(page);
      await page.goto(`${base}/?testBridge=setup-website&gate=off&ob=2`);
      await page.getByRole('heading', { name: 'Where do you work, or what do you run?' }).waitFor();
      await checkA11y(page, 'the web site page');
      await page.getByRole('button', { name: 'I own it' }).click();
      await page.getByLabel('Web site address').fill('acme.test');
      await page.getByRole('button', { name: 'Read my website' }).click();
      await page.getByText('Reading acme.test: 2 of 5 pages').waitFor();
      await page.getByText('Read 12 pages from Acme').waitFor({ timeout: 10_000 });
      await page.getByText('3 memories about your business so far.').waitFor();
      const [onboard] = await argsOf(page, 'website_onboard');
      check(onboard.url === 'acme.test' && onboard.relationKind === 'own', `website_onboard sent ${JSON.stringify(onboard)}`);
      // The end of the read is reported by an effect of the render that shows it, so the report can trail the text.
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'client_event_report' && c.args.event === 'onboarding.website'));
      const events = (await argsOf(page, 'client_event_report')).filter((a) => a.event === 'onboarding.website');
      check(events.length === 1 && events[0].props.outcome === 'done' && events[0].props.pages === 12, `reports: ${JSON.stringify(events)}`);
      await page.screenshot({ path: join(artifacts, 'setup-website.png') });
    },
  ],
  [
    'the files page on Linux scans at once and moves on by itself once the index is done',
    async (page, base, { check, artifacts }) => {
      await fresh(page);
      await page.goto(`${base}/?testBridge=setup-access&gate=off&ob=3`);
      await page.getByRole('heading', { name: 'Scanning your files' }).waitFor();
      await page.getByText('Notion pages · 8').waitFor();
      await page.getByText('Wispr Flow · 5').waitFor();
      await checkA11y(page, 'the files page');
      // Timed on the page's own clock, frame by frame: a busy test machine must not shorten the wait seen.
      const shownAt = await page
        .waitForFunction(
          () => [...document.querySelectorAll('h1, h2, h3')].some((h) => h.textContent === 'All set') && performance.now(),
          null,
          { timeout: 10_000, polling: 'raf' },
        )
        .then((h) => h.jsonValue());
      await page.screenshot({ path: join(artifacts, 'setup-access.png') });
      await page.locator('[data-screen="bots-home"]').waitFor({ timeout: 10_000 });
      const movedAt = await page.evaluate(() => performance.now());
      check(movedAt - shownAt > 300, `moved on ${Math.round(movedAt - shownAt)} ms after "All set"`);
      const stages = (await argsOf(page, 'onboarding_stage_set')).map((a) => a.stage);
      check(stages.includes('access:scanning') && !stages.includes('access:waiting'), `stages: ${stages}`);
      check((await argsOf(page, 'start_home_index')).length === 1, 'the home index was not started once');
    },
  ],
];
