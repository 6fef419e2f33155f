// The ways in, in the real window: the rail-foot account menu, which sits at
// the window's foot, opens inside the window, leaves nothing scrolled, and
// opens Settings; a dark page turns GTK's own parts (the menu bar) dark too.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chatHelpers } from './chat.mjs';

const APP = 'norva-app://localhost/';

export async function waysInChecks({ test, driver, waitFor, artifacts }) {
  const { q } = chatHelpers(driver);
  const scrolled = () => q(`let n = window.scrollY; for (const el of document.querySelectorAll('.frame, .content, .app-view, .app-main, .bots-home, .bots-rail')) n += el.scrollTop; return n;`);
  const theme = () => q(`return window.__NORVA__.invoke('plugin:window|theme');`);
  const pickTheme = (name) => q(`const r = [...document.querySelectorAll('label.settings-choice')].find((l) => l.textContent.trim() === arguments[0])?.querySelector('input');
    if (!r) return false; r.click(); return true;`, [name]);

  await test('the account menu opens inside the window, leaves no scroll, and opens Settings', async () => {
    await q(`localStorage.setItem('norva-phase', 'app'); return true;`);
    await driver.navigate(APP);
    await waitFor('the bots home', () => q(`return !!document.querySelector('[data-screen="bots-home"]');`), 30000);
    await waitFor('the account button', () => q(`const b = document.querySelector('.rail-foot [aria-label^="Account"]'); if (!b) return false; b.click(); return true;`));
    await waitFor('the account menu', () => q(`return !!document.querySelector('[role="menu"]');`));
    const box = await q(`const r = document.querySelector('[role="menu"]').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: window.innerHeight, width: window.innerWidth };`);
    assert.ok(box.top >= 0 && box.left >= 0 && box.bottom <= box.height && box.right <= box.width, `the menu is outside the window: ${JSON.stringify(box)}`);
    assert.equal(await scrolled(), 0, 'the window scrolled as the menu opened');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'account-menu.png'), Buffer.from(await driver.screenshot(), 'base64'));
    const items = await q(`return [...document.querySelectorAll('[role="menuitem"]')].map((i) => i.textContent.trim());`);
    assert.ok(items.includes('Settings') && (items.includes('Sign in') || items.includes('Sign out')), `menu items: ${items}`);
    await q(`[...document.querySelectorAll('[role="menuitem"]')].find((i) => i.textContent.trim() === 'Settings').click(); return true;`);
    await waitFor('Settings at the account page', () =>
      q(`return !!document.querySelector('[data-screen="settings"]') && [...document.querySelectorAll('h2')].some((h) => h.textContent === 'Account');`));
    assert.equal(await scrolled(), 0, 'the window stays scrolled after the menu');
  });

  await test('a dark page turns the window\'s GTK parts dark, and a light one back', async () => {
    assert.ok(await pickTheme('Dark'), 'no Dark choice on the account page');
    await waitFor('GTK in its dark variant', async () => (await theme()) === 'dark');
    assert.ok(await pickTheme('Light'));
    await waitFor('GTK in its light variant', async () => (await theme()) === 'light');
    await q(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Back to bots')?.click(); return true;`);
    await waitFor('the bots home again', () => q(`return !!document.querySelector('.bots-rail');`));
  });
}
