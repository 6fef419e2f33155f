// One thread in the real window, with the stand-in and the fake engine as
// `claude`: a new thread opens on its first message, a second message typed in
// it goes to that thread, both questions and both answers show in the thread
// in order, and the thread list names that one thread.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chatHelpers } from './chat.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const FAKE = path.join(here, '..', 'fakes', 'claude.js');

export async function threadChecks({ test, driver, waitFor, home, engineBin }) {
  const { q, send } = chatHelpers(driver);
  const dataDir = path.join(home, '.norva');
  const readJson = (file) => JSON.parse(readFileSync(path.join(dataDir, file), 'utf8'));
  const standard = () => readJson('bots.json').bots.find((b) => b.is_standard === true);
  const messages = () => readJson(path.join('bots-messages', `${standard().id}.json`)).messages;
  if (!existsSync(path.join(engineBin, 'claude'))) {
    mkdirSync(engineBin, { recursive: true });
    writeFileSync(path.join(engineBin, 'claude'), `#!/bin/sh\nexec "${process.execPath}" "${FAKE}" "$@"\n`, { mode: 0o755 });
  }
  // The open thread's messages as drawn, top to bottom: who wrote each and its first words.
  const shown = () => q(`return [...document.querySelectorAll('.chat-list [data-mid]')].filter((m) => !m.matches('[data-streaming]'))
    .map((m) => [m.classList.contains('msg-user') ? 'user' : 'bot', (m.querySelector('.msg-bubble, .msg-body') || m).textContent.trim().slice(0, 60)]);`);
  const rows = () => q(`return [...document.querySelectorAll('.thread-list .thread-row .thread-title')].map((t) => t.textContent.trim());`);

  await test('two messages of one thread show in it in order, and the thread list names that one thread', async () => {
    await waitFor('the chat', () => q(`return !!document.querySelector('#composer-text');`), 30000);
    assert.ok(await q(`const b = [...document.querySelectorAll('.thread-more')].find((e) => e.textContent.trim() === 'New thread');
       if (!b) return false; b.click(); return true;`), 'no "New thread" on the rail');
    await waitFor('the empty new thread', () => q(`return document.body.textContent.includes('Back to the main chat');`));
    await send('plan the picnic', waitFor);
    // The first message opens its thread by itself.
    await waitFor('the thread opened by its first message', () =>
      q(`return (document.querySelector('.thread-head-title')?.textContent || '').trim() === 'Plan the picnic';`), 30000);
    await waitFor('the first answer in the thread', async () => JSON.stringify(await shown()) === JSON.stringify([
      ['user', 'plan the picnic'], ['bot', 'Heard: plan the picnic.'],
    ]), 60000);

    assert.equal(await q(`return document.querySelector('#composer-text').placeholder;`), 'Continue this thread');
    await send('bring lemonade', waitFor);
    await waitFor('both questions and both answers in order', async () => JSON.stringify(await shown()) === JSON.stringify([
      ['user', 'plan the picnic'], ['bot', 'Heard: plan the picnic.'],
      ['user', 'bring lemonade'], ['bot', 'Heard: bring lemonade. Earlier: plan the picnic.'],
    ]), 60000);
    const titles = await rows();
    assert.deepEqual(titles.filter((t) => /picnic|lemonade/i.test(t)), ['Plan the picnic'], JSON.stringify(titles));
    // The stand-in kept the second message in the first one's thread.
    const [first, second] = messages().filter((m) => m.role === 'user' && /plan the picnic|bring lemonade/.test(m.text));
    assert.deepEqual([Number.isInteger(first.id), second.id > first.id, second.data.for_run], [true, true, first.data.run_id]);
  });
}
