// Voice in Chromium: a made-up microphone (the runner's launch arguments) and
// the speech service stood in for on its host, answering the way the live
// service does. The Dictation screen saves what was heard as a note; the
// chat's message box puts it into its draft.
import { join } from 'node:path';

const SPEECH_HOST = 'api.deepgram.com';

const results = (transcript, isFinal) => JSON.stringify({ type: 'Results', is_final: isFinal, channel: { alternatives: [{ transcript }] } });

/** Stands in for the speech service: every connection the page opens, what it sent, and a way to answer. */
async function speechService(page) {
  const sockets = [];
  await page.routeWebSocket(
    (url) => url.host === SPEECH_HOST && url.pathname === '/v1/listen',
    (ws) => {
      const s = { ws, url: new URL(ws.url()), protocols: ws.protocols(), frames: [], texts: [] };
      ws.onMessage((m) => {
        if (typeof m !== 'string') {
          s.frames.push(m.length);
          return;
        }
        const type = JSON.parse(m).type;
        s.texts.push(type);
        // The service answers the end of the stream with its metadata.
        if (type === 'CloseStream') ws.send(JSON.stringify({ type: 'Metadata', request_id: 'r1' }));
      });
      sockets.push(s);
    },
  );
  return sockets;
}

/** Polls until `cond()` holds, for at most 8 s. */
async function until(cond, what) {
  const deadline = Date.now() + 8000;
  while (!cond()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** The n-th connection (from 1), once it is open and the microphone's frames flow into it. */
async function connection(sockets, n) {
  await until(() => sockets.length >= n && sockets[n - 1].frames.length > 0, `connection ${n} with audio`);
  return sockets[n - 1];
}

function signedIn(page, classic) {
  return page.addInitScript((c) => {
    if (sessionStorage.getItem('flow-started')) return;
    sessionStorage.setItem('flow-started', '1');
    localStorage.clear();
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    if (c) localStorage.setItem('norva-classic-view', '1');
    localStorage.setItem('norva-bots-active', 'b_std');
  }, classic);
}

const argsOf = (page, name) => page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

export const flows = ({ check, artifacts, checkA11y }) => [
  [
    'dictation: the words heard arrive live, and the note is saved in Dictations',
    async (page, base) => {
      const sockets = await speechService(page);
      await signedIn(page, true);
      await page.goto(`${base}/?testBridge=dictation&screen=app&view=dictation`);
      const screen = page.locator('[data-screen="dictation"]');
      await screen.getByText('Up to 15 minutes per dictation').waitFor();
      await checkA11y(page, 'dictation');
      await screen.getByRole('button', { name: 'Start talking' }).click();

      const s = await connection(sockets, 1);
      check(s.protocols[0] === 'bearer' && s.protocols[1] === 'speech-token-1', `sub-protocols: ${JSON.stringify(s.protocols)}`);
      const q = Object.fromEntries(s.url.searchParams);
      check(q.model === 'nova-3' && q.encoding === 'linear16' && q.sample_rate === '16000' && q.channels === '1' && q.interim_results === 'true' && q.language === 'en', `query: ${s.url.search}`);
      // 1,024 samples of 16 bits a frame.
      check(s.frames.every((n) => n === 2048), `frame sizes: ${s.frames.slice(0, 5).join(', ')}`);

      s.ws.send(results('Remember to', false));
      await screen.getByText('Remember to').waitFor();
      s.ws.send(results('Remember to water the ferns.', true));
      await screen.getByText('Remember to water the ferns.').waitFor();
      await screen.getByText('Listening').waitFor();
      await checkA11y(page, 'dictation while recording');
      await page.screenshot({ path: join(artifacts, 'dictation-recording.png') });

      await screen.getByRole('button', { name: 'Stop recording' }).click();
      const review = screen.getByLabel('Dictation text');
      await review.waitFor();
      check((await review.inputValue()) === 'Remember to water the ferns.', `review text: ${await review.inputValue()}`);
      check(s.texts.includes('Finalize') && s.texts.includes('CloseStream'), `sent: ${s.texts.join(', ')}`);

      await screen.getByRole('button', { name: 'Save note' }).click();
      await screen.getByText(/Saved to Dictations\/\d{4}-\d\d-\d\d \d\d-\d\d\.md\./).waitFor();
      const made = (await argsOf(page, 'create_entry')).map((a) => a.args);
      check(JSON.stringify(made[0]) === JSON.stringify({ dir: '/home/norva', type: 'folder', name: 'Dictations' }), `folder: ${JSON.stringify(made[0])}`);
      check(
        made[1]?.dir === '/home/norva/Dictations' && made[1].type === 'file' && /^# Dictation \d{4}-\d\d-\d\d \d\d:\d\d\n\nRemember to water the ferns\.\n$/.test(made[1].content),
        `note: ${JSON.stringify(made[1])}`,
      );
      check((await page.evaluate(() => localStorage.getItem('norva.dictation.draft'))) === null, 'the draft outlived the save');
      await checkA11y(page, 'dictation saved');
      await page.screenshot({ path: join(artifacts, 'dictation-saved.png') });
    },
  ],
  [
    'dictation: a dropped connection is made again once with a fresh token; a second drop stops and keeps the words',
    async (page, base) => {
      const sockets = await speechService(page);
      await signedIn(page, true);
      await page.goto(`${base}/?testBridge=dictation&screen=app&view=dictation`);
      const screen = page.locator('[data-screen="dictation"]');
      await screen.getByRole('button', { name: 'Start talking' }).click();
      const first = await connection(sockets, 1);
      first.ws.send(results('First part.', true));
      await screen.getByText('First part.').waitFor();
      first.ws.close();

      const second = await connection(sockets, 2);
      check(second.protocols[1] === 'speech-token-2', `reconnected with ${JSON.stringify(second.protocols)}`);
      second.ws.send(results('Second part.', true));
      await screen.getByText('First part. Second part.').waitFor();
      second.ws.close();

      await screen.getByText('The connection dropped, so recording stopped. Everything up to that point is kept.').waitFor();
      const review = screen.getByLabel('Dictation text');
      check((await review.inputValue()) === 'First part. Second part.', `review text: ${await review.inputValue()}`);
      check(sockets.length === 2, `connections: ${sockets.length}`);
      check((await page.evaluate(() => localStorage.getItem('norva.dictation.draft'))) === 'First part. Second part.', 'the words were not kept as the draft');
      await checkA11y(page, 'dictation after a dropped connection');
    },
  ],
  [
    "dictation: the message box's mic puts the words into the draft, and says when voice broke off",
    async (page, base) => {
      const sockets = await speechService(page);
      await signedIn(page, false);
      await page.goto(`${base}/?testBridge=dictation&screen=app`);
      await page.locator('[data-screen="bots-home"]').waitFor();
      const box = page.locator('#composer-text');
      await page.waitForFunction(() => document.querySelector('#composer-text')?.getAttribute('placeholder')?.startsWith('Ask Assistant'));
      await box.fill('Shopping:');
      await page.getByRole('button', { name: 'Dictate' }).click();

      const s = await connection(sockets, 1);
      s.ws.send(results('oat', false));
      await page.waitForFunction(() => document.querySelector('#composer-text')?.value === 'Shopping: oat');
      s.ws.send(results('oat milk and bread.', true));
      await page.waitForFunction(() => document.querySelector('#composer-text')?.value === 'Shopping: oat milk and bread.');
      await checkA11y(page, 'the message box while dictating');
      await page.screenshot({ path: join(artifacts, 'dictation-message-box.png') });
      await page.getByRole('button', { name: 'Stop dictating' }).click();
      await page.getByRole('button', { name: 'Dictate' }).waitFor();
      check((await box.inputValue()) === 'Shopping: oat milk and bread.', `box: ${await box.inputValue()}`);
      const drafts = await page.evaluate(() => JSON.parse(localStorage.getItem('norva.drafts') ?? '{}'));
      check(drafts['b_std:main'] === 'Shopping: oat milk and bread.', `drafts: ${JSON.stringify(drafts)}`);
      check((await page.evaluate(() => localStorage.getItem('norva.dictation.draft'))) === null, "the box's words went to the Dictation screen's draft");

      // Two drops in a row end the dictation; what was heard stays in the box.
      await page.getByRole('button', { name: 'Dictate' }).click();
      const again = await connection(sockets, 2);
      again.ws.send(results('Eggs too.', true));
      await page.waitForFunction(() => document.querySelector('#composer-text')?.value === 'Shopping: oat milk and bread. Eggs too.');
      again.ws.close();
      (await connection(sockets, 3)).ws.close();
      await page.getByText('Voice stopped. Try the mic again.').waitFor();
      check((await box.inputValue()) === 'Shopping: oat milk and bread. Eggs too.', `box after the drop: ${await box.inputValue()}`);
      await page.getByRole('button', { name: 'Dictate' }).waitFor();
      await checkA11y(page, 'the message box after voice broke off');
    },
  ],
];
