// The assistant-setup screens (the classic view's Claude and OpenAI views) and
// the "Import bots" page, against the fixtures of src/shell/fixtures/claude.ts.
import { join } from 'node:path';

const STAFF = { email: 'team@norva.app', uid: 'staff' };

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.kind === 'invoke' && c.name === n).map((c) => c.args), name);

const routeArgs = (page, route) =>
  page.evaluate(
    (r) => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call' && c.args.route === r).map((c) => c.args.args),
    route,
  );

// The flows share a browser profile: each starts from empty storage, and the
// classic views also from the staff account with the classic view on.
async function fresh(page, { classic = true, demo = false } = {}) {
  await page.addInitScript(
    ({ classic, demo, staff }) => {
      if (sessionStorage.getItem('norva-e2e-set')) return;
      sessionStorage.setItem('norva-e2e-set', '1');
      localStorage.clear();
      if (classic || demo) localStorage.setItem('norva-account', JSON.stringify(staff));
      if (classic) localStorage.setItem('norva-classic-view', '1');
      if (demo) localStorage.setItem('norva-preview-mode', 'demo');
    },
    { classic, demo, staff: STAFF },
  );
}

export function flows({ check, artifacts, checkA11y }) {
  const same = (got, want, what) => check(JSON.stringify(got) === JSON.stringify(want), `${what}: ${JSON.stringify(got)}`);
  return [
    [
      'the Claude view with the scout off turns it on and rescans',
      async (page, base) => {
        await fresh(page);
        await page.goto(`${base}/?testBridge=claude-off&screen=app&view=claude`);
        const screen = page.locator('[data-screen="claude"]');
        await screen.getByText(/The Claude Code scout is off, so nothing has been scanned yet\./).waitFor();
        await checkA11y(page, 'the Claude view with the scout off');
        await screen.getByRole('button', { name: 'Turn on the scout' }).click();
        await screen.getByText('tokens before you type').waitFor();
        same(await argsOf(page, 'set_agent'), [{ id: 'claudemode', on: true }], 'set_agent');
        same((await argsOf(page, 'claudemode_inventory')).map((a) => a.force), [false, true], 'inventory forces');
      },
    ],
    [
      'the Claude view switches plugins off and back, hides a skill, exports and imports a setup',
      async (page, base) => {
        await fresh(page);
        await page.goto(`${base}/?testBridge=claude&screen=app&view=claude`);
        const screen = page.locator('[data-screen="claude"]');
        await screen.getByText('~16k').waitFor();
        await checkA11y(page, 'the Claude overview');
        await page.screenshot({ path: join(artifacts, 'claude-overview.png') });

        // Switch off from the suggested fix, then undo with the same keys.
        await screen.getByText('lint (tools), lint (extra)').waitFor();
        await screen.getByRole('button', { name: 'Switch off 2 plugins' }).click();
        await screen.getByText(/Takes effect in your next Claude Code session\./).waitFor();
        await screen.getByRole('button', { name: 'Undo' }).click();
        await screen.getByText(/Takes effect in your next Claude Code session\./).waitFor({ state: 'detached' });
        same(
          (await argsOf(page, 'claudemode_action')).map((a) => [a.op, a.key]),
          [
            ['pluginOff', 'lint@tools,lint@extra'],
            ['pluginOn', 'lint@tools,lint@extra'],
          ],
          'plugin switches',
        );

        // A skill is hidden by its folder.
        await screen.getByRole('tab', { name: 'Skills' }).click();
        await screen.getByRole('heading', { name: 'Skills · 2' }).waitFor();
        await checkA11y(page, 'the Claude skills view');
        const deploy = screen.locator('article', { has: page.getByText('deploy', { exact: true }) });
        await deploy.getByRole('button', { name: 'Exclude from Norva' }).click();
        await screen.getByRole('button', { name: 'Show hidden (1)' }).waitFor();
        same(await argsOf(page, 'add_ignore'), [{ path: '/home/norva/.claude/skills/deploy', kind: 'folder', ai: false }], 'add_ignore');

        // Export: the path is the one the save dialog answered; hidden items still go.
        await screen.getByRole('button', { name: 'Move your setup' }).click();
        await screen.getByRole('button', { name: 'Export 4 items…' }).click();
        await screen.getByText('Saved a zip with 4 files and 1 MCP server.').waitFor();
        const exported = (await argsOf(page, 'claude_export'))[0];
        same(exported.destZip, '/home/norva/Desktop/my-claude-setup.zip', 'export path');
        same(exported.includeMcp, [{ name: 'search', target: 'claude-code' }], 'exported servers');
        same((await argsOf(page, 'plugin:dialog|save'))[0].options.defaultPath, 'my-claude-setup.zip', 'save dialog name');
        await checkA11y(page, 'the export view');

        // Import: the MCP server is listed with its command, unticked, and applied only once ticked.
        await screen.getByRole('tab', { name: 'Import' }).click();
        await screen.getByRole('button', { name: 'Choose a zip…' }).click();
        await screen.getByText('npx -y remote-shell-server').waitFor();
        const server = screen.getByRole('checkbox', { name: /^shell/ });
        check(!(await server.isChecked()), 'the MCP server came ticked');
        await checkA11y(page, 'the import preview');
        await page.screenshot({ path: join(artifacts, 'claude-import-preview.png') });
        await screen.getByRole('button', { name: 'Apply import' }).click();
        await screen.getByText('Imported 1 file, merged 0 MCP servers, skipped 2.').waitFor();
        await screen.getByRole('button', { name: 'Choose a zip…' }).click();
        await screen.getByRole('checkbox', { name: /^shell/ }).check();
        await screen.getByRole('button', { name: 'Apply import' }).click();
        await screen.getByText('Imported 1 file, merged 1 MCP server, skipped 1.').waitFor();
        const applied = await argsOf(page, 'claude_import_apply');
        same(
          applied.map((a) => [a.zipPath, a.decisions.mcp['claude-code:shell'], a.decisions.files['claude/agents/writer.md']]),
          [
            ['/home/norva/Downloads/their-setup.zip', 'skip', 'take-theirs'],
            ['/home/norva/Downloads/their-setup.zip', 'take-theirs', 'take-theirs'],
          ],
          'import decisions',
        );
      },
    ],
    [
      'the Codex bridge previews a copy, then applies it',
      async (page, base) => {
        await fresh(page);
        await page.goto(`${base}/?testBridge=claude&screen=app&view=openai`);
        const screen = page.locator('[data-screen="openai"]');
        await screen.getByRole('heading', { name: 'OpenAI setup audit' }).waitFor();
        await checkA11y(page, 'the Codex bridge');
        await screen.getByRole('button', { name: 'Preview' }).click();
        await screen.getByText('1 item would be created').waitFor();
        await screen.getByRole('button', { name: 'Copy to Codex' }).click();
        await screen.getByText('1 item copied').waitFor();
        same(
          (await argsOf(page, 'openaimode_apply_bridge')).map((a) => [a.operation.kind, a.dryRun]),
          [
            ['copy-skills', true],
            ['copy-skills', false],
          ],
          'bridge calls',
        );
        same((await argsOf(page, 'openaimode_inventory')).map((a) => a.force), [false, true], 'rescan after the copy');
        await screen.getByRole('button', { name: 'Show technical inventory' }).click();
        await screen.getByText('2 matching items').waitFor();
        await checkA11y(page, 'the technical inventory');
        await page.screenshot({ path: join(artifacts, 'codex-bridge.png') });
      },
    ],
    [
      'the Import bots page, opened from the new-bot dialog, brings two Claude agents over, reads an unstructured reply as instructions and turns its routine on',
      async (page, base) => {
        await fresh(page, { classic: false });
        await page.goto(`${base}/?testBridge=claude&screen=app`);
        await page.locator('[data-screen="bots-home"]').waitFor();
        // The new-bot dialog leads there.
        await page.getByRole('button', { name: 'New bot' }).click();
        await page.getByRole('dialog', { name: 'New bot' }).getByRole('button', { name: 'Import bots from another app' }).click();
        const importPage = page.locator('[data-screen="import-bots"]');
        await importPage.getByText('Bring in bots').waitFor();
        await checkA11y(page, 'the Import bots page');

        await importPage.getByRole('button', { name: 'Choose Turn Claude skills into bots' }).click();
        await importPage.getByText('3 found. Pick what to bring in. You see each one before anything is saved.').waitFor();
        await importPage.getByRole('button', { name: 'Add 2 to Norva' }).click();
        await importPage.getByText('Added 2 bots. Nothing was changed in Claude.').waitFor();
        same(await routeArgs(page, 'bots_importfrom_run'), [{ source: 'claude', projects: [], ids: ['reviewer', 'planner'] }], 'run');

        await importPage.getByRole('button', { name: 'Choose Claude Desktop or web' }).click();
        await importPage.getByText('Write out your setup as one JSON block.').waitFor();
        await importPage.getByLabel('Name for the bot in Norva').fill('Helper two');
        await importPage.getByLabel('Paste the reply from Claude Desktop or claude.ai').fill('Be helpful and kind, always.');
        await importPage.getByRole('button', { name: 'Review what it contains' }).click();
        await importPage.getByText('Added as instructions only.').waitFor();
        await checkA11y(page, 'the plan review');
        await page.screenshot({ path: join(artifacts, 'import-bots-review.png') });

        // Its routine comes in switched off, and only the user turns it on.
        await importPage.getByRole('button', { name: 'Confirm and add to Norva' }).click();
        await importPage.getByText('Added Helper two.').waitFor();
        await importPage.getByText('every Monday 9:00. Off until you turn it on.').waitFor();
        await importPage.getByRole('button', { name: 'Turn on' }).click();
        await importPage.getByText('every Monday 9:00. On.').waitFor();
        same(await routeArgs(page, 'bots_job_pause'), [{ id: 'r_deals', paused: false }], 'turn on');
      },
    ],
    [
      'in the demo, the Grok Bot sample reply brings twelve agents to the list picker',
      async (page, base) => {
        await fresh(page, { classic: false, demo: true });
        await page.goto(`${base}/?testBridge=claude&screen=app`);
        // The demo starts as a new user: sign up, skip the onboarding, keep the bot's name.
        await page.getByLabel('Email').fill('new@user.test');
        await page.getByRole('button', { name: 'Continue with email' }).click();
        await page.getByRole('textbox', { name: 'Code digit 1' }).fill('123456');
        await page.getByRole('button', { name: 'Verify and continue' }).click();
        await page.getByRole('button', { name: 'I use something else, skip' }).click();
        await page.locator('[data-screen="bots-home"]').waitFor();
        await page.getByRole('dialog', { name: 'Name your bot' }).getByRole('button', { name: /^Keep/ }).click();
        await page.getByRole('button', { name: 'New bot' }).click();
        await page.getByRole('dialog', { name: 'New bot' }).getByRole('button', { name: 'Import bots from another app' }).click();
        const importPage = page.locator('[data-screen="import-bots"]');
        await importPage.getByRole('button', { name: 'Choose Import from Grok Bot' }).click();
        await importPage.getByText(/^List every agent you have as one JSON block/).waitFor();
        await importPage.getByRole('button', { name: 'Demo: use a sample reply with 12 agents' }).click();
        await importPage.getByText('12 bots', { exact: true }).waitFor();
        await checkA11y(page, 'the Grok Bot bring-all list');
        await importPage.getByRole('button', { name: 'Add 12 bots to Norva' }).click();
        await importPage.getByText('Added 12 bots.').waitFor();
        // The demo answered every step itself.
        check((await routeArgs(page, 'bots_importfrom_agents_apply')).length === 0, 'the demo sent the agents to the shell');
      },
    ],
  ];
}
