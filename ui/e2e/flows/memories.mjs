// The background work drawn over the app and the classic Memories screen,
// against the memory fixtures of src/shell/fixtures/memories.ts.
import { join } from 'node:path';

const STAFF = { email: 'team@norva.app', uid: 'staff' };

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.kind === 'invoke' && c.name === n).map((c) => c.args), name);

// The flows share a browser profile: each starts from empty storage, and the
// classic face also from the staff account with the classic view on.
async function fresh(page, { classic = false } = {}) {
  await page.addInitScript(
    ({ classic, staff }) => {
      if (sessionStorage.getItem('norva-e2e-set')) return;
      sessionStorage.setItem('norva-e2e-set', '1');
      localStorage.clear();
      if (classic) {
        localStorage.setItem('norva-account', JSON.stringify(staff));
        localStorage.setItem('norva-classic-view', '1');
      }
    },
    { classic, staff: STAFF },
  );
}

export function flows({ check, artifacts, checkA11y }) {
  const same = (got, want, what) => check(JSON.stringify(got) === JSON.stringify(want), `${what}: ${JSON.stringify(got)}`);
  return [
    [
      'the approval chip opens the dialog and "Go through them" approves the build',
      async (page, base) => {
        await fresh(page);
        await page.goto(`${base}/?testBridge=bg-approval&screen=app`);
        const chip = page.getByRole('button', { name: '1.5k to read' });
        await chip.waitFor();
        check((await chip.getAttribute('title')) === 'New files and notes Norva could read for memories', 'chip tooltip');
        await chip.click();
        const dialog = page.getByRole('dialog');
        await dialog.getByText('Read new files for memories?').waitFor();
        await page.screenshot({ path: join(artifacts, 'bg-approval.png') });
        await checkA11y(page, 'the approval dialog');
        await dialog.getByRole('button', { name: 'Go through them' }).click();
        await dialog.waitFor({ state: 'detached' });
        same(await argsOf(page, 'memories_build_control'), [{ op: 'approve' }], 'build control');
      },
    ],
    [
      'the build-problem card: no engine linked, an engine resting, none while the brain is down',
      async (page, base) => {
        await fresh(page);
        await page.goto(`${base}/?testBridge=bg-no-engine&screen=app`);
        const card = page.locator('[data-card]');
        await card.getByText("Norva can't add to your memories right now.").waitFor();
        await card.getByText('Link Claude Code, ChatGPT (Codex), Grok, an API key or a local model to build them.').waitFor();
        await card.getByText('3 notes are waiting.').waitFor();
        await card.getByRole('button', { name: 'Set up your AI' }).waitFor();
        await page.screenshot({ path: join(artifacts, 'bg-card-no-engine.png') });
        await checkA11y(page, 'the build-problem card');

        await page.goto(`${base}/?testBridge=bg-resting&screen=app`);
        await card.getByText('Your AI has reached its plan limit.').waitFor();
        await card.getByText('5 notes are waiting. Memories resume on their own when it resets.').waitFor();
        check((await card.getByRole('button', { name: /Set up|Retry|Resume/ }).count()) === 0, 'a resting engine offers a button');
        await page.screenshot({ path: join(artifacts, 'bg-card-resting.png') });

        await page.goto(`${base}/?testBridge=bg-down&screen=app`);
        await page.locator('[data-screen="bots-home"]').waitFor();
        // Two readings of the coverage, neither of which draws a card.
        await page.waitForFunction(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'build_coverage').length >= 2, null, { timeout: 10_000 });
        check((await card.count()) === 0, 'a card while the brain is down');
      },
    ],
    [
      'the build-problem card takes its room from Settings: at the smallest window every section of the nav, Diagnostics last, stays in reach',
      async (page, base) => {
        await fresh(page);
        // The main window's smallest page (880 by 600 less the menu bar).
        await page.setViewportSize({ width: 880, height: 574 });
        await page.goto(`${base}/?testBridge=bg-no-engine&screen=app`);
        await page.locator('[data-card]').getByText("Norva can't add to your memories right now.").waitFor();
        await page.keyboard.press('Control+Comma');
        const nav = page.getByRole('navigation', { name: 'Settings sections' });
        await nav.waitFor();
        const navBox = await nav.boundingBox();
        check(navBox !== null && navBox.y + navBox.height <= 574 + 0.5, `the Settings nav runs ${navBox && Math.round(navBox.y + navBox.height - 574)} px below the window`);
        // Scrolled to within the nav, Diagnostics shows inside the window.
        const diagnostics = nav.getByRole('button', { name: /^Diagnostics/ });
        await diagnostics.scrollIntoViewIfNeeded();
        const box = await diagnostics.boundingBox();
        check(box !== null && box.y >= 0 && box.y + box.height <= 574 + 0.5, `Diagnostics lies at ${JSON.stringify(box)} in a window 574 px high`);
        await page.screenshot({ path: join(artifacts, 'bg-card-settings-small.png') });
        await diagnostics.click();
        await page.getByRole('heading', { name: 'Diagnostics', level: 2 }).or(page.getByRole('heading', { name: 'Diagnostics', level: 1 })).first().waitFor();
      },
    ],
    [
      'the folder chooser sets exactly the ticked folders',
      async (page, base) => {
        await fresh(page);
        await page.goto(`${base}/?testBridge=bg-folders&screen=app`);
        await page.getByText('Which folders should Norva read?').waitFor();
        await page.getByRole('checkbox', { name: /Work/ }).check();
        await page.getByRole('checkbox', { name: /Archive/ }).uncheck();
        await page.screenshot({ path: join(artifacts, 'bg-folders.png') });
        await checkA11y(page, 'the folder chooser');
        await page.getByRole('button', { name: 'Start with 2 folders' }).click();
        await page.getByText('Which folders should Norva read?').waitFor({ state: 'detached' });
        same(await argsOf(page, 'memory_scope'), [{ op: 'set', folders: ['/home/norva/Notes', '/home/norva/Work'] }], 'memory scope');
      },
    ],
    [
      'the memories screen forgets one memory by id',
      async (page, base) => {
        await fresh(page, { classic: true });
        await page.goto(`${base}/?testBridge=memories&screen=app&view=memories`);
        const screen = page.locator('[data-screen="memories"]');
        const row = screen.locator('article', { hasText: 'We moved the launch to June 12.' });
        await row.waitFor();
        await page.screenshot({ path: join(artifacts, 'memories.png') });
        await checkA11y(page, 'the memories screen');
        await row.getByRole('button', { name: 'Forget', exact: true }).click();
        await row.getByRole('button', { name: 'Forget it' }).click();
        await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'forget_apply'));
        same(
          await argsOf(page, 'forget_apply'),
          [{ topic: 'We moved the launch to June 12.', mode: 'forget', memories: [{ id: 101, action: 'delete' }], files: [] }],
          'forget_apply',
        );
      },
    ],
    [
      'an update applies only the plan memories left checked',
      async (page, base) => {
        await fresh(page, { classic: true });
        await page.goto(`${base}/?testBridge=memories&screen=app&view=memories`);
        await page.getByRole('button', { name: 'Remember or edit…' }).click();
        const dialog = page.getByRole('dialog', { name: 'Change what Norva knows' });
        await dialog.getByText('Update', { exact: true }).click();
        await dialog.getByLabel("What's out of date?").fill('the old $30 pricing');
        await dialog.getByLabel("What's true now?").fill('we charge $50 per month');
        await dialog.getByRole('button', { name: 'Preview changes' }).click();
        await dialog.getByText('Review every change').waitFor();
        same(await argsOf(page, 'forget_plan'), [{ topic: 'the old $30 pricing', mode: 'update', replacement: 'we charge $50 per month', root: null }], 'forget_plan');
        await dialog.getByRole('checkbox', { name: /The pricing page copy needs a review/ }).uncheck();
        await page.screenshot({ path: join(artifacts, 'memories-update-review.png') });
        await checkA11y(page, 'the change review');
        await dialog.getByRole('button', { name: 'Apply to 2 memories' }).click();
        await dialog.getByText('The old facts now read the way you wrote them.').waitFor();
        const [sent] = await argsOf(page, 'forget_apply');
        same(
          sent.memories.map((m) => m.id),
          [103, 104],
          'applied memories',
        );
        same(sent.files, [{ path: '/home/norva/Notes/Pricing.md', name: 'Pricing.md', matches: 2 }], 'applied files');
      },
    ],
  ];
}
