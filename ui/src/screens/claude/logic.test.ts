import { describe, expect, it } from 'vitest';
import { readInventory, type Artifact, type FixAction } from '../../api/replies/claude';
import {
  contextShare,
  costLine,
  findingHead,
  findingsFor,
  hideTarget,
  itemMatches,
  namesLine,
  placeInventory,
  pluginNames,
  pluginsFigure,
  scopeName,
  stableOrder,
  tokens,
} from './logic';

const art = (over: Partial<Artifact>): Artifact => ({
  id: over.name ?? 'x',
  type: 'skill',
  name: 'x',
  description: '',
  scope: 'global',
  path: '/h/.claude/x.md',
  mtime: null,
  broken: [],
  descTokensEst: 0,
  tokensEst: 0,
  alwaysLoaded: false,
  ...over,
});

const action = (id: string, findingKind: string | null = null): FixAction => ({
  id,
  title: id,
  why: '',
  severity: 'info',
  tokens: 0,
  fix: 'prompt',
  plugins: [],
  prompt: '',
  files: [],
  findingKind,
  key: id,
});

describe('token figures and their words', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.0k'],
    [1549, '1.5k'],
    [9999, '10.0k'],
    [10_000, '10k'],
    [12_499, '12k'],
    [187_600, '188k'],
  ])('%d tokens read %s', (n, text) => expect(tokens(n)).toBe(text));

  it('names only the parts that cost something', () => {
    expect(costLine({ total: 13_000, claudeMd: 12_000, yourItems: 0, plugins: 1500 })).toBe(
      "Loaded into every Claude Code session: CLAUDE.md 12k, plugins 1.5k. Each project's own memory comes on top.",
    );
    expect(costLine({ total: 0, claudeMd: 0, yourItems: 0, plugins: 0 })).toBe('Loaded into every Claude Code session.');
  });

  it('counts the plugins switched on and says what else is installed', () => {
    const p = (enabled: boolean) => readInventory({ plugins: [{ key: `k${Math.random()}`, enabled }] }).plugins[0]!;
    expect(pluginsFigure([p(true), p(false), p(false)])).toEqual({ n: 1, word: 'plugin switched on', line: '2 more installed but switched off.' });
    expect(pluginsFigure([p(true), p(true)]).line).toBe('Every installed plugin is on.');
    expect(pluginsFigure([])).toEqual({ n: 0, word: 'plugins switched on', line: 'No plugins installed.' });
  });

  it('gives a bloated file its share of a 200k window', () => {
    const f = readInventory({ findings: [{ key: 'b', kind: 'bloat', tokensEst: 1000 }] }).findings[0]!;
    expect(contextShare(f)).toBe('<1%');
    expect(contextShare({ ...f, pctOfContext: 6.25 })).toBe('6.3%');
  });
});

describe('suggested fixes keep their places across reloads', () => {
  it('keeps first-seen order, puts new ones after, and holds one place for each kind that changes its id', () => {
    const first = stableOrder([action('b'), action('unused-1', 'unused-plugins'), action('a')], []);
    expect(first.ordered.map((a) => a.id)).toEqual(['b', 'unused-1', 'a']);
    // The brain answers in another order, with the unused-plugins fix under a new id and a new fix.
    const second = stableOrder([action('new'), action('a'), action('unused-2', 'unused-plugins'), action('b')], first.seen);
    expect(second.ordered.map((a) => a.id)).toEqual(['b', 'unused-2', 'a', 'new']);
    // A fix that went away and came back takes its old place.
    const third = stableOrder([action('a'), action('b')], second.seen);
    expect(stableOrder([action('new'), action('b'), action('a')], third.seen).ordered.map((a) => a.id)).toEqual(['b', 'a', 'new']);
  });

  it('keeps the plugins in the order they first had while switches change', () => {
    const reply = (aOn: boolean) =>
      readInventory({
        plugins: [
          { key: 'a', enabled: aOn, descTokensEst: 10 },
          { key: 'b', enabled: true, descTokensEst: 500 },
          { key: 'c', enabled: false, unused: true },
        ],
      });
    const first = placeInventory(reply(true), { actions: [], plugins: null });
    expect(first.inv.plugins.map((p) => p.key)).toEqual(['b', 'a', 'c']);
    expect(placeInventory(reply(false), first.places).inv.plugins.map((p) => p.key)).toEqual(['b', 'a', 'c']);
  });
});

