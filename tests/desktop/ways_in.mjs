// The ways in, in the real window: the rail-foot account menu, which sits at
// the window's foot, opens inside the window, leaves nothing scrolled, and
// opens Settings; a dark page turns GTK's own parts (the menu bar) dark too.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chatHelpers } from './chat.mjs';
import { grab, luminance, textContrast, windowId, windowSize } from './contrast.mjs';

const APP = 'norva-app://localhost/';

export async function waysInChecks({ test, driver, waitFor, artifacts, env }) {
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

  // The menu bar is the strip of the window above the page: its pixels, read off the screen.
  const menuBar = async () => {
    const id = windowId('Norva', env);
    const { width, height } = windowSize(id, env);
    const page = await q(`return window.innerHeight;`);
    const bar = height - page;
    assert.ok(bar >= 16 && bar <= 60, `no menu bar above the page: window ${height}, page ${page}`);
    // The bar's left part, where "Norva Edit Window Help" is.
    return grab(id, { x: 0, y: 0, width: Math.min(width, 400), height: bar }, env);
  };
  const readable = async (dark) => {
    // The bar is drawn again after GTK takes the theme: wait for the colour it settles on.
    let seen;
    await waitFor(`the menu bar in the ${dark ? 'dark' : 'light'} colours`, async () => {
      seen = textContrast(await menuBar());
      return dark ? luminance(seen.background) < 0.05 : luminance(seen.background) > 0.8;
    });
    // WCAG AA for text: 4.5 to 1 between the labels and the bar, over whole letters.
    assert.ok(seen.best >= 4.5 && seen.strong >= 60, `the menu bar's text does not stand out: ${JSON.stringify(seen)}`);
    writeFileSync(path.join(artifacts, `menu-bar-${dark ? 'dark' : 'light'}.txt`), JSON.stringify(seen));
  };

  await test('a dark page turns the window\'s GTK parts dark with a readable menu bar, and a light one back', async () => {
    assert.ok(await pickTheme('Dark'), 'no Dark choice on the account page');
    await waitFor('GTK in its dark variant', async () => (await theme()) === 'dark');
    await readable(true);
    spawnSync('import', ['-window', 'root', path.join(artifacts, 'dark-theme-screen.png')], { env, timeout: 15000 });
    assert.ok(await pickTheme('Light'));
    await waitFor('GTK in its light variant', async () => (await theme()) === 'light');
    await readable(false);
    await q(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Back to bots')?.click(); return true;`);
    await waitFor('the bots home again', () => q(`return !!document.querySelector('.bots-rail');`));
  });
}
