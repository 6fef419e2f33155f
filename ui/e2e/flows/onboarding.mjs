// The onboarding against the test bridge: skipping with nothing installed, the brain server down,
// bringing bots and apps over (also when the import fails once), and setting up the private AI.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

// Each flow starts as a first run: no stored phase, picks or start screen.
async function firstRun(page) {
  await page.addInitScript(() => {
    if (sessionStorage.getItem('flow-started')) return;
    sessionStorage.setItem('flow-started', '1');
    localStorage.clear();
  });
}

const invoked = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.kind === 'invoke' && c.name === n).map((c) => ({ args: c.args, at: c.at })), name);

const routesCalled = async (page) => (await invoked(page, 'bots_call')).map((c) => c.args);

async function reachedApp(page, check) {
  await page.locator('[data-screen="bots-home"]').waitFor();
  check((await page.evaluate(() => localStorage.getItem('norva-phase'))) === 'app', 'phase is not "app"');
}

export const flows = [
  [
    'onboarding: skip with nothing installed switches the AI on and reaches the bots home',
    async (page, base, { check, artifacts }) => {
      await firstRun(page);
      await page.goto(`${base}/?testBridge=onboarding-empty&gate=off`);
      await page.getByRole('heading', { name: 'Which AIs do you use?' }).waitFor();
      const claude = page.getByRole('checkbox', { name: 'Claude Code' });
      await claude.waitFor();
      check((await claude.getAttribute('aria-checked')) === 'true', 'Claude Code is not picked when nothing is installed');
      check((await page.getByRole('checkbox', { name: 'Codex / ChatGPT' }).getAttribute('aria-checked')) === 'false', 'Codex picked');
      check((await page.getByText('Found on this computer').count()) === 0, 'something shown as found');
      await checkA11y(page, 'onboarding: which AIs');
      await page.screenshot({ path: join(artifacts, 'onboarding-which-ais.png') });
      // The engine set-up has switched the AI on before the user moves.
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'start_home_index'));

      await page.getByRole('button', { name: 'I use something else, skip' }).click();
      await reachedApp(page, check);

      const sets = (await invoked(page, 'local_models_set')).map((c) => JSON.stringify(c.args));
      check(sets.includes(JSON.stringify({ settings: { aiMode: 'managed', engineChosen: true } })), `local_models_set calls: ${sets}`);
      check((await invoked(page, 'start_home_index')).length >= 1, 'start_home_index not called');
      check((await routesCalled(page)).some((a) => a.route === 'bots_ensure_standard'), 'bots_ensure_standard not called');
      const stages = (await invoked(page, 'onboarding_stage_set')).map((c) => c.args.stage);
      check(stages[0] === 'ai' && stages.at(-1) === 'completed', `stages: ${stages}`);
      check((await page.evaluate(() => localStorage.getItem('norva-bots-active'))) === 'b_starter', 'starter bot not kept as the active bot');
      const finished = (await invoked(page, 'brain_set')).map((c) => c.args.state);
      check(finished.at(-1) === 'ready', `brain states: ${finished}`);
    },
  ],
  [
    'onboarding: with the brain server down the banner offers Try again, and finishing leads to enginefail',
    async (page, base, { check, artifacts }) => {
      await firstRun(page);
      await page.goto(`${base}/?testBridge=onboarding-down&gate=off`);
      await page.getByRole('heading', { name: 'Which AIs do you use?' }).waitFor();
      const banner = page.locator('.ob-banner');
      await banner.getByText(
        'Norva could not reach your account, so it has not switched its AI on yet. Nothing is broken and no memories are lost. Check your connection and try again. Carry on setting up: your files and connections are saved either way.',
      ).waitFor();
      await checkA11y(page, 'onboarding: the engine banner');
      const before = (await invoked(page, 'local_models_status')).length;
      await banner.getByRole('button', { name: 'Try again' }).click();
      await page.waitForFunction((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === 'local_models_status').length > n, before);
      await banner.getByRole('button', { name: 'Try again' }).waitFor();
      // Never switched to a local model behind the user's back.
      check((await invoked(page, 'local_models_set')).length === 0, 'local_models_set was sent with the server down');
      await page.screenshot({ path: join(artifacts, 'onboarding-engine-banner.png') });

      await page.getByRole('button', { name: 'I use something else, skip' }).click();
      await page.getByRole('heading', { name: 'Norva has not switched its AI on' }).waitFor();
      check((await banner.count()) === 0, 'banner shown on enginefail');
      await page.getByText('What this means').waitFor();
      check((await invoked(page, 'onboarding_stage_set')).some((c) => c.args.stage === 'enginefail'), 'stage enginefail not reported');
      await checkA11y(page, 'onboarding: enginefail');
      await page.screenshot({ path: join(artifacts, 'onboarding-enginefail.png') });
      await page.getByRole('button', { name: 'Pick an engine myself' }).click();
      await page.getByRole('heading', { name: 'Which AI should build your memory?' }).waitFor();
      await checkA11y(page, 'onboarding: memory engine');
    },
  ],
  [
    'onboarding: two found agents and one app come in, in order, and the bots default AI follows the ready one',
    async (page, base, { check, artifacts }) => {
      await firstRun(page);
      await page.goto(`${base}/?testBridge=onboarding-import&gate=off`);
      const claude = page.locator('[data-ai="claude_code"]');
      await claude.getByText('Found on this computer').waitFor();
      await claude.getByText('Session 12% used').waitFor();
      await page.getByRole('button', { name: 'Continue' }).click();

      await page.getByRole('heading', { name: 'We found 2 bots' }).waitFor();
      const go = page.getByRole('button', { name: 'Bring in 2 bots and 1 app and continue' });
      await go.waitFor();
      await page.locator('[data-ai-section="claude_code"]').getByText('Ready', { exact: true }).waitFor();
      await page.getByText('Found in Cursor and Claude Code. Keys and passwords are not copied: you add them again in Settings, Apps and tools.').waitFor();
      await checkA11y(page, 'onboarding: what was found');
      await page.screenshot({ path: join(artifacts, 'onboarding-found.png') });
      check((await page.evaluate(() => localStorage.getItem('norva-ai-picks'))) === '["claude_code"]', 'picks not stored');

      await go.click();
      await reachedApp(page, check);
      // The onboarding's own calls; the bots home it leads to reads the model again afterwards.
      const order = (await routesCalled(page))
        .map((a) => a.route)
        .filter((r) => /import.*_run|model_(get|set)/.test(r))
        .slice(0, 4);
      check(
        JSON.stringify(order) === JSON.stringify(['bots_importfrom_run', 'bots_connectors_import_run', 'bots_model_get', 'bots_model_set']),
        `route order: ${order}`,
      );
      const calls = await routesCalled(page);
      const run = calls.find((a) => a.route === 'bots_importfrom_run');
      check(JSON.stringify(run.args) === JSON.stringify({ source: 'claude', ids: ['reviewer', 'writer'] }), `import run: ${JSON.stringify(run.args)}`);
      const apps = calls.find((a) => a.route === 'bots_connectors_import_run');
      check(JSON.stringify(apps.args) === JSON.stringify({ ids: ['cursor:linear'] }), `apps run: ${JSON.stringify(apps.args)}`);
      const model = calls.find((a) => a.route === 'bots_model_set');
      check(JSON.stringify(model.args) === JSON.stringify({ mode: 'claude_code' }), `model set: ${JSON.stringify(model.args)}`);
    },
  ],
  [
    'onboarding: a failed import stops with its message, keeps what was added, and the button tries the rest again',
    async (page, base, { check, artifacts }) => {
      await firstRun(page);
      await page.goto(`${base}/?testBridge=onboarding-import-fails&gate=off`);
      await page.locator('[data-ai="claude_code"]').getByText('Found on this computer').waitFor();
      await page.getByRole('button', { name: 'Continue' }).click();
      await page.getByRole('button', { name: 'Bring in 2 bots and 1 app and continue' }).click();
      await page
        .getByText('Cursor settings could not be read. Press the button to try again. Anything already added stays added.')
        .waitFor();
      await page.screenshot({ path: join(artifacts, 'onboarding-import-failed.png') });
      const again = page.getByRole('button', { name: 'Bring in 1 app and continue' });
      await again.waitFor();
      check((await page.locator('[data-screen="onboarding"]').count()) === 1, 'left the onboarding after a failure');
      await again.click();
      await reachedApp(page, check);
      const runs = (await routesCalled(page)).map((a) => a.route);
      check(runs.filter((r) => r === 'bots_importfrom_run').length === 1, 'bots imported twice');
      check(runs.filter((r) => r === 'bots_connectors_import_run').length === 2, 'apps not tried again');
    },
  ],
  [
    'onboarding: "Set up automatically" leaves 1600 ms later with the brain downloading',
    async (page, base, { check, artifacts }) => {
      await firstRun(page);
      await page.goto(`${base}/?testBridge=onboarding-local&gate=off&ob=5`);
      await page.getByRole('heading', { name: 'Set up your private AI' }).waitFor();
      await page.getByRole('heading', { name: 'Turn on your brain' }).waitFor();
      await checkA11y(page, 'onboarding: private AI');
      await page.screenshot({ path: join(artifacts, 'onboarding-private-ai.png') });
      await page.getByRole('button', { name: 'Set up automatically' }).click();
      await page.getByRole('heading', { name: 'Setting up in the background' }).waitFor();
      await reachedApp(page, check);
      const started = (await invoked(page, 'brain_download_start'))[0];
      const done = (await invoked(page, 'onboarding_stage_set')).find((c) => c.args.stage === 'completed');
      check(started && done, 'download not started or onboarding not completed');
      const waited = done.at - started.at;
      check(waited >= 1550 && waited < 16000, `left ${Math.round(waited)} ms after the download started`);
      const states = (await invoked(page, 'brain_set')).map((c) => c.args.state);
      check(states.at(-1) === 'downloading', `brain states: ${states}`);
      check((await page.evaluate(() => localStorage.getItem('norva-brain'))) === 'downloading', 'brain not stored as downloading');
    },
  ],
];