describe('plugin names', () => {
  it('adds the marketplace only where two plugins share a name', () => {
    const list = [
      { key: 'lint@one', name: 'lint', marketplace: 'one' },
      { key: 'lint@two', name: 'lint', marketplace: 'two' },
      { key: 'docs@one', name: 'docs', marketplace: 'one' },
    ];
    expect([...pluginNames(list).values()]).toEqual(['lint (one)', 'lint (two)', 'docs']);
    // Within an action the twin may be elsewhere in the installed list.
    expect([...pluginNames([list[0]!], list).values()]).toEqual(['lint (one)']);
  });

  it('names at most six, then how many more', () => {
    expect(namesLine(['a', 'b', 'c'])).toBe('a, b, c');
    expect(namesLine(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'])).toBe('a, b, c, d, e, f, and 2 more');
  });
});

describe('items, search and hiding', () => {
  const deploy = art({ name: 'deploy', type: 'skill', scope: 'project:shop', description: 'Ships the site', path: '/code/shop/.claude/skills/deploy/SKILL.md' });
  const reviewer = art({ name: 'reviewer', type: 'agent', scope: 'global', path: '/h/.claude/agents/reviewer.md' });

  it.each([
    ['deploy', 'all', true],
    ['SHIPS', 'all', true],
    ['skills', 'all', true],
    ['project · shop', 'all', true],
    ['/code/shop', 'all', true],
    ['deploy', 'agent', false],
    ['', 'skill', true],
    ['review', 'all', false],
  ])('"%s" in view %s matches the skill: %s', (q, view, hit) => expect(itemMatches(deploy, view, q)).toBe(hit));

  it('matches agents by their scope name', () => expect(itemMatches(reviewer, 'all', 'user')).toBe(true));

  it('hides a SKILL.md skill by its folder, an agent by its file, and no MCP server', () => {
    expect(hideTarget(deploy)).toEqual({ path: '/code/shop/.claude/skills/deploy', kind: 'folder' });
    expect(hideTarget(reviewer)).toEqual({ path: '/h/.claude/agents/reviewer.md', kind: 'file' });
    expect(hideTarget(art({ type: 'mcp-config' }))).toBeNull();
  });

  it.each([
    ['global', 'user'],
    ['desktop', 'Claude Desktop'],
    ['claude-code', 'Claude Code'],
    ['plugin:lint', 'plugin · lint'],
    ['project:shop', 'project · shop'],
  ])('scope %s reads %s', (scope, name) => expect(scopeName(scope)).toBe(name));
});

describe('findings', () => {
  const inv = readInventory({
    artifactList: [
      { id: 'a', name: 'deploy', type: 'skill', scope: 'global', path: '/a' },
      { id: 'p', name: 'lint', type: 'skill', scope: 'plugin:tools', path: '/p' },
    ],
    findings: [
      { key: 'i', kind: 'overlap', severity: 'info', summary: 'deploy overlaps', artifacts: [{ id: 'a', name: 'deploy', path: '/a' }] },
      { key: 'w', kind: 'broken', severity: 'warn', summary: 'deploy is broken', artifacts: [{ id: 'a', name: 'deploy', path: '/a' }] },
      { key: 'plug', kind: 'bloat', severity: 'warn', summary: 'plugin only', artifacts: [{ id: 'p', name: 'lint', scope: 'plugin:tools', path: '/p' }] },
    ],
  });

  it('shows warnings first and never a finding about plugin items alone', () => {
    expect(findingsFor(inv.findings, inv.artifactList, '').map((f) => f.key)).toEqual(['w', 'i']);
    expect(findingsFor(inv.findings, inv.artifactList, 'overlaps').map((f) => f.key)).toEqual(['i']);
  });

  it.each([
    ['shadowed', 'warn', 'Shadowed · edits ignored'],
    ['shadowed', 'info', 'Shadowed · harmless duplicate'],
    ['broken', 'warn', 'Broken · not loading'],
    ['broken', 'info', 'Broken · cosmetic'],
    ['bloat', 'warn', 'Always loaded · token cost'],
    ['overbroad', 'info', 'Too broad · triggers wrong'],
    ['drift', 'info', 'Drifted copy · differs here'],
    ['overlap', 'info', 'Overlap · you decide'],
    ['contradiction', 'warn', 'Contradiction · your call'],
    ['memory-overflow', 'warn', 'Memory cut off'],
    ['something-new', 'info', 'something-new'],
  ])('a %s finding (%s) is headed "%s"', (kind, severity, head) => {
    const f = readInventory({ findings: [{ key: 'k', kind, severity }] }).findings[0]!;
    expect(findingHead(f)).toBe(head);
  });
});
