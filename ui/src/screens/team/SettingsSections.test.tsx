import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { WINDOW_EVENTS } from '../../lib/events';
import { STORAGE_KEYS } from '../../lib/storage';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { TeamMembersSection, TeamMemorySection } from './SettingsSections';
import { withAppState } from '../../test/appState';

const signedIn: Record<string, Script> = {
  take_auth_callback_url: { value: null },
  team_session: { value: { signedIn: true, user: { id: 'u1', email: 'ada@acme.co' } } },
  teams_list: {
    value: {
      teams: [
        { id: 't1', name: 'Acme', role: 'admin', syncMode: 'manual', memberCount: 2 },
        { id: 't2', name: 'Beta', role: 'member', syncMode: 'auto', memberCount: 5 },
      ],
      activeTeamId: 't2',
    },
  },
  team_set_active: { value: { ok: true } },
  invites_list: { value: { invites: [] } },
  config_team_roster: {
    value: {
      members: [
        { membershipId: 'm1', userId: 'u1', name: 'Ada', email: 'ada@acme.co', role: 'admin', status: 'active' },
        { membershipId: 'm2', userId: 'u2', name: 'Dana', email: 'dana@acme.co', role: 'member', status: 'active' },
      ],
    },
  },
  team_invites_list: { value: { invites: [{ id: 'i1', email: 'sam@acme.co', role: 'admin' }] } },
  team_join_info: { value: { code: 'J1', acceptUrl: 'https://norva.app/join/J1' } },
  config_pushes_list: {
    value: {
      pushes: [
        { push: { id: 'p1' }, pack: { ownerUserId: 'u1' }, items: [{ itemType: 'agent', itemKey: 'rev', name: 'Reviewer' }] },
        { push: { id: 'p2' }, pack: { ownerUserId: 'u2' }, items: [{ itemType: 'skill', itemKey: 'pdf', name: 'pdf-tools' }, { itemType: 'skill', itemKey: 'csv', name: 'csv-tools' }] },
      ],
    },
  },
};

const noop = () => {};

