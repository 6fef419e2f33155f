// Bots on the AI engine in the real window: the recording fake engine is put on
// the stand-in's PATH as `claude`. A follow-up sent in the main chat goes on in
// its engine session (the fake answers from what the session remembers), and
// so does one in a new thread, in a session of its own; a permission the
// engine asks for mid-run is answered on the chat's card, after which the same
// run finishes; and asking for something on a schedule makes a routine that
// the Routines screen lists (the fake calls the bots' routine tool as a model
// given it does).
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chatHelpers } from './chat.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const FAKE = path.join(here, '..', 'fakes', 'claude.js');

const flagValue = (argv, flag) => {
  const i = argv.indexOf(flag);
  return i >= 0 ? argv[i + 1] : undefined;
};

/**
 * `engineBin` is a folder on the stand-in's PATH that held no `claude` until now:
 * the stand-in looks for the engine on every run, so the earlier checks saw none.
 */
export async function botsEngineChecks({ test, driver, waitFor, home, engineBin }) {
  const { q, send } = chatHelpers(driver);
  const dataDir = path.join(home, '.norva');
  const fakeDir = path.join(home, '.fake-claude');
  const readJson = (file) => JSON.parse(readFileSync(path.join(dataDir, file), 'utf8'));
  const standard = () => readJson('bots.json').bots.find((b) => b.is_standard === true);
  const messages = () => readJson(path.join('bots-messages', `${standard().id}.json`)).messages;
  // The fake's runs (its version and sign-in checks left out), oldest first.
  const runs = () => (existsSync(path.join(fakeDir, 'calls.jsonl'))
    ? readFileSync(path.join(fakeDir, 'calls.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((c) => c.argv[0] === '-p')
    : []);
  const runOf = (text) => runs().find((c) => c.argv.at(-1).split('\n').includes(text));
  const pageHas = (text) => q(`return [...document.querySelectorAll('.msg-bot:not([data-streaming])')].some((m) => m.textContent.includes(arguments[0]));`, [text]);

  mkdirSync(engineBin, { recursive: true });
  writeFileSync(path.join(engineBin, 'claude'), `#!/bin/sh\nexec "${process.execPath}" "${FAKE}" "$@"\n`, { mode: 0o755 });

  await test('a follow-up in the main chat is answered from its resumed engine session', async () => {
    await waitFor('the chat', () => q(`return !!document.querySelector('#composer-text');`), 30000);
    assert.ok(await q(`const b = [...document.querySelectorAll('.thread-pick')].find((e) => e.querySelector('.thread-title')?.textContent.trim() === 'Main chat');
       if (!b) return false; b.click(); return true;`), 'no "Main chat" on the rail');
    await send('plan the trip', waitFor);
    await waitFor('the first answer', () => pageHas('Heard: plan the trip.'), 60000);
    const first = runOf('plan the trip');
    const session = flagValue(first.argv, '--session-id');
    assert.match(session, /^[0-9a-f-]{36}$/, JSON.stringify(first.argv));

    await send('and the hotel', waitFor);
    await waitFor('the answer that remembers the conversation', () => pageHas('Heard: and the hotel. Earlier: plan the trip.'), 60000);
    const second = runOf('and the hotel');
    assert.deepEqual([flagValue(second.argv, '--resume'), second.argv.includes('--session-id')], [session, false]);
    assert.ok(messages().some((m) => m.role !== 'user' && m.text === 'Heard: and the hotel. Earlier: plan the trip.'));
  });

  await test('a command the engine asks to run waits for "Allow once" on the chat card, then the run finishes', async () => {
    await send(`check the tests\nfake: tool Bash {"command":"make check"}`, waitFor);
    const allow = await waitFor('"Allow once" on the chat card', () => driver.execute(
      `return [...document.querySelectorAll('.chat-card')].filter((c) => c.textContent.includes('make check'))
         .flatMap((c) => [...c.querySelectorAll('button')]).find((b) => b.textContent.trim() === 'Allow once' && !b.disabled) || null;`), 60000);
    // The run waits on the user: nothing has answered yet.
    const asked = readJson('bots-asks.json').requests.filter((r) => r.card && r.card.command === 'make check');
    assert.deepEqual(asked.map((r) => r.status), ['pending']);
    assert.equal(await pageHas('Bash: ran Bash'), false);

    await driver.execute('arguments[0].scrollIntoView({ block: "center" }); return true;', [allow]);
    await driver.click(allow);
    await waitFor('the run finished with the command run', () => pageHas('Bash: ran Bash'), 60000);
    assert.equal(readJson('bots-asks.json').requests.find((r) => r.id === asked[0].id).status, 'approved');
    const answer = messages().filter((m) => m.role !== 'user' && typeof m.text === 'string' && m.text.includes('Bash: ran Bash'));
    assert.equal(answer.length, 1);
    assert.match(answer[0].text, /^Heard: check the tests\. Earlier: plan the trip \/ and the hotel\. Bash: ran Bash$/);
    // The same engine went on: one run of the fake for that message.
    assert.equal(runs().filter((c) => c.argv.at(-1).includes('check the tests')).length, 1);
  });

  await test('a follow-up in a new thread goes on in the thread\'s own session, apart from the main chat', async () => {
    const main = flagValue(runOf('plan the trip').argv, '--session-id');
    assert.ok(await q(`const b = [...document.querySelectorAll('.thread-more')].find((e) => e.textContent.trim() === 'New thread');
       if (!b) return false; b.click(); return true;`), 'no "New thread" on the rail');
    await send('book the train', waitFor);
    // The new thread on the rail, opened (sending may have opened it already).
    await waitFor('the new thread open', () =>
      q(`const row = [...document.querySelectorAll('.thread-row')].find((r) => /book the train/i.test(r.querySelector('.thread-title')?.textContent || ''));
         if (!row) return false;
         if (!row.classList.contains('active')) row.querySelector('.thread-pick').click();
         return row.classList.contains('active');`), 30000);
    // A session of its own: nothing of the main chat is remembered.
    await waitFor('the thread\'s first answer', () => pageHas('Heard: book the train.'), 60000);
    const own = flagValue(runOf('book the train').argv, '--session-id');
    assert.ok(own && own !== main, own);

    await send('first class', waitFor);
    await waitFor('the answer that remembers the thread', () => pageHas('Heard: first class. Earlier: book the train.'), 60000);
    assert.equal(flagValue(runOf('first class').argv, '--resume'), own);
    // It stayed in the thread: no new thread was made of the follow-up.
    assert.equal(await q(`return [...document.querySelectorAll('.thread-title')].some((t) => /^first class/i.test(t.textContent.trim()));`), false);
  });

  await test('"Every Monday at 9, send me a summary" in the chat makes a routine that Routines lists', async () => {
    assert.ok(await q(`const b = [...document.querySelectorAll('.thread-pick')].find((e) => e.querySelector('.thread-title')?.textContent.trim() === 'Main chat');
       if (!b) return false; b.click(); return true;`), 'no "Main chat" on the rail');
    await send('Every Monday at 9, send me a summary', waitFor);
    await waitFor('the bot saying it set the routine up', () => pageHas('save_routine: Saved.'), 60000);
    const folder = standard().folder || path.join(dataDir, 'bots', standard().id);
    const files = readdirSync(path.join(folder, 'routines')).filter((n) => n.endsWith('.json'));
    assert.equal(files.length, 1, files.join(', '));
    const job = JSON.parse(readFileSync(path.join(folder, 'routines', files[0]), 'utf8'));
    assert.deepEqual([job.when, job.what, job.enabled], ['Every Monday at 9', 'send me a summary', true]);

    assert.ok(await q(`const b = [...document.querySelectorAll('.rail-screen')].find((e) => e.textContent.trim() === 'Routines');
       if (!b) return false; b.click(); return true;`), 'no "Routines" on the rail');
    await waitFor('the routine listed in Routines', () => q(`const s = document.querySelector('[data-screen="routines"]');
       return !!s && [...s.querySelectorAll('tbody tr')].some((r) => r.textContent.includes('send me a summary') && r.textContent.includes('Every Monday at 09:00'));`), 30000);
    assert.ok(await q(`const b = [...document.querySelectorAll('.rail-screen')].find((e) => e.textContent.trim() === 'Routines');
       if (!b) return false; b.click(); return true;`), 'no way back to the chat');
  });
}
