import { useState } from 'react';
import { api } from '../../api/call';
import type { Session } from '../../api/replies/team';
import { useAppState } from '../../frame/appState';
import type { ClassicScreenProps } from '../../frame/screens';
import { Button, cx, Icon, Tabs } from '../../ui';
import { GoogleButton } from '../../components/account/SignInForm';
import { CreateTeam, JoinTeam } from './Forms';
import { ReceivedInvites } from './Invites';
import { People } from './People';
import { SignIn, SignUp } from './SignUp';
import { Shared } from './Shared';
import { TeamSettings } from './TeamSettings';
import { useTeamState } from './state';
import './team.css';

// The team screen: the account on top, then invites waiting for the user,
// their teams, and the chosen team's people, shared setup and settings.

type TabId = 'people' | 'shared' | 'settings';

export default function TeamScreen(_: ClassicScreenProps) {
  const { refreshCapabilities } = useAppState();
  const state = useTeamState();
  const { session, teams, team, invites, choose, reloadTeams: loadTeams, reloadInvites: loadInvites } = state;
  const chosen = team?.id ?? null;
  const [tabs, setTabs] = useState<Record<string, TabId>>({});
  const tab = team ? (tabs[team.id] ?? 'people') : 'people';
  const afterAccount = () => {
    refreshCapabilities();
    state.reloadSession();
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
              <JoinTeam onJoined={() => loadTeams()} />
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
                          state.forget();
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
  const [way, setWay] = useState<'signin' | 'signup'>('signin');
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
      <GoogleButton onSignedIn={onChange} />
      <Tabs
        label="Account"
        tabs={[
          { id: 'signin', label: 'Sign in' },
          { id: 'signup', label: 'Create account' },
        ]}
        value={way}
        onChange={setWay}
      >
        {way === 'signin' ? <SignIn onSignedIn={onChange} /> : <SignUp onSignedIn={onChange} />}
      </Tabs>
    </div>
  );
}