describe('the Team section of Settings', () => {
  it('opens on the active team, lists people and invites, and a chosen team sticks', async () => {
    const tb = shell(signedIn);
    render(withAppState(<TeamMembersSection openTeamMemory={noop} />, { capabilities: {} }));
    // The service marks Beta active; nothing picked yet, so Beta shows.
    await screen.findByText('Beta. 2 members.');
    const chooser = screen.getByRole('combobox', { name: 'Team' });
    await act(async () => fireEvent.change(chooser, { target: { value: 't1' } }));
    await screen.findByText('Acme. 2 members.');
    expect(tb.callsOf('team_set_active').at(-1)!.args).toEqual({ teamId: 't1' });
    const table = screen.getByRole('table');
    within(table).getByText('dana@acme.co');
    within(table).getByText('Invite sent');
    within(table).getByRole('button', { name: 'Cancel invite' });
    // The admin is never offered "Make admin" on an admin.
    expect(within(table).getAllByRole('button', { name: 'Make admin' })).toHaveLength(1);
  });

  it('removes a member after the confirmation, and shows a refusal or a lost server in the page', async () => {
    const tb = shell({
      ...signedIn,
      teams_list: { value: { teams: [{ id: 't1', name: 'Acme', role: 'admin' }] } },
      team_member_remove: { seq: [{ value: { ok: false, error: 'The last admin cannot be removed.' } }, { error: 'offline' }] },
    });
    render(withAppState(<TeamMembersSection openTeamMemory={noop} />, { capabilities: {} }));
    await screen.findByText('Acme. 2 members.');
    for (const want of ['The last admin cannot be removed.', 'Could not reach the team server.']) {
      fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
      const ask = screen.getByRole('dialog');
      within(ask).getByText('Remove Dana from Acme?');
      await act(async () => fireEvent.click(within(ask).getByRole('button', { name: 'Remove' })));
      await screen.findByText(want);
    }
    expect(tb.callsOf('team_member_remove').map((c) => c.args)).toEqual([
      { teamId: 't1', membershipId: 'm2' },
      { teamId: 't1', membershipId: 'm2' },
    ]);
  });

  it('invites by e-mail with the chosen role and says so', async () => {
    const tb = shell({ ...signedIn, teams_list: { value: { teams: [{ id: 't1', name: 'Acme', role: 'admin' }] } }, invite_create: { value: { ok: true } } });
    render(withAppState(<TeamMembersSection openTeamMemory={noop} />, { capabilities: {} }));
    await screen.findByText('Acme. 2 members.');
    fireEvent.change(screen.getByLabelText('Invite by email'), { target: { value: ' kim@acme.co ' } });
    fireEvent.change(screen.getByLabelText('Role'), { target: { value: 'admin' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Send invite' })));
    await screen.findByText('Invited kim@acme.co.');
    expect(tb.callsOf('invite_create')[0]!.args).toEqual({ email: 'kim@acme.co', role: 'admin', teamId: 't1' });
  });

  it('signed out shows the sign-in form; once signed in a kept invite code goes on to the invite dialog once', async () => {
    localStorage.setItem(STORAGE_KEYS.pendingInvite, 'CODE-1');
    shell({
      ...signedIn,
      team_session: { seq: [{ value: { signedIn: false } }, { value: { signedIn: true, user: { id: 'u1' } } }] },
      team_start: { value: { ok: true, verificationSent: true } },
      team_verify_email: { value: { ok: true } },
    });
    const refresh = vi.fn();
    const codes: unknown[] = [];
    const onCode = (e: Event) => codes.push((e as CustomEvent).detail);
    window.addEventListener(WINDOW_EVENTS.inviteCode, onCode);
    try {
      render(withAppState(<TeamMembersSection openTeamMemory={noop} />, { capabilities: {}, refreshCapabilities: refresh }));
      await screen.findByText('Sign in to use teams');
      screen.getByText('One Norva account is your identity. Free, no password needed.');
      expect(codes).toEqual([]);
      fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.co' } });
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue with email' })));
      fireEvent.paste(screen.getByLabelText('Code digit 1'), { clipboardData: { getData: () => '123456' } });
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Verify and continue' })));
      await screen.findByText('Beta. 2 members.');
      expect(refresh).toHaveBeenCalledOnce();
      expect(codes).toEqual([{ code: 'CODE-1' }]);
      expect(localStorage.getItem(STORAGE_KEYS.pendingInvite)).toBeNull();
    } finally {
      window.removeEventListener(WINDOW_EVENTS.inviteCode, onCode);
    }
  });

  it('without a team offers to create or join one; a joined team becomes the chosen one', async () => {
    const tb = shell({
      ...signedIn,
      teams_list: { seq: [{ value: { teams: [] } }, { value: { teams: [{ id: 't1', name: 'Acme' }, { id: 't9', name: 'Joined' }] } }] },
      invite_accept: { value: { ok: true, teamId: 't9' } },
    });
    render(withAppState(<TeamMembersSection openTeamMemory={noop} />, { capabilities: {} }));
    await screen.findByText('You are not on a team yet');
    screen.getByText('Create a team to invite people, or join one with the code someone sent you.');
    fireEvent.change(screen.getByLabelText('Invite code or link'), { target: { value: '  JOIN-9 ' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Join' })));
    expect(tb.callsOf('invite_accept')[0]!.args).toEqual({ code: 'JOIN-9' });
    await screen.findByText('Joined. 2 members.');
  });
});

describe('the Team memory section of Settings', () => {
  it('shows the three figures and the shared items, and a refused sync change keeps the mode', async () => {
    const tb = shell({
      ...signedIn,
      teams_list: { value: { teams: [{ id: 't1', name: 'Acme', role: 'admin', syncMode: 'manual' }] } },
      team_sync_mode_set: { seq: [{ value: { ok: false } }, { value: { ok: true } }] },
    });
    const openMembers = vi.fn();
    render(withAppState(<TeamMemorySection openMembers={openMembers} />, { capabilities: {} }));
    await screen.findByText('What Acme shares. Personal notes and anything with secrets are never shared.');
    await waitFor(() => expect(document.querySelector('.team-figures')?.textContent).toContain('3Shared items'));
    expect(document.querySelector('.team-figures')?.textContent).toContain('2People sharing');
    expect(document.querySelector('.team-figures')?.textContent).toContain('2Members');
    screen.getByText('When I choose');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Auto' })));
    await screen.findByText('Could not change how updates install.');
    screen.getByText('When I choose');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Auto' })));
    await screen.findByText('Automatically');
    expect(tb.callsOf('team_sync_mode_set').map((c) => c.args)).toEqual([
      { teamId: 't1', syncMode: 'auto' },
      { teamId: 't1', syncMode: 'auto' },
    ]);
    // The shared browser sits below, fed with the same items.
    screen.getByText('Shared with Acme');
    screen.getByText('Reviewer');
    fireEvent.click(screen.getByRole('button', { name: 'Manage people and invites' }));
    expect(openMembers).toHaveBeenCalledOnce();
  });
});
