import { describe, expect, it } from 'vitest';
import { readPushes, readReceivedInvites, type Member } from '../../api/replies/team';
import {
  chooseTeam,
  membersLine,
  ownSelection,
  passwordOutcome,
  pickable,
  receivedInviteLines,
  settingsInviteLines,
  sharedRows,
  shareArgs,
  signUpArgs,
  teamActionError,
  teamFigures,
} from './rules';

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

describe('the team sections of Settings', () => {
  const teams = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  it.each([
    ['the one picked before', 'c', 'b', 'c'],
    ['the active one when the picked team is gone', 'x', 'b', 'b'],
    ['the first when the active one is not listed', null, 'x', 'a'],
    ['the first with nothing else to go by', null, null, 'a'],
  ])('chooses %s', (_, picked, active, want) => {
    expect(chooseTeam(teams, picked, active)?.id).toBe(want);
  });
  it('chooses no team from an empty list', () => {
    expect(chooseTeam([], 'a', 'a')).toBeNull();
  });

  it('words a received invite with plain kind words, plural only where they have one', () => {
    const [invite] = readReceivedInvites({
      invites: [{ id: 'i', teamName: 'Acme', role: 'admin', memberCount: 1, preview: { totalItems: 4, byType: { skill: 2, memory: 1, agent: 1, 'claude-md': 0 } } }],
    });
    expect(settingsInviteLines(invite!)).toEqual(['You are invited as admin.', '1 member.', 'Shares 2 skills, 1 company knowledge, 1 agent.']);
    expect(settingsInviteLines({ ...invite!, byType: {}, invitedByName: 'Dana', memberCount: 3 })).toEqual(['Dana invited you as admin.', '3 members.']);
  });

  it('counts shared items over all pushes, the distinct people sharing, and the active members', () => {
    const f = teamFigures(pushes, [...members, { membershipId: 'm3', userId: 'u3', name: 'Old', email: null, admin: false, active: false }], 9);
    expect(f).toEqual({ shared: 7, sharing: 2, members: 1 });
    // Without a roster the team's own count stands in; an empty push shares nothing.
    const empty = readPushes({ pushes: [{ push: { id: 'e' }, pack: { ownerUserId: 'u9' }, items: [] }] });
    expect(teamFigures(empty, [], 4)).toEqual({ shared: 0, sharing: 0, members: 4 });
    expect(membersLine('Acme', 1)).toBe('Acme. 1 member.');
  });

  it.each([
    [{ ok: true }, null],
    [{ ok: false, error: 'Only admins can do that.' }, 'Only admins can do that.'],
    [{ ok: false }, 'That did not work. Try again.'],
    [{ error: 'Team not found' }, 'Team not found'],
    [null, 'That did not work. Try again.'],
  ])('an action answering %j reports %j', (reply, want) => {
    expect(teamActionError(reply)).toBe(want);
  });
});

describe('creating an account with a password', () => {
  it('trims the texts but never the password, and sends no team name when none was typed', () => {
    expect(signUpArgs(' Ada ', '  ', ' a@b.co ', ' pw ')).toEqual({ baseUrl: null, email: 'a@b.co', password: ' pw ', name: 'Ada', teamName: null });
    expect(signUpArgs('Ada', ' Acme ', 'a@b.co', 'pw').teamName).toBe('Acme');
  });

  it.each([
    [{ ok: true, requiresVerification: true }, true, { kind: 'verify', text: 'Email verification is required before you can access the team workspace.' }],
    [{ ok: true }, true, { kind: 'signedIn' }],
    [{ ok: false, error: 'Email taken' }, true, { kind: 'failed', text: 'Email taken' }],
    [{ ok: false }, true, { kind: 'failed', text: 'Signup failed.' }],
    [null, false, { kind: 'failed', text: 'Sign in failed.' }],
  ])('a reply %j (creating: %s) means %j', (reply, creating, want) => {
    expect(passwordOutcome(reply, creating)).toEqual(want);
  });
});
