// The bots home against the test bridge: bots routes answered by the
// `bots-home` fixtures (ui/src/shell/fixtures/bots-home.ts).
import { join } from 'node:path';

/** The bots routes sent so far, in order, as {route, args}. */
const routes = (page) =>
  page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call').map((c) => c.args));

function freshStorage(page, active) {
  return page.addInitScript((id) => {
    // Only the first load of a flow starts clean; reloads keep what the flow stored.
    if (sessionStorage.getItem('flow-started')) return;
    sessionStorage.setItem('flow-started', '1');
    if (id) localStorage.setItem('norva-bots-active', id);
    else localStorage.removeItem('norva-bots-active');
    localStorage.removeItem('norva.drafts');
    localStorage.removeItem('norva.stash');
    localStorage.removeItem('norva.bots.rail.all');
  }, active);
}

/** What is drawn at the centre of Send: Send itself (or a part of it), or what lies over it. */
const atSend = (page) =>
  page.evaluate(() => {
    const send = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Send');
    if (!send) return 'no Send button';
    const r = send.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (top && send.contains(top)) return 'Send';
    return top ? `${top.tagName.toLowerCase()}.${[...top.classList].join('.')} "${(top.textContent ?? '').trim().slice(0, 40)}"` : 'nothing';
  });

/** The texts of the rail's rows filled as the selected one. */
const filledRows = (page) =>
  page.evaluate(() => {
    const probe = document.createElement('div');
    probe.style.background = 'var(--accent-soft)';
    document.querySelector('.bots-rail').append(probe);
    const fill = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return [...document.querySelectorAll('.bots-rail button, .bots-rail li, .bots-rail .rail-bot')]
      .filter((el) => getComputedStyle(el).backgroundColor === fill)
      .map((el) => el.textContent.trim());
  });

