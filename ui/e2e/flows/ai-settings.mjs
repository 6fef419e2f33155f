// AI and models: an open model and its key, the backup model in the search,
// a custom server's address warning, "Your plans" with two Claude accounts,
// the own-GPU creation flow with its polls through to a chat with the new
// model and its edit in My models, and the waking strip in the chat.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const routesOf = (page, route) =>
  page.evaluate((r) => window.__NORVA_TEST__.calls.filter((c) => c.name === 'bots_call' && c.args.route === r).map((c) => c.args.args), route);

const STAFF = JSON.stringify({ email: 'team@norva.app', uid: 'staff' });

// Every flow shares one browser profile: each starts from an empty store, the staff
// account only where the internal mode is wanted.
const open = async (page, base, { staff = false } = {}) => {
  await page.addInitScript(
    ({ staff, account }) => {
      if (sessionStorage.getItem('ai-settings-flow')) return;
      sessionStorage.setItem('ai-settings-flow', '1');
      localStorage.clear();
      if (staff) localStorage.setItem('norva-account', account);
    },
    { staff, account: STAFF },
  );
  await page.goto(`${base}/?testBridge=ai-settings&screen=app`);
  await page.locator('[data-screen="bots-home"]').waitFor();
};

const toSettings = async (page, section) => {
  await page.keyboard.press('Control+Comma');
  await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
  await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: section, exact: true }).click();
};

