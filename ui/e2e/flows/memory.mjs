// Flows of the memory page, the memory map, the entities, brain pages,
// Library and inbox screens, in the classic view with the staff account.
import { join } from 'node:path';
import { checkA11y } from '../axe.mjs';

async function classic(page, base, fixture, view, extra = '') {
  await page.addInitScript(() => {
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    localStorage.setItem('norva-classic-view', '1');
  });
  await page.goto(`${base}/?testBridge=${fixture}&screen=app&view=${view}${extra}`);
}

const argsOf = (page, name) =>
  page.evaluate((n) => window.__NORVA_TEST__.calls.filter((c) => c.kind === 'invoke' && c.name === n).map((c) => c.args), name);


export const flows = [
  [
    "the bots home's Memory screen opens from the rail and gives the chat back",
    async (page, base, { check, artifacts }) => {
      await page.addInitScript(() => {
        localStorage.removeItem('norva-classic-view');
        localStorage.removeItem('norva-start-on');
      });
      await page.goto(`${base}/?testBridge=memory&screen=app`);
      const screens = page.getByRole('navigation', { name: 'Screens' });
      await screens.getByRole('button', { name: 'Memory' }).click();
      await page.getByText('4 things Norva remembers. Your bots and AI apps use them too.').waitFor();
      check((await screens.getByRole('button', { name: 'Memory' }).getAttribute('aria-current')) === 'page', 'the Memory button is not marked current');
      await checkA11y(page, "the bots home's Memory screen");
      await page.screenshot({ path: join(artifacts, 'memory-home.png') });
      await screens.getByRole('button', { name: 'Memory' }).click();
      await page.getByRole('region', { name: 'Memory' }).waitFor({ state: 'detached' });
    },
  ],
  [
    'the memory page of an empty brain adds a notes folder, follows its build and lists the memories it made',
    async (page, base, { check, artifacts }) => {
      await classic(page, base, 'memory-empty', 'memory');
      await page.getByText('Norva learns from your notes and chats, then every bot and AI app you use can remember it.').waitFor();
      await checkA11y(page, 'the empty memory page');
      await page.getByRole('button', { name: 'Add a notes folder' }).click();
      await page.getByText('Added. Norva is reading it now, and memories show up here as they land.').waitFor();
      const dialog = await argsOf(page, 'plugin:dialog|open');
      check(dialog.length === 1 && dialog[0].options.directory === true && dialog[0].options.title === 'Add a notes folder for Norva to read', `dialog ${JSON.stringify(dialog)}`);
      // Reading the scope (why the page is empty) changes nothing; the one change is the folder added.
      const scope = (await argsOf(page, 'memory_scope')).filter((a) => a.op !== 'get');
      check(JSON.stringify(scope) === JSON.stringify([{ op: 'add', folders: ['/home/norva/Notes'] }]), `memory_scope ${JSON.stringify(scope)}`);
      await page.getByText(/^Reading your notes\. \d of 4, \d new memories$/).waitFor();
      await page.screenshot({ path: join(artifacts, 'memory-empty.png') });
      // The build ends: the page loads again and lists what it learned.
      await page.getByText('4 things Norva remembers. Your bots and AI apps use them too.').waitFor({ timeout: 10_000 });
      await page.getByText('Jane Doe leads the Falcon launch').first().waitFor();
      await page.getByRole('tab', { name: 'Sources' }).click();
      await page.getByRole('button', { name: /Notes/ }).first().waitFor();
    },
  ],
  [
    'forgetting a memory from its row, in a list or a search, takes it off the list and off the count',
    async (page, base, { check }) => {
      await classic(page, base, 'memory', 'memory');
      await page.getByText('4 things Norva remembers. Your bots and AI apps use them too.').waitFor();
      const row = page.locator('.memory-row', { hasText: 'Jane Doe leads the Falcon launch' }).first();
      await row.getByRole('button', { name: 'Forget', exact: true }).click();
      await row.getByRole('button', { name: 'Forget it' }).click();
      await page.getByText('3 things Norva remembers. Your bots and AI apps use them too.').waitFor();
      check((await page.getByRole('region', { name: 'Memory' }).getByText('Jane Doe leads the Falcon launch').count()) === 0, 'the forgotten row is still listed');
      // Forgotten from a search's results, the count follows too, without the page opened again.
      await page.getByRole('searchbox', { name: 'Search your memory' }).fill('blue');
      const found = page.getByRole('region', { name: 'Search results' }).locator('.memory-row', { hasText: 'Blue Harbor Ltd ships on Tuesdays' });
      await found.getByRole('button', { name: 'Forget', exact: true }).click();
      await found.getByRole('button', { name: 'Forget it' }).click();
      await page.getByText('2 things Norva remembers. Your bots and AI apps use them too.').waitFor();
    },
  ],
  [
    'the People tab with no people yet finds them from the memories',
    async (page, base, { check }) => {
      await classic(page, base, 'memory-no-people', 'memory');
      await page.getByRole('tab', { name: 'People' }).click();
      await page.getByText('No people, companies or topics yet.').waitFor();
      check((await page.getByText('No matches.').count()) === 0, 'an empty brain of people says "No matches."');
      await checkA11y(page, 'the People tab without people');
      await page.getByRole('button', { name: 'Find people and topics' }).click();
      await page.getByRole('listbox', { name: 'People' }).getByText('Jane Doe').waitFor();
      const built = await argsOf(page, 'entities_build');
      check(JSON.stringify(built) === JSON.stringify([{ force: false }]), `entities_build ${JSON.stringify(built)}`);
    },
  ],
  [
    'a memory search shows only the answer to the newest request',
    async (page, base, { check, artifacts }) => {
      // The page's clock is ours: the 280 ms wait and the late answer happen when the flow says so.
      await page.clock.install();
      await classic(page, base, 'memory', 'memory');
      await page.getByText('4 things Norva remembers. Your bots and AI apps use them too.').waitFor();
      await page.getByText('Jane Doe leads the Falcon launch').first().waitFor();
      await checkA11y(page, 'the memory page');
      await page.clock.pauseAt(Date.now() + 60_000);
      const search = page.getByRole('searchbox', { name: 'Search your memory' });
      await search.fill('fal');
      // Past the wait the request for "fal" is out, and its answer takes 1.5 s; then the text grows.
      await page.clock.runFor(300);
      await search.fill('falcon');
      await page.clock.runFor(300);
      await page.getByText('1 match for \u201cfalcon\u201d').waitFor();
      // The answer to "fal" comes back late and must not replace it.
      await page.clock.runFor(1500);
      const sent = (await argsOf(page, 'list_memories')).filter((a) => a.q).map((a) => a.q);
      check(JSON.stringify(sent) === JSON.stringify(['fal', 'falcon']), `searches ${JSON.stringify(sent)}`);
      const results = page.getByRole('region', { name: 'Search results' });
      await page.getByText('1 match for \u201cfalcon\u201d').waitFor();
      check((await results.getByText('Jane Doe leads the Falcon launch').count()) === 1, 'the newest answer is not shown');
      check((await results.getByText('Blue Harbor Ltd ships on Tuesdays').count()) === 0, 'the stale answer replaced the newest');
      await page.screenshot({ path: join(artifacts, 'memory-search.png') });
      await page.clock.resume();
      await search.press('Escape');
      await page.getByRole('tab', { name: 'Memories' }).waitFor();
    },
  ],
  [
    'the memory map draws nodes in the legend colours and opens a node panel',
    async (page, base, { check, artifacts }) => {
      await classic(page, base, 'memory', 'memory');
      await page.getByRole('tab', { name: 'Map' }).click();
      await page.getByText('Your people, tools, companies and topics, grouped by type, from 4 memories.').waitFor();
      const legend = await page.locator('.map-legend button').evaluateAll((buttons) =>
        buttons.map((b) => [b.textContent.trim(), getComputedStyle(b.querySelector('.map-swatch')).backgroundColor]),
      );
      const want = { People: 'rgb(91, 140, 255)', Companies: 'rgb(47, 174, 143)', Projects: 'rgb(217, 111, 176)', Topics: 'rgb(224, 101, 138)' };
      check(JSON.stringify(Object.fromEntries(legend)) === JSON.stringify(want), `legend ${JSON.stringify(legend)}`);
      const fills = await page.locator('.map-node circle').evaluateAll((cs) => cs.map((c) => getComputedStyle(c).fill));
      check(fills.length === 6, `${fills.length} nodes`);
      const palette = new Set(Object.values(want));
      check(fills.every((f) => palette.has(f)), `fills ${JSON.stringify(fills)}`);
      await checkA11y(page, 'the memory map');
      await page.getByRole('button', { name: 'Jane Doe, Person' }).click();
      const panel = page.getByRole('complementary', { name: 'Jane Doe' });
      await panel.getByText('Connects to').waitFor();
      await panel.getByTitle('Jane Doe works at Acme').waitFor();
      await panel.getByText('Memories that mention Jane Doe').waitFor();
      await page.screenshot({ path: join(artifacts, 'memory-map.png') });
      // Hiding a type from the legend takes its nodes off the map.
      await page.locator('.map-legend button', { hasText: 'Companies' }).click();
      check((await page.locator('.map-node').count()) === 4, 'companies still drawn');
    },
  ],
  [
    'the classic view opens the memory map overlay with tool=graph, and Escape closes it',
    async (page, base) => {
      await classic(page, base, 'memory', 'notes', '&tool=graph');
      await page.getByRole('dialog', { name: 'Memory map' }).waitFor();
      await page.locator('.map-node').first().waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: 'Memory map' }).waitFor({ state: 'detached' });
    },
  ],
  [
    'approving three entities in bulk sends three confirmations; a kept-separate duplicate stays hidden',
    async (page, base, { check, artifacts }) => {
      await classic(page, base, 'memory', 'entities');
      await page.getByRole('button', { name: /Possible duplicates/ }).click();
      await page.getByText('\u201cJane Doe\u201d and \u201cjane\u201d (the same name written two ways)').waitFor();
      await page.getByRole('button', { name: 'Keep separate' }).click();
      await page.getByText('All caught up. Nothing to review.').waitFor();
      await page.getByRole('button', { name: 'All', exact: true }).click();
      await page.getByRole('checkbox', { name: 'Select Acme' }).waitFor();
      await checkA11y(page, 'the entities screen');
      await page.getByRole('checkbox', { name: 'Select Acme' }).click();
      // Shift selects every row to review between the two: Acme, Blue Harbor Ltd, Project Falcon.
      await page.getByRole('checkbox', { name: 'Select Project Falcon' }).click({ modifiers: ['Shift'] });
      await page.getByRole('button', { name: 'Approve 3' }).click();
      await page.getByText('Approved 3 entities.').waitFor();
      const confirmed = (await argsOf(page, 'entity_confirm')).map((a) => a.key).sort();
      check(JSON.stringify(confirmed) === JSON.stringify(['acme', 'blue-harbor-ltd', 'project-falcon']), `confirmed ${JSON.stringify(confirmed)}`);
      // The bulk action reloaded the suggestions; the one kept separate is still hidden.
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.filter((c) => c.name === 'entity_merge_suggestions').length >= 2);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      check((await page.getByRole('button', { name: /Possible duplicates/ }).count()) === 0, 'kept-separate suggestion came back');
      await page.screenshot({ path: join(artifacts, 'entities.png') });
    },
  ],
  [
    'brain pages open a wiki link by its slug, and About you refuses a blank edit',
    async (page, base, { check, artifacts }) => {
      await classic(page, base, 'memory', 'brain');
      await page.getByRole('heading', { name: 'Index' }).waitFor();
      await page.getByRole('link', { name: 'Blue Harbor Ltd' }).click();
      await page.getByText('Ships on Tuesdays.').waitFor();
      const read = (await argsOf(page, 'brain_page_read')).map((a) => a.relPath);
      check(read.at(-1) === 'company/blue-harbor-ltd.md', `read ${JSON.stringify(read)}`);
      await checkA11y(page, 'a brain page');
      await page.getByRole('button', { name: 'About you' }).click();
      await page.getByText('I live in Lisbon').waitFor();
      await page.getByRole('button', { name: 'Edit' }).nth(1).click();
      await page.getByRole('textbox', { name: 'Edit this fact' }).fill('   ');
      await page.getByRole('button', { name: 'Save' }).click();
      await page.getByText('Give it some text first.').waitFor();
      check((await argsOf(page, 'about_you_edit')).length === 0, 'a blank fact was sent');
      await page.screenshot({ path: join(artifacts, 'about-you.png') });
    },
  ],
  [
    'a Library pack saves the stance picked at its fork',
    async (page, base, { check, artifacts }) => {
      await classic(page, base, 'memory', 'library');
      await page.getByText('Recommended for you').waitFor();
      await checkA11y(page, 'the Library');
      await page.getByRole('button', { name: /Focus Blocks/ }).click();
      await page.getByText('When should deep work happen?').waitFor();
      await page.getByRole('button', { name: 'Whenever energy is highest' }).click();
      await page.getByText(/is now a memory in your brain, and 2 memories from this school are unlocked below/).waitFor();
      const sent = await argsOf(page, 'answer_fork');
      check(JSON.stringify(sent) === JSON.stringify([{ id: 'focus-blocks', which: 'b' }]), `answer_fork ${JSON.stringify(sent)}`);
      await checkA11y(page, 'a pack');
      await page.screenshot({ path: join(artifacts, 'library-pack.png') });
    },
  ],
  [
    'an inbox memory candidate is saved with its edited text, and the count reaches the frame',
    async (page, base, { check, artifacts }) => {
      await classic(page, base, 'memory', 'inbox');
      await page.getByRole('tab', { name: 'Candidates · 3' }).waitFor();
      await page.getByText('Partial match · 62%').waitFor();
      await checkA11y(page, 'the inbox');
      await page.getByRole('textbox', { name: 'Edit memory before saving' }).fill('  Jane prefers email for anything non-urgent ');
      await page.getByRole('button', { name: 'Save memory' }).click();
      await page.getByRole('tab', { name: 'Candidates · 2' }).waitFor();
      const sent = await argsOf(page, 'inbox_resolve');
      check(
        JSON.stringify(sent) === JSON.stringify([{ id: 'cand-1', action: 'approve', answer: 'Jane prefers email for anything non-urgent' }]),
        `inbox_resolve ${JSON.stringify(sent)}`,
      );
      const entry = page.getByRole('navigation', { name: 'Norva' }).getByRole('button', { name: /^Inbox/ });
      await entry.getByText('3', { exact: true }).waitFor();
      await page.screenshot({ path: join(artifacts, 'inbox.png') });
    },
  ],
  [
    "an AI app's suggestion to change a memory says what changes and who asked, and is approved as it stands",
    async (page, base, { check, artifacts }) => {
      await classic(page, base, 'memory', 'inbox');
      const card = page.getByRole('listitem', { name: 'Change a memory' });
      await card.getByText('Blue Harbor Ltd ships on Tuesdays \u2192 Blue Harbor Ltd ships on Wednesdays').waitFor();
      await card.getByText('AI app suggestion').waitFor();
      await card.getByText('Claude Desktop · 3h ago').waitFor();
      await card.getByRole('button', { name: 'Show context' }).click();
      await card.getByText('Why: The supplier moved its day').waitFor();
      await checkA11y(page, "an AI app's suggestion in the inbox");
      await page.screenshot({ path: join(artifacts, 'inbox-suggestion.png') });
      await card.getByRole('button', { name: 'Approve' }).click();
      await page.waitForFunction(() => window.__NORVA_TEST__.calls.some((c) => c.name === 'inbox_resolve'));
      const sent = await argsOf(page, 'inbox_resolve');
      check(JSON.stringify(sent) === JSON.stringify([{ id: 'mcp:0123456789abcdef', action: 'approve', answer: null }]), `inbox_resolve ${JSON.stringify(sent)}`);
    },
  ],
];
