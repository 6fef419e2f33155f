import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { readPlan } from '../../api/replies/botsImport';
import { readCandidates } from '../../api/replies/botsSetup';
import { installBridge } from '../../shell/bridge';
import type { Step } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { fullName, kindTexts, planHead, SOURCES } from './flows';
import { ImportPage } from './ImportPage';
import { pickerHead } from './ListPicker';
import { PasteFlow } from './PasteFlow';

// The import page and the flows it launches, against a stand-in shell that
// answers bots routes by name.

afterEach(() => installBridge(null));

const ok = (data: unknown): Step => ({ value: { ok: true, data } });
function world(routes: Record<string, (args: Record<string, unknown>) => Step>) {
  const tb = shell({
    bots_call: (a) => {
      const route = String(a.route);
      const answer = routes[route];
      return answer ? answer((a.args ?? {}) as Record<string, unknown>) : { value: { ok: false, error: `${route} is not here` } };
    },
  });
  const sent = (route: string) =>
    tb.callsOf('bots_call').filter((c) => (c.args as { route: string }).route === route).map((c) => (c.args as { args: unknown }).args);
  return { tb, sent };
}

const PLAN = {
  ok: true,
  structured: true,
  plan: {
    instructions: 'You plan trips.',
    skills: [
      { name: 'Flights', what: 'Finds flights' },
      { name: 'Hotels', what: 'Books rooms' },
    ],
    memory: ['Prefers aisle seats'],
    routines: [
      { name: 'Deals', understood: true, said_as: 'each Monday' },
      { name: 'Vague', understood: false, said_as: 'sometimes' },
    ],
  },
  warnings: ['One routine was not understood.'],
};

