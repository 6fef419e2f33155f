// The bots home in the real window with the real stand-in brain server: the
// standard bot on the rail, the name prompt renaming it in the store, a
// message sent from the box reaching the stand-in, and the rail showing the
// bot at work while a scripted run lasts.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chatHelpers } from './chat.mjs';

const APP = 'norva-app://localhost/';

export async function botsHomeChecks({ test, driver, waitFor, home, hooksFile }) {
  const dataDir = path.join(home, '.norva');
  const store = () => JSON.parse(readFileSync(path.join(dataDir, 'bots.json'), 'utf8'));
  const standard = () => store().bots.find((b) => b.is_standard === true);
  const { q, send } = chatHelpers(driver);
  const click = (selector, text) =>
    q(`const b = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)});
       if (!b) return false; b.click(); return true;`);

  await test('the bots home shows the standard bot and its name prompt renames it in the store', async () => {
    await q(`localStorage.setItem('norva-phase', 'app'); localStorage.removeItem('norva-bots-active'); return true;`);
    await driver.navigate(APP);
    await waitFor('the bots home', () => q(`return !!document.querySelector('[data-screen="bots-home"]');`), 30000);
    await waitFor('the name prompt', () => q(`return [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes('Name your bot'));`), 30000);
    assert.equal(standard().name, 'Assistant');
    assert.ok(await q(`return [...document.querySelectorAll('.rail-name')].some((e) => e.textContent === 'Assistant');`), 'the standard bot is not on the rail');
    assert.ok(await click('.name-ideas button', 'Pip'));
    assert.ok(await click('[role="dialog"] button', 'Save name'));
    await waitFor('the new name in the store', () => standard().name === 'Pip' && store().meta.name_prompt_done === true);
    await waitFor('the new name on the rail', () => q(`return [...document.querySelectorAll('.rail-name')].some((e) => e.textContent === 'Pip');`));
  });

  const messages = () => {
    const file = path.join(dataDir, 'bots-messages', `${standard().id}.json`);
    return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).messages : [];
  };

  await test('a message sent from the box is in the stand-in, and the rail shows the bot working during a run', async () => {
    await send('hello', waitFor);
    await waitFor('hello in the stand-in', () => messages().some((m) => m.role === 'user' && m.text === 'hello'));
    // Without an AI engine the stand-in says so in the chat.
    await waitFor('the honest answer', () =>
      q(`return document.querySelector('.msg-error')?.textContent.includes('No AI engine is connected to Norva on this computer.') === true;`));

    writeFileSync(hooksFile, JSON.stringify({
      '@bots_run': [{
        events: [
          { type: 'status', data: { text: 'Reading' }, delay_ms: 200 },
          { type: 'text', data: { delta: 'Working on it.' }, delay_ms: 4000 },
          { type: 'end', delay_ms: 6000 },
        ],
        messages: [{ role: 'bot', text: 'All done.' }],
      }],
    }));
    await send('go', waitFor);
    await waitFor('the working mark on the rail', () => q(`return !!document.querySelector('.rail-dot.working') && !!document.querySelector('.bot-mark[data-state="working"]');`));
    await waitFor('the live text', () => q(`return document.body.textContent.includes('Working on it.');`));
    await waitFor('the stored reply', () => q(`return document.body.textContent.includes('All done.');`), 60000);
    await waitFor('the rail at rest', () => q(`return !document.querySelector('.rail-dot.working');`), 60000);
    assert.ok(messages().some((m) => m.role === 'bot' && m.text === 'All done.'));
  });
}
