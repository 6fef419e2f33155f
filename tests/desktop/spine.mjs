// The Spine in its own windows, reached as WebDriver window handles: a scripted
// run asks for permission, the rail's pill counts it, and "Allow once" on the
// card reaches the stand-in exactly once and lets the run finish.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { addScriptedRun, chatHelpers } from './chat.mjs';

const REQUEST = { kind: 'approval', card: { title: 'Run the tests', command: 'npm test', tool: 'Bash' } };

export async function spineChecks({ test, driver, waitFor, home, hooksFile, journalFile }) {
  const { q, send } = chatHelpers(driver);
  const dataDir = path.join(home, '.norva');
  const readJson = (name) => JSON.parse(readFileSync(path.join(dataDir, name), 'utf8'));
  const requests = () => (existsSync(path.join(dataDir, 'bots-asks.json')) ? readJson('bots-asks.json').requests : []);
  const decisions = () => readFileSync(journalFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .filter((e) => e.op === 'bots_approval');
  const handles = () => driver.request('GET', driver.s('/window/handles'));
  const use = (handle) => driver.request('POST', driver.s('/window'), { handle });
  const main = await driver.request('GET', driver.s('/window'));
  const invoke = async (cmd, args) => {
    const r = await driver.run('return await window.__NORVA__.invoke(args[0], args[1]);', [cmd, args]);
    assert.ok(r.ok, `${cmd}: ${r.error}`);
    return r.value;
  };
  /** The handle of the window labelled `label`, once it is there with its page. */
  const windowOf = (label) => waitFor(`the ${label} window`, async () => {
    for (const h of await handles()) {
      if (h === main) continue;
      await use(h);
      const seen = await driver.execute('return window.__NORVA__ ? window.__NORVA__.label : null;').catch(() => null);
      if (seen === label) return h;
    }
    await use(main);
    return null;
  }, 20000);
  const pill = () => q(`const p = document.querySelector('.spine-pill'); return p ? p.getAttribute('aria-label') : null;`);

  try {
    await test('the Spine rail and card are WebDriver windows; "Allow once" on the card reaches the stand-in once', async () => {
      assert.deepEqual(await handles(), [main]);
      await invoke('spine_set', { on: true, edge: 'right' });
      const rail = await windowOf('spine');
      await waitFor('the rail drawn', async () => (await pill()) === 'Open Norva');

      await use(main);
      addScriptedRun(hooksFile, {
        events: [
          { type: 'status', data: { text: 'Checking' }, delay_ms: 100 },
          { type: 'ask', data: REQUEST, delay_ms: 100 },
          { type: 'text', data: { delta: 'The tests pass.' }, delay_ms: 100 },
        ],
        messages: [{ text: 'The tests pass.' }],
      });
      await send('run the tests', waitFor);
      await waitFor('the request in the stand-in', () => requests().some((r) => r.status === 'pending'));

      await use(rail);
      // The rail polls every 15 s while its bots are idle.
      await waitFor('the pill counting the request', async () => (await pill()) === 'Open Norva, 1 waiting on you', 60000);
      // Pointing at the strip opens it; the bot's face opens its card.
      const strip = await driver.findElement('.spine-strip');
      await driver.request('POST', driver.s('/actions'), {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', origin: strip, x: 0, y: 0, duration: 0 }] }],
      });
      await driver.click(await waitFor('the bot\'s face', () => driver.execute('return document.querySelector(".spine-face");')));

      const card = await windowOf('spine-fly');
      await use(card);
      const allow = await waitFor('"Allow once" on the card', () => driver.execute(
        `return [...document.querySelectorAll('.spine-request button')].find((b) => b.textContent.trim() === 'Allow once') || null;`), 20000);
      // The card's window takes the card's height (never below 160 px, nor above the work area less
      // 16 px): as it opens, with content taller than 424 px, and shorter again when content goes.
      const fits = () => q(`const c = document.querySelector('.spine-card');
        if (!c) return null;
        const want = Math.min(Math.max(Math.ceil(c.scrollHeight), 160), screen.availHeight - 16);
        return Math.abs(window.innerHeight - want) <= 1 ? window.innerHeight : null;`);
      await waitFor('the card window at the height of the card with its request', fits, 20000);
      const before = await fits();
      // Taller than 424 px, and short of the work area, where the window stops growing and the card scrolls.
      await driver.execute(`const d = document.createElement('div'); d.id = 'tall'; d.style.height = arguments[0] + 'px';
        document.querySelector('.spine-card').appendChild(d);`, [Math.max(200, 640 - before)]);
      const grown = await waitFor('the card window grown to content taller than 424 px', async () => {
        const h = await fits();
        return h !== null && h > Math.max(424, before) ? h : null;
      }, 20000);
      await driver.execute(`document.getElementById('tall').remove();`);
      await waitFor('the card window shrunk back to the card with its request', async () => {
        const h = await fits();
        return h !== null && h < grown;
      }, 20000);
      // The message box grows with its text up to 120 px, which this engine cannot do from the style
      // sheet alone, and the window grows with it; emptied, both are short again.
      const setBox = (text) => q(`const box = document.querySelector('.spine-box textarea');
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, arguments[0]);
        box.dispatchEvent(new Event('input', { bubbles: true }));
        return true;`, [text]);
      const boxHeight = () => q(`return document.querySelector('.spine-box textarea').getBoundingClientRect().height;`);
      const emptyBox = await boxHeight();
      await setBox(Array.from({ length: 12 }, (_, i) => `line ${i + 1}`).join('\n'));
      await waitFor('the message box grown to 120 px', async () => Math.abs((await boxHeight()) - 120) <= 1);
      const withText = await waitFor('the card window grown with the box', async () => {
        const h = await fits();
        return h !== null && h > before ? h : null;
      });
      await setBox('');
      await waitFor('the message box and the window short again', async () => {
        const h = await fits();
        return (await boxHeight()) < (emptyBox + 120) / 2 && h !== null && h < withText;
      });
      await driver.click(allow);
      const bot = readJson('bots.json').bots.find((b) => b.is_standard === true);
      const answered = await waitFor('the answer on the card', () => q(`const s = document.querySelector('.spine-answered'); return s && s.textContent;`));
      assert.equal(answered, `Allowed. ${bot.name} is carrying on.`);

      const [pending] = requests().filter((r) => r.card.title === REQUEST.card.title);
      assert.equal(pending.status, 'approved');
      await waitFor('the run to finish', () =>
        readJson(path.join('bots-messages', `${bot.id}.json`)).messages.some((m) => m.role === 'bot' && m.text === 'The tests pass.'), 20000);
      const sent = decisions();
      assert.equal(sent.length, 1, JSON.stringify(sent));
      assert.deepEqual(sent[0].body, { id: pending.id, decision: 'once' });
      // Idle, with nothing waiting, the card is short and so is its window.
      await waitFor('the card window at the height of the idle card', async () => {
        const idle = await q(`return !document.querySelector('.spine-request, .spine-answered, .spine-working');`);
        const h = await fits();
        return idle && h !== null && h < Math.min(before, 424) ? h : null;
      }, 30000);

      await use(rail);
      await waitFor('the pill without a count', async () => (await pill()) === 'Open Norva', 60000);
      assert.equal(await q(`return document.querySelectorAll('.spine-badge').length;`), 0);

      // The rail's window follows the strip too: open with its faces, then shut to the pill alone
      // once the card is gone and neither the pointer nor the focus is on it.
      const railFits = () => q(`const r = document.querySelector('.spine-strip');
        if (!r) return null;
        const want = Math.min(Math.max(Math.ceil(r.offsetHeight), 30), screen.availHeight);
        return Math.abs(window.innerHeight - want) <= 1
          ? { height: window.innerHeight, open: !!document.querySelector('.spine-faces') } : null;`);
      const opened = await waitFor('the open rail\'s window at the height of its faces', async () => {
        const r = await railFits();
        return r && r.open ? r : null;
      });
      await use(main);
      await invoke('spine_fly', { bot: null, anchor: 0 });
      await use(rail);
      await driver.execute(`if (document.activeElement) document.activeElement.blur();
        document.querySelector('.spine-strip').dispatchEvent(new PointerEvent('pointerout', { bubbles: true }));`);
      await waitFor('the shut rail\'s window at the height of its pill', async () => {
        const r = await railFits();
        return r && !r.open && r.height < opened.height && r.height <= 40;
      }, 20000);
    });
  } finally {
    await use(main).catch(() => {});
    await invoke('spine_set', { on: false }).catch(() => {});
    await waitFor('the Spine windows gone', async () => (await handles()).length === 1).catch(() => {});
  }
}
