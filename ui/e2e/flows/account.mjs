// Account sign-in, the team screen, team invites and the support form, in the classic view.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

const STAFF = JSON.stringify({ email: 'team@norva.app', uid: 'staff' });

// Flows share one browser profile: each load starts from a clean storage with the staff account and the classic view.
const open = async (page, base, fixture, view = 'team') => {
  await page.addInitScript((account) => {
    localStorage.clear();
    localStorage.setItem('norva-account', account);
    localStorage.setItem('norva-classic-view', '1');
  }, STAFF);
  await page.goto(`${base}/?testBridge=${fixture}&screen=app&view=${view}`);
};

// Later flows of other screens read the same storage: leave it empty, also after a failure.
const tidy = (flow) => async (page, base, helpers) => {
  try {
    await flow(page, base, helpers);
  } finally {
    await page.evaluate(() => localStorage.clear()).catch(() => {});
  }
};

const list = [
  [
    'account: signed out, an e-mail code signs in from the Account page: the code is sent, pasted into the boxes and verified',
    async (page, base, { check, artifacts }) => {
      await page.addInitScript(() => localStorage.clear());
      await page.goto(`${base}/?testBridge=team-signed-out&screen=app`);
      await page.getByRole('button', { name: 'Account: not signed in' }).click();
      await page.getByRole('menuitem', { name: 'Sign in' }).click();
      const team = page.locator('section[aria-label="Account"]');
      await team.getByText('Sign in or create your free account').waitFor();
      await team.getByLabel('Email').fill('a@b.co');
      await team.getByRole('button', { name: 'Continue with email' }).click();
      const first = team.getByRole('textbox', { name: 'Code digit 1' });
      await first.waitFor();
      const starts = await argsOf(page, 'team_start');
      check(JSON.stringify(starts) === JSON.stringify([{ baseUrl: null, email: 'a@b.co' }]), `team_start sent ${JSON.stringify(starts)}`);
      await first.evaluate((el) => {
        const data = new DataTransfer();
        data.setData('text', '1 2 3 4 5 6');
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      });
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Code digit 6');
      const boxes = await team.getByRole('group', { name: 'Enter the 6 digit code we emailed you' }).getByRole('textbox').evaluateAll((els) => els.map((e) => e.value).join(''));
      check(boxes === '123456', `boxes hold ${boxes}`);
      await checkA11y(page, 'the code boxes');
      await page.screenshot({ path: join(artifacts, 'account-code.png') });
      await team.getByRole('button', { name: 'Verify and continue' }).click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'team_verify_email'));
      const verify = await argsOf(page, 'team_verify_email');
      check(verify[0].code === '123456' && verify[0].email === 'a@b.co', `team_verify_email sent ${JSON.stringify(verify)}`);
    },
  ],
  [
    'account: the Sign in tab takes a password at once and shows the service\'s refusal; a new account asks for its e-mail to be confirmed',
    async (page, base) => {
      await open(page, base, 'team-signed-out');
      const team = page.locator('[data-screen="team"]');
      await team.getByText('Sign in to set up your teams').waitFor();
      await team.getByRole('button', { name: 'Continue with Google' }).waitFor();
      await checkA11y(page, 'the team screen signed out');
      await team.getByLabel('Email').fill('a@b.co');
      await team.getByLabel('Password').fill('hunter22');
      await team.getByRole('button', { name: 'Sign in', exact: true }).click();
      await team.getByRole('alert').getByText('Email not verified').waitFor();
      const [login] = await argsOf(page, 'team_login');
      if (login?.email !== 'a@b.co' || login?.baseUrl !== null) throw new Error(`team_login sent ${JSON.stringify({ ...login, password: '(hidden)' })}`);
      await checkA11y(page, 'the sign in tab');
      const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
      if (stored.includes('hunter22')) throw new Error('the password was kept in the browser storage');

      await team.getByRole('tab', { name: 'Create account' }).click();
      await team.getByLabel('Your name').fill('Ada');
      await team.getByLabel('Team name (optional)').fill('Acme');
      await team.getByLabel('Email').fill('ada@acme.co');
      await team.getByLabel('Password').fill('hunter23');
      await team.getByLabel('Password').press('Enter');
      await team.getByText('Email verification is required before you can access the team workspace.').waitFor();
      const [signup] = await argsOf(page, 'team_signup');
      if (JSON.stringify(signup) !== JSON.stringify({ baseUrl: null, email: 'ada@acme.co', password: 'hunter23', name: 'Ada', teamName: 'Acme' }))
        throw new Error(`team_signup sent ${JSON.stringify({ ...signup, password: signup?.password === 'hunter23' ? '(typed)' : '(other)' })}`);
      await checkA11y(page, 'the create account tab');
    },
  ],
  [
    'account: an invite link for an expired invite says so, and the Shared tab adds two skills',
    async (page, base, { check, artifacts }) => {
      await open(page, base, 'team');
      const team = page.locator('[data-screen="team"]');
      await team.getByRole('heading', { name: 'Acme', level: 2 }).waitFor();
      await page.evaluate(() => window.__NORVA_TEST__.fire('deep-link://invite', 'old-invite'));
      const dialog = page.getByRole('dialog', { name: 'Team invite' });
      await dialog.getByText('This invite has expired. Ask an admin of the team to send you a new one.').waitFor();
      await checkA11y(page, 'the invite dialog');
      await dialog.getByRole('button', { name: 'Close', exact: true }).first().click();

      await checkA11y(page, 'the team people tab');
      await team.getByRole('tab', { name: /Shared/ }).click();
      await team.getByText('Shared by you').waitFor();
      await team.getByRole('tab', { name: /Skills/ }).click();
      await team.getByText('Shared by Dana - pinned').waitFor();
      await team.getByRole('button', { name: 'Add Skills' }).click();
      const picker = page.getByRole('dialog', { name: 'Add Skills' });
      await picker.getByRole('checkbox', { name: 'alpha' }).check();
      await picker.getByRole('checkbox', { name: 'beta' }).check();
      await checkA11y(page, 'the share picker');
      await page.screenshot({ path: join(artifacts, 'team-share-picker.png') });
      await picker.getByRole('button', { name: 'Add 2 selected' }).click();
      await picker.waitFor({ state: 'detached' });
      const shares = await argsOf(page, 'team_brain_share');
      check(shares.length === 1, `team_brain_share sent ${shares.length} times`);
      const s = shares[0];
      check(
        JSON.stringify(s.selection.skills) === '["alpha","beta"]' && JSON.stringify(s.selection.agents) === '["reviewer"]' && s.name === 'Team Brain' && s.teamId === 't1' && s.entityChanges === null,
        `team_brain_share sent ${JSON.stringify(s)}`,
      );
    },
  ],
  [
    'account: the contact form posts to the team service without images and shows a 500 as a failed send',
    async (page, base, { check, artifacts }) => {
      await open(page, base, 'support');
      await page.getByRole('button', { name: 'Contact support' }).click();
      const dialog = page.getByRole('dialog', { name: 'Contact support' });
      await dialog.getByLabel('Message').fill('The export button does nothing.');
      check((await dialog.getByRole('tab').count()) === 0, 'tabs shown while the chat is off');
      await checkA11y(page, 'the support dialog');
      await dialog.getByRole('button', { name: 'Send message' }).click();
      await dialog.getByText(/^Send failed \(500\)\. You can also email us directly at/).waitFor();
      await page.screenshot({ path: join(artifacts, 'support-failed.png') });
      const [req] = (await argsOf(page, 'plugin:http|fetch')).map((a) => a.clientConfig);
      check(req.method === 'POST' && req.url === 'https://api.norva.app/v1/support', `request ${req.method} ${req.url}`);
      const body = JSON.parse(Buffer.from(req.data).toString('utf8'));
      check(!('images' in body) && body.email === 'team@norva.app' && body.requestType === 'question', `body ${JSON.stringify(body)}`);
    },
  ],
];

export const flows = list.map(([name, flow]) => [name, tidy(flow)]);