const list = [
  [
    'bots home: one rail row looks selected, the place on screen: the main chat, or the Memory screen',
    async (page, base, { check }) => {
      await freshStorage(page, 'b_std');
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.goto(`${base}/?testBridge=bots-home-building&screen=app`);
      await page.locator('#composer-text').waitFor();
      await page.mouse.move(0, 0);
      const rows = await filledRows(page);
      check(JSON.stringify(rows) === JSON.stringify(['Main chat']), `in the main chat the filled rows are ${JSON.stringify(rows)}`);
      await page.getByRole('navigation', { name: 'Screens' }).getByRole('button', { name: 'Memory' }).click();
      await page.mouse.move(0, 0);
      await page.waitForFunction(() => document.querySelector('.rail-screen.active') !== null);
      const onMemory = await filledRows(page);
      check(JSON.stringify(onMemory) === JSON.stringify(['Memory']), `on the Memory screen the filled rows are ${JSON.stringify(onMemory)}`);
    },
  ],
  [
    'bots home: the background work never covers the message box, at the smallest window and a large one',
    async (page, base, { check, artifacts }) => {
      await freshStorage(page, 'b_std');
      // The main window's smallest page (880 by 600 less the menu bar), and a large screen.
      for (const [width, height] of [[880, 574], [1920, 1080]]) {
        await page.setViewportSize({ width, height });
        await page.goto(`${base}/?testBridge=bots-home-building&screen=app`);
        await page.locator('#composer-text').waitFor();
        const pill = page.locator('[data-pill]');
        await pill.waitFor();
        check((await atSend(page)) === 'Send', `at ${width}x${height} Send is covered by ${await atSend(page)}`);
        // Opened, the panel of every job takes its room from the app, still off the message box.
        await pill.click();
        await page.getByRole('region', { name: 'Working in the background' }).waitFor();
        check((await atSend(page)) === 'Send', `at ${width}x${height} with the panel open, Send is covered by ${await atSend(page)}`);
        const box = await page.locator('.composer, form:has(#composer-text)').first().boundingBox();
        check(box !== null && box.y + box.height <= height, `at ${width}x${height} the message box runs off the window`);
        await page.screenshot({ path: join(artifacts, `background-work-${width}x${height}.png`) });
        await pill.click();
      }
    },
  ],
  [
    'bots home: a gone active bot falls back to the standard one, the name prompt renames it, the compact rail finds bots',
    async (page, base, { check, artifacts, checkA11y }) => {
      await freshStorage(page, 'b_gone');
      await page.goto(`${base}/?testBridge=bots-home&screen=app`);
      const prompt = page.getByRole('dialog', { name: 'Name your bot' });
      await prompt.waitFor();
      check((await page.locator('#composer-text').getAttribute('placeholder')) === 'Ask Assistant anything, or type @ for a bot or thread', 'the standard bot is not the active one');
      await checkA11y(page, 'the name prompt');
      await prompt.getByRole('button', { name: 'Otto' }).click();
      await prompt.getByRole('button', { name: 'Save name' }).click();
      await page.getByRole('heading', { name: 'Otto' }).waitFor();
      const sent = await routes(page);
      const update = sent.findIndex((r) => r.route === 'bots_update');
      const meta = sent.findIndex((r) => r.route === 'bots_meta_set');
      check(update >= 0 && JSON.stringify(sent[update].args) === JSON.stringify({ id: 'b_std', patch: { name: 'Otto' } }), `bots_update: ${JSON.stringify(sent[update])}`);
      check(meta > update && JSON.stringify(sent[meta].args) === JSON.stringify({ key: 'name_prompt_done', value: '1' }), 'bots_meta_set not sent after the rename');
      check((await page.evaluate(() => localStorage.getItem('norva-bots-active'))) === 'b_std', 'the fallback was not remembered');

      // Seven bots: the lead bot on top, the rest behind "See all bots".
      const rail = page.getByRole('complementary', { name: 'Your bots' });
      await rail.getByText('Lead').waitFor();
      check((await rail.getByRole('button', { name: /^Scout( Working)?$/ }).count()) === 0, 'a non-lead bot shows on the compact rail');
      await rail.getByRole('button', { name: /See all bots/ }).click();
      const find = rail.getByRole('searchbox', { name: 'Find a bot' });
      await find.fill('newsletter');
      await rail.getByRole('button', { name: 'Pen', exact: true }).waitFor();
      check((await rail.getByRole('button', { name: 'Postie', exact: true }).count()) === 0, 'the search did not filter');
      await find.fill('nothing like it');
      await rail.getByText('No bot matches that.').waitFor();
      await checkA11y(page, 'the bots home');
      await page.screenshot({ path: join(artifacts, 'bots-home-rail.png') });
    },
  ],
  [
    'bots home: a busy bot queues or steers, keeps drafts per bot, stashes, and picks a model',
    async (page, base, { check, artifacts, checkA11y }) => {
      await freshStorage(page, 'b_busy');
      await page.goto(`${base}/?testBridge=bots-home-busy&screen=app`);
      await page.getByText('Find three sources').last().waitFor();
      const box = page.locator('#composer-text');
      await page.getByRole('button', { name: 'Stop', exact: true }).waitFor();
      await box.fill('also check the dates');
      await page.getByText('Enter to queue, Ctrl+Enter to steer').waitFor();
      await page.getByRole('button', { name: 'Send to queue' }).waitFor();
      await box.press('Control+Enter');
      await page.getByText('also check the dates').last().waitFor();
      const send = (await routes(page)).find((r) => r.route === 'bots_send');
      check(send?.args.mode === 'steer' && send.args.id === 'b_busy' && send.args.text === 'also check the dates', `bots_send: ${JSON.stringify(send)}`);
      check((await box.inputValue()) === '', 'the box was not emptied');

      // A draft stays with its bot.
      await box.fill('half a thought');
      const rail = page.getByRole('complementary', { name: 'Your bots' });
      await rail.getByRole('button', { name: 'Assistant', exact: true }).click();
      await page.getByRole('heading', { name: 'Assistant' }).waitFor();
      check((await box.inputValue()) === '', 'the draft followed the switch');
      const drafts = await page.evaluate(() => JSON.parse(localStorage.getItem('norva.drafts') ?? '{}'));
      check(drafts['b_busy:main'] === 'half a thought', `drafts: ${JSON.stringify(drafts)}`);
      // Off the compact rail now, Scout is behind "See all bots".
      await rail.getByRole('button', { name: /See all bots/ }).click();
      await rail.getByRole('button', { name: 'Scout Working', exact: true }).click();
      await page.getByText('Find three sources').last().waitFor();
      check((await box.inputValue()) === 'half a thought', 'the draft did not come back');

      // Ctrl+S stashes a full box and brings the one entry back into an empty one.
      await box.press('Control+s');
      await page.getByText('Stashed. Ctrl+S in an empty box brings it back.').waitFor();
      check((await box.inputValue()) === '', 'the stash left the text');
      const stash = await page.evaluate(() => JSON.parse(localStorage.getItem('norva.stash') ?? '[]'));
      check(stash.length === 1 && stash[0].text === 'half a thought' && stash[0].bot_id === 'b_busy', `stash: ${JSON.stringify(stash)}`);
      await box.press('Control+s');
      await page.waitForFunction(() => document.querySelector('#composer-text')?.value === 'half a thought');

      // The model chooser sends the pick for this chat.
      await page.getByRole('button', { name: /Sonnet 5\.5/ }).click();
      const menu = page.getByRole('dialog', { name: 'Model for this chat' });
      await menu.waitFor();
      await checkA11y(page, 'the model chooser');
      await page.screenshot({ path: join(artifacts, 'bots-home-chooser.png') });
      await menu.getByRole('button', { name: /Claude Opus 5\.5/ }).click();
      await page.getByRole('button', { name: /Opus 5\.5/ }).waitFor();
      const choose = (await routes(page)).find((r) => r.route === 'bots_ai_choose');
      check(
        JSON.stringify(choose?.args) === JSON.stringify({ bot_id: 'b_busy', ai: 'claude_code', model: 'opus', as_bot_default: false }),
        `bots_ai_choose: ${JSON.stringify(choose)}`,
      );

      // Files dropped from the desktop attach over the chat; one folder dropped on the rail makes a code bot.
      const fire = (event, payload) => page.evaluate(([e, p]) => window.__NORVA_TEST__.fire(e, p), [event, payload]);
      await fire('norva://drag-enter', { paths: ['/home/norva/report.pdf'], position: { x: 700, y: 400 } });
      await page.getByText('Drop to attach').waitFor();
      await fire('norva://drag-drop', { paths: ['/home/norva/report.pdf'], position: { x: 700, y: 400 } });
      await page.getByText('report.pdf').waitFor();
      check((await page.getByText('Drop to attach').count()) === 0, 'the overlay stayed after the drop');
      await fire('norva://drag-enter', { paths: ['/home/norva/code/shop'], position: { x: 100, y: 300 } });
      check((await page.getByText('Drop to attach').count()) === 0, 'the overlay shows over the bot list');
      await fire('norva://drag-drop', { paths: ['/home/norva/code/shop'], position: { x: 100, y: 300 } });
      await page.getByText('shop is ready. Each thread works on its own copy of the code.').waitFor();
      const sentRoutes = await routes(page);
      const attach = sentRoutes.filter((r) => r.route === 'bots_attach');
      check(attach.length === 1 && JSON.stringify(attach[0].args) === JSON.stringify({ id: 'b_busy', paths: ['/home/norva/report.pdf'], files: [] }), `bots_attach: ${JSON.stringify(attach)}`);
      check(sentRoutes.some((r) => r.route === 'bots_create_project' && r.args.path === '/home/norva/code/shop'), 'no code bot from the folder');
    },
  ],
];

// Each flow gets the runner's helpers as its third argument.
export const flows = (helpers) => list.map(([name, flow]) => [name, (page, base) => flow(page, base, helpers)]);
