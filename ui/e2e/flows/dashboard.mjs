// The classic view's dashboard.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

export const flows = [
  [
    'the dashboard shows the MCP line, the apps and the source pills, and asks about the other computer',
    async (page, base, { check, artifacts }) => {
      await page.addInitScript(() => {
        localStorage.clear();
        localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
        localStorage.setItem('norva-classic-view', '1');
      });
      await page.goto(`${base}/?testBridge=dashboard&screen=app&view=dashboard`);
      const dash = page.locator('[data-screen="dashboard"]');
      await dash.getByText('MCP server is live').waitFor();
      await dash.getByText('2 AI apps connected').waitFor();
      await dash.getByText('Reaching Norva through MCP.').waitFor();
      await dash.getByRole('region', { name: 'Data sources' }).getByText('LinkedIn').waitFor();
      const pills = await dash.getByRole('region', { name: 'Data sources' }).getByRole('listitem').allTextContents();
      check(pills.join('|') === 'Websites (2)|Notion|Wispr Flow|LinkedIn', `pills: ${pills.join('|')}`);
      await dash.getByText("You're using Norva on another computer").waitFor();
      await dash.getByText(/can't see anything from Studio \(Mac\)\./).waitFor();
      await checkA11y(page, 'the dashboard');
      await page.screenshot({ path: join(artifacts, 'dashboard.png') });
      await dash.getByRole('button', { name: 'Keep this computer separate' }).click();
      await dash.getByText('Got it. This computer keeps its own separate memories.').waitFor();
      check(JSON.stringify(await argsOf(page, 'multidevice_choose')) === '[{"choice":"separate"}]', 'choice not sent once as "separate"');
      await dash.getByRole('button', { name: 'Got it' }).click();
      check((await dash.getByRole('region', { name: 'Your computers' }).count()) === 0, 'prompt still shown');
    },
  ],
];