describe('the manual flow per kind', () => {
  it.each([
    ['claude_code', 'Claude Code', 'Same result, by hand. Nothing in Claude Code is changed.', 'Open Claude Code and paste the request below.'],
    ['codex', 'Codex', 'Same result, by hand. Nothing in Codex is changed.', 'Open Codex and paste the request below.'],
    ['claude_app', 'Claude Desktop or claude.ai', 'Norva cannot look inside Claude Desktop or claude.ai, so this takes one paste. Nothing there is changed.', 'Open the project or chat you want to bring over and paste the request below.'],
    ['chatgpt', 'ChatGPT', 'Norva cannot look inside ChatGPT, so this takes one paste. Nothing there is changed.', /^Open the chat or custom GPT/],
    ['gemini', 'Claude Desktop or claude.ai', /Claude Desktop or claude\.ai, so this takes one paste/, /^Open the project or chat/],
  ])('%s: where, line and steps', (kind, where, line, step) => {
    const t = kindTexts(kind);
    expect(t.where).toBe(where);
    expect(t.line).toMatch(line);
    expect(t.steps[0]).toMatch(step);
  });

  it('reviews only a named reply of 10 characters, then sends the ticked entries', async () => {
    const { sent } = world({
      bots_importfrom_request: () => ok({ text: 'Describe your setup as JSON.' }),
      bots_importfrom_preview: () => ok(PLAN),
      bots_importfrom_apply: () => ok({ created: [{ name: 'Trips' }], rules: 1, routines: [{ id: 'r1', name: 'Deals', when: 'Mondays', enabled: false }] }),
    });
    render(<PasteFlow kind="chatgpt" onImported={() => {}} />);
    await screen.findByText('Describe your setup as JSON.');
    expect(screen.getByText('Bring a bot over from ChatGPT')).toBeTruthy();
    const review = screen.getByRole<HTMLButtonElement>('button', { name: 'Review what it contains' });
    fireEvent.change(screen.getByLabelText('Name for the bot in Norva'), { target: { value: 'Trips' } });
    fireEvent.change(screen.getByLabelText('Paste the reply from ChatGPT'), { target: { value: '  123456789  ' } });
    expect(review.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Paste the reply from ChatGPT'), { target: { value: '1234567890' } });
    expect(review.disabled).toBe(false);
    fireEvent.click(review);
    await screen.findByText("Found 2 skills, 1 memory line and 1 routine. Untick anything you don't want.");
    // The routine that was not understood is neither counted nor listed.
    expect(screen.queryByText(/Vague/)).toBeNull();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Flights: Finds flights' }));
    fireEvent.click(screen.getByRole('button', { name: 'Confirm and add to Norva' }));
    await screen.findByText('Added Trips. 1 memory lines saved.');
    expect(sent('bots_importfrom_apply')).toEqual([
      { name: 'Trips', text: '1234567890', kind: 'chatgpt', pick: { skills: [1], memory: [0], routines: [0] } },
    ]);
    expect(screen.getByText('Mondays. Off until you turn it on.')).toBeTruthy();
  });

  it('says when a reply is not in the expected form, and when a name is taken', async () => {
    world({
      bots_importfrom_request: () => ok({ text: 'Request.' }),
      bots_importfrom_preview: () => ok({ ok: true, structured: false, plan: { instructions: 'Be kind.' } }),
      bots_importfrom_apply: () => ok({ created: [] }),
    });
    render(<PasteFlow kind="claude_code" onImported={() => {}} />);
    fireEvent.change(screen.getByLabelText('Name for the bot in Norva'), { target: { value: 'Kind' } });
    fireEvent.change(screen.getByLabelText('Paste the reply from Claude Code'), { target: { value: 'Be kind to everyone.' } });
    fireEvent.click(screen.getByRole('button', { name: 'Review what it contains' }));
    await screen.findByText('Added as instructions only.');
    fireEvent.click(screen.getByRole('button', { name: 'Confirm and add to Norva' }));
    await screen.findByText('A bot with that name is already in Norva. Pick another name.');
  });
});

describe('counts', () => {
  it('heads a plan review by what it holds', () => {
    expect(planHead(readPlan(PLAN))).toBe("Found 2 skills, 1 memory line and 1 routine. Untick anything you don't want.");
    expect(planHead(readPlan({ ok: true, structured: false }))).toBe('Added as instructions only.');
  });

  it('heads the list picker by what will come in', () => {
    const c = readCandidates([
      { id: 'a', name: 'A' },
      { id: 'b', name: 'B' },
      { id: 'c', name: 'C', exists: true },
    ]);
    expect(pickerHead(c, { a: true, b: true })).toBe('2 of 3 bots ready to come in');
    expect(pickerHead(c.slice(0, 2), { a: true, b: true })).toBe('2 bots');
    expect(pickerHead(c.slice(2), {})).toBe('1 bot already in Norva');
  });

  it('names a full setup "<agent> full", cut to 40 characters', () => {
    expect(fullName('Scout')).toBe('Scout full');
    expect(fullName('N'.repeat(38))).toBe(`${'N'.repeat(38)} f`);
  });
});

describe('the import page', () => {
  it('shows only the admin line when a policy rules importing out', async () => {
    world({ bots_model_get: () => ok({ policy: { own_servers_only: true } }) });
    render(<ImportPage />);
    await screen.findByText('Importing from other AI apps is switched off by your admin.');
    expect(screen.queryByText('Bring in bots')).toBeNull();
  });

  it('scans Claude Code, preselects what is new, and adds the chosen with the projects looked in', async () => {
    let imported = 0;
    const { sent } = world({
      bots_model_get: () => ok({ policy: {} }),
      bots_importfrom_ai_ready: () => ok({ available: false }),
      bots_importfrom_ai_status: () => ok({ state: 'idle' }),
      bots_importfrom_scan: () =>
        ok({
          items: [
            { id: 'a', name: 'Reviewer', kind: 'agent' },
            { id: 'b', name: 'Writer', kind: 'agent', exists: true },
            { id: 'c', name: 'Fresh', kind: 'skill', fresh: true },
          ],
        }),
      bots_importfrom_run: () => ok({ created: [{ name: 'Reviewer' }], skipped: [], routines: [] }),
    });
    render(<ImportPage onImported={() => imported++} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Choose Turn Claude skills into bots' }));
    await screen.findByText('3 found. Pick what to bring in. You see each one before anything is saved.');
    const list = screen.getByRole('list', { name: 'Found in Claude' });
    expect(within(list).getByRole<HTMLInputElement>('checkbox', { name: 'Reviewer' }).checked).toBe(true);
    expect(within(list).getByRole<HTMLInputElement>('checkbox', { name: 'Writer' }).disabled).toBe(true);
    expect(within(list).getByRole<HTMLInputElement>('checkbox', { name: 'Fresh' }).checked).toBe(false);
    fireEvent.change(screen.getByLabelText(/Also look inside a project folder/), { target: { value: '/code/shop' } });
    fireEvent.click(screen.getByRole('button', { name: 'Look' }));
    await screen.findByText('Also looked in: /code/shop');
    await waitFor(() => expect(sent('bots_importfrom_scan')).toHaveLength(2));
    fireEvent.click(await screen.findByRole('button', { name: 'Add 1 to Norva' }));
    await screen.findByText('Added 1 bot. Nothing was changed in Claude.');
    expect(sent('bots_importfrom_run')).toEqual([{ source: 'claude', projects: ['/code/shop'], ids: ['a'] }]);
    expect(imported).toBe(1);
  });
});

describe('the import block inside another screen', () => {
  it('offers the same eight sources as an "Import bots from" menu, and a choice opens that source', async () => {
    const { sent } = world({
      bots_model_get: () => ok({ policy: {} }),
      bots_import_scan: () => ok({ agents: [] }),
      bots_importfrom_agents_request: () => ok({ text: 'List every agent.' }),
    });
    render(<ImportPage embedded />);
    fireEvent.click(await screen.findByRole('button', { name: 'Import bots from' }));
    const menu = screen.getByRole('menu', { name: 'Import bots from' });
    expect(within(menu).getAllByRole('menuitem').map((i) => i.textContent)).toEqual(SOURCES.map((s) => `${s.title}${s.line}. ${s.effort}.`));
    // Each is named by its title; what it brings over is its description.
    for (const s of SOURCES) within(menu).getByRole('menuitem', { name: s.title, description: `${s.line}. ${s.effort}.` });
    // The page's own title, lead and rows are not repeated inside the host.
    expect(screen.queryByRole('heading', { name: 'Import bots' })).toBeNull();
    expect(screen.queryByRole('button', { name: /^Choose / })).toBeNull();

    fireEvent.click(screen.getByRole('menuitem', { name: 'Grok Bot' }));
    await screen.findByText('No bots found. Open the Grok Bot app once, then try again.');
    expect(sent('bots_import_scan')).toEqual([{ source: 'grok_bot' }]);
  });

  it('stays shut when the admin switched importing off', async () => {
    world({ bots_model_get: () => ok({ policy: { own_servers_only: true } }) });
    render(<ImportPage embedded />);
    await screen.findByText('Importing from other AI apps is switched off by your admin.');
    expect(screen.queryByRole('button', { name: 'Import bots from' })).toBeNull();
  });
});
