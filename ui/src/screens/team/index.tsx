import { useEffect, useMemo, useState } from 'react';
import { api } from '../../api/call';
import { usePolled } from '../../api/latest';
import { readAuthExchange, readReceivedInvites, readSession, readTeams, type ReceivedInvite, type Session, type Team } from '../../api/replies/team';
import type { ClassicScreenProps } from '../../frame/screens';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { readString, removeKey, STORAGE_KEYS } from '../../lib/storage';
import { Button, cx, ErrorLine, Icon, Tabs, TextField } from '../../ui';
import { SignInForm } from '../account/SignInForm';
import { People } from './People';
import { receivedInviteLines } from './rules';
import { Shared } from './Shared';
import { TeamSettings } from './TeamSettings';
import './team.css';

// The team screen: the account on top, then invites waiting for the user,
// their teams, and the chosen team's people, shared setup and settings.

type TabId = 'people' | 'shared' | 'settings';

export default function TeamScreen({ refreshCapabilities }: ClassicScreenProps) {
  const sessionPoll = usePolled(() => api.teamSession().then(readSession, () => readSession(null)));
  const session = sessionPoll.data ?? null;
  const signedIn = session?.signedIn === true;
  const teamsPoll = usePolled(() => api.teamsList().then(readTeams, (): Team[] => []), 0, signedIn);
  const invitesPoll = usePolled(() => api.invitesList().then(readReceivedInvites, (): ReceivedInvite[] => []), 0, signedIn);
  const teams = useMemo(() => (signedIn ? (teamsPoll.data ?? []) : []), [signedIn, teamsPoll.data]);
  const invites = signedIn ? (invitesPoll.data ?? []) : [];
  const [picked, setPicked] = useState<string | null>(null);
  const [tabs, setTabs] = useState<Record<string, TabId>>({});
  // The first team is the chosen one while none is.
  const chosen = picked !== null && teams.some((t) => t.id === picked) ? picked : (teams[0]?.id ?? null);

  useEffect(() => {
    if (picked === null && chosen !== null) api.teamSetActive(chosen).catch(() => {});
  }, [picked, chosen]);

  // Once signed in, a code kept from before the sign-in goes to the invite dialog.
  useEffect(() => {
    if (!signedIn) return;
    const pending = readString(STORAGE_KEYS.pendingInvite);
    if (pending) raise(WINDOW_EVENTS.inviteCode, { code: pending });
  }, [signedIn]);

  const loadTeams = teamsPoll.refresh;
  const loadInvites = invitesPoll.refresh;
  useWindowEvent(WINDOW_EVENTS.teamsChanged, () => loadTeams());

  const choose = (id: string) => {
    setPicked(id);
    api.teamSetActive(id).catch(() => {});
  };

  const team = teams.find((t) => t.id === chosen) ?? null;
  const tab = team ? (tabs[team.id] ?? 'people') : 'people';
  const afterAccount = () => {
    refreshCapabilities();
    sessionPoll.refresh();
    loadTeams();
    loadInvites();
  };

  return (
    <section className="team-screen" data-screen="team" aria-label="Teams">
      <header className="team-head">
        <h1>Teams</h1>
      </header>
      <AccountPanel session={session} onChange={afterAccount} />
      {session?.signedIn && (
        <>
          {invites.length > 0 && (
            <ReceivedInvites
              invites={invites}
              onChange={() => {
                loadInvites();
                loadTeams();
              }}
            />
          )}
          <div className="team-body">
            <aside className="team-list">
              <h2>Your teams</h2>
              {teams.length === 0 ? (
                <p className="muted">You are not on a team yet.</p>
              ) : (
                <ul>
                  {teams.map((t) => (
                    <li key={t.id}>
                      <button type="button" className={cx('team-pick', t.id === chosen && 'current')} aria-current={t.id === chosen || undefined} onClick={() => choose(t.id)}>
                        <span>{t.name}</span>
                        {t.admin && <span className="chip">admin</span>}
                        <span className="muted">{t.syncMode === 'auto' ? 'auto sync' : 'manual sync'}</span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              <CreateTeam
                onCreated={(id) => {
                  if (id) choose(id);
                  loadTeams();
                }}
              />
              <JoinTeam onJoined={loadTeams} />
            </aside>
            <div className="team-main">
              {team ? (
                <>
                  <h2>{team.name}</h2>
                  <Tabs
                    label={`${team.name} sections`}
                    tabs={[
                      { id: 'people', label: 'People' },
                      { id: 'shared', label: 'Shared' },
                      { id: 'settings', label: 'Settings' },
                    ]}
                    value={tab}
                    onChange={(v) => setTabs((m) => ({ ...m, [team.id]: v }))}
                  >
                    {tab === 'people' ? (
                      <People key={team.id} team={team} />
                    ) : tab === 'shared' ? (
                      <Shared key={team.id} team={team} me={session.userId} />
                    ) : (
                      <TeamSettings
                        key={team.id}
                        team={team}
                        onChanged={loadTeams}
                        onGone={() => {
                          setPicked(null);
                          loadTeams();
                        }}
                      />
                    )}
                  </Tabs>
                </>
              ) : (
                <div className="team-empty">
                  <Icon name="team" size={28} />
                  <h2>Create or join a team</h2>
                  <p className="muted">Create a team to share your Claude setup with people, or paste an invite code to join one someone sent you.</p>
                </div>
              )}
            </div>
          </div>
        </>
      )}
    </section>
  );
}

function AccountPanel({ session, onChange }: { session: Session | null; onChange: () => void }) {
  const [busy, setBusy] = useState(false);
  if (session === null)
    return (
      <div className="team-card" aria-busy="true">
        <div className="skeleton-line" />
      </div>
    );
  if (session.signedIn) {
    const detail = [session.team, session.role ? `(${session.role})` : null].filter(Boolean).join(' ');
    return (
      <div className="team-card team-account">
        <span className="chip">signed in</span>
        <span>{`${session.email ?? 'Your account'}${detail ? ` - ${detail}` : ''}`}</span>
        <Button
          disabled={busy}
          onClick={() => {
            setBusy(true);
            api
              .teamLogout()
              .catch(() => {})
              .finally(() => {
                setBusy(false);
                onChange();
              });
          }}
        >
          Sign out
        </Button>
      </div>
    );
  }
  return (
    <div className="team-card">
      <h2>Sign in to set up your teams</h2>
      <p className="muted">Sign in to share your Claude setup with your teams, or to install a team's shared setup on this machine.</p>
      <SignInForm onSignedIn={onChange} />
    </div>
  );
}

function ReceivedInvites({ invites, onChange }: { invites: ReceivedInvite[]; onChange: () => void }) {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const act = async (i: ReceivedInvite, accept: boolean) => {
    setBusy(i.id);
    setError(null);
    try {
      const r = accept ? await api.inviteAcceptById(i.id) : await api.inviteReject(i.id);
      if (!readAuthExchange(r).ok) throw new Error();
      if (accept) raise(WINDOW_EVENTS.teamsChanged);
      onChange();
    } catch {
      setError(accept ? 'Could not accept that invite.' : 'Could not reject that invite.');
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="team-invites">
      {invites.map((i) => (
        <div key={i.id} className="team-card">
          <h3>{`${i.teamName} invited you`}</h3>
          {receivedInviteLines(i).map((l) => (
            <p key={l} className="muted">
              {l}
            </p>
          ))}
          <div className="team-actions">
            <Button variant="primary" disabled={busy !== null} onClick={() => void act(i, true)}>
              {busy === i.id ? 'Working...' : 'Accept'}
            </Button>
            <Button disabled={busy !== null} onClick={() => void act(i, false)}>
              Reject
            </Button>
          </div>
        </div>
      ))}
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}

function CreateTeam({ onCreated }: { onCreated: (id: string | null) => void }) {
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
      const t = r as { team?: { id?: unknown } };
      setName('');
      onCreated(typeof t.team?.id === 'string' ? t.team.id : null);
      raise(WINDOW_EVENTS.teamsChanged);
    } catch {
      setError('Could not create that team.');
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="team-form">
      <h3>Create a team</h3>
      <TextField label="Team name" value={name} onChange={setName} onKeyDown={(e) => e.key === 'Enter' && void create()} />
      <Button onClick={() => void create()} disabled={busy || !name.trim()}>
        Create
      </Button>
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}

function JoinTeam({ onJoined }: { onJoined: () => void }) {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const join = async () => {
    if (!code.trim() || busy) return;
    setBusy(true);
    setError(null);
    try {
      const r = await api.inviteAccept(code.trim());
      if (readAuthExchange(r).ok) {
        setCode('');
        removeKey(STORAGE_KEYS.pendingInvite);
        onJoined();
      } else setError('That code did not work. Check it and try again.');
    } catch {
      setError('Could not join. Check your connection and try again.');
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="team-form">
      <h3>Join with a code</h3>
      <TextField label="Paste invite code or link" value={code} onChange={setCode} onKeyDown={(e) => e.key === 'Enter' && void join()} />
      <Button onClick={() => void join()} disabled={busy || !code.trim()}>
        Join
      </Button>
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}
