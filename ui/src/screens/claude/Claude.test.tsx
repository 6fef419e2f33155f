import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { readInventory } from '../../api/replies/claude';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { FindingCard } from './Findings';
import ClaudeSetup from './index';

// The Claude setup screen against a stand-in shell: the scout switched on,
// plugins switched off and back, a skill hidden by its folder, and each
// kind of finding drawn its own way.

afterEach(() => installBridge(null));

const PLUGINS = [
  { key: 'lint@one', name: 'lint', marketplace: 'one', enabled: true, descTokensEst: 900 },
  { key: 'lint@two', name: 'lint', marketplace: 'two', enabled: true, descTokensEst: 400 },
];

const INVENTORY = {
  ok: true,
  enabled: true,
  artifactList: [
    { id: 's', type: 'skill', name: 'deploy', scope: 'global', path: '/h/.claude/skills/deploy/SKILL.md', descTokensEst: 120 },
    { id: 'a', type: 'agent', name: 'reviewer', scope: 'global', path: '/h/.claude/agents/reviewer.md', descTokensEst: 80 },
  ],
  plugins: PLUGINS,
  actions: [
    {
      id: 'unused-plugins',
      findingKind: 'unused-plugins',
      title: 'Switch off plugins you never use',
      why: 'They load every session.',
      fix: 'plugins',
      tokens: 1300,
      plugins: PLUGINS.map(({ key, name, marketplace }) => ({ key, name, marketplace })),
    },
  ],
  cost: { total: 1500, claudeMd: 1300, yourItems: 200, plugins: 0 },
};

describe('the Claude setup screen', () => {
  it('turns the scout on and rescans when nothing was scanned yet', async () => {
    let on = false;
    const tb = shell({
      claudemode_inventory: () => ({ value: on ? INVENTORY : { ok: true, enabled: false } }),
      set_agent: () => {
        on = true;
        return { value: { ok: true } };
      },
      get_ignore: { value: { folders: [], files: [] } },
    });
    render(<ClaudeSetup />);
    await screen.findByText(/The Claude Code scout is off, so nothing has been scanned yet\./);
    expect(screen.getByText('One switch away from seeing your whole Claude setup.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Turn on the scout' }));
    await screen.findByText('tokens before you type');
    expect(tb.callsOf('set_agent').map((c) => c.args)).toEqual([{ id: 'claudemode', on: true }]);
    expect(tb.callsOf('claudemode_inventory').map((c) => (c.args as { force: boolean }).force)).toEqual([false, true]);
  });

  it('switches off the chosen plugins, offers undo with the same keys, and says when a switch fails', async () => {
    let fail = false;
    const tb = shell({
      claudemode_inventory: { value: INVENTORY },
      claudemode_action: () => (fail ? { value: { ok: false } } : { value: { ok: true, names: ['lint'] } }),
      get_ignore: { value: { folders: [], files: [] } },
    });
    render(<ClaudeSetup />);
    // Two plugins of one name are told apart by their marketplace.
    await screen.findByText('lint (one), lint (two)');
    fireEvent.click(screen.getByRole('button', { name: 'Switch off 2 plugins' }));
    await screen.findByText(/Switched off 2 plugins\. Takes effect in your next Claude Code session\./);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(screen.queryByText(/Switched off 2 plugins\./)).toBeNull());
    expect(tb.callsOf('claudemode_action').map((c) => c.args)).toEqual([
      { op: 'pluginOff', key: 'lint@one,lint@two', name: null },
      { op: 'pluginOn', key: 'lint@one,lint@two', name: null },
    ]);

    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Switch off 2 plugins' }));
    expect(await screen.findByText('Norva could not change that plugin.')).toBeTruthy();
  });

  it('hides a skill by adding its folder to the ignore rules, and marks it when shown again', async () => {
    const tb = shell({
      claudemode_inventory: { value: INVENTORY },
      get_ignore: { value: { folders: [], files: [] } },
      add_ignore: { value: { folders: ['/h/.claude/skills/deploy'], files: [] } },
    });
    render(<ClaudeSetup />);
    fireEvent.click(await screen.findByRole('tab', { name: 'Skills' }));
    const card = (await screen.findByText('deploy')).closest('article')!;
    fireEvent.click(within(card).getByRole('button', { name: 'Exclude from Norva' }));
    await screen.findByRole('button', { name: 'Show hidden (1)' });
    expect(tb.callsOf('add_ignore').map((c) => c.args)).toEqual([{ path: '/h/.claude/skills/deploy', kind: 'folder', ai: false }]);
    fireEvent.click(screen.getByRole('button', { name: 'Show hidden (1)' }));
    expect(await screen.findByText('hidden from Norva')).toBeTruthy();
  });
});

