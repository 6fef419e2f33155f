import { useState } from 'react';
import { api } from '../../api/call';
import { readAuthExchange } from '../../api/replies/team';
import { isObj } from '../../lib/json';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { removeKey, STORAGE_KEYS } from '../../lib/storage';
import { joinCodeFailure } from '../../model/invites';
import { Button, ErrorLine, TextField } from '../../ui';
import type { Wording } from './Invites';

// Creating a team and joining one by code or link.

const idOf = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : typeof v === 'number' ? String(v) : null);

export function CreateTeam({ onCreated, words = 'screen' }: { onCreated: (id: string | null) => void; words?: Wording }) {
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const create = async () => {
    if (!name.trim() || busy) return;
    setBusy(true);
    setError(null);
    try {
      const r = await api.teamCreate(name.trim());
      if (!readAuthExchange(r).ok) throw new Error();
      setName('');
      onCreated(isObj(r) && isObj(r.team) ? idOf(r.team.id) : null);
      raise(WINDOW_EVENTS.teamsChanged);
    } catch {
      setError('Could not create that team.');
    } finally {
      setBusy(false);
    }
  };
  const settings = words === 'settings';
  return (
    <div className="team-form">
      <h3>Create a team</h3>
      {settings && <p className="muted">You become its admin and can invite people.</p>}
      <TextField label="Team name" value={name} onChange={setName} onKeyDown={(e) => e.key === 'Enter' && void create()} />
      <Button onClick={() => void create()} disabled={busy || !name.trim()}>
        {settings && busy ? 'Creating...' : 'Create'}
      </Button>
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}

export function JoinTeam({ onJoined, words = 'screen' }: { onJoined: (teamId: string | null) => void; words?: Wording }) {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const join = async () => {
    if (!code.trim() || busy) return;
    setBusy(true);
    setError(null);
    try {
      const r = await api.inviteAccept(code.trim()).catch(() => undefined);
      const failure = joinCodeFailure(r === undefined ? null : readAuthExchange(r));
      if (failure === null) {
        setCode('');
        removeKey(STORAGE_KEYS.pendingInvite);
        onJoined(isObj(r) ? idOf(r.teamId) : null);
      } else setError(failure);
    } finally {
      setBusy(false);
    }
  };
  const settings = words === 'settings';
  return (
    <div className="team-form">
      <h3>{settings ? 'Join a team' : 'Join with a code'}</h3>
      {settings && <p className="muted">Paste the invite code or link someone sent you.</p>}
      <TextField label={settings ? 'Invite code or link' : 'Paste invite code or link'} value={code} onChange={setCode} onKeyDown={(e) => e.key === 'Enter' && void join()} />
      <Button onClick={() => void join()} disabled={busy || !code.trim()}>
        {settings && busy ? 'Joining...' : 'Join'}
      </Button>
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}
