import { describe, expect, it } from 'vitest';
import { readPushes, type Member } from '../../api/replies/team';
import { ownSelection, pickable, receivedInviteLines, sharedRows, shareArgs } from './rules';

const pushes = readPushes({
  pushes: [
    {
      push: { id: 'mine', pinned: false },
      pack: { ownerUserId: 'me' },
      items: [
        { itemType: 'skill', itemKey: 'a', name: 'A' },
        { itemType: 'skill', itemKey: 'b', name: 'B' },
        { itemType: 'agent', itemKey: 'rev', name: 'Reviewer' },
        { itemType: 'entity', itemKey: 'entity:acme', name: 'Acme' },
        { itemType: 'memory', itemKey: 'memory:sales', name: 'Sales' },
      ],
    },
    {
      push: { id: 'theirs', pinned: true },
      pack: { ownerUserId: 'u2' },
      items: [
        { itemType: 'mcp', itemKey: 'gh', name: 'github', conflict: true },
        { itemType: 'skill', itemKey: 'c', name: 'C', installed: false, installedVersion: '1.0' },
      ],
    },
  ],
});
const members: Member[] = [{ membershipId: 'm2', userId: 'u2', name: '', email: 'dana@acme.co', admin: false, active: true }];

describe('team sharing rules', () => {
  it('reads the own selection back from the own push, prefixes removed', () => {
    expect(ownSelection(pushes, 'me')).toEqual({ agents: ['rev'], skills: ['a', 'b'], commands: [], includeMcp: [], entities: ['acme'], buckets: ['sales'] });
    expect(ownSelection(pushes, null).skills).toEqual([]);
  });

  it('labels rows by owner and flags updates and conflicts', () => {
    const rows = sharedRows(pushes, members, 'me');
    const c = rows.find((r) => r.itemKey === 'c')!;
    expect(c).toMatchObject({ mine: false, ownerLabel: 'dana@acme.co', pinned: true, updateAvailable: true, category: 'skill' });
    expect(rows.find((r) => r.itemKey === 'gh')).toMatchObject({ conflict: true, category: 'mcp' });
    expect(rows.find((r) => r.itemKey === 'a')!.mine).toBe(true);
    expect(sharedRows(pushes, [], 'me').find((r) => r.itemKey === 'c')!.ownerLabel).toBe('a teammate');
  });

  it('removing one own skill re-sends the whole selection without it', () => {
    const args = shareArgs(ownSelection(pushes, 'me'), 'skill', [], ['a'], 't1');
    expect(args.selection).toEqual({ agents: ['rev'], skills: ['b'], commands: [], includeMcp: [], entities: ['acme'], buckets: ['sales'] });
    expect(args).toMatchObject({ name: 'Team Brain', note: '', teamId: 't1', entityChanges: null });
  });

  it('sends the entity change itself with an entity share', () => {
    expect(shareArgs(ownSelection(pushes, 'me'), 'entity', ['globex'], [], 't1').entityChanges).toEqual({ add: ['globex'], remove: [] });
  });

  it('leaves out candidates already shared, by key or by name in any case', () => {
    const sel = ownSelection(pushes, 'me');
    const got = pickable([{ key: 'a', name: 'A' }, { key: 'x', name: 'b' }, { key: 'y', name: 'Y' }], sel, 'skill', ['B']);
    expect(got.map((c) => c.key)).toEqual(['y']);
  });

  it('writes a received invite in its lines', () => {
    expect(
      receivedInviteLines({ id: 'i', teamName: 'Acme', invitedByName: null, role: 'member', memberCount: 1, byType: { skill: 2, memory: 1 }, totalItems: 3 }),
    ).toEqual(['You are invited as member.', '1 member on this team.', 'Shares 3 items: 2 skill, 1 company knowledge.']);
  });
});
