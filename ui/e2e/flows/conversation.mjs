// One bot's conversation against a brain server that answers as the route
// list shapes its replies (ui/src/shell/fixtures/conversation.ts): integer
// message ids, the roles user, bot and system, and no thread fields: the chat
// finds every thread from the messages' own fields. The chat, a thread with
// the user's question and the bot's answer and nothing of another thread, a
// title without the quotes its question began with, Edit on the user's own
// message, a follow-up that goes to its thread, a new thread opened by its
// first message, moving between threads by keyboard, and a working thread.
import { join } from 'node:path';

const sends = (page) =>
  page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call' && c.args.route === 'bots_send').map((c) => c.args.args));

export const flows = ({ check, artifacts, checkA11y }) => [
  [
    'conversation: replies with no thread fields show each thread with its question and answer and nothing of another, a title without leading quotes, Edit, a follow-up sent for the thread, a new thread opened by its first message, keyboard moves, and a working thread',
    async (page, base) => {
      await page.addInitScript(() => {
        if (sessionStorage.getItem('flow-started')) return;
        sessionStorage.setItem('flow-started', '1');
        localStorage.setItem('norva-bots-active', 'b_pip');
        localStorage.removeItem('norva.drafts');
      });
      await page.goto(`${base}/?testBridge=conversation&screen=app`);
      const chat = page.getByRole('log', { name: 'Messages' });
      const box = page.locator('#composer-text');
      // The main chat: the question and the answer, both read from integer ids.
      await chat.getByText('What is on my calendar tomorrow?', { exact: true }).waitFor();
      await chat.getByText('On it: What is on my calendar tomorrow?').waitFor();
      await chat.getByText('Can you find a free evening next week?').first().waitFor();
      // An answer's files are what its own run changed, not the instructions the user saved since.
      await chat.getByRole('button', { name: 'Saved week-plan.md' }).waitFor();
      check((await chat.getByText('instructions.md', { exact: false }).count()) === 0, 'the user\'s own edit shows as no answer\'s output');
      check((await chat.getByText(/^Saved /).count()) === 1, 'only the answer whose run wrote a file lists one');
      await checkA11y(page, 'the chat of route-list-shaped replies');

      // Each question is a thread; a title drops the quotes its question began with.
      const list = page.getByRole('navigation', { name: 'Pip threads' });
      const titles = async () => (await list.locator('.thread-row .thread-title').allTextContents()).filter((t) => t !== 'Main chat');
      await list.locator('.thread-pick', { hasText: 'Find a free evening next week' }).waitFor();
      check(JSON.stringify((await titles()).sort()) === JSON.stringify(['Find a free evening next week', "Tomorrow's calendar"]), `threads: ${JSON.stringify(await titles())}`);

      // The thread holds the user's own question with Edit, and the bot's answer, and nothing of the other thread.
      await list.locator('.thread-pick', { hasText: "Tomorrow's calendar" }).click();
      await page.locator('.thread-head-title', { hasText: "Tomorrow's calendar" }).waitFor();
      await chat.getByText('What is on my calendar tomorrow?', { exact: true }).waitFor();
      await chat.getByText('On it: What is on my calendar tomorrow?').waitFor();
      const edit = chat.getByRole('button', { name: 'Edit' });
      check((await edit.count()) === 1 && (await edit.getAttribute('title')) === 'Edit from here', 'Edit on the user\'s question');
      check((await chat.getByText('free evening', { exact: false }).count()) === 0, 'the thread shows nothing of another thread');
      check((await box.getAttribute('placeholder')) === 'Continue this thread', `placeholder: ${await box.getAttribute('placeholder')}`);
      await page.screenshot({ path: join(artifacts, 'conversation-thread.png') });

      // A follow-up typed in the open thread goes to that thread.
      await box.fill('Move the second one to Friday');
      await box.press('Enter');
      await chat.getByText('On it: Move the second one to Friday').waitFor();
      const follow = (await sends(page)).at(-1);
      check(JSON.stringify(follow) === JSON.stringify({ id: 'b_pip', text: 'Move the second one to Friday', attachments: [], for_run: 'r1' }), `follow-up: ${JSON.stringify(follow)}`);
      check((await titles()).length === 2, `the follow-up started a thread of its own: ${JSON.stringify(await titles())}`);
      check((await chat.locator('[data-mid]').count()) === 4, 'the thread shows both questions and both answers');
      check((await chat.getByText('free evening', { exact: false }).count()) === 0, 'the follow-up brought nothing of another thread');

      // Edit on the first question runs the thread again from there, by its integer id.
      await chat.getByRole('button', { name: 'Edit' }).first().click();
      await page.getByText('This replaces what came after it in this task.').waitFor();
      const editor = chat.locator('textarea');
      await editor.fill('What is on my calendar on Monday?');
      await chat.getByRole('button', { name: 'Send again' }).click();
      await chat.getByText('On it: What is on my calendar on Monday?').waitFor();
      const rewound = (await sends(page)).at(-1);
      check(JSON.stringify(rewound) === JSON.stringify({ id: 'b_pip', text: 'What is on my calendar on Monday?', rewind_from: 1001 }), `rewind: ${JSON.stringify(rewound)}`);

      // The empty new thread offers the way back; its first message opens its own thread.
      await list.getByRole('button', { name: 'New thread' }).click();
      await page.getByText('New thread. What should Pip work on? It starts right away, even while other threads run.').waitFor();
      check((await box.getAttribute('placeholder')) === 'Start a new thread with Pip', `new-thread placeholder: ${await box.getAttribute('placeholder')}`);
      await page.getByRole('button', { name: 'Back to the main chat' }).click();
      await page.getByText('New thread. What should Pip work on?', { exact: false }).waitFor({ state: 'detached' });
      await page.keyboard.press('Control+Shift+O');
      await page.getByText('New thread. What should Pip work on?', { exact: false }).waitFor();
      await box.fill('Plan the team offsite');
      await box.press('Enter');
      await page.locator('.thread-head-title', { hasText: 'Plan the team offsite' }).waitFor();
      await chat.getByText('On it: Plan the team offsite').waitFor();
      const opened = (await sends(page)).at(-1);
      check(JSON.stringify(opened) === JSON.stringify({ id: 'b_pip', text: 'Plan the team offsite', attachments: [], separate: true }), `new thread: ${JSON.stringify(opened)}`);
      check((await chat.getByText("What is on my calendar", { exact: false }).count()) === 0, 'the new thread shows only its own messages');
      await checkA11y(page, 'a thread opened by its first message');
      await page.screenshot({ path: join(artifacts, 'conversation-new-thread.png') });

      // Cmd/Ctrl+Shift+[ and ] step through the threads, the main chat before the first.
      await page.keyboard.press('Control+Shift+BracketLeft');
      await page.locator('.thread-head-title').waitFor({ state: 'detached' });
      await page.keyboard.press('Control+Shift+BracketRight');
      await page.locator('.thread-head-title', { hasText: 'Plan the team offsite' }).waitFor();
      await page.keyboard.press('Control+Shift+BracketRight');
      await page.locator('.thread-head-title', { hasText: /^What is on my calendar$/ }).waitFor();
      await page.keyboard.press('Control+Shift+BracketRight');
      await page.locator('.thread-head-title', { hasText: 'Find a free evening next week' }).waitFor();
      await chat.getByText('On it:', { exact: false }).first().waitFor();
      check((await chat.getByText('calendar', { exact: false }).count()) === 0, 'the quoted thread shows nothing of the calendar thread');
      await page.keyboard.press('Control+Shift+BracketRight');
      await page.locator('.thread-head-title').waitFor({ state: 'detached' });

      // A thread that still works takes more for itself: "Add to this thread".
      await page.keyboard.press('Control+Shift+O');
      await page.getByText('New thread. What should Pip work on?', { exact: false }).waitFor();
      await box.fill('Sort the photos slowly');
      await box.press('Enter');
      await page.locator('.thread-head-title', { hasText: 'Sort the photos slowly' }).waitFor();
      await page.locator('#composer-text[placeholder="Add to this thread"]').waitFor();
      await page.locator('.thread-head-state', { hasText: 'Working' }).waitFor();
    },
  ],
];