export const flows = [
  [
    'AI and models: an open model is chosen, its key saved and shown only by its end, a custom server warns about plain http',
    async (page, base, { check, artifacts }) => {
      await open(page, base);
      await toSettings(page, 'AI and models');
      await page.getByRole('heading', { name: 'AI and models' }).waitFor();
      await page.getByText('Connected', { exact: true }).first().waitFor();
      await checkA11y(page, 'AI and models');

      const search = page.getByRole('searchbox', { name: 'Search settings' });
      await search.fill('backup');
      await page.getByText('Nothing matches “backup”. Try a shorter word.').waitFor();
      await search.fill('');

      await page.getByRole('radio', { name: /^Open models/ }).check();
      await page.getByRole('group', { name: 'In your region' }).waitFor();
      await page.getByText('Hosted in the United States. Quick and low cost, but your data leaves your region.').waitFor();
      await page.getByRole('radio', { name: /^Mistral Small 3\.2/ }).check();
      await page.getByText('€0.15 in, €0.35 out per million tokens').waitFor();
      // With an open model chosen, the search offers the backup model.
      await search.fill('backup');
      await page.getByRole('list', { name: 'Search results' }).getByText('Backup model').waitFor();
      await search.fill('');
      const sets = await routesOf(page, 'bots_model_set');
      check(
        JSON.stringify(sets) === JSON.stringify([{ mode: 'open_model', region: 'eu', preset: 'scaleway', model: null }, { model: 'mistral-small' }]),
        `bots_model_set sent ${JSON.stringify(sets)}`,
      );

      const key = page.getByLabel('Paste your Scaleway access key');
      check((await key.getAttribute('type')) === 'password' && (await key.getAttribute('autocomplete')) === 'off', 'the key field is not a password field');
      await key.fill('scw-secret-key-9f3a');
      await page.getByRole('button', { name: 'Save and test' }).click();
      await page.getByText('Saved in your system keyring, ends in 9f3a').waitFor();
      check((await page.getByLabel('Paste your Scaleway access key').count()) === 0, 'the key field stayed after saving');
      check(!(await page.content()).includes('scw-secret-key'), 'the key is shown on the page');
      await page.getByText('Ready · Mistral Small 3.2 at Scaleway').waitFor();
      await checkA11y(page, 'open models with a saved key');
      await page.screenshot({ path: join(artifacts, 'ai-settings-open-model.png') });

      const form = page.getByRole('form', { name: 'Custom server' });
      const warning = form.getByText('Plain http addresses work only inside your own network, so a key never crosses the internet unprotected.');
      await form.getByLabel('Base URL').fill('http://192.168.1.20:8000/v1');
      await warning.waitFor();
      await form.getByLabel('Base URL').fill('http://127.0.0.1:1234/v1');
      await warning.waitFor({ state: 'detached' });
      await page.screenshot({ path: join(artifacts, 'ai-settings-custom.png') });
    },
  ],
  [
    'Your plans: two Claude accounts move in order and the second is removed only after the question',
    async (page, base, { check, artifacts }) => {
      await open(page, base);
      await toSettings(page, 'Usage');
      const plans = page.getByRole('region', { name: 'Your plans' });
      await plans.getByText('Home', { exact: true }).waitFor();
      await plans.getByText('5-hour').waitFor();
      await plans.getByText('Usage not available for Claude Code yet.').waitFor();
      await checkA11y(page, 'Your plans');
      const earlier = plans.getByRole('button', { name: 'Use earlier' });
      check(await earlier.first().isDisabled(), "the first account's Use earlier is enabled");
      await plans.getByRole('button', { name: 'Use later' }).first().click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'bots_call' && c.args.route === 'bots_accounts_order'));
      const order = await routesOf(page, 'bots_accounts_order');
      check(JSON.stringify(order) === JSON.stringify([{ provider: 'claude_code', ids: ['cc_home', 'cc_main'] }]), `bots_accounts_order sent ${JSON.stringify(order)}`);

      await plans.getByRole('button', { name: 'Remove' }).click();
      const dialog = page.getByRole('dialog', { name: 'Remove Home? Norva signs Claude Code out of it on this computer. Your main account stays as it is.' });
      await dialog.waitFor();
      check((await routesOf(page, 'bots_account_remove')).length === 0, 'removed before the question was answered');
      await checkA11y(page, 'the remove question');
      await page.screenshot({ path: join(artifacts, 'ai-settings-plans-remove.png') });
      await dialog.getByRole('button', { name: 'Remove' }).click();
      await plans.getByText('Home', { exact: true }).waitFor({ state: 'detached' });
      const removed = await routesOf(page, 'bots_account_remove');
      check(JSON.stringify(removed) === JSON.stringify([{ id: 'cc_home' }]), `bots_account_remove sent ${JSON.stringify(removed)}`);
    },
  ],
  [
    'own GPU: a model is picked, its spend set, its set-up followed to a chat with it, and its compression changed in My models; the view polled every 4 s then every 20 s',
    async (page, base, { check, artifacts }) => {
      await page.clock.install();
      await open(page, base, { staff: true });
      await toSettings(page, 'AI and models');
      await page.getByRole('radio', { name: /^Run your own model/ }).check();
      await page.getByText('RunPod is connected').waitFor();
      await checkA11y(page, 'own GPU connected');

      // Nothing changes: the view is asked again after 20 s, not after 4.
      const views = () => routesOf(page, 'bots_own_view').then((v) => v.length);
      await page.clock.pauseAt(Date.now() + 1000);
      const quiet = await views();
      await page.clock.runFor(4100);
      check((await views()) === quiet, 'the quiet view was asked again within 4 s');
      await page.clock.runFor(16000);
      await page.waitForFunction((n) => window.__NORVA_TEST__.calls.filter((c) => c.args?.route === 'bots_own_view').length > n, quiet);
      await page.clock.resume();

      await page.getByRole('button', { name: 'Add a model' }).click();
      await page.getByRole('heading', { name: 'Pick a model' }).waitFor();
      await page.getByText('GPU, picked for you A40 · 48 GB').first().waitFor();
      const checked = (await routesOf(page, 'bots_own_check')).map((a) => a.hf);
      check(checked.length === 3 && new Set(checked).size === 3, `bots_own_check sent ${JSON.stringify(checked)}`);
      await page.getByText('33 of 48 GB used').waitFor();
      await checkA11y(page, 'pick a model');

      // While the flow is open the view is asked every 4 s.
      await page.clock.pauseAt(Date.now() + 30_000);
      const flowOpen = await views();
      await page.clock.runFor(4100);
      await page.waitForFunction((n) => window.__NORVA_TEST__.calls.filter((c) => c.args?.route === 'bots_own_view').length > n, flowOpen);
      await page.clock.resume();

      await page.getByRole('button', { name: 'Continue' }).click();
      await page.getByText('About $3.56 to $5.54 a month', { exact: true }).waitFor();
      await page.getByText('Assumes about 20 chats a week. My models shows what it really costs, from RunPod\'s billing.').waitFor();
      await checkA11y(page, 'sleep and spend');
      await page.screenshot({ path: join(artifacts, 'ai-settings-gpu-spend.png') });
      await page.getByRole('button', { name: 'Create my model' }).click();
      await page.getByRole('heading', { name: 'Setting up Qwen3.8 27B' }).waitFor();
      await page.getByText('Saving model to your disk').waitFor();
      await page.getByText('Getting your disk ready in EU-RO-1').waitFor();
      const created = await routesOf(page, 'bots_own_create');
      check(
        created.length === 1 && created[0].hf === 'Qwen/Qwen3.8-27B' && created[0].quant === 'q8' && created[0].pool === 'a40' && created[0].sleep_min === 15 && created[0].cap_usd === 20,
        `bots_own_create sent ${JSON.stringify(created)}`,
      );
      await checkA11y(page, 'set-up progress');
      await page.screenshot({ path: join(artifacts, 'ai-settings-gpu-setup.png') });
      // The fixture's model is ready a minute after it was created.
      await page.clock.runFor(61_000);
      await page.getByRole('heading', { name: 'Qwen3.8 27B is ready' }).waitFor();

      // "Start a chat" lands in the chat with the new model picked for it.
      await page.getByRole('button', { name: 'Start a chat' }).click();
      await page.locator('[data-screen="bots-home"]').waitFor();
      await page.getByRole('button', { name: /^Qwen3\.8 27B/ }).waitFor();
      const picks = await routesOf(page, 'bots_ai_choose');
      check(
        JSON.stringify(picks) === JSON.stringify([{ bot_id: 'b_std', ai: 'open_model', model: 'Qwen/Qwen3.8-27B', as_bot_default: false, preset: 'g1' }]),
        `bots_ai_choose sent ${JSON.stringify(picks)}`,
      );
      await page.getByRole('button', { name: /^Qwen3\.8 27B/ }).click();
      const menu = page.getByRole('dialog', { name: 'Model for this chat' });
      await menu.getByText('Asleep models wake in about 35s. Manage them in').waitFor();
      await checkA11y(page, 'the model menu with an asleep model');
      await menu.getByRole('button', { name: 'My models' }).click();

      // My models: a new compression takes its own GPU, and both are sent together.
      await page.getByRole('region', { name: 'My models' }).waitFor();
      await page.getByRole('button', { name: 'Edit' }).click();
      await page.getByRole('radio', { name: /^Smaller and faster/ }).check();
      await checkA11y(page, 'editing a GPU model');
      await page.screenshot({ path: join(artifacts, 'ai-settings-gpu-edit.png') });
      await page.getByRole('button', { name: 'Save' }).click();
      await page.getByText('Qwen/Qwen3.8-27B · Smaller and faster · sleeps after 15 min', { exact: false }).waitFor();
      const updates = await routesOf(page, 'bots_own_update');
      check(JSON.stringify(updates) === JSON.stringify([{ id: 'g1', pool: 'l4', quant: 'q4' }]), `bots_own_update sent ${JSON.stringify(updates)}`);
    },
  ],
  [
    'the waking strip shows over the message box while the live status says the model wakes',
    async (page, base, { check, artifacts }) => {
      await open(page, base, { staff: true });
      const strip = page.locator('.waking-strip');
      await strip.getByText('Waking your model. It was asleep to save you money. This is the only wait.').waitFor();
      await checkA11y(page, 'the waking strip');
      await strip.getByRole('button', { name: 'Let Claude answer while it wakes' }).click();
      await strip.getByText('Claude answers while it wakes, from your next message.').waitFor();
      const prefs = await routesOf(page, 'bots_own_prefs');
      check(JSON.stringify(prefs) === JSON.stringify([{ claude_while_waking: true }]), `bots_own_prefs sent ${JSON.stringify(prefs)}`);
      await page.screenshot({ path: join(artifacts, 'ai-settings-waking.png') });
    },
  ],
];
