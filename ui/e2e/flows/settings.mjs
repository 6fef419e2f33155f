// Settings: opened from the keyboard, searched, and the Spine switched on.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.name === n).map((c) => c.args), name);

const STAFF = JSON.stringify({ email: 'team@norva.app', uid: 'staff' });

const open = async (page, base, { staff = false } = {}) => {
  await page.addInitScript(
    ({ staff, account }) => {
      if (sessionStorage.getItem('settings-flow')) return;
      sessionStorage.setItem('settings-flow', '1');
      localStorage.clear();
      if (staff) localStorage.setItem('norva-account', account);
    },
    { staff, account: STAFF },
  );
  await page.goto(`${base}/?testBridge=settings&screen=app`);
  await page.locator('[data-screen="bots-home"]').waitFor();
  await page.keyboard.press('Control+Comma');
  await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
};

export const flows = [
  [
    'settings opens from Ctrl+comma, searches, finds Theme and switches the Spine on once',
    async (page, base, { check, artifacts }) => {
      await open(page, base);
      const nav = page.getByRole('navigation', { name: 'Settings sections' });
      check((await nav.getByRole('button', { name: 'Team', exact: true }).count()) === 0, 'Team shown outside the internal mode');
      await checkA11y(page, 'settings');

      const search = page.getByRole('searchbox', { name: 'Search settings' });
      await search.fill('zzqq');
      await page.getByText('Nothing matches “zzqq”. Try a shorter word.').waitFor();
      await search.fill('theme');
      await page.getByRole('button', { name: /^Theme/ }).click();
      await page.locator('legend.settings-highlight', { hasText: 'Theme' }).waitFor();
      await page.screenshot({ path: join(artifacts, 'settings-theme.png') });

      await nav.getByRole('button', { name: 'Notifications' }).click();
      await page.getByRole('switch', { name: 'Show Spine' }).click();
      await page.getByText('Move other windows out of the way', { exact: true }).first().waitFor();
      await page.getByRole('radio', { name: 'Right' }).check();
      // The bots home switches the Spine off as it makes way for Settings; only the switch's own calls count.
      await page.waitForFunction(
        () => window.__NORVA_TEST__.calls.filter((c) => c.name === 'spine_set' && c.args.on === true).length === 2,
      );
      const sets = (await argsOf(page, 'spine_set')).filter((a) => a.on);
      check(JSON.stringify(sets[0]) === JSON.stringify({ on: true, edge: 'left' }), `spine_set sent ${JSON.stringify(sets)}`);
      const rooms = (await argsOf(page, 'spine_room')).filter((a) => a.on);
      check(rooms.length === 2 && rooms[0].prompt === true && rooms[1].prompt === false, `spine_room sent ${JSON.stringify(rooms)}`);
      await checkA11y(page, 'settings notifications');
      await page.screenshot({ path: join(artifacts, 'settings-spine.png') });
    },
  ],
  [
    'privacy keeps a single memory location, moves converted notes, shows local-only storage and exports the log to the chosen file',
    async (page, base, { check, artifacts }) => {
      await open(page, base);
      const nav = page.getByRole('navigation', { name: 'Settings sections' });
      await nav.getByRole('button', { name: 'Privacy and storage' }).click();
      await page.getByText('Off, local-only').waitFor();
      check((await page.getByRole('button', { name: 'Sync now' }).count()) === 0, '"Sync now" shown in local mode');
      const remove = page.getByRole('button', { name: 'Remove' });
      check(await remove.isDisabled(), 'the only memory location can be removed');
      check((await remove.getAttribute('title')) === 'Add another folder first', 'no reason on the disabled Remove');
      await page.getByText('2 converted notes next to your PDFs').waitFor();
      await checkA11y(page, 'privacy and storage');
      await page.screenshot({ path: join(artifacts, 'settings-privacy.png') });
      await page.getByRole('button', { name: 'Move them' }).click();
      await page.getByText('Moved 2 notes into the memory folder.').waitFor();
      check(
        (await argsOf(page, 'memory_scope')).some((a) => a.op === 'legacy_move'),
        'no legacy_move sent',
      );

      await page.getByRole('button', { name: 'Open log' }).click();
      await page.getByText('Memory forgotten').waitFor();
      await page.getByRole('button', { name: 'Export log' }).click();
      await page.getByText('Saved 1 entry to norva-audit.csv.').waitFor();
      const [save] = await argsOf(page, 'plugin:dialog|save');
      check(save.options.defaultPath === 'norva-audit.csv', `save dialog offered ${JSON.stringify(save)}`);
      const writes = await argsOf(page, 'write_file');
      check(writes.length === 1 && writes[0].path === '/home/norva/Downloads/norva-audit.csv', `wrote ${JSON.stringify(writes)}`);
      await checkA11y(page, 'security log');
      await page.screenshot({ path: join(artifacts, 'settings-log.png') });
    },
  ],
  [
    'settings shows the team sections in the internal mode; the help menu opens a bug report',
    async (page, base, { check, artifacts }) => {
      await open(page, base, { staff: true });
      const nav = page.getByRole('navigation', { name: 'Settings sections' });
      await nav.getByRole('button', { name: 'Team', exact: true }).click();
      await page.getByText('Acme. 2 members.').waitFor();
      await page.getByRole('table').getByText('Invite sent').waitFor();
      await checkA11y(page, 'the Team section');
      await page.screenshot({ path: join(artifacts, 'settings-team.png') });
      await page.getByRole('button', { name: 'What this team shares' }).click();
      await page.getByRole('heading', { name: 'Team memory', level: 2 }).waitFor();
      await page.locator('.team-figures', { hasText: '3Shared items' }).waitFor();
      await page.getByRole('button', { name: 'Auto', exact: true }).click();
      await page.getByText('Automatically', { exact: true }).waitFor();
      const modes = await argsOf(page, 'team_sync_mode_set');
      check(JSON.stringify(modes) === JSON.stringify([{ teamId: 't1', syncMode: 'auto' }]), `team_sync_mode_set sent ${JSON.stringify(modes)}`);
      await checkA11y(page, 'the Team memory section');
      await page.screenshot({ path: join(artifacts, 'settings-team-memory.png') });

      await nav.getByRole('button', { name: 'Internal' }).click();
      await page.getByText('Features hidden from users').waitFor();
      await checkA11y(page, 'the internal page');
      await page.getByRole('radio', { name: /View as normal user/ }).check();
      check((await nav.getByRole('button', { name: 'Team', exact: true }).count()) === 0, 'Team still shown when viewing as a user');
      await nav.getByRole('button', { name: 'Internal' }).waitFor();

      await page.getByRole('button', { name: 'Back to bots' }).click();
      await page.getByRole('button', { name: 'Help and feedback' }).click();
      await page.getByRole('menuitem', { name: 'Report a bug' }).click();
      await page.getByRole('dialog', { name: 'Report a bug' }).waitFor();
      await checkA11y(page, 'the support dialog from the help menu');
    },
  ],
];
