// The bot details panel, the Routines screen and Diagnostics against the
// test bridge: bots routes answered by the `bot-details` fixtures
// (ui/src/shell/fixtures/bot-details.ts).
import { join } from 'node:path';

/** The bots routes sent so far, in order, as {route, args}. */
const routes = (page) => page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call').map((c) => c.args));

/** Polls the page's calls until `test` holds for them, or fails after `ms` of real time. */
async function callsUntil(page, test, what, ms = 4000) {
  const end = Date.now() + ms;
  for (;;) {
    const sent = await routes(page);
    if (test(sent)) return sent;
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const start = async (page, base, fixture) => {
  await page.addInitScript(() => {
    // Init scripts run in every frame; a page card's frame is sandboxed and has no storage.
    if (window !== window.top) return;
    if (sessionStorage.getItem('details-flow')) return;
    sessionStorage.setItem('details-flow', '1');
    localStorage.clear();
    localStorage.setItem('norva-bots-active', 'b_std');
  });
  await page.goto(`${base}/?testBridge=${fixture}&screen=app`);
  await page.locator('[data-screen="bots-home"]').waitFor();
};

const openDiagnostics = async (page) => {
  await page.keyboard.press('Control+Comma');
  await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Diagnostics' }).click();
  await page.getByRole('region', { name: 'Diagnostics' }).waitFor();
};

export const flows = [
  [
    'diagnostics: "Copy for support" hands out the report without the user name, address or token',
    async (page, base, { check, artifacts, checkA11y }) => {
      await page.addInitScript(() => {
        Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t) => void (window.__copied = t) } });
      });
      await start(page, base, 'bot-details');
      await openDiagnostics(page);
      const section = page.getByRole('region', { name: 'Diagnostics' });
      await section.getByText('Running, up 15 min, 64 MB').waitFor();
      await section.getByText('~/.local/bin/claude').waitFor();
      check((await section.getByText('alice').count()) === 0, 'the user name shows on screen');
      await section.getByText('Bearer [redacted]').waitFor();
      await checkA11y(page, 'diagnostics');
      await section.getByRole('button', { name: 'Copy for support' }).click();
      await section.getByText('Copied. Paste it in your message to support.').waitFor();
      const text = await page.evaluate(() => window.__copied ?? '');
      check(text.startsWith('Norva diagnostics\n'), `the report starts: ${text.slice(0, 40)}`);
      for (const part of ['~/.local/bin/claude', 'Bearer [redacted]', '[email]', '  Norva: 1.0.98']) check(text.includes(part), `the report lacks ${part}`);
      check(!/alice/i.test(text), 'the report holds the user name');
      await section.getByRole('button', { name: 'Save report' }).click();
      await section.getByText('Saved to ~/.norva/diagnostics/report.txt').waitFor();
      const saved = (await routes(page)).find((r) => r.route === 'bots_diagnostics_save');
      check(saved?.args.text.startsWith('Norva diagnostics') && !/alice/i.test(saved.args.text), 'the saved report was not the redacted one');
      await page.screenshot({ path: join(artifacts, 'diagnostics.png') });
    },
  ],
  [
    'diagnostics: a local engine that never answers reads "Not answering" after 8 s, the others still fill',
    async (page, base, { check }) => {
      await page.clock.install();
      await start(page, base, 'bot-details-stuck');
      await openDiagnostics(page);
      const section = page.getByRole('region', { name: 'Diagnostics' });
      await section.getByText('Claude Code').waitFor();
      await section.getByText('Not signed in. Norva works fully on this computer.').waitFor();
      check((await section.getByText('Not answering', { exact: true }).count()) === 0, 'gave up before 8 s');
      await page.clock.runFor(7000);
      check((await section.getByText('Not answering', { exact: true }).count()) === 0, 'gave up before 8 s');
      await page.clock.runFor(1500);
      await section.getByText('Not answering', { exact: true }).waitFor();
      await section.getByText('Quit Norva fully and open it again. (No answer in time)').waitFor();
      check(await section.getByRole('button', { name: 'Save report' }).isDisabled(), 'Save report without a local answer');
      check(await section.getByRole('button', { name: 'Copy for support' }).isEnabled(), 'Copy for support off although the tools answered');
      await section.getByText('Not available while the local engine is not answering.').first().waitFor();
    },
  ],
  [
    'routines: the schedule column says each rule in words, grouped by how often',
    async (page, base, { check, artifacts, checkA11y }) => {
      await start(page, base, 'bot-details');
      await page.locator('.rail-screen', { hasText: 'Routines' }).click();
      const screen = page.getByRole('region', { name: 'Routines' });
      await screen.getByRole('table').waitFor();
      const expected = [
        ['Inbox sweep', 'Weekdays at 09:00'],
        ['Check-ins', 'Daily at 09:00, 13:30 and 17:00'],
        ['Invoices', 'Monthly on the 1st and 15th at 08:00'],
        ['Tidy up', 'Whenever the inbox is full'],
      ];
      for (const [name, words] of expected) {
        const cell = screen.getByRole('row').filter({ has: page.getByRole('button', { name, exact: true }) }).locator('td.routines-schedule');
        const got = (await cell.textContent())?.trim();
        check(got === words, `${name}: ${got}`);
      }
      const groups = await screen.locator('tr.routines-group th').allTextContents();
      check(groups.length === 4 && groups[0].startsWith('Through the day') && groups[3].startsWith('Other'), `groups: ${groups.join(' | ')}`);
      await screen.getByRole('button', { name: 'One list' }).click();
      check((await screen.locator('tr.routines-group').count()) === 0, 'still grouped');
      check((await page.evaluate(() => localStorage.getItem('norva.routines.groupBy'))) === 'none', 'the grouping was not stored');
      await screen.getByRole('button', { name: 'Tidy up', exact: true }).click();
      await screen.getByText('code: no_engine').waitFor();
      await screen.getByRole('button', { name: 'Ask Assistant to fix it' }).waitFor();
      const model = await screen.getByRole('row').filter({ has: page.getByRole('button', { name: 'Inbox sweep', exact: true }) }).locator('td').last().textContent();
      check(model === 'Claude Sonnet 5.5Claude Code', `model column: ${model}`);
      await checkA11y(page, 'routines');
      await page.screenshot({ path: join(artifacts, 'routines.png') });
      // The lead bot gets the start of the ask in its message box, and nothing is sent.
      await screen.getByRole('button', { name: 'Ask Assistant to set one up' }).click();
      const box = page.getByRole('textbox', { name: 'Message' });
      await page.waitForFunction(() => document.querySelector('#composer-text')?.value === "I'd like a new routine. ");
      check(await box.isEnabled(), 'the message box is not ready');
      check(!(await routes(page)).some((r) => r.route === 'bots_send'), 'the draft was sent');
    },
  ],
  [
    'bot details: full trust asks first then sends level trusted; a forgotten memory goes after 5 s, never after Undo',
    async (page, base, { check, artifacts, checkA11y }) => {
      await page.clock.install();
      await start(page, base, 'bot-details');
      await page.getByRole('button', { name: 'Assistant details' }).click();
      const panel = page.getByRole('complementary', { name: 'Assistant details' });
      await panel.getByText('Send email in Gmail').waitFor();
      await panel.getByText('Weekdays at 09:00').waitFor();
      await checkA11y(page, 'the details panel');
      await page.screenshot({ path: join(artifacts, 'bot-details.png') });

      const trust = panel.getByRole('switch', { name: 'Trust Assistant fully (never ask)' });
      check((await trust.getAttribute('aria-checked')) === 'false', 'full trust on while Slack is not trusted');
      await trust.click();
      const ask = page.getByRole('dialog');
      await ask.getByText('Assistant will send, change and delete in every connected app, and run commands, without checking with you first.').waitFor();
      check(!(await routes(page)).some((r) => r.route === 'bots_update'), 'sent before the answer');
      await ask.getByRole('button', { name: 'Turn on' }).click();
      const sent = await callsUntil(page, (s) => s.some((r) => r.route === 'bots_update'), 'bots_update');
      const update = sent.find((r) => r.route === 'bots_update');
      check(
        JSON.stringify(update.args) === JSON.stringify({ id: 'b_std', patch: { permissions: { level: 'trusted', trusted_apps: ['gmail', 'slack'], allowed_tools: ['mcp__gmail__send_email'] } } }),
        `bots_update: ${JSON.stringify(update.args)}`,
      );

      await panel.getByRole('tab', { name: 'Memory' }).click();
      const item = (fact) => panel.getByRole('listitem').filter({ hasText: fact });
      await item('Use metric units').waitFor();
      const deletes = async () => (await routes(page)).filter((r) => r.route === 'bots_memory_delete');

      await item('Use metric units').getByRole('button', { name: 'Forget' }).click();
      check((await item('Use metric units').count()) === 0, 'a forgotten memory still shows');
      await page.getByRole('button', { name: 'Undo' }).click();
      await item('Use metric units').waitFor();
      await page.clock.runFor(6000);
      check((await deletes()).length === 0, 'sent after Undo');

      await item('Reply in English').getByRole('button', { name: 'Forget' }).click();
      await page.clock.runFor(4500);
      check((await deletes()).length === 0, 'sent before 5 s');
      await page.clock.runFor(600);
      const after = await callsUntil(page, (s) => s.some((r) => r.route === 'bots_memory_delete'), 'bots_memory_delete');
      const del = after.filter((r) => r.route === 'bots_memory_delete');
      check(del.length === 1 && JSON.stringify(del[0].args) === JSON.stringify({ id: 'b_std', memory_id: 'memory.md', rule_id: 'bbb-1' }), `deletes: ${JSON.stringify(del)}`);
      await checkA11y(page, 'the memory tab');
    },
  ],
  [
    'bot details: what the bot made opens in the file viewer, page cards run no script, Open folder shows the bot\'s files',
    async (page, base, { check, artifacts, checkA11y }) => {
      await start(page, base, 'bot-details');
      await page.getByRole('button', { name: 'Assistant details' }).click();
      const panel = page.getByRole('complementary', { name: 'Assistant details' });
      await panel.getByRole('tab', { name: 'Files' }).click();
      await panel.getByText('Newest 3 of 703 files. 4 KB in all.').waitFor();
      const filters = await panel.getByRole('group', { name: 'Show' }).getByRole('button').allTextContents();
      check(filters.join('|') === 'All 703|Images 1|Pages 1|Documents 1', `filters: ${filters.join('|')}`);
      check((await panel.locator('iframe').getAttribute('sandbox')) === '', 'the page card may run scripts');
      await checkA11y(page, 'the files tab');
      await page.screenshot({ path: join(artifacts, 'bot-outputs.png') });
      await panel.getByRole('button', { name: 'Open out/chart.png' }).click();
      const viewer = page.getByRole('dialog', { name: 'Preview of chart.png' });
      await viewer.getByText('1 of 3', { exact: false }).waitFor();
      await page.keyboard.press('Escape');
      await viewer.waitFor({ state: 'detached' });

      await panel.getByRole('button', { name: 'Open folder' }).click();
      const files = page.getByRole('region', { name: "Assistant's files" });
      await files.getByText('Be brief.').waitFor();
      await page.screenshot({ path: join(artifacts, 'bot-files.png') });
      await checkA11y(page, "the bot's files");
      await files.getByRole('button', { name: 'Back' }).click();
      await page.getByRole('main', { name: 'Chat with Assistant' }).waitFor();
      await panel.waitFor();
    },
  ],
  [
    'apps: the rail sheet starts on what the bots use; the memory tab and the settings section give Grok Bot its line',
    async (page, base, { check, checkA11y }) => {
      await page.addInitScript(() => {
        Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t) => void (window.__copied = t) } });
      });
      await start(page, base, 'bot-details');
      await page.getByRole('button', { name: 'Apps', exact: true }).click();
      const sheet = page.getByRole('dialog', { name: 'Apps' });
      await sheet.getByTitle('Gmail is connected').waitFor();
      check((await sheet.getByText('Norva', { exact: true }).count()) === 0, 'the own memory server shows as an app');
      await checkA11y(page, 'the apps sheet');
      await sheet.getByRole('tab', { name: 'Your memory in other AIs' }).click();
      await sheet.getByRole('button', { name: 'Copy line' }).click();
      await sheet.getByRole('button', { name: 'Copied' }).waitFor();
      const line = await page.evaluate(() => window.__copied ?? '');
      check(/^Add a custom MCP server called Norva at https:\/\/\S+\/mcp and connect it/.test(line), `line: ${line}`);
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });

      await page.keyboard.press('Control+Comma');
      await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Your memory in other AIs' }).click();
      const section = page.getByRole('region', { name: 'Your memory in other AIs' });
      await section.getByRole('heading', { name: 'Use Norva memory in your AI apps' }).waitFor();
      await section.getByRole('textbox', { name: 'Webhook address' }).fill('https://hooks.example.com/r/1');
      await section.getByRole('button', { name: 'Save' }).click();
      const sent = await callsUntil(page, (s) => s.some((r) => r.route === 'bots_bridge_set'), 'bots_bridge_set');
      const set = sent.find((r) => r.route === 'bots_bridge_set');
      check(JSON.stringify(set.args) === JSON.stringify({ webhook_url: 'https://hooks.example.com/r/1' }), `bots_bridge_set: ${JSON.stringify(set.args)}`);
      await checkA11y(page, 'your memory in other AIs');
    },
  ],
];
