// Flows of the notes screen, quick capture and the palette, against the test
// bridge's small vault (src/shell/fixtures/notes.ts).
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkA11y } from '../axe.mjs';

const artifacts = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'test-artifacts');
const HOME = '/home/norva';

function check(cond, message) {
  if (!cond) throw new Error(message);
}

/** Every invoke of the page, in order, with its time on the page's clock. */
const invokes = (page) =>
  page.evaluate(() => window.__NORVA_TEST__.calls.filter((c) => c.kind === 'invoke').map((c) => ({ name: c.name, args: c.args, at: c.at })));
const callsOf = async (page, name) => (await invokes(page)).filter((c) => c.name === name);

const untilCalled = (page, name) =>
  page.waitForFunction((n) => window.__NORVA_TEST__.calls.some((c) => c.kind === 'invoke' && c.name === n), name);

async function openNotes(page, base, fixture, note) {
  await page.addInitScript(() => {
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    localStorage.setItem('norva-classic-view', '1');
  });
  const query = note ? `&note=${encodeURIComponent(note)}` : '';
  await page.goto(`${base}/?testBridge=${fixture}&screen=app&view=notes${query}`);
  await page.locator('[data-screen="notes"]').waitFor();
}

// Chromium keeps Ctrl+Shift+C for itself, so the shortcut is sent to the page directly.
const pressCapture = (page) =>
  page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'C', ctrlKey: true, shiftKey: true, bubbles: true })));

/** Puts the caret at the end of the editor's text. */
async function editAtEnd(page) {
  const editor = page.locator('.cm-content');
  await editor.click();
  await page.keyboard.press('Control+End');
  return editor;
}

