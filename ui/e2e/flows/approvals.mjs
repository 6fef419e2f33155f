// The Approvals screen and the Spine windows against the test bridge: bots
// routes answered by the `approvals`, `spine-rail` and `spine-card` fixtures
// (ui/src/shell/fixtures/approvals.ts).
import { join } from 'node:path';

/** The bots routes sent so far, in order, as {route, args}. */
const routes = (page) => page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call').map((c) => c.args));
const sentOf = async (page, route) => (await routes(page)).filter((r) => r.route === route).map((r) => r.args);
const invoked = (page, name) => page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

async function until(check, what) {
  for (let i = 0; i < 100; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`never: ${what}`);
}

export const flows = [
  [
    'approvals: counts, a repeated request shown once, one answer per click, the handled one, no whole-app offer',
    async (page, base, { check, artifacts, checkA11y }) => {
      await page.goto(`${base}/?testBridge=approvals&screen=app`);
      const button = page.getByRole('button', { name: 'Approvals: 7 waiting for you' });
      await button.click();
      await page.getByRole('heading', { name: 'Approvals', level: 1 }).waitFor();
      await page.getByText('7 waiting for you, newest first.').waitFor();
      const rail = page.getByRole('complementary', { name: 'Your bots' });
      await rail.getByText('4 things need your OK').waitFor();
      await rail.getByText('2 things need your OK').waitFor();

      const first = page.getByRole('article', { name: 'Pen' }).filter({ hasText: 'Run the test suite' });
      await first.getByText('Asked 3 times, shown once').waitFor();
      check((await page.getByRole('button', { name: /^Allow all / }).count()) === 0, 'the Approvals screen offers a whole app');
      await first.getByText('Show the exact command').click();
      await first.getByText('npm test -- --run').waitFor();

      // The e-mail's HTML shows in a frame that ran none of its script.
      const frame = page.frameLocator('iframe[title="Email preview"]');
      await frame.getByText('Hi Ann,').waitFor();
      check((await page.locator('iframe[title="Email preview"]').getAttribute('sandbox')) === 'allow-same-origin', 'the frame is not sandboxed as it should be');
      check(!(await frame.locator('script').count()), 'the script survived the cleaning');
      await checkA11y(page, 'the Approvals screen');
      await page.screenshot({ path: join(artifacts, 'approvals.png'), fullPage: true });

      await first.getByRole('button', { name: 'Allow once' }).dblclick();
      await first.getByText('Allowed. Pen is carrying on.').waitFor();
      check(JSON.stringify(await sentOf(page, 'bots_approval')) === JSON.stringify([{ id: 'a1', decision: 'once' }]), `answers: ${JSON.stringify(await sentOf(page, 'bots_approval'))}`);
      await page.getByText('Run the test suite').waitFor({ state: 'detached' });
      await page.getByText('6 waiting for you, newest first.').waitFor();

      const handled = page.getByRole('article', { name: 'Ren' }).filter({ hasText: 'Post to the team channel' });
      await handled.getByRole('button', { name: 'Allow once' }).click();
      await handled.getByText('That one was already handled.').waitFor();

      // A question: one option answers with that option and no decision.
      const q = page.getByRole('article', { name: 'Which day works for the call?' });
      await q.getByText('Show what Ren wrote').click();
      await q.locator('strong', { hasText: 'both' }).waitFor();
      await q.getByRole('button', { name: 'Tuesday' }).click();
      await q.getByText('Answered. Ren is on it.').waitFor();
      const answers = await sentOf(page, 'bots_approval');
      check(JSON.stringify(answers.at(-1)) === JSON.stringify({ id: 'q1', answer: ['Tuesday'] }), `question answer: ${JSON.stringify(answers.at(-1))}`);
    },
  ],
  [
    'approvals: "Clear all" dismisses each stale request; a content set is approved and moves to Done',
    async (page, base, { check, artifacts, checkA11y }) => {
      await page.goto(`${base}/?testBridge=approvals&screen=app`);
      await page.getByRole('button', { name: /^Approvals: / }).click();
      await page.getByText('Probably no longer needed (2)').click();
      await page.getByText('Rename the folder').waitFor();
      await page.getByRole('button', { name: 'Clear all' }).click();
      await page.getByText('Probably no longer needed').waitFor({ state: 'detached' });
      const dismissed = (await sentOf(page, 'bots_approval')).map((a) => `${a.id}:${a.decision}`);
      check(JSON.stringify(dismissed) === JSON.stringify(['s1:dismiss', 's2:dismiss']), `dismissals: ${dismissed}`);

      const set = page.getByRole('article', { name: 'Pen: Launch week' });
      await set.getByText(/^2 of 2 posts need your OK, 1 quick check\. Next one goes out /).waitFor();
      await set.locator('mark', { hasText: 'We grew 40% in May' }).waitFor();
      // Post 2 is in no batch the set names: listed after the batch, not lost.
      const week = set.getByRole('region', { name: 'Week one' });
      await week.getByRole('article', { name: 'Post 1' }).waitFor();
      await week.getByRole('button', { name: 'Approve batch (1)' }).waitFor();
      check((await week.getByRole('article', { name: 'Post 2' }).count()) === 0, 'post 2 drawn inside the batch');
      await set.getByRole('article', { name: 'Post 2' }).waitFor();
      await checkA11y(page, 'a content set');
      await set.getByRole('button', { name: 'Approve all 2' }).click();
      await set.getByText('Approved 2 posts.').waitFor();
      await set.getByText('Moving to Done').waitFor();
      check(JSON.stringify((await sentOf(page, 'bots_content_decide'))[0]) === JSON.stringify({ set_id: 'set1', action: 'approve' }), 'set approval not sent');
      await page.getByText('Done recently (1)').waitFor({ timeout: 10_000 });
      await page.screenshot({ path: join(artifacts, 'approvals-cleared.png'), fullPage: true });
    },
  ],
  [
    'spine rail: the pill and faces are named by what waits, a face opens its card, the pill opens Norva',
    async (page, base, { check, artifacts, checkA11y }) => {
      await page.goto(`${base}/?testBridge=spine-rail`);
      const rail = page.getByRole('toolbar', { name: 'Norva bots' });
      const pill = rail.getByRole('button', { name: 'Open Norva, 7 waiting on you' });
      await pill.waitFor();
      check((await pill.locator('.spine-badge').getAttribute('data-n')) === '7', 'the pill shows no badge of 7');
      check((await rail.getByRole('button', { name: /waiting on you$/ }).count()) === 1, 'faces show on a shut rail');
      await until(async () => (await invoked(page, 'spine_rail_size')).length > 0, 'the rail size was never reported');

      await rail.hover();
      // The strip opens on the pointer's arrival, a render after the hover itself.
      await rail.locator('.spine-face').last().waitFor();
      const names = await rail.locator('.spine-face').evaluateAll((els) => els.map((e) => `${e.getAttribute('aria-label')}|${e.textContent}`));
      check(JSON.stringify(names) === JSON.stringify(['Assistant, 2 waiting on you|2', 'Pen, 3 waiting on you|3', 'Ren, 2 waiting on you|2']), `faces: ${JSON.stringify(names)}`);
      await rail.getByRole('separator', { name: 'Not pinned, waiting on you' }).waitFor();
      // A working face's ring is an arc that ticks round in 22 steps.
      const arc = await page.evaluate(() => {
        const face = document.createElement('button');
        face.className = 'spine-face';
        face.dataset.state = 'working';
        face.innerHTML = '<span class="bot-mark" style="width:36px;height:36px"></span>';
        document.querySelector('.spine-faces').append(face);
        const after = getComputedStyle(face.firstElementChild, '::after');
        const out = { timing: after.animationTimingFunction, top: after.borderTopColor, left: after.borderLeftColor };
        face.remove();
        return out;
      });
      check(arc.timing === 'steps(22)' && arc.top !== arc.left, `working arc: ${JSON.stringify(arc)}`);
      await checkA11y(page, 'the Spine rail');
      await page.screenshot({ path: join(artifacts, 'spine-rail.png') });

      await rail.getByRole('button', { name: 'Pen, 3 waiting on you' }).click();
      const fly = await invoked(page, 'spine_fly');
      check(fly.length === 1 && fly[0].bot === 'b_pen' && typeof fly[0].anchor === 'number' && fly[0].anchor > 0, `spine_fly: ${JSON.stringify(fly)}`);
      await pill.click();
      check(JSON.stringify(await invoked(page, 'spine_open_main')) === JSON.stringify([{ bot: null, run: null }]), 'the pill did not open Norva');
    },
  ],
  [
    'spine card: answers once with the mapped errors, a typed answer, sends with Enter, threads by rank, Escape hides it',
    async (page, base, { check, artifacts, checkA11y }) => {
      await page.goto(`${base}/?testBridge=spine-card`);
      await page.getByText('2 waiting on you').waitFor();
      await page.getByRole('heading', { name: 'Waiting on you (2)' }).waitFor();
      const threads = await page.locator('.spine-thread-title').allTextContents();
      check(JSON.stringify(threads) === JSON.stringify(['Call planning', 'Digest', 'Later', 'Old notes']), `threads: ${JSON.stringify(threads)}`);
      await checkA11y(page, 'the Spine card');
      await page.screenshot({ path: join(artifacts, 'spine-card.png') });

      await page.getByRole('button', { name: 'Allow once' }).dblclick();
      await page.getByText('Already handled.').waitFor();
      const own = page.getByRole('textbox', { name: 'Your own answer' });
      await own.fill('  Wednesday ');
      await own.press('Enter');
      await page.getByText('Answered. Ren is on it.').waitFor();
      const answers = await sentOf(page, 'bots_approval');
      check(JSON.stringify(answers) === JSON.stringify([{ id: 'a3', decision: 'once' }, { id: 'q1', decision: 'other', answer: 'Wednesday' }]), `answers: ${JSON.stringify(answers)}`);

      const box = page.getByRole('textbox', { name: 'Message Ren' });
      await box.fill('Hello there');
      await box.press('Enter');
      await page.getByText('Sent to Ren.').waitFor();
      check((await box.inputValue()) === '', 'the box was not cleared');
      await box.fill('nothing');
      await box.press('Enter');
      await page.getByText('Type something first.').waitFor();
      const sends = await sentOf(page, 'bots_send');
      check(JSON.stringify(sends[0]) === JSON.stringify({ id: 'b_ren', text: 'Hello there' }), `bots_send: ${JSON.stringify(sends)}`);

      await page.keyboard.press('Escape');
      await until(async () => (await invoked(page, 'spine_fly')).length === 1, 'Escape did not hide the card');
      check(JSON.stringify((await invoked(page, 'spine_fly'))[0]) === JSON.stringify({ bot: null, anchor: 0 }), 'Escape sent the wrong spine_fly');
    },
  ],
  [
    'approvals in the chat: a typed answer sends decision "other"; an e-mail draft knows its edits; another bot\'s request and ask lead to that bot',
    async (page, base, { check, artifacts, checkA11y }) => {
      await page.addInitScript(() => localStorage.setItem('norva-bots-active', 'b_ren'));
      await page.goto(`${base}/?testBridge=approvals&screen=app`);
      const q = page.getByRole('group', { name: 'Which day works for the call?' });
      await q.getByText('Pick one, or write your own').waitFor();
      await q.getByRole('textbox', { name: 'Something else? Type it here' }).fill('Thursday');
      await q.getByRole('button', { name: 'Send' }).dblclick();
      await until(async () => (await sentOf(page, 'bots_approval')).length > 0, 'the typed answer was not sent');
      check(JSON.stringify(await sentOf(page, 'bots_approval')) === JSON.stringify([{ id: 'q1', decision: 'other', answer: 'Thursday' }]), `answers: ${JSON.stringify(await sentOf(page, 'bots_approval'))}`);

      const draft = page.getByRole('group', { name: 'Reply to Ann Lee' });
      await draft.getByText('When can we talk?').waitFor();
      // A request's card of its own lines up with the bot's words in the chat column.
      await page.locator('.chat-card', { hasText: 'Read the call notes' }).waitFor();
      const edges = await page.evaluate(() => {
        const card = [...document.querySelectorAll('.chat-list .chat-card')].find((c) => c.textContent.includes('Read the call notes'));
        const words = [...document.querySelectorAll('.chat-list .msg-bot')].find((m) => m.textContent.startsWith('Here is a reply for Ann.'));
        return { card: card?.getBoundingClientRect().left, words: words?.querySelector('.md, p, div')?.getBoundingClientRect().left };
      });
      check(edges.card !== undefined && edges.words !== undefined && Math.abs(edges.card - edges.words) <= 2, `the request card sits apart from the chat column: ${JSON.stringify(edges)}`);
      check((await draft.getByText('> earlier').count()) === 0, 'a quoted line shows in the thread');
      await draft.getByRole('textbox', { name: 'Body' }).fill('Monday at ten works.');
      await draft.getByRole('button', { name: 'Send edited' }).waitFor();
      await checkA11y(page, 'cards in the chat');
      await page.screenshot({ path: join(artifacts, 'approvals-chat.png') });
      await draft.getByRole('button', { name: 'Edited', exact: true }).click();
      await draft.getByRole('button', { name: 'Send', exact: true }).waitFor();
      await draft.getByRole('textbox', { name: 'To' }).fill(' ; ');
      check(await draft.getByRole('button', { name: 'Send edited' }).isDisabled(), 'Send works with an empty To');
      await draft.getByRole('textbox', { name: 'To' }).fill('ann@x.io');
      await draft.getByRole('button', { name: 'Send edited' }).click();
      await draft.getByText('This draft was already handled.').waitFor();
      const mail = await sentOf(page, 'bots_email');
      check(JSON.stringify(mail) === JSON.stringify([{ message_id: 23, action: 'send', email: { to: ['ann@x.io'], cc: [], subject: 'Re: Call', body: 'Monday works.' } }]), `bots_email: ${JSON.stringify(mail)}`);

      // Pen's request that Ren's work led to waits at the end of Ren's chat, answerable here.
      const pen = page.getByRole('group', { name: 'From Pen' });
      await pen.getByText('Needs your OK').waitFor();
      await pen.getByText('Upload the report').waitFor();
      await checkA11y(page, "another bot's request in the chat");
      await pen.scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(artifacts, 'approvals-chat-others.png') });
      await pen.getByRole('button', { name: 'Allow once' }).click();
      await until(async () => (await sentOf(page, 'bots_approval')).some((a) => a.id === 'a2'), 'the answer to Pen was not sent');
      check(JSON.stringify((await sentOf(page, 'bots_approval')).at(-1)) === JSON.stringify({ id: 'a2', decision: 'once' }), 'Pen answered with more than the decision');
      await pen.waitFor({ state: 'detached', timeout: 10_000 });

      // Pen asked Ren too: its ask opens the thread in Pen that asked.
      const ask = page.locator('[data-mid="21"]');
      await ask.getByText('Pen asked').waitFor();
      const open = ask.getByRole('button', { name: "Open Pen's thread" });
      check((await open.getAttribute('title')) === 'Open the thread in Pen that asked for this', 'the ask button has no title');
      await open.click();
      await page.getByRole('heading', { name: 'Pen', level: 1 }).waitFor();
    },
  ],
];
