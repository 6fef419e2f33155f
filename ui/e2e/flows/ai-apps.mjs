// The AI apps panel of the Connections page: connecting Claude Code with its CLAUDE.md hint,
// OpenClaw's sign-in finished only by the callback of the sign-in it started, and the AI access
// settings' blocked words.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.kind === 'invoke' && c.name === n).map((c) => c.args), name);

// The classic view with the staff account, at a view, from a clean browser profile.
const classic = (page) =>
  page.addInitScript(() => {
    window.localStorage.clear();
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    localStorage.setItem('norva-classic-view', '1');
  });

async function openAppsPanel(page, base, fixture) {
  await classic(page);
  await page.goto(`${base}/?testBridge=${fixture}&screen=app&view=integrations`);
  await page.getByRole('button', { name: /^AI apps/ }).click();
}

async function connectClaudeCode(page, base, fixture) {
  await openAppsPanel(page, base, fixture);
  await page.getByRole('button', { name: 'Connect Claude Code' }).click();
  await page.getByText('Claude Code connected, MCP answered with 9 tools.').waitFor();
  const ask = page.getByRole('dialog', { name: 'Tell Claude Code about Norva?' });
  await ask.waitFor();
  await checkA11y(page, 'the CLAUDE.md question');
  await ask.getByRole('button', { name: 'Add it to CLAUDE.md' }).click();
}

export const flows = [
  [
    'connecting Claude Code writes the Norva hint into CLAUDE.md after what was there',
    async (page, base, { check, artifacts }) => {
      await connectClaudeCode(page, base, 'setup-connect');
      await page.getByText(/Added a Norva hint to CLAUDE\.md/).waitFor();
      const set = await argsOf(page, 'ai_app_set');
      check(JSON.stringify(set) === JSON.stringify([{ appId: 'claude-code', connected: true }]), `ai_app_set ${JSON.stringify(set)}`);
      const writes = await argsOf(page, 'write_file');
      check(writes.length === 1 && writes[0].path === '/home/norva/.claude/CLAUDE.md', `write_file ${JSON.stringify(writes.map((w) => w.path))}`);
      check(writes[0].content.startsWith('# Mine\n\n') && writes[0].content.includes('Norva'), 'the hint did not follow what was there');
      await page.screenshot({ path: join(artifacts, 'connect-claude-code.png') });
    },
  ],
  [
    'a CLAUDE.md that cannot be read is left alone',
    async (page, base, { check }) => {
      await connectClaudeCode(page, base, 'setup-connect-unreadable');
      await page.getByText('Could not read CLAUDE.md safely, so nothing was changed.').waitFor();
      check((await argsOf(page, 'write_file')).length === 0, 'CLAUDE.md was written');
    },
  ],
  [
    "OpenClaw's sign-in ignores a callback of another sign-in and finishes with its own",
    async (page, base, { check }) => {
      await openAppsPanel(page, base, 'setup-connect');
      await page.getByRole('button', { name: 'Connect OpenClaw' }).click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'openclaw_windows_connect_start'));
      await page.evaluate(() => window.__NORVA_TEST__.fire('deep-link://openclaw-callback', { code: 'c1', state: 'theirs' }));
      await page.getByText("That approval didn't match this sign-in. Click Connect to try again.").waitFor();
      check((await argsOf(page, 'openclaw_windows_connect_finish')).length === 0, 'a foreign callback finished the sign-in');
      await page.evaluate(() => window.__NORVA_TEST__.fire('deep-link://openclaw-callback', { code: 'c2', state: 'mine' }));
      await page.getByText('OpenClaw connected.').waitFor();
      const finish = await argsOf(page, 'openclaw_windows_connect_finish');
      check(JSON.stringify(finish) === JSON.stringify([{ code: 'c2' }]), `finish ${JSON.stringify(finish)}`);
    },
  ],
  [
    "a refused OpenClaw sign-in says why, never that it connected",
    async (page, base, { check }) => {
      await openAppsPanel(page, base, 'setup-connect-openclaw-refused');
      await page.getByRole('button', { name: 'Connect OpenClaw' }).click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'openclaw_windows_connect_start'));
      await page.evaluate(() => window.__NORVA_TEST__.fire('deep-link://openclaw-callback', { code: 'c2', state: 'mine' }));
      await page.getByText('OpenClaw did not accept that approval.').waitFor();
      check((await page.getByText('OpenClaw connected.').count()) === 0, 'a refused sign-in reads as connected');
      await checkA11y(page, 'the refused OpenClaw sign-in');
    },
  ],
  [
    'a blocked word added in the AI access settings goes to the MCP policy as one action',
    async (page, base, { check }) => {
      await classic(page);
      await page.goto(`${base}/?testBridge=setup-connect&screen=app&view=notes&settings=access`);
      await page.getByRole('button', { name: 'Customize' }).click();
      const field = page.getByLabel('Add a blocked word');
      await field.fill('  acme ');
      await field.press('Enter');
      await page.getByRole('button', { name: 'Remove acme' }).waitFor();
      await checkA11y(page, 'the AI access settings');
      const sent = await argsOf(page, 'set_mcp_policy');
      check(JSON.stringify(sent) === JSON.stringify([{ args: { action: 'addWord', text: 'acme' } }]), `set_mcp_policy ${JSON.stringify(sent)}`);
    },
  ],
];
