import { useState } from 'react';
import { api } from '../../api/call';
import { readAuthExchange, type ReceivedInvite } from '../../api/replies/team';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button, ErrorLine } from '../../ui';
import { receivedInviteLines, settingsInviteLines } from './rules';

// Invites waiting for the user: accept or turn down. The team screen and the
// Settings sections word them differently.

export type Wording = 'screen' | 'settings';

export function ReceivedInvites({ invites, onChange, words = 'screen' }: { invites: ReceivedInvite[]; onChange: () => void; words?: Wording }) {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const act = async (i: ReceivedInvite, accept: boolean) => {
    setBusy(i.id);
    setError(null);
    const failed = words === 'settings' ? 'Could not update that invite.' : accept ? 'Could not accept that invite.' : 'Could not reject that invite.';
    try {
      const r = readAuthExchange(accept ? await api.inviteAcceptById(i.id) : await api.inviteReject(i.id));
      if (!r.ok) {
        setError((words === 'settings' && r.error) || failed);
        return;
      }
      if (accept) raise(WINDOW_EVENTS.teamsChanged);
      onChange();
    } catch {
      setError(failed);
    } finally {
      setBusy(null);
    }
  };
  const lines = words === 'settings' ? settingsInviteLines : receivedInviteLines;
  return (
    <div className="team-invites">
      {invites.map((i) => (
        <div key={i.id} className="team-card">
          <h3>{`${i.teamName} invited you`}</h3>
          {lines(i).map((l) => (
            <p key={l} className="muted">
              {l}
            </p>
          ))}
          <div className="team-actions">
            <Button variant="primary" disabled={busy !== null} onClick={() => void act(i, true)}>
              {busy === i.id ? 'Working...' : 'Accept'}
            </Button>
            <Button disabled={busy !== null} onClick={() => void act(i, false)}>
              {words === 'settings' ? 'Decline' : 'Reject'}
            </Button>
          </div>
        </div>
      ))}
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}
