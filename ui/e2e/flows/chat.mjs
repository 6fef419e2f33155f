// The chat against the test bridge: bots routes answered by the `chat`
// fixture (ui/src/shell/fixtures/chat.ts), files served here at the bridge's
// file base with byte ranges and the file scheme's CORS headers.
import { join } from 'node:path';

const routes = (page) =>
  page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call').map((c) => c.args));

function freshStorage(page, active) {
  return page.addInitScript((id) => {
    // Sandboxed frames (bot-made pages) have no storage of their own.
    if (window !== window.top) return;
    if (sessionStorage.getItem('flow-started')) return;
    sessionStorage.setItem('flow-started', '1');
    localStorage.setItem('norva-bots-active', id);
    for (const k of ['norva.drafts', 'norva.briefOpen', 'norva-thinking-open', 'norva.replyStyle']) localStorage.removeItem(k);
  }, active);
}

const BIG = 5 * 1024 * 1024;
const FILES = {
  '/home/norva/out/data.csv': { type: 'text/csv', body: () => Buffer.from('a;b;c\n1;2;3\n') },
  '/home/norva/out/big.md': { type: 'text/markdown', body: () => Buffer.concat([Buffer.from('# Big notes\n\n'), Buffer.alloc(BIG - 13, 'x')]) },
  '/home/norva/out/page.html': { type: 'text/html', body: () => Buffer.from('<!doctype html><title>Page</title><p>Made by the bot</p>') },
};

/** Serves the file base as the native file scheme does; returns the Range headers it was asked with. */
async function serveFiles(page, base) {
  const ranges = {};
  const origin = new URL(base).origin;
  await page.route('http://norvafile.localhost/**', async (route) => {
    const req = route.request();
    const path = decodeURIComponent(new URL(req.url()).pathname);
    const cors = { 'access-control-allow-origin': origin, 'access-control-expose-headers': 'content-range, content-length' };
    if (req.method() === 'OPTIONS') {
      await route.fulfill({ status: 204, headers: { ...cors, 'access-control-allow-headers': 'range' } });
      return;
    }
    const file = FILES[path];
    if (!file) {
      await route.fulfill({ status: 403, headers: cors, body: '' });
      return;
    }
    const all = file.body();
    const range = req.headers().range;
    ranges[path] = range ?? null;
    const m = range && /^bytes=(\d+)-(\d+)$/.exec(range);
    if (m) {
      const from = Number(m[1]);
      const to = Math.min(Number(m[2]), all.length - 1);
      await route.fulfill({
        status: 206,
        headers: { ...cors, 'content-type': file.type, 'content-range': `bytes ${from}-${to}/${all.length}` },
        body: all.subarray(from, to + 1),
      });
    } else {
      await route.fulfill({ status: 200, headers: { ...cors, 'content-type': file.type }, body: all });
    }
  });
  return ranges;
}

