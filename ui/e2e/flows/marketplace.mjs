// The marketplaces against the test bridge: the classic view's shared setups
// (`marketplace` fixture) and the bots home's marketplace with its listing
// form (`bots-market`), both in ui/src/shell/fixtures/marketplace.ts.
import { join } from 'node:path';

const STAFF = JSON.stringify({ email: 'team@norva.app', uid: 'staff' });
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const argsOf = (page, name) => page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);
const routes = (page, route) =>
  page.evaluate((r) => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call' && c.args.route === r).map((c) => c.args.args), route);

/** Every flow shares one profile: the first load of a flow clears what earlier flows stored. */
const fresh = (page, classic) =>
  page.addInitScript(
    ({ classic, account }) => {
      if (sessionStorage.getItem('market-flow')) return;
      sessionStorage.setItem('market-flow', '1');
      localStorage.clear();
      if (classic) {
        localStorage.setItem('norva-account', account);
        localStorage.setItem('norva-classic-view', '1');
      }
    },
    { classic, account: STAFF },
  );

const openBotsMarket = async (page, base) => {
  await fresh(page, false);
  await page.goto(`${base}/?testBridge=bots-market&screen=app`);
  await page.locator('[data-screen="bots-home"]').waitFor();
  await page.getByRole('button', { name: 'Marketplace', exact: true }).click();
  await page.locator('[data-screen="bots-market"]').waitFor();
};

export const flows = [
  [
    'marketplace: a pack with an MCP server is confirmed only once ticked, and a sign-in error sends the user to the Team tab',
    async (page, base, { check, artifacts, checkA11y }) => {
      await fresh(page, true);
      await page.goto(`${base}/?testBridge=marketplace&screen=app&view=marketplace`);
      const screen = page.locator('[data-screen="marketplace"]');
      await screen.getByRole('heading', { name: 'Files helper' }).waitFor();
      await screen.getByText('file tools').waitFor();
      await checkA11y(page, 'marketplace');

      await screen.getByRole('button', { name: 'Add to my setup: Files helper' }).click();
      const dialog = page.getByRole('dialog', { name: 'Add 2 items to your Claude setup?' });
      await dialog.getByText('npx -y files-server /home').waitFor();
      const confirm = dialog.getByRole('button', { name: 'Confirm' });
      check(await confirm.isDisabled(), 'a pack with an MCP server could be confirmed without the tick');
      await dialog.getByRole('checkbox', { name: 'I trust these MCP servers to run on this computer' }).check();
      await checkA11y(page, 'marketplace add pack');
      await page.screenshot({ path: join(artifacts, 'marketplace-add-pack.png') });
      await confirm.click();
      await page.getByText('Added 2 items.').waitFor();
      const imports = await argsOf(page, 'config_import_code');
      check(JSON.stringify(imports) === JSON.stringify([{ importCode: 'mcp-kit' }]), `config_import_code sent ${JSON.stringify(imports)}`);
      await page.getByRole('dialog').getByRole('button', { name: 'Close', exact: true }).first().click();

      await screen.getByRole('button', { name: 'Add to my setup: Team prompts' }).click();
      const second = page.getByRole('dialog', { name: 'Add 1 item to your Claude setup?' });
      await second.getByRole('button', { name: 'Confirm' }).click();
      await page.getByText('Sign in on the Team tab first, then try adding again.').waitFor();
      check((await page.getByRole('dialog').getByRole('button', { name: 'Try again' }).count()) === 0, '"Try again" shown for a sign-in error');
    },
  ],
  [
    'bots marketplace: a featured listing, a category filter, and a listing with scripts names them before it installs',
    async (page, base, { check, artifacts, checkA11y }) => {
      await openBotsMarket(page, base);
      const market = page.locator('[data-screen="bots-market"]');
      await market.getByText('Bots that already do the work. See real outputs, pay once, run it tonight.').waitFor();
      await market.getByRole('region', { name: 'Featured: Carousel maker' }).waitFor();
      const cards = market.getByRole('list', { name: 'Bots' }).getByRole('button');
      check((await cards.count()) === 3, `cards beside the featured one: ${await cards.count()}`);
      await checkA11y(page, 'bots marketplace');
      await page.screenshot({ path: join(artifacts, 'bots-market-browse.png') });

      await market.getByRole('button', { name: 'Content', exact: true }).click();
      check((await market.getByRole('region', { name: /Featured/ }).count()) === 0, 'featured listing shown under a category');
      const names = await cards.evaluateAll((els) => els.map((e) => e.dataset.listing));
      check(JSON.stringify(names) === JSON.stringify(['m2', 'm3']), `Content shows ${JSON.stringify(names)}`);

      await market.locator('[data-listing="m3"]').click();
      await market.getByRole('heading', { name: 'Post scheduler', level: 1 }).waitFor();
      await checkA11y(page, 'bots marketplace listing');
      await market.getByRole('button', { name: 'Get it free' }).click();
      const ask = page.getByRole('dialog', { name: 'Install Post scheduler?' });
      await ask.getByRole('listitem').last().waitFor();
      const files = await ask.getByRole('listitem').allTextContents();
      check(JSON.stringify(files) === JSON.stringify(['scripts/post.py', 'preview/page.html']), `runnable files listed: ${JSON.stringify(files)}`);
      check((await routes(page, 'bots_market_checkout')).length === 0, 'checked out before the user agreed');
      await page.screenshot({ path: join(artifacts, 'bots-market-install.png') });
      await ask.getByRole('button', { name: 'Install' }).click();
      await market.getByRole('button', { name: 'Open Post scheduler' }).waitFor();
      const installs = await routes(page, 'bots_market_install');
      check(JSON.stringify(installs) === JSON.stringify([{ botId: 'm3' }]), `installs ${JSON.stringify(installs)}`);
    },
  ],
  [
    'marketplace listing form: no draft without a name, the price and video-link rules, and a 13th sample refused',
    async (page, base, { check, artifacts, checkA11y }) => {
      await openBotsMarket(page, base);
      const market = page.locator('[data-screen="bots-market"]');
      await market.getByRole('button', { name: 'List your bot' }).click();
      await market.getByRole('heading', { name: 'List your bot' }).waitFor();
      await market.getByRole('button', { name: 'Save draft' }).click();
      await market.getByText('Give the bot a name first.').waitFor();
      check((await routes(page, 'bots_market_save')).length === 0, 'a draft without a name was sent');
      await checkA11y(page, 'listing form');

      const steps = market.getByRole('navigation', { name: 'Steps' });
      await steps.getByRole('button', { name: 'Price' }).click();
      const price = market.getByLabel('Price in dollars');
      await price.fill('4.99');
      await market.getByText('Pick Free or a price from $5 to $299.').waitFor();
      await price.fill('5');
      await market.getByText('Not sure? $29 is a good start. You can change it any time.').waitFor();

      await steps.getByRole('button', { name: 'Samples' }).click();
      const video = market.getByLabel('Demo video link');
      await video.fill('youtu.be/abc123');
      check((await market.getByText('Use a YouTube, Loom, Vimeo or Wistia link.').count()) === 0, 'youtu.be/abc123 refused');
      await video.fill('https://vimeo.com/');
      await market.getByText('Use a YouTube, Loom, Vimeo or Wistia link.').waitFor();

      const files = Array.from({ length: 13 }, (_, i) => ({ name: `sample-${i + 1}.png`, mimeType: 'image/png', buffer: PNG }));
      await market.locator('input[aria-label="Sample files"]').setInputFiles(files);
      await market.getByText('12 samples at most.').waitFor();
      await market.getByText('12 samples. Ready.').waitFor();
      const kept = await market.getByRole('list', { name: 'Samples' }).getByRole('listitem').count();
      check(kept === 12, `samples kept: ${kept}`);
      await checkA11y(page, 'listing form samples');
      await page.screenshot({ path: join(artifacts, 'listing-form-samples.png') });
    },
  ],
];
