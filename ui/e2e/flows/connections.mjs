// The classic view's Connections page.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

async function openConnections(page, base, fixture = 'connections') {
  await page.addInitScript(() => {
    localStorage.clear();
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    localStorage.setItem('norva-classic-view', '1');
  });
  await page.goto(`${base}/?testBridge=${fixture}&screen=app&view=integrations`);
  const screen = page.locator('[data-screen="integrations"]');
  await screen.getByText('live today').waitFor();
  return screen;
}

export const flows = [
  [
    'connections: Brevix is read only after the click, and a LinkedIn pull already running is waited for',
    async (page, base, { check, artifacts }) => {
      const screen = await openConnections(page, base);
      // Files, Wispr Flow, LinkedIn and the two connected AI apps.
      await screen.getByText('4 live today').waitFor();
      await screen.getByText('Found, 4 notes').waitFor();
      await checkA11y(page, 'the connections page');
      await page.screenshot({ path: join(artifacts, 'connections.png') });

      await screen.getByRole('button', { name: /Brevix voice notes/ }).click();
      const turnOn = screen.getByRole('button', { name: 'Turn on auto-reading' });
      await turnOn.waitFor();
      check((await argsOf(page, 'brevix_connect')).length === 0, 'Brevix was connected without a click');
      await turnOn.click();
      await screen.getByText('Active. Norva is reading this automatically.').waitFor();
      check(JSON.stringify(await argsOf(page, 'brevix_connect')) === '[{"transcriptsPath":null}]', 'brevix_connect not sent once');
      await screen.getByText('Connected · 2 memories').waitFor();

      await screen.getByRole('button', { name: /LinkedIn posts/ }).click();
      await screen.getByRole('button', { name: 'Pull latest posts' }).click();
      await screen.getByText('Already pulling your latest posts. Hang on, this can take a few minutes.').waitFor();
      check(JSON.stringify(await argsOf(page, 'linkedin_import_now')) === '[{"mode":"commit","limit":null}]', 'pull not sent once');
      await checkA11y(page, 'the LinkedIn panel');

      await screen.getByRole('button', { name: /Website scan/ }).click();
      await screen.getByLabel('Website address').fill('acme.test');
      await screen.getByRole('button', { name: 'Add website' }).click();
      await screen.getByText('Pick what this site is to you first.', { exact: false }).waitFor();
      check((await argsOf(page, 'website_connect')).length === 0, 'a site was added without its relationship');
      await screen.getByRole('radio', { name: 'I own it' }).check();
      await screen.getByText('My company, product, or service.').waitFor();
      await screen.getByRole('button', { name: 'Add website' }).click();
      await screen.getByText('Added. Scan it whenever you are ready', { exact: false }).waitFor();
      const added = JSON.stringify(await argsOf(page, 'website_connect'));
      check(added === '[{"url":"acme.test","relationKind":"own","relationDetail":null,"parentSiteId":null}]', `website_connect: ${added}`);
      await checkA11y(page, 'the websites panel');
    },
  ],
  [
    'connections: a Gmail confirmation link off Google is not offered, its code is; an app password is cleared once taken',
    async (page, base, { check, artifacts }) => {
      let screen = await openConnections(page, base, 'connections-gmail');
      await screen.getByRole('button', { name: /^Gmail/ }).click();
      await screen.getByText("Gmail's code arrived from ada@gmail.com.", { exact: false }).waitFor();
      await screen.getByText('481516').waitFor();
      await screen.getByRole('button', { name: 'Copy code' }).waitFor();
      check((await screen.getByRole('button', { name: 'Open confirmation link' }).count()) === 0, 'a link off Google is offered');
      await checkA11y(page, 'the Gmail set-up');
      await page.screenshot({ path: join(artifacts, 'connections-gmail.png') });

      screen = await openConnections(page, base, 'connections-gmail-imap');
      await screen.getByRole('button', { name: /^Gmail/ }).click();
      await screen.getByText('Choose how to connect Gmail').waitFor();
      await screen.getByRole('button', { name: 'Use Advanced' }).click();
      await screen.getByLabel('Your Gmail address').fill('ada@gmail.com');
      const password = screen.getByLabel('App password (16 letters)');
      await password.fill('hunter2');
      await password.press('Enter');
      await page.getByRole('dialog', { name: 'Connect Gmail?' }).getByRole('button', { name: 'Connect' }).click();
      await screen.getByText('This does not look like an app password. It has 16 letters, like', { exact: false }).waitFor();
      check((await password.inputValue()) === 'hunter2', 'a refused password was cleared');
      await password.fill('abcd efgh ijkl mnop');
      await screen.getByRole('button', { name: 'Connect Gmail' }).click();
      await page.getByRole('dialog', { name: 'Connect Gmail?' }).getByRole('button', { name: 'Connect' }).click();
      await screen.getByText('Gmail is connected. Norva is now reading your email.', { exact: false }).waitFor();
      check((await password.inputValue()) === '', 'the taken password stayed in the field');
      const sent = await argsOf(page, 'gmail_imap_connect');
      check(sent.length === 2 && sent[1].appPassword === 'abcdefghijklmnop' && sent[1].email === 'ada@gmail.com', 'connect not sent with the pasted password');
    },
  ],
  [
    'connections: Google Drive connected in manual mode opens the file picker and sends the two files picked',
    async (page, base, { check, artifacts }) => {
      const screen = await openConnections(page, base, 'connections-drive');
      await screen.getByRole('button', { name: /^Google Drive/ }).click();
      await screen.getByText('Google Drive was found').waitFor();
      await screen.getByRole('button', { name: 'Connect Google Drive' }).click();
      const ask = page.getByRole('dialog', { name: 'Connect Google Drive?' });
      await ask.getByRole('radio', { name: /Manual:/ }).check();
      await ask.getByRole('button', { name: 'Connect' }).click();
      const picker = page.getByRole('dialog', { name: 'Choose files' });
      await picker.getByText('Google Sheet', { exact: false }).waitFor();
      check(JSON.stringify(await argsOf(page, 'gdrive_connect')) === '[{"folder":null,"mode":"manual"}]', 'not connected once in manual mode');
      await picker.getByRole('checkbox', { name: 'Plan.pdf' }).check();
      await picker.getByRole('checkbox', { name: 'Notes.docx' }).check();
      await checkA11y(page, 'the Drive file picker');
      await page.screenshot({ path: join(artifacts, 'connections-drive.png') });
      await picker.getByRole('button', { name: 'Confirm' }).click();
      await screen.getByText('Thank you! Norva will read the 2 files you chose soon.').waitFor();
      const picked = JSON.stringify(await argsOf(page, 'gdrive_pick_files'));
      check(picked === '[{"ids":["f1","f3"]}]', `gdrive_pick_files: ${picked}`);
      await screen.getByText('Active. Norva reads the files you choose.').waitFor();
    },
  ],
];