export const flows = [
  [
    'a note renders its wiki link, follows it, and drops a script link',
    async (page, base) => {
      await openNotes(page, base, 'notes', `${HOME}/Welcome.md`);
      const wiki = page.locator('.wikilink', { hasText: 'plan' });
      await wiki.waitFor();
      const x = page.locator('.note-preview a', { hasText: 'x' });
      check((await x.count()) === 1, 'the script link is not shown as a link');
      const href = await x.getAttribute('href');
      check(href === null || !/javascript/i.test(href), `the script link kept its href ${href}`);
      check(!(await page.locator('.note-preview').innerHTML()).includes('javascript'), 'javascript: is in the page');
      await checkA11y(page, 'the notes screen with a note open');
      await page.screenshot({ path: join(artifacts, 'notes-preview.png') });
      await wiki.click();
      await page.getByRole('heading', { name: 'Project Plan', level: 2 }).waitFor();
      const reads = (await callsOf(page, 'read_file')).map((c) => c.args.path);
      check(reads.at(-1) === `${HOME}/Projects/Project Plan.md`, `read ${JSON.stringify(reads)}`);
    },
  ],
  [
    'five keys typed 50 ms apart give one save of the whole text, 700 ms after the last',
    async (page, base) => {
      await openNotes(page, base, 'notes', `${HOME}/Projects/Project Plan.md`);
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await editAtEnd(page);
      // Typed in the page, 50 ms apart, so the driver's own delays do not stretch the burst.
      const { gap, last } = await page.evaluate(async () => {
        const times = [];
        for (const ch of 'abcde') {
          if (times.length > 0) await new Promise((r) => setTimeout(r, 50));
          document.execCommand('insertText', false, ch);
          times.push(performance.now());
        }
        return { gap: Math.max(...times.slice(1).map((at, i) => at - times[i])), last: times.at(-1) };
      });
      // One burst as long as no pause between keys reaches the 700 ms wait (they are 50 ms apart).
      check(gap < 700, `a pause of ${Math.round(gap)} ms between keys`);
      await untilCalled(page, 'write_file');
      // Long enough for a second save, had the timer been restarted per key.
      await page.waitForTimeout(800);
      const writes = await callsOf(page, 'write_file');
      check(writes.length === 1, `expected one save, saw ${writes.length}`);
      check(writes[0].args.path === `${HOME}/Projects/Project Plan.md`, `saved to ${writes[0].args.path}`);
      check(writes[0].args.content === '# Project Plan\n\n## Goals\n\nShip it.\nabcde', `saved ${JSON.stringify(writes[0].args.content)}`);
      const after = writes[0].at - last;
      check(after >= 690 && after < 7000, `saved ${Math.round(after)} ms after the last key`);
      await checkA11y(page, 'the note editor');
      await page.screenshot({ path: join(artifacts, 'notes-edit.png') });
    },
  ],
  [
    'switching notes 200 ms after a keystroke saves the first note to its own path before reading the second',
    async (page, base) => {
      await openNotes(page, base, 'notes', `${HOME}/Welcome.md`);
      await page.getByRole('button', { name: 'Split', exact: true }).click();
      await editAtEnd(page);
      await page.keyboard.type('!');
      await page.waitForTimeout(200);
      await page.locator('.wikilink', { hasText: 'plan' }).click();
      await page.getByRole('heading', { name: 'Project Plan', level: 2 }).waitFor();
      await page.waitForTimeout(900);
      const log = (await invokes(page)).filter((c) => c.name === 'write_file' || c.name === 'read_file');
      const write = log.findIndex((c) => c.name === 'write_file');
      const read = log.findIndex((c) => c.name === 'read_file' && c.args.path === `${HOME}/Projects/Project Plan.md`);
      check(write >= 0 && read > write, `order: ${JSON.stringify(log.map((c) => [c.name, c.args.path]))}`);
      const writes = log.filter((c) => c.name === 'write_file');
      check(writes.length === 1, `expected one save, saw ${writes.length}`);
      check(writes[0].args.path === `${HOME}/Welcome.md` && writes[0].args.content.endsWith('.\n!'), `saved ${JSON.stringify(writes[0].args)}`);
    },
  ],
  [
    'hiding from the sidebar: no memories hides at once, three ask first',
    async (page, base) => {
      await openNotes(page, base, 'notes');
      const row = (name) => page.locator('.note-row', { hasText: name });
      await row('Welcome').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Hide from Norva' }).click();
      await untilCalled(page, 'ignore_cascade');
      let cascades = await callsOf(page, 'ignore_cascade');
      check(cascades.length === 1 && cascades[0].args.removeMemories === false, `cascades ${JSON.stringify(cascades)}`);
      check((await page.getByRole('dialog').count()) === 0, 'a dialog asked about a file without memories');

      await row('Three').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Hide from Norva' }).click();
      const dialog = page.getByRole('dialog', { name: 'Hide this file from Norva?' });
      await dialog.waitFor();
      await dialog.getByText('This file generated 3 memories. Remove them too?').waitFor();
      await checkA11y(page, 'the hide dialog');
      await page.screenshot({ path: join(artifacts, 'notes-hide-dialog.png') });
      await dialog.getByRole('button', { name: 'Remove 3 memories' }).click();
      await dialog.waitFor({ state: 'detached' });
      cascades = await callsOf(page, 'ignore_cascade');
      check(cascades.length === 2 && cascades[1].args.path === `${HOME}/Three.md` && cascades[1].args.removeMemories === true, `cascades ${JSON.stringify(cascades)}`);
    },
  ],
  [
    'hiding the open note picks which memories to forget, then closes it',
    async (page, base) => {
      await openNotes(page, base, 'notes', `${HOME}/Three.md`);
      await page.getByRole('button', { name: 'Hide from Norva' }).click();
      const dialog = page.getByRole('dialog', { name: 'Hide this file from Norva?' });
      await dialog.getByText('Three likes tea.').waitFor();
      await checkA11y(page, 'the hide dialog, pick form');
      await page.screenshot({ path: join(artifacts, 'notes-hide-pick.png') });
      await dialog.getByRole('checkbox', { name: 'Three likes tea.' }).uncheck();
      await dialog.getByRole('button', { name: 'Forget 2 & hide' }).click();
      await page.getByText('Nothing open.').waitFor();
      const forgets = await callsOf(page, 'forget_apply');
      check(forgets.length === 1, `forgets ${forgets.length}`);
      check(JSON.stringify(forgets[0].args) === JSON.stringify({ topic: 'Hidden: Three.md', mode: 'forget', memories: [{ id: 11, action: 'delete' }, { id: 13, action: 'delete' }], files: [] }), `forget ${JSON.stringify(forgets[0].args)}`);
      const cascades = await callsOf(page, 'ignore_cascade');
      check(cascades.length === 1 && cascades[0].args.removeMemories === false, `cascades ${JSON.stringify(cascades)}`);
    },
  ],
  [
    'quick capture writes nothing when Captures.md cannot be read, and appends when it can',
    async (page, base) => {
      await openNotes(page, base, 'notes-captures-busy');
      await pressCapture(page);
      const dialog = page.getByRole('dialog', { name: 'Quick capture' });
      await dialog.getByRole('textbox').fill('Call the bank');
      await dialog.getByRole('button', { name: 'Save note' }).click();
      await dialog.getByText(/Resource temporarily unavailable/).waitFor();
      check((await callsOf(page, 'write_file')).length === 0, 'a capture wrote over a file it could not read');
      await checkA11y(page, 'quick capture');
      await page.screenshot({ path: join(artifacts, 'capture-read-error.png') });

      await page.goto(`${base}/?testBridge=notes-captures-existing&screen=app&view=notes`);
      await page.locator('[data-screen="notes"]').waitFor();
      await pressCapture(page);
      const again = page.getByRole('dialog', { name: 'Quick capture' });
      await again.getByRole('textbox').fill('Call the bank');
      await page.keyboard.press('Control+Enter');
      await again.getByText('Captured to Captures.md.').waitFor();
      const writes = await callsOf(page, 'write_file');
      check(writes.length === 1 && writes[0].args.path === `${HOME}/Captures.md`, `writes ${JSON.stringify(writes)}`);
      const content = writes[0].args.content;
      check(content.startsWith('# Captures\n\n## 2020-01-01\n\n- **09:00** old\n\n## ') && / Call the bank\n$/.test(content), `content ${JSON.stringify(content)}`);
      await again.waitFor({ state: 'detached' });
    },
  ],
  [
    'the palette finds a note and an action, and Ctrl+K closes it again',
    async (page, base) => {
      await openNotes(page, base, 'notes');
      await page.keyboard.press('Control+K');
      const dialog = page.getByRole('dialog', { name: 'Search' });
      await dialog.getByRole('combobox').fill('plan');
      await dialog.getByRole('option', { name: /Project Plan/ }).waitFor();
      await checkA11y(page, 'the search palette');
      await page.screenshot({ path: join(artifacts, 'palette.png') });
      await page.keyboard.press('Control+K');
      await dialog.waitFor({ state: 'detached' });
      await page.keyboard.press('Control+K');
      await dialog.getByRole('combobox').fill('plan');
      await dialog.getByRole('option', { name: /Project Plan/ }).click();
      await page.getByRole('heading', { name: 'Project Plan', level: 2 }).waitFor();
      const searches = await callsOf(page, 'search_notes');
      check(searches.every((s) => s.args.root === HOME && s.args.q === 'plan' && s.args.limit === 6), `searches ${JSON.stringify(searches)}`);
      await page.getByText('Memory is live').waitFor();
      await page.getByText('Nothing open.').waitFor({ state: 'detached' });
    },
  ],
];
