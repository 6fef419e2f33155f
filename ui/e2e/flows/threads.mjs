// Bot threads against the test bridge: notifications of thread events, closing
// a working thread, the archive, the ship panel and the icon picker. Worlds in
// ui/src/shell/fixtures/threads.ts.
import { join } from 'node:path';

const routes = (page) =>
  page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call').map((c) => c.args));
const notices = (page) =>
  page.evaluate(() => window.__NORVA_TEST__.callsOf('plugin:notification|notify').map((c) => c.args.options));

// Each flow starts from its own storage: the profile is shared.
function freshStorage(page) {
  return page.addInitScript(() => {
    if (sessionStorage.getItem('flow-started')) return;
    sessionStorage.setItem('flow-started', '1');
    localStorage.setItem('norva-bots-active', 'b_std');
    localStorage.removeItem('norva-bots-notify-prefs');
    localStorage.removeItem('norva-bots-notify-asked');
    localStorage.removeItem('norva-bots-notify');
    localStorage.setItem('norva.settleDays', '7');
    localStorage.removeItem('norva.bots.rail.all');
  });
}

// The page's clock is driven by the flow, so waiting moves it along.
async function until(page, test, what) {
  for (let i = 0; i < 100; i++) {
    if (await test()) return;
    await page.clock.runFor(100);
  }
  throw new Error(`never happened: ${what}`);
}

async function start(page, base, fixture) {
  await freshStorage(page);
  await page.clock.install({ time: new Date('2026-12-14T10:00:00') });
  await page.goto(`${base}/?testBridge=${fixture}&screen=app`);
  await page.getByRole('navigation', { name: 'Assistant threads' }).waitFor();
}

const overviews = async (page) => (await routes(page)).filter((r) => r.route === 'bots_threads_overview').length;

export const flows = ({ check, artifacts, checkA11y }) => [
  [
    'threads: five threads turning to need the user give three notices and one more from Norva; four give one more; an equal overview none',
    async (page, base) => {
      await start(page, base, 'threads-5');
      await until(page, async () => (await overviews(page)) >= 1, 'the first overview');
      check((await notices(page)).length === 0, 'the first overview notified');
      await page.clock.runFor(4000);
      await until(page, async () => (await notices(page)).length >= 4, 'four notices');
      const sent = await notices(page);
      check(
        JSON.stringify(sent.map((n) => [n.title, n.body])) ===
          JSON.stringify([
            ['Inbox Helper', 'Needs you: Task 1'], ['Inbox Helper', 'Needs you: Task 2'], ['Inbox Helper', 'Needs you: Task 3'],
            ['Norva', '2 more updates from your bots'],
          ]),
        `notices: ${JSON.stringify(sent)}`,
      );
      check(sent.every((n) => n.sound === 'message-new-instant'), 'no sound name');
      const unread = (await routes(page)).filter((r) => r.route === 'bots_thread_unread' && r.args.on === true);
      check(unread.length === 5 && unread.every((r) => r.args.id === 'b_inbox'), `unread marks: ${JSON.stringify(unread)}`);
      // The same overview again tells nothing new.
      await page.clock.runFor(4000);
      await until(page, async () => (await overviews(page)) >= 3, 'a third overview');
      check((await notices(page)).length === 4, 'an unchanged overview notified again');
    },
  ],
  [
    'threads: four events give "1 more update from your bots"; an equal overview gives none',
    async (page, base) => {
      await start(page, base, 'threads-4');
      await until(page, async () => (await overviews(page)) >= 1, 'the first overview');
      await page.clock.runFor(4000);
      await until(page, async () => (await notices(page)).length >= 4, 'four notices');
      const sent = await notices(page);
      check(sent[3].title === 'Norva' && sent[3].body === '1 more update from your bots', `notices: ${JSON.stringify(sent)}`);

      const other = await page.context().newPage();
      try {
        await start(other, base, 'threads-same');
        await other.clock.runFor(4000);
        await other.clock.runFor(4000);
        await until(other, async () => (await overviews(other)) >= 3, 'three overviews');
        check((await notices(other)).length === 0, 'an equal overview notified');
      } finally {
        await other.close();
      }
    },
  ],
  [
    'threads: closing a working thread asks first; the archive restores a closed one',
    async (page, base) => {
      await start(page, base, 'threads-same');
      const list = page.getByRole('navigation', { name: 'Assistant threads' });
      await list.getByText('Research the market').waitFor();
      await checkA11y(page, 'the thread list');
      await page.screenshot({ path: join(artifacts, 'threads-list.png') });
      await list.getByRole('button', { name: 'Stop and close' }).click();
      const ask = page.getByRole('dialog', { name: 'Stop and close?' });
      await ask.getByText('Assistant is still working on "Research the market". Closing stops it.').waitFor();
      await checkA11y(page, 'the stop and close question');
      await ask.getByRole('button', { name: 'Stop and close' }).click();
      await until(page, async () => (await routes(page)).some((r) => r.route === 'bots_task_close'), 'the close');
      const sent = await routes(page);
      const stop = sent.findIndex((r) => r.route === 'bots_stop' && r.args.run_id === 'r_live');
      const close = sent.findIndex((r) => r.route === 'bots_task_close');
      check(stop >= 0 && close > stop && JSON.stringify(sent[close].args) === JSON.stringify({ id: 'b_std', runs: ['r_live'] }), `routes: ${JSON.stringify(sent.slice(-4))}`);

      await list.getByRole('button', { name: 'All archived threads' }).click();
      const archive = page.getByRole('main', { name: 'Archived threads' });
      await archive.getByText('Tidy the invoices').waitFor();
      await checkA11y(page, 'the archived threads');
      await page.screenshot({ path: join(artifacts, 'threads-archived.png') });
      await archive.getByRole('button', { name: 'Restore' }).click();
      await page.getByText("Back in Assistant's list, kept open").waitFor();
      const after = await routes(page);
      const reopen = after.findIndex((r) => r.route === 'bots_task_reopen' && r.args.runs?.[0] === 'r_old');
      const keep = after.findIndex((r) => r.route === 'bots_thread_keep' && r.args.on === true);
      check(reopen >= 0 && keep > reopen, `restore routes: ${JSON.stringify(after.slice(-3))}`);
    },
  ],
];
