import { describe, expect, it } from 'vitest';
import { readBridgeInventory, readBridgeResult } from '../../api/replies/claude';
import { filterItems, resultLine, runnable, typeCounts, updatedAt } from './logic';

// The Codex bridge's rules: which actions run, how results read, and the inventory's filters.

describe('bridge actions', () => {
  const actions = readBridgeInventory({
    bridge: {
      actions: [
        { id: 'a', direction: 'claude-to-codex', operation: { kind: 'copy-skills', names: ['x'] } },
        { id: 'b', direction: 'codex-to-claude', operation: { kind: 'copy-skills' } },
        { id: 'c', direction: 'claude-to-codex' },
      ],
    },
  }).actions;

  it('offers Preview and Copy only for a planned copy from Claude into Codex', () => {
    expect(actions.map(runnable)).toEqual([true, false, false]);
  });

  it.each([
    [{ ok: true, dryRun: true, willCreate: [{ name: 'a', target: '/t/a' }, { name: 'b', target: '/t/b' }], skipped: [] }, '2 items would be created'],
    [{ ok: true, dryRun: false, created: [{ name: 'a', target: '/t/a' }], skipped: [] }, '1 item copied'],
    [{ ok: true, dryRun: false, created: [], skipped: [{ name: 'a' }, { name: 'b' }] }, '0 items copied · 2 already imported'],
  ])('a result reads as the user expects', (reply, line) => expect(resultLine(readBridgeResult(reply))).toBe(line));

  it('reads a refusal as its error', () => {
    expect(readBridgeResult({ ok: false, error: 'Only the copy-skills operation can be applied.', dryRun: true })).toMatchObject({
      ok: false,
      error: 'Only the copy-skills operation can be applied.',
    });
  });
});

describe('the technical inventory', () => {
  const items = readBridgeInventory({
    artifactList: [
      { name: 'deploy', type: 'skill', scope: 'global', syncClass: 'syncable', syncNote: 'Same shape', path: '/c/skills/deploy/SKILL.md' },
      { name: 'ship', type: 'skill', scope: 'codex', syncClass: null, syncNote: 'Codex skill', path: '/x/skills/ship/SKILL.md' },
      { name: 'AGENTS.md', type: 'agents-md', scope: 'codex', syncClass: null, syncNote: 'Codex instructions', path: '/x/AGENTS.md' },
    ],
  }).items;

  it.each([
    ['all', 'all', '', ['deploy', 'ship', 'AGENTS.md']],
    ['skill', 'all', '', ['deploy', 'ship']],
    ['all', 'syncable', '', ['deploy']],
    ['all', 'all', '  CODEX ', ['ship', 'AGENTS.md']],
    ['all', 'all', 'same shape', ['deploy']],
    ['all', 'all', 'needs review', []],
  ])('type %s, sync %s, search "%s"', (type, sync, q, names) => expect(filterItems(items, type, sync, q).map((i) => i.name)).toEqual(names));

  it('lists types by count', () => expect(typeCounts(items)).toEqual([{ type: 'skill', n: 2 }, { type: 'agents-md', n: 1 }]));

  it('stamps a rescan with two digits each', () => expect(updatedAt(new Date(2026, 0, 1, 9, 5, 3))).toBe('Updated 09:05:03'));
});
