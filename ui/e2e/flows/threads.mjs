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
      // The rail marks the bot whose threads are now unread.
      const rail = page.getByRole('complementary', { name: 'Your bots' });
      await rail.getByRole('button', { name: /^Inbox Helper(?! actions)/ }).getByRole('img', { name: 'Unread threads' }).waitFor();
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
  [
    'threads: the ship panel stands under its thread in the chat, ships all in order with the edited draft, and a merge reports its conflict',
    async (page, base) => {
      await start(page, base, 'threads-same');
      // In the conversation, after the finished thread's draft; none under the thread that still works.
      const chat = page.getByRole('log', { name: 'Messages' });
      const panel = chat.getByRole('region', { name: 'Ready to ship' });
      await panel.getByText('Assistant has an email to send, 3 posts to approve, 1 file changed and 2 commits on norva/launch.').waitFor();
      await panel.getByText('Ship all sends the email, approves the posts and keeps the file edits.').waitFor();
      await checkA11y(page, 'the ship panel');
      await page.screenshot({ path: join(artifacts, 'threads-ship.png') });
      await panel.getByRole('button', { name: 'Merge into main' }).click();
      await panel
        .getByText('main changed in the same places (site/index.html), so nothing was merged. Ask the bot to bring in main and sort it out, then merge again.')
        .waitFor();
      check((await chat.getByRole('region', { name: 'Ready to ship' }).count()) === 1, 'a panel for the working thread');
      const order = await chat.evaluate((log) =>
        Array.from(log.querySelectorAll('[data-mid], section.ship-panel')).map((el) => el.getAttribute('data-mid') ?? 'ship'),
      );
      check(JSON.stringify(order.slice(-2)) === JSON.stringify(['3', 'ship']), `panel placement: ${JSON.stringify(order)}`);

      // The user edits the bot's draft in its card: the panel sends that version.
      await chat.getByRole('group', { name: 'New email to Ann' }).getByRole('textbox', { name: 'Body' }).fill('Hello Ann, we launch on Monday.');
      await panel.getByText('edited', { exact: true }).waitFor();
      await panel.getByRole('button', { name: 'Ship all' }).click();
      await page.getByText('Email sent, 3 posts approved and file edits kept.').waitFor();
      const sent = (await routes(page)).filter((r) => ['bots_changes_keep', 'bots_content_decide', 'bots_email'].includes(r.route));
      check(
        JSON.stringify(sent) ===
          JSON.stringify([
            { route: 'bots_changes_keep', args: { run_id: 'r_done' } },
            { route: 'bots_content_decide', args: { set_id: 's1', action: 'approve' } },
            { route: 'bots_email', args: { message_id: 3, action: 'send', email: { to: ['Ann <ann@example.org>'], cc: [], subject: 'We launch', body: 'Hello Ann, we launch on Monday.' } } },
          ]),
        `ship routes: ${JSON.stringify(sent)}`,
      );
    },
  ],
  [
    'threads: a hand-off waiting on the user sends "Review and approve" to the Approvals screen when the chat shows no card of it',
    async (page, base) => {
      await start(page, base, 'threads-same');
      const rail = page.getByRole('complementary', { name: 'Your bots' });
      await rail.getByRole('button', { name: /^Inbox Helper(?! actions)/ }).click();
      const chat = page.getByRole('log', { name: 'Messages' });
      await chat.getByText('Assistant · Wants your OK: Send the brief').waitFor();
      await chat.getByRole('button', { name: 'Unfold' }).click();
      await chat.getByText('Assistant is waiting for your OK before it goes on.').waitFor();
      await checkA11y(page, 'an unfolded hand-off');
      await chat.getByRole('button', { name: 'Review and approve' }).click();
      await page.getByRole('heading', { name: 'Approvals', level: 1 }).waitFor();
    },
  ],
  [
    'threads: the icon picker crops a picked picture into a 256 × 256 PNG; Ctrl+K searches',
    async (page, base) => {
      await start(page, base, 'threads-same');
      const rail = page.getByRole('complementary', { name: 'Your bots' });
      await rail.getByRole('button', { name: 'Assistant actions' }).click();
      // By keyboard: the rail's menu opens over the next rows of its list.
      await page.getByRole('menuitem', { name: 'Change icon' }).focus();
      await page.keyboard.press('Enter');
      const picker = page.getByRole('dialog', { name: 'Icon for Assistant' });
      await picker.getByText("Saved on this computer only, in Assistant's folder.").waitFor();
      await picker.getByRole('button', { name: 'Upload a picture' }).click();
      await picker.getByRole('img', { name: 'Your picture, drag to move it' }).waitFor();
      await checkA11y(page, 'the icon picker');
      await page.screenshot({ path: join(artifacts, 'threads-icon.png') });
      await picker.getByRole('button', { name: 'Save' }).click();
      await page.getByText('New icon for Assistant').waitFor();
      const sent = (await routes(page)).filter((r) => r.route === 'bots_icon_source' || r.route === 'bots_set_icon');
      check(sent[0]?.args.path === '/home/norva/Pictures/face.png', `icon source: ${JSON.stringify(sent[0])}`);
      const png = Buffer.from(String(sent[1]?.args.image ?? ''), 'base64');
      check(png.subarray(1, 4).toString('latin1') === 'PNG' && png.readUInt32BE(16) === 256 && png.readUInt32BE(20) === 256, 'not a 256 × 256 PNG');
      check(sent[1].args.id === 'b_std' && Object.keys(sent[1].args).join() === 'id,image', `set icon: ${Object.keys(sent[1].args)}`);

      // Ctrl+K searches bots, threads and chats.
      await page.keyboard.press('Control+k');
      const search = page.getByRole('dialog', { name: 'Search bots, threads and chats' });
      await search.getByRole('searchbox').fill('inbox');
      await until(page, async () => (await routes(page)).some((r) => r.route === 'bots_threads_search' && r.args.q === 'inbox'), 'the search');
      await search.getByText('Bots', { exact: true }).waitFor();
      await search.getByRole('option', { name: /Inbox Helper/ }).waitFor();
      await checkA11y(page, 'the search dialog');
      await search.getByRole('searchbox').fill('zzz');
      await until(page, async () => (await routes(page)).some((r) => r.route === 'bots_search' && r.args.q === 'zzz'), 'the second search');
      await search.getByText('Nothing found.').waitFor();
    },
  ],
];