describe('findings by kind', () => {
  const list = [
    { id: 'p', name: 'deploy', type: 'skill', scope: 'project:shop', path: '/shop/deploy/SKILL.md', mtime: 10 * 86_400_000 },
    { id: 'g', name: 'deploy', type: 'skill', scope: 'global', path: '/h/deploy/SKILL.md', mtime: 13 * 86_400_000 },
  ];
  const refs = [
    { id: 'p', name: 'deploy', path: '/shop/deploy/SKILL.md' },
    { id: 'g', name: 'deploy', path: '/h/deploy/SKILL.md' },
  ];

  it.each([
    ['shadowed', { severity: 'warn', artifacts: refs }, ['Shadowed · edits ignored', 'Loaded copy', 'Shadowed', '3 days newer than the loaded copy']],
    ['broken', { severity: 'warn', artifacts: refs.slice(0, 1) }, ['Broken · not loading', 'will not load', 'Claude cannot load this until the frontmatter is fixed.']],
    ['broken', { severity: 'info', artifacts: refs.slice(0, 1) }, ['Broken · cosmetic', 'loads, cosmetic issue']],
    ['bloat', { severity: 'warn', tokensEst: 12_000, pctOfContext: 6, artifacts: refs.slice(0, 1) }, ['~12k', '6.0%', 'loads by design']],
    ['overbroad', { currentDescription: 'Use for anything', artifacts: refs.slice(0, 1) }, ['Too broad · triggers wrong', 'Current description', '“Use for anything”']],
    ['contradiction', { lineA: 'Use tabs', lineB: 'Use spaces', artifacts: refs.slice(0, 1) }, ['“Use tabs”', 'conflicts with', '“Use spaces”', 'Found in a previous local pass.']],
    ['overlap', { artifacts: refs, passAt: 0 }, ['Overlap · you decide', 'project · shop', 'user']],
    ['drift', { artifacts: refs.slice(1) }, ['Drifted copy · differs here', /Every copy here loads, each in its own scope\./]],
  ])('a %s finding shows its own body', async (kind, extra, texts) => {
    shell({});
    const inv = readInventory({ artifactList: list, findings: [{ key: 'k', kind, summary: 'About deploy', ...extra }] });
    render(
      <FindingCard
        finding={inv.findings[0]!}
        inv={inv}
        visible={inv.artifactList}
        search=""
        startOpen
        openFile={() => {}}
        setNotice={() => {}}
        onDismissed={() => {}}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: /About deploy/ }));
    for (const t of texts) expect(screen.getAllByText(t, { exact: typeof t === 'string' ? false : undefined }).length).toBeGreaterThan(0);
  });

  it('loads a shadowed copy’s diff once, on demand', async () => {
    const tb = shell({
      claudemode_action: { value: { ok: true, diff: { diffs: [{ path: '/h/deploy/SKILL.md', added: ['new line'], removed: ['old line'], truncated: true }] } } },
    });
    const inv = readInventory({ artifactList: list, findings: [{ key: 'k', kind: 'shadowed', severity: 'warn', summary: 'About deploy', artifacts: refs }] });
    render(<FindingCard finding={inv.findings[0]!} inv={inv} visible={inv.artifactList} search="" startOpen openFile={() => {}} setNotice={() => {}} onDismissed={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: /About deploy/ }));
    expect(tb.callsOf('claudemode_action')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Show diff' }));
    await screen.findByText('− old line', { exact: false });
    expect(screen.getByText('diff truncated')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Hide diff' }));
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Show diff' }));
    expect(tb.callsOf('claudemode_action').map((c) => c.args)).toEqual([{ op: 'shadowDiff', key: 'k', name: null }]);
  });
});
