import { useState } from 'react';
import { api } from '../../api/call';
import { readAuthExchange, type Team } from '../../api/replies/team';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button, ErrorLine, TextField } from '../../ui';
import { Confirm } from './Confirm';

// The Settings tab: sync mode, the name, leaving and deleting.

export function TeamSettings({ team, onChanged, onGone }: { team: Team; onChanged: () => void; onGone: () => void }) {
  const [mode, setMode] = useState(team.syncMode);
  const [name, setName] = useState(team.name);
  const [error, setError] = useState<string | null>(null);
  const [ask, setAsk] = useState<'leave' | 'delete' | null>(null);

  const run = async (failure: string, call: () => Promise<unknown>, after: () => void): Promise<boolean> => {
    setError(null);
    try {
      if (!readAuthExchange(await call()).ok) throw new Error();
      after();
      return true;
    } catch {
      setError(failure);
      return false;
    }
  };

  const setSync = (m: 'auto' | 'manual') => {
    if (m === mode) return;
    const before = mode;
    setMode(m);
    // A refused change shows again the mode the team still has.
    void run('Could not change sync mode.', () => api.teamSyncModeSet(team.id, m), onChanged).then((ok) => ok || setMode(before));
  };

  return (
    <div className="team-tab">
      <h3>Sync</h3>
      <p className="muted">Choose how updates from this team install on this machine. This is per team: you can set another team to sync automatically while this one stays manual.</p>
      <div role="radiogroup" aria-label="Sync" className="team-radios">
        {(
          [
            ['manual', 'Manual. I choose when to sync.'],
            ['auto', 'Auto. Keep me up to date automatically.'],
          ] as const
        ).map(([m, text]) => (
          <label key={m}>
            <input type="radio" name={`sync-${team.id}`} checked={mode === m} onChange={() => setSync(m)} /> {text}
          </label>
        ))}
      </div>
      {team.admin && (
        <div className="team-form">
          <TextField label="Team name" value={name} onChange={setName} />
          {name.trim() !== '' && name.trim() !== team.name && (
            <Button onClick={() => void run('Could not rename the team.', () => api.teamRename(team.id, name.trim()), () => {
              onChanged();
              raise(WINDOW_EVENTS.teamsChanged);
            })}>
              Save
            </Button>
          )}
        </div>
      )}
      <h3>Leave team</h3>
      <Button onClick={() => setAsk('leave')}>{`Leave ${team.name}`}</Button>
      {team.admin && (
        <>
          <h3>Delete team</h3>
          <p className="muted">Deletes this team for everyone. This cannot be undone.</p>
          <Button variant="danger" onClick={() => setAsk('delete')}>
            Delete team
          </Button>
        </>
      )}
      <ErrorLine>{error}</ErrorLine>
      {ask && (
        <Confirm
          text={
            ask === 'leave'
              ? `Leave ${team.name}? Files this team shared with you will be removed from this machine.`
              : `Delete ${team.name}? This removes it for everyone and cannot be undone.`
          }
          action={ask === 'leave' ? `Leave ${team.name}` : 'Delete team'}
          danger
          onCancel={() => setAsk(null)}
          onConfirm={() => {
            const which = ask;
            setAsk(null);
            void run(
              which === 'leave' ? 'Could not leave this team.' : 'Could not delete this team.',
              () => (which === 'leave' ? api.teamLeave(team.id) : api.teamDelete(team.id)),
              onGone,
            );
          }}
        />
      )}
    </div>
  );
}
