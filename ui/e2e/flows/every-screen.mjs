// Every screen reachable from the bots home, and every section of Settings:
// no serious or critical accessibility finding in either theme, and every
// control the user can see is reachable with Tab (or, inside a group that
// moves the focus with the arrow keys, through the member that takes Tab).
import { checkA11y } from '../axe.mjs';

/** Controls on screen that Tab never reaches. */
const unreachable = (page) =>
  page.evaluate(() => {
    const sel = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="switch"], [role="tab"], [role="checkbox"], [role="link"], [role="menuitem"], [role="option"]';
    const bad = [];
    for (const el of document.querySelectorAll(sel)) {
      if (el.disabled || el.getAttribute('aria-disabled') === 'true') continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || el.closest('[inert], [aria-hidden="true"]')) continue;
      if (el.tabIndex >= 0) continue;
      const group = el.closest('[role="tablist"], [role="menu"], [role="listbox"], [role="radiogroup"], [role="toolbar"], [role="grid"], [role="tree"], [role="list"], nav');
      if (group && group.querySelector('[tabindex="0"]')) continue;
      bad.push(`${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 40)}"`);
    }
    return bad;
  });

async function checkScreen(page, check, where) {
  await checkA11y(page, where);
  const bad = await unreachable(page);
  check(bad.length === 0, `on ${where}, Tab never reaches: ${bad.slice(0, 6).join(', ')}`);
}

export const flows = ({ check }) => [
  [
    'every screen of the bots home: no serious accessibility finding, every control reachable by keyboard',
    async (page, base) => {
      await page.addInitScript(() => {
        if (sessionStorage.getItem('every-screen-flow')) return;
        sessionStorage.setItem('every-screen-flow', '1');
        localStorage.clear();
        localStorage.setItem('norva-bots-active', 'b_std');
      });
      await page.goto(`${base}/?testBridge=bots-home&screen=app`);
      await page.locator('[data-screen="bots-home"]').waitFor();
      // The fixture's standard bot is not named yet, so its prompt comes once the bots are read.
      const dialog = page.getByRole('dialog', { name: 'Name your bot' });
      await dialog.waitFor();
      await dialog.getByRole('button', { name: /^Keep/ }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.locator('#composer-text').waitFor();
      await checkScreen(page, check, 'the chat');

      const screensNav = page.getByRole('navigation', { name: 'Screens' });
      for (const name of ['Memory', 'Approvals', 'Marketplace', 'Routines']) {
        await screensNav.getByRole('button', { name: new RegExp(`^${name}`) }).click();
        await page.getByRole('main', { name: new RegExp(name) }).waitFor();
        await page.waitForTimeout(300);
        await checkScreen(page, check, `the ${name} screen`);
        await screensNav.getByRole('button', { name: new RegExp(`^${name}`) }).click();
      }
      await page.getByRole('button', { name: 'All archived threads' }).click();
      await page.getByRole('main', { name: 'Archived threads' }).waitFor();
      await page.waitForTimeout(300);
      await checkScreen(page, check, 'the archived threads');

      await page.keyboard.press('Control+Comma');
      const nav = page.getByRole('navigation', { name: 'Settings sections' });
      await nav.waitFor();
      const sections = await nav.locator('.settings-group button').allTextContents();
      check(sections.length >= 10, `only ${sections.length} sections`);
      for (const name of sections) {
        if (name === 'Routines') continue; // a screen of the home, checked above
        // A section may have opened a dialog of its own (it was checked with it open); close it first.
        for (let i = 0; i < 5 && (await page.locator('.backdrop').count()) > 0; i++) await page.keyboard.press('Escape');
        await nav.getByRole('button', { name, exact: true }).click();
        await page.waitForFunction((n) => document.querySelector('.settings-nav [aria-current="page"]')?.textContent === n, name);
        await page.waitForTimeout(400);
        await checkScreen(page, check, `Settings > ${name}`);
      }
    },
  ],
];
