// The classic view's notes screen in the real window: a small vault in the home, read,
// followed, drawn and edited through the real commands and the real `norvafile` scheme.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';

const STAFF = { email: 'team@norva.app', uid: 'staff' };
// One transparent pixel.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const CTRL = '\uE009';
const SHIFT = '\uE008';
const END = '\uE010';
const ENTER = '\uE007';

const two = (n) => String(n).padStart(2, '0');
const localDay = (d = new Date()) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

/** The element whose text contains `text` among those matching `css`, as a WebDriver reference. */
async function byText(driver, css, text) {
  return driver.execute(
    'return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])) || null;',
    [css, text],
  );
}

const heading = (driver) => driver.execute('const h = document.querySelector(".note-title h2"); return h ? h.textContent : null;');

export async function runNotesChecks({ test, driver, home, app, waitFor, artifacts }) {
  // The vault is a confirmed memory folder, so the home's note index holds it.
  const vault = path.join(home, 'Notes');
  const welcome = path.join(vault, 'Welcome.md');
  const plan = path.join(vault, 'Projects', 'Project Plan.md');
  const dot = path.join(vault, 'pics', 'dot.png');
  const captures = path.join(home, 'Captures.md');
  for (const file of [plan, dot]) mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(welcome, '# Welcome\n\nSee [[Project Plan#Goals|plan]].\n\n![a dot](pics/dot.png)\n');
  writeFileSync(plan, '# Project Plan\n\n## Goals\n\nShip it.\n');
  writeFileSync(dot, PIXEL);
  mkdirSync(path.join(home, '.norva'), { recursive: true });
  writeFileSync(path.join(home, '.norva', 'memory-scope.json'), JSON.stringify({ confirmed: true, folders: [vault] }));

  await test('the notes view opens a note, follows its wiki link and draws its image from the disk', async () => {
    // A staff account with the classic view on, as the preview mode keeps them; the offer to scan this
    // device's files (the vault was never built into memories) already turned down for the session.
    await driver.execute(
      'localStorage.setItem("norva-account", arguments[0]); localStorage.setItem("norva-classic-view", "1");' +
        ' sessionStorage.setItem("norva-device-setup-skip", "1");',
      [JSON.stringify(STAFF)],
    );
    await driver.navigate(`${app}index.html?screen=app&view=notes`);
    await driver.click(await waitFor('the vault folder', () => byText(driver, '.note-row.folder', 'Notes')));
    await driver.click(await waitFor('the Welcome row', () => byText(driver, '.note-row', 'Welcome')));
    await waitFor('the open note', async () => (await heading(driver)) === 'Welcome');
    const image = await waitFor('the note image drawn', () =>
      driver.execute(`const img = document.querySelector('.note-preview img.md-img');
        return img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;`));
    assert.equal(image, 'norvafile://localhost' + dot.split('/').map(encodeURIComponent).join('/'));
    const wiki = await waitFor('the wiki link', () => byText(driver, '.note-preview .wikilink', 'plan'));
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'desktop-notes.png'), Buffer.from(await driver.screenshot(), 'base64'));
    await driver.click(wiki);
    await waitFor('the linked note', async () => (await heading(driver)) === 'Project Plan');
  });

  await test('typing into the open note reaches its file after the save delay', async () => {
    await driver.click(await byText(driver, '.note-modes button', 'Edit'));
    const editor = await waitFor('the editor', () => driver.execute('return document.querySelector(".cm-content");'));
    await driver.click(editor);
    await driver.typeKeys([CTRL + END, ...' Soon.']);
    // Written once typing has paused, not key by key.
    assert.equal(readFileSync(plan, 'utf8'), '# Project Plan\n\n## Goals\n\nShip it.\n');
    await waitFor('the edit on disk', () => readFileSync(plan, 'utf8') === '# Project Plan\n\n## Goals\n\nShip it.\n Soon.', 5000);
    assert.equal(readFileSync(welcome, 'utf8').includes('Soon'), false);
  });

  await test('quick capture creates Captures.md under today\'s local date', async () => {
    assert.equal(existsSync(captures), false);
    await driver.typeKeys([CTRL + SHIFT + 'c']);
    const box = await waitFor('the capture box', () => driver.execute('return document.querySelector(".capture-text");'));
    await driver.sendKeys(box, `From the desktop${ENTER}second line`);
    await driver.click(await byText(driver, '[role="dialog"] button', 'Save note'));
    await waitFor('the saved capture', () => driver.execute('return document.body.innerText.includes("Captured to Captures.md.");'));
    const text = readFileSync(captures, 'utf8');
    assert.match(text, new RegExp(`^# Captures\\n\\n## ${localDay()}\\n\\n- \\*\\*\\d\\d:\\d\\d\\*\\* From the desktop\\n  second line\\n$`));
  });

  // Later checks start from a plain page.
  await driver.execute('localStorage.removeItem("norva-account"); localStorage.removeItem("norva-classic-view");');
  await driver.navigate(app);
}