const list = [
  [
    'chat: an answer names files that open in the viewer (a table, a refused file, a big Markdown file by range), its links stay safe and pages stay sandboxed',
    async (page, base, { check, artifacts, checkA11y }) => {
      await freshStorage(page, 'b_chat');
      const ranges = await serveFiles(page, base);
      await page.goto(`${base}/?testBridge=chat&screen=app`);
      await page.getByText(/^Done\. The table is at/).waitFor();
      // A script link is drawn without its address; a web link keeps its own.
      await page.getByText('click me').waitFor();
      check((await page.locator('a[href^="javascript"]').count()) === 0, 'a javascript: link kept its href');
      check((await page.getByRole('link', { name: 'the site' }).getAttribute('href')) === 'https://example.com/docs', 'the web link lost its address');

      const files = page.locator('.files');
      await files.getByRole('button', { name: /data\.csv/ }).waitFor();
      const frame = files.locator('iframe');
      await frame.waitFor();
      check((await frame.getAttribute('sandbox')) === 'allow-scripts', `page card sandbox: ${await frame.getAttribute('sandbox')}`);
      check((await frame.getAttribute('referrerpolicy')) === 'no-referrer', 'the page card sends a referrer');
      await checkA11y(page, 'the chat with files');
      await page.screenshot({ path: join(artifacts, 'chat-files.png') });

      await files.getByRole('button', { name: /data\.csv/ }).click();
      const viewer = page.getByRole('dialog', { name: 'Preview of data.csv' });
      await viewer.waitFor();
      // The dialog opens before the file's bytes arrive; the table follows them.
      await viewer.locator('thead th').last().waitFor();
      const heads = await viewer.locator('thead th').allTextContents();
      check(JSON.stringify(heads.slice(1)) === JSON.stringify(['a', 'b', 'c']), `header cells: ${JSON.stringify(heads)}`);
      check(ranges['/home/norva/out/data.csv'] === 'bytes=0-2097151', `csv range: ${ranges['/home/norva/out/data.csv']}`);
      await viewer.getByText(/1 of 4/).waitFor();
      await checkA11y(page, 'the file viewer');
      await page.screenshot({ path: join(artifacts, 'chat-viewer-table.png') });

      // Stepping on: the Markdown file is read by its first 3 MB, the refused one says so.
      await page.keyboard.press('ArrowRight');
      await page.getByRole('dialog', { name: 'Preview of big.md' }).getByText('Showing the first 3 MB. Open the file to see all of it.').waitFor();
      check(ranges['/home/norva/out/big.md'] === 'bytes=0-3145727', `markdown range: ${ranges['/home/norva/out/big.md']}`);
      await page.keyboard.press('ArrowRight');
      const refused = page.getByRole('dialog', { name: 'Preview of secret.csv' });
      await refused.getByText("Norva can't open this file.").waitFor();
      await refused.getByRole('button', { name: 'Open in default app' }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: /^Preview of/ }).waitFor({ state: 'detached' });
    },
  ],
  [
    'chat: a plan-limit card tries again for its message or moves to another AI, a refused model is switched, a quote chip finds its message, and a gone message cannot be edited',
    async (page, base, { check, artifacts, checkA11y }) => {
      await freshStorage(page, 'b_chat');
      await page.goto(`${base}/?testBridge=chat&screen=app`);
      const card = page.getByRole('group', { name: 'Plan limit' });
      await card.getByText(/^Reset time unknown\. I'll try again at .+, and keep trying\.$/).waitFor();
      await card.getByRole('button', { name: 'Continue on ChatGPT' }).waitFor();
      await page.getByText('Claude hit its plan limit. Continued on ChatGPT.').waitFor();
      await card.getByRole('button', { name: 'Try now' }).click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'bots_call' && c.args.route === 'bots_retry_now'));
      const retry = (await routes(page)).filter((r) => r.route === 'bots_retry_now');
      check(retry.length === 1 && JSON.stringify(retry[0].args) === JSON.stringify({ message_id: 4 }), `bots_retry_now: ${JSON.stringify(retry)}`);
      // The call did not answer ok, so the button comes back.
      await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Try now' && !b.disabled));
      await checkA11y(page, 'the plan-limit card');
      await page.screenshot({ path: join(artifacts, 'chat-limit.png') });

      // Another AI: the brain server cannot move it, so the card's own question is sent again, in its thread.
      await card.getByRole('button', { name: 'Continue on ChatGPT' }).click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'bots_call' && c.args.route === 'bots_send'));
      const moved = (await routes(page)).filter((r) => r.route === 'bots_continue_on' || r.route === 'bots_send').map((r) => [r.route, r.args]);
      check(
        JSON.stringify(moved[0]) === JSON.stringify(['bots_continue_on', { message_id: 4, paused: true, bot_id: 'b_chat', ai: 'codex' }]) && moved[1]?.[1]?.text === 'Now the summary' && moved[1]?.[1]?.for_run === 'r2',
        `continue on: ${JSON.stringify(moved)}`,
      );

      // The model the plan refused: four of the AI's models, one click switches the chat (the message box shows it) and sends again.
      const refused = page.getByRole('group', { name: 'Error' }).filter({ hasText: 'Your plan does not include that model.' });
      await refused.getByText('Models your plan accepts:').waitFor();
      check((await refused.getByRole('button').count()) === 4, `models offered: ${await refused.getByRole('button').allTextContents()}`);
      await refused.getByRole('button', { name: 'Claude Fable 5' }).click();
      await page.locator('.chooser-button', { hasText: 'Fable 5' }).waitFor();
      const chose = (await routes(page)).filter((r) => r.route === 'bots_ai_choose');
      check(JSON.stringify(chose.map((r) => r.args)) === JSON.stringify([{ bot_id: 'b_chat', ai: 'claude_code', model: 'claude-fable-5', as_bot_default: false }]), `bots_ai_choose: ${JSON.stringify(chose)}`);
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call' && c.args.route === 'bots_send').length === 2);

      // A quote chip in the message box brings its message back into view and flashes it.
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('norva:cite', { detail: { text: 'Done. The table is at', mid: '2' } })));
      await page.locator('.chat-scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
      await page.getByRole('button', { name: 'Done. The table is at', exact: true }).click();
      await page.locator('[data-mid="2"][data-flash]').waitFor();
      await page.waitForFunction(() => {
        const pane = document.querySelector('.chat-scroll').getBoundingClientRect();
        const m = document.querySelector('[data-mid="2"]').getBoundingClientRect();
        return m.top >= pane.top - 1 && m.top < pane.bottom;
      });
      await page.locator('[data-mid="2"][data-flash]').waitFor({ state: 'detached', timeout: 10_000 });

      // Rewind: the first question's thread is idle, so it can be edited, but the server has lost it.
      const first = page.locator('[data-mid="1"]');
      await first.hover();
      await first.getByRole('button', { name: 'Edit' }).click();
      await page.getByText('This replaces what came after it in this task.').waitFor();
      await page.getByLabel('Edit your message').fill('Make me only the table');
      await page.getByRole('button', { name: 'Send again' }).click();
      await page.getByText("That message is gone, so it can't be edited.").waitFor();
      const send = (await routes(page)).find((r) => r.route === 'bots_send' && r.args.rewind_from);
      check(JSON.stringify(send?.args) === JSON.stringify({ id: 'b_chat', text: 'Make me only the table', rewind_from: 1 }), `bots_send: ${JSON.stringify(send)}`);
    },
  ],
  [
    'chat: a working bot shows its waiting message with "Send now", and refuses a rewind while it works',
    async (page, base, { check, artifacts, checkA11y }) => {
      await freshStorage(page, 'b_work');
      await page.goto(`${base}/?testBridge=chat&screen=app`);
      const rows = page.getByRole('list', { name: 'Waiting messages' });
      await rows.getByText('Waiting. Runs after the current task.').waitFor();
      await page.getByRole('status').filter({ hasText: /^Working \d+m \d+s · / }).waitFor();
      const edit = page.locator('[data-mid="101"]').getByRole('button', { name: 'Edit' });
      check((await edit.getAttribute('title')) === 'Wait for the bot to finish, or stop it first.', 'the working thread offers a rewind');
      await edit.click({ force: true });
      check((await page.getByText('This replaces what came after it in this task.').count()) === 0, 'the rewind editor opened while working');
      await checkA11y(page, 'the waiting rows');
      await page.screenshot({ path: join(artifacts, 'chat-waiting.png') });
      await rows.getByRole('button', { name: 'Send now' }).click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'bots_call' && c.args.route === 'bots_queue_action'));
      const sent = await routes(page);
      const act = sent.filter((r) => r.route === 'bots_queue_action');
      check(JSON.stringify(act[0]?.args) === JSON.stringify({ id: 'b_work', message_id: 103, action: 'steer' }), `bots_queue_action: ${JSON.stringify(act)}`);
      check(!sent.some((r) => r.route === 'bots_send'), 'a rewind was sent while working');
    },
  ],
];

export const flows = (helpers) => list.map(([name, flow]) => [name, (page, base) => flow(page, base, helpers)]);
