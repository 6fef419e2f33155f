// The ways in from the bots home: the account menu (Settings, Sign in), the
// Account page's sign-in form, and the Help menu's shortcuts, each menu inside
// the window.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const fresh = async (page, base, fixture = 'settings') => {
  await page.addInitScript(() => {
    if (sessionStorage.getItem('ways-in-flow')) return;
    sessionStorage.setItem('ways-in-flow', '1');
    localStorage.clear();
  });
  await page.goto(`${base}/?testBridge=${fixture}&screen=app`);
  await page.locator('[data-screen="bots-home"]').waitFor();
};

/** The open menu's box against the window, and how far anything on the page is scrolled. */
const placement = (page) =>
  page.evaluate(() => {
    const menu = document.querySelector('[role="menu"]');
    const box = menu?.getBoundingClientRect();
    let scrolled = window.scrollY;
    for (const el of document.querySelectorAll('*')) scrolled += el.scrollTop > 0 && !el.closest('[role="list"], .chat-scroll, .rail-body, .rail-threads') ? el.scrollTop : 0;
    return { box: box && { top: box.top, bottom: box.bottom, left: box.left, right: box.right }, height: window.innerHeight, width: window.innerWidth, scrolled };
  });

const inside = (p) => p.box && p.box.top >= 0 && p.box.left >= 0 && p.box.bottom <= p.height && p.box.right <= p.width;

export const flows = [
  [
    'ways in: the account menu opens inside the window, leads to Settings and to the sign-in form, and leaves no scroll',
    async (page, base, { check, artifacts }) => {
      await fresh(page, base);
      const account = page.getByRole('button', { name: 'Account: not signed in' });
      await account.click();
      const menu = page.getByRole('menu', { name: 'Account: not signed in' });
      await menu.waitFor();
      let p = await placement(page);
      check(inside(p), `the account menu is outside the window: ${JSON.stringify(p)}`);
      check(p.scrolled === 0, `the page scrolled ${p.scrolled}px as the menu opened`);
      check((await menu.getByRole('menuitem', { name: 'Not signed in' }).getAttribute('aria-disabled')) === 'true', 'the account line can be picked');
      await menu.getByRole('menuitem', { name: 'Settings' }).waitFor();
      await menu.getByRole('menuitem', { name: 'Sign in' }).waitFor();
      await checkA11y(page, 'the account menu');
      await page.screenshot({ path: join(artifacts, 'ways-in-account-menu.png') });
      await page.keyboard.press('Escape');
      p = await placement(page);
      check(p.scrolled === 0, `the page stays scrolled ${p.scrolled}px after the menu closed`);

      // Settings from the menu opens on the account page.
      await account.click();
      await menu.getByRole('menuitem', { name: 'Settings' }).click();
      await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
      await page.getByRole('heading', { name: 'Account', level: 2 }).waitFor();
      await page.getByText('Sign in or create your free account').waitFor();
      await page.getByRole('group', { name: 'Bot icons' }).waitFor();
      await checkA11y(page, 'the account page');
      await page.screenshot({ path: join(artifacts, 'ways-in-account-page.png') });
      await page.getByRole('button', { name: 'Back to bots' }).click();

      // "Sign in" leads to the same form, ready to type in.
      await account.click();
      await menu.getByRole('menuitem', { name: 'Sign in' }).click();
      await page.getByText('Sign in or create your free account').waitFor();
      await page.getByRole('textbox', { name: /email/i }).first().waitFor();
      await page.getByRole('button', { name: 'Back to bots' }).click();

      // Help: every entry shows inside the window, and the shortcuts sheet opens from it.
      await page.getByRole('button', { name: 'Help and feedback' }).click();
      const help = page.getByRole('menu', { name: 'Help and feedback' });
      await help.waitFor();
      p = await placement(page);
      check(inside(p), `the help menu is outside the window: ${JSON.stringify(p)}`);
      for (const name of ['Ask for help', 'Report a bug', 'Keyboard shortcuts']) check((await help.getByRole('menuitem', { name }).count()) === 1, `no "${name}"`);
      // Its shortcut is shown beside the item and read as its description, never as a different name.
      await checkA11y(page, 'the help menu');
      await help.getByRole('menuitem', { name: 'Keyboard shortcuts' }).click();
      const sheet = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
      await sheet.waitFor();
      await checkA11y(page, 'the shortcuts sheet');
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
      p = await placement(page);
      check(p.scrolled === 0, `the page stays scrolled ${p.scrolled}px after the help menu`);
    },
  ],
  [
    'ways in: the account menu and its Settings work from the keyboard alone',
    async (page, base, { check }) => {
      await fresh(page, base);
      const account = page.getByRole('button', { name: 'Account: not signed in' });
      await account.focus();
      await page.keyboard.press('ArrowDown');
      const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
      check((await focused()) === 'Settings', `the first item focused is ${await focused()}`);
      await page.keyboard.press('Enter');
      await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    },
  ],
];
