// Thread news while Settings covers the bots home: the home goes on reading
// its bots, marks the threads that changed and notifies them, and a kind of
// news switched off in Settings > Notifications is no longer notified. The
// world is the inbox bot of ui/src/shell/fixtures/threads.ts whose threads all
// turn to need the user at the second overview.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const routes = (page) => page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call').map((c) => c.args));
const notices = (page) => page.evaluate(() => window.__NORVA_TEST__.callsOf('plugin:notification|notify').map((c) => c.args.options));
const overviews = async (page) => (await routes(page)).filter((r) => r.route === 'bots_threads_overview').length;

async function until(page, test, what) {
  for (let i = 0; i < 100; i++) {
    if (await test()) return;
    await page.clock.runFor(100);
  }
  throw new Error(`never happened: ${what}`);
}

async function start(page, base) {
  await page.addInitScript(() => {
    if (sessionStorage.getItem('notify-elsewhere-flow')) return;
    sessionStorage.setItem('notify-elsewhere-flow', '1');
    localStorage.clear();
    localStorage.setItem('norva-bots-active', 'b_std');
  });
  await page.clock.install({ time: new Date('2026-12-14T10:00:00') });
  await page.goto(`${base}/?testBridge=threads-5&screen=app`);
  await page.getByRole('navigation', { name: 'Assistant threads' }).waitFor();
  await until(page, async () => (await overviews(page)) >= 1, 'the first overview');
}

const openNotifications = async (page) => {
  await page.getByRole('button', { name: /^Account/ }).click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Notifications' }).click();
  await page.getByRole('switch', { name: 'A bot needs you' }).waitFor();
};

export const flows = ({ check, artifacts }) => [
  [
    'notifications: threads that change while Settings is open are still marked and notified',
    async (page, base) => {
      await start(page, base);
      await openNotifications(page);
      await page.clock.runFor(4000);
      await until(page, async () => (await notices(page)).length >= 4, 'notices while Settings is open');
      const sent = await notices(page);
      check(sent.length === 4 && sent[0].title === 'Inbox Helper' && sent[3].title === 'Norva', `notices: ${JSON.stringify(sent)}`);
      const unread = (await routes(page)).filter((r) => r.route === 'bots_thread_unread' && r.args.on === true);
      check(unread.length === 5, `unread marks while Settings is open: ${unread.length}`);
      // Back on the bots, the rail shows what happened meanwhile.
      await page.getByRole('button', { name: 'Back to bots' }).click();
      const rail = page.getByRole('complementary', { name: 'Your bots' });
      await rail.getByRole('button', { name: /^Inbox Helper(?! actions)/ }).getByRole('img', { name: 'Unread threads' }).waitFor();
    },
  ],
  [
    'notifications: a kind switched off in Settings is not notified',
    async (page, base) => {
      await start(page, base);
      await openNotifications(page);
      const needs = page.getByRole('switch', { name: 'A bot needs you' });
      check((await needs.getAttribute('aria-checked')) === 'true', 'needs-you notices start off');
      await needs.click();
      check((await needs.getAttribute('aria-checked')) === 'false', 'the switch did not turn off');
      await checkA11y(page, 'settings notifications');
      await page.screenshot({ path: join(artifacts, 'notifications-kind-off.png') });
      await page.getByRole('button', { name: 'Back to bots' }).click();
      const before = await overviews(page);
      await page.clock.runFor(4000);
      await until(page, async () => (await overviews(page)) >= before + 1, 'the overview that turns the threads');
      await until(page, async () => (await routes(page)).filter((r) => r.route === 'bots_thread_unread').length >= 5, 'the unread marks');
      check((await notices(page)).length === 0, `notified a kind that is off: ${JSON.stringify(await notices(page))}`);
    },
  ],
];
