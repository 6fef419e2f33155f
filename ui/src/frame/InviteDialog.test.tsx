import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { raise, WINDOW_EVENTS } from '../lib/events';
import { STORAGE_KEYS } from '../lib/storage';
import { shell } from '../test/bridge';
import { InviteDialog } from './InviteDialog';

const deliver = async (code: string) => act(async () => raise(WINDOW_EVENTS.inviteCode, { code }));

describe('invite dialog', () => {
  it.each([
    [{ ok: false }, "This invite link isn't valid. Ask whoever invited you to send a new one."],
    [{ ok: true, state: 'expired' }, 'This invite has expired. Ask an admin of the team to send you a new one.'],
    [{ ok: true, state: 'accepted' }, 'This invite has already been used. If you already joined, open the Team tab.'],
    [{ ok: true, state: 'revoked' }, 'This invite was cancelled. Ask an admin of the team to send you a new one.'],
    [{ ok: true, state: 'rejected' }, 'This invite was declined. Ask an admin to send you a new one if that was a mistake.'],
    [{ ok: true, state: 'weird' }, 'This invite is no longer available.'],
  ])('a preview %j shows %j', async (reply, text) => {
    localStorage.setItem(STORAGE_KEYS.pendingInvite, 'c1');
    shell({ take_invite_code: { value: null }, invite_preview: { value: reply } });
    render(<InviteDialog />);
    await deliver('c1');
    screen.getByText(text);
    if (reply.ok) expect(localStorage.getItem(STORAGE_KEYS.pendingInvite)).toBeNull();
  });

  it('shows nothing when the brain server is away, and says when the call fails', async () => {
    shell({ take_invite_code: { value: null }, invite_preview: { seq: [{ value: { unavailable: true } }, { error: 'down' }] } });
    render(<InviteDialog />);
    await deliver('c1');
    expect(screen.queryByRole('dialog')).toBeNull();
    await deliver('c2');
    screen.getByText("This invite link isn't available right now. Check your connection and try again.");
  });

  it('ignores a code that arrives while another is being previewed', async () => {
    const tb = shell({ take_invite_code: { value: null }, invite_preview: { value: { unavailable: true }, delayMs: 20 } });
    render(<InviteDialog />);
    await deliver('c1');
    await deliver('c2');
    expect(tb.callsOf('invite_preview').map((c) => (c.args as { code: string }).code)).toEqual(['c1']);
  });

  it('joins when signed in, and keeps the code for later when not', async () => {
    const tb = shell({
      take_invite_code: { value: null },
      invite_preview: { value: { ok: true, state: 'pending', teamName: 'Acme', memberCount: 1, role: 'admin', invitedByName: 'Dana', preview: { totalItems: 1 } } },
      team_session: { seq: [{ value: { signedIn: true } }, { value: { signedIn: false } }] },
      invite_accept: { value: { ok: true, team: { name: 'Acme' } } },
    });
    let changed = 0;
    window.addEventListener(WINDOW_EVENTS.teamsChanged, () => changed++);
    render(<InviteDialog />);
    await deliver('c1');
    screen.getByText('Dana invited you as an admin. 1 person is already here.');
    screen.getByText('Joining adds 1 shared item from your teammates to your Claude setup.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Join team' })));
    screen.getByText('You joined Acme');
    expect(tb.callsOf('invite_accept')[0]!.args).toEqual({ code: 'c1' });
    expect(changed).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Open Team' }));

    await deliver('c2');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign in to join' })));
    expect(localStorage.getItem(STORAGE_KEYS.pendingInvite)).toBe('c2');
  });
});
