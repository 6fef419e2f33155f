// The classic view's Connections page.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

async function openConnections(page, base) {
  await page.addInitScript(() => {
    localStorage.clear();
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    localStorage.setItem('norva-classic-view', '1');
  });
  await page.goto(`${base}/?testBridge=connections&screen=app&view=integrations`);
  const screen = page.locator('[data-screen="integrations"]');
  await screen.getByText('live today').waitFor();
  return screen;
}

export const flows = [
  [
    'connections: Brevix is read only after the click, and a LinkedIn pull already running is waited for',
    async (page, base, { check, artifacts }) => {
      const screen = await openConnections(page, base);
      // Files, Wispr Flow, LinkedIn and the two connected AI apps.
      await screen.getByText('4 live today').waitFor();
      await screen.getByText('Found, 4 notes').waitFor();
      await checkA11y(page, 'the connections page');
      await page.screenshot({ path: join(artifacts, 'connections.png') });

      await screen.getByRole('button', { name: /Brevix voice notes/ }).click();
      const turnOn = screen.getByRole('button', { name: 'Turn on auto-reading' });
      await turnOn.waitFor();
      check((await argsOf(page, 'brevix_connect')).length === 0, 'Brevix was connected without a click');
      await turnOn.click();
      await screen.getByText('Active. Norva is reading this automatically.').waitFor();
      check(JSON.stringify(await argsOf(page, 'brevix_connect')) === '[{"transcriptsPath":null}]', 'brevix_connect not sent once');
      await screen.getByText('Connected · 2 memories').waitFor();

      await screen.getByRole('button', { name: /LinkedIn posts/ }).click();
      await screen.getByRole('button', { name: 'Pull latest posts' }).click();
      await screen.getByText('Already pulling your latest posts. Hang on, this can take a few minutes.').waitFor();
      check(JSON.stringify(await argsOf(page, 'linkedin_import_now')) === '[{"mode":"commit","limit":null}]', 'pull not sent once');
      await checkA11y(page, 'the LinkedIn panel');

      await screen.getByRole('button', { name: /Website scan/ }).click();
      await screen.getByLabel('Website address').fill('acme.test');
      await screen.getByRole('button', { name: 'Add website' }).click();
      await screen.getByText('Pick what this site is to you first.', { exact: false }).waitFor();
      check((await argsOf(page, 'website_connect')).length === 0, 'a site was added without its relationship');
      await screen.getByRole('radio', { name: 'I own it' }).check();
      await screen.getByText('My company, product, or service.').waitFor();
      await screen.getByRole('button', { name: 'Add website' }).click();
      await screen.getByText('Added. Scan it whenever you are ready', { exact: false }).waitFor();
      const added = JSON.stringify(await argsOf(page, 'website_connect'));
      check(added === '[{"url":"acme.test","relationKind":"own","relationDetail":null,"parentSiteId":null}]', `website_connect: ${added}`);
      await checkA11y(page, 'the websites panel');
    },
  ],
];
