import { useState, type ReactNode } from 'react';
import { api } from '../../api/call';
import { readAuthExchange, type Team } from '../../api/replies/team';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button, ErrorLine, TextField } from '../../ui';
import { SignInForm } from '../../components/account/SignInForm';
import { EXAMPLE_EMAIL } from '../../model/account';
import { Confirm } from './Confirm';
import { CreateTeam, JoinTeam } from './Forms';
import { ReceivedInvites } from './Invites';
import { JoinLink, RoleField, useRoster } from './People';
import { membersLine, TEAM_SERVER_UNREACHABLE, teamActionError, teamFigures } from './rules';
import { Shared, useSharedData } from './Shared';
import { useTeamState } from './state';
import './team.css';
import { useAppState } from '../../frame/appState';

// The two team sections of Settings: "Team" (people, invites, the join link,
// the team itself) and "Team memory" (what the team shares and how it
// installs here). Both stand on the team screen's pieces.

type State = ReturnType<typeof useTeamState>;

const LINES = {
  members: {
    withTeam: 'Bring in the people you work with, and choose who can manage the team.',
    noTeam: 'Create a team to invite people, or join one with the code someone sent you.',
  },
  team: {
    withTeam: 'Team memory is the memory and setup your team shares: agents, skills and company knowledge.',
    noTeam: 'Create a team or join one to share agents, skills and company knowledge with the people you work with.',
  },
};

/** The state both sections share: signed out, no team yet, or a chosen team. */
function TeamGate({ which, children }: { which: 'members' | 'team'; children: (team: Team, state: State) => ReactNode }) {
  const { refreshCapabilities } = useAppState();
  const state = useTeamState();
  const lines = LINES[which];
  const label = which === 'members' ? 'Team' : 'Team memory';
  if (state.loading)
    return (
      <section aria-label={label} aria-busy="true">
        <div className="skeleton-line" />
        <div className="skeleton-line" />
      </section>
    );
  if (!state.signedIn)
    return (
      <section aria-label={label} className="team-section">
        <header>
          <h2 className="settings-heading">Sign in to use teams</h2>
          <p className="muted">{lines.withTeam}</p>
        </header>
        <SignInForm
          compact
          title="Sign in or create your free account"
          subtitle="One Norva account is your identity. Free, no password needed."
          onSignedIn={() => {
            state.reloadSession();
            refreshCapabilities();
          }}
        />
      </section>
    );
  const afterJoin = (id: string | null) => {
    if (id) state.choose(id);
    state.reloadTeams();
  };
  if (!state.team)
    return (
      <section aria-label={label} className="team-section">
        <Invites state={state} />
        <header>
          <h2 className="settings-heading">You are not on a team yet</h2>
          <p className="muted">{lines.noTeam}</p>
        </header>
        <div className="team-forms">
          <CreateTeam words="settings" onCreated={afterJoin} />
          <JoinTeam words="settings" onJoined={afterJoin} />
        </div>
      </section>
    );
  return (
    <section aria-label={label} className="team-section">
      {children(state.team, state)}
    </section>
  );
}

function Invites({ state }: { state: State }) {
  if (state.invites.length === 0) return null;
  return (
    <ReceivedInvites
      words="settings"
      invites={state.invites}
      onChange={() => {
        state.reloadInvites();
        state.reloadTeams();
      }}
    />
  );
}

function Chooser({ state }: { state: State }) {
  if (state.teams.length < 2) return null;
  return (
    <div className="field team-chooser">
      <label htmlFor="team-chooser">Team</label>
      <select id="team-chooser" value={state.team?.id ?? ''} onChange={(e) => state.choose(e.target.value)}>
        {state.teams.map((t) => (
          <option key={t.id} value={t.id}>
            {t.name}
          </option>
        ))}
      </select>
    </div>
  );
}

export function TeamMembersSection({ openTeamMemory }: { openTeamMemory: () => void }) {
  return (
    <TeamGate which="members">
      {(team, state) => <Members key={team.id} team={team} state={state} openTeamMemory={openTeamMemory} />}
    </TeamGate>
  );
}

export function TeamMemorySection({ openMembers }: { openMembers: () => void }) {
  return (
    <TeamGate which="team">
      {(team, state) => <Memory key={team.id} team={team} state={state} openMembers={openMembers} />}
    </TeamGate>
  );
}

type Ask = { id: string; text: string; action: string; danger?: boolean; call: () => Promise<unknown>; done?: string; after?: () => void };

function Members({ team, state, openTeamMemory }: { team: Team; state: State; openTeamMemory: () => void }) {
  const roster = useRoster(team);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [ask, setAsk] = useState<Ask | null>(null);
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<'member' | 'admin'>('member');
  const [name, setName] = useState(team.name);
  const active = roster.members.filter((m) => m.active).length;

  // One action at a time; its button shows the progress, its outcome shows under the page.
  const run = async (id: string, call: () => Promise<unknown>, done: string | null, after?: () => void) => {
    if (busy) return;
    setBusy(id);
    setError(null);
    setInfo(null);
    try {
      const failure = teamActionError(await call());
      if (failure) setError(failure);
      else {
        if (done) setInfo(done);
        after?.();
      }
    } catch {
      setError(TEAM_SERVER_UNREACHABLE);
    } finally {
      setBusy(null);
      roster.reload();
    }
  };

  const invite = () => {
    const to = email.trim();
    if (!to) return;
    void run('invite', () => api.inviteCreate(to, role, team.id), `Invited ${to}.`, () => setEmail(''));
  };
  // Every team view reloads on the event, this one included.
  const gone = () => {
    state.forget();
    raise(WINDOW_EVENTS.teamsChanged);
  };

  return (
    <>
      <header className="team-section-head">
        <div>
          <h2 className="settings-heading">Members</h2>
          <p className="muted">{membersLine(team.name, active || (team.memberCount ?? 0))}</p>
        </div>
        <Chooser state={state} />
        <Button variant="ghost" onClick={openTeamMemory}>
          What this team shares
        </Button>
      </header>
      <Invites state={state} />
      {team.admin && (
        <div className="team-invite-form">
          <div className="field">
            <label htmlFor="team-members-email">Invite by email</label>
            <input
              id="team-members-email"
              type="email"
              placeholder={`Invite by email: ${EXAMPLE_EMAIL}`}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
              onKeyDown={(e) => e.key === 'Enter' && invite()}
            />
          </div>
          <RoleField id="team-members-role" role={role} setRole={setRole} />
          <Button variant="primary" disabled={busy !== null || !email.trim()} onClick={invite}>
            {busy === 'invite' ? 'Sending...' : 'Send invite'}
          </Button>
        </div>
      )}
      {info && <p role="status">{info}</p>}
      <ErrorLine>{error}</ErrorLine>
      <table className="team-table">
        <thead>
          <tr>
            <th scope="col">Person</th>
            <th scope="col">Role</th>
            <th scope="col">Status</th>
            {team.admin && (
              <th scope="col">
                <span className="sr-only">Actions</span>
              </th>
            )}
          </tr>
        </thead>
        <tbody>
          {roster.members.map((m) => {
            const shown = m.name || m.email || 'Member';
            return (
              <tr key={m.membershipId}>
                <td>
                  <span className="team-person">
                    <span className="team-avatar" aria-hidden="true">
                      {shown.slice(0, 1).toUpperCase()}
                    </span>
                    <span className="team-row-name">
                      <span>{shown}</span>
                      {m.email && m.email !== shown && <span className="muted">{m.email}</span>}
                    </span>
                  </span>
                </td>
                <td>{m.admin ? 'Admin' : 'Member'}</td>
                <td>{m.active ? 'Active' : 'Removed'}</td>
                {team.admin && (
                  <td>
                    {m.active && !m.admin && (
                      <span className="team-row-actions">
                        <Button
                          variant="ghost"
                          disabled={busy !== null}
                          onClick={() => setAsk({ id: `promote:${m.membershipId}`, text: `Make ${shown} an admin of ${team.name}?`, action: 'Make admin', call: () => api.teamMemberPromote(team.id, m.membershipId) })}
                        >
                          {busy === `promote:${m.membershipId}` ? 'Working...' : 'Make admin'}
                        </Button>
                        <Button
                          variant="ghost"
                          disabled={busy !== null}
                          onClick={() => setAsk({ id: `remove:${m.membershipId}`, text: `Remove ${shown} from ${team.name}?`, action: 'Remove', danger: true, call: () => api.teamMemberRemove(team.id, m.membershipId) })}
                        >
                          {busy === `remove:${m.membershipId}` ? 'Working...' : 'Remove'}
                        </Button>
                      </span>
                    )}
                  </td>
                )}
              </tr>
            );
          })}
          {roster.sent.map((i) => (
            <tr key={`invite:${i.id}`}>
              <td>
                <span className="team-person">
                  <span className="team-avatar" aria-hidden="true">
                    @
                  </span>
                  <span className="team-row-name">
                    <span>{i.email}</span>
                    <span className="muted">Invite sent</span>
                  </span>
                </span>
              </td>
              <td>{i.role === 'admin' ? 'Admin' : 'Member'}</td>
              <td>Pending</td>
              {team.admin && (
                <td>
                  <Button variant="ghost" disabled={busy !== null} onClick={() => void run(`cancel:${i.id}`, () => api.teamInviteCancel(team.id, i.id), null)}>
                    {busy === `cancel:${i.id}` ? 'Working...' : 'Cancel invite'}
                  </Button>
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
      {team.admin && (
        <>
          <h3 className="settings-row-title">Join link</h3>
          <p className="muted">Share this instead of an email invite. Anyone with it can join until you make a new one.</p>
          <JoinLink
            link={roster.link}
            disabled={busy !== null}
            onNewLink={() => setAsk({ id: 'rotate', text: 'Create a new join link? The current link stops working right away.', action: 'New link', call: () => api.teamJoinRotate(team.id) })}
          />
        </>
      )}
      <h3 className="settings-row-title">Team</h3>
      {team.admin && (
        <div className="team-rename">
          <TextField label="Team name" value={name} onChange={setName} />
          <Button
            disabled={busy !== null || !name.trim() || name.trim() === team.name}
            onClick={() => void run('rename', () => api.teamRename(team.id, name.trim()), 'Team renamed.', () => raise(WINDOW_EVENTS.teamsChanged))}
          >
            {busy === 'rename' ? 'Saving...' : 'Save'}
          </Button>
        </div>
      )}
      <div className="settings-row">
        <p className="muted">Things this team shared with you are removed from this computer.</p>
        <Button
          disabled={busy !== null}
          onClick={() =>
            setAsk({
              id: 'leave',
              text: `Leave ${team.name}? Things this team shared with you are removed from this computer.`,
              action: `Leave ${team.name}`,
              danger: true,
              call: () => api.teamLeave(team.id),
              after: gone,
            })
          }
        >
          {busy === 'leave' ? 'Leaving...' : `Leave ${team.name}`}
        </Button>
      </div>
      {team.admin && (
        <div className="settings-row">
          <p className="muted">Deletes the team for everyone. This cannot be undone.</p>
          <Button
            variant="danger"
            disabled={busy !== null}
            onClick={() =>
              setAsk({
                id: 'delete',
                text: `Delete ${team.name}? This removes it for everyone and cannot be undone.`,
                action: `Delete ${team.name}`,
                danger: true,
                call: () => api.teamDelete(team.id),
                after: gone,
              })
            }
          >
            {busy === 'delete' ? 'Deleting...' : `Delete ${team.name}`}
          </Button>
        </div>
      )}
      <h3 className="settings-row-title">Another team</h3>
      <div className="team-forms">
        <CreateTeam
          words="settings"
          onCreated={(id) => {
            if (id) state.choose(id);
            state.reloadTeams();
          }}
        />
        <JoinTeam
          words="settings"
          onJoined={(id) => {
            if (id) state.choose(id);
            state.reloadTeams();
          }}
        />
      </div>
      {ask && (
        <Confirm
          text={ask.text}
          action={ask.action}
          danger={ask.danger}
          onCancel={() => setAsk(null)}
          onConfirm={() => {
            const a = ask;
            setAsk(null);
            void run(a.id, a.call, a.done ?? null, a.after);
          }}
        />
      )}
    </>
  );
}

function Memory({ team, state, openMembers }: { team: Team; state: State; openMembers: () => void }) {
  const source = useSharedData(team);
  const [refreshing, setRefreshing] = useState(false);
  const [mode, setMode] = useState(team.syncMode);
  const [syncBusy, setSyncBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const figures = teamFigures(source.pushes, source.members, team.memberCount);

  const refresh = async () => {
    setRefreshing(true);
    await api.claudemodeInventory(true).catch(() => {});
    source.reload();
    setRefreshing(false);
  };

  const setSync = async (m: 'auto' | 'manual') => {
    if (m === mode || syncBusy) return;
    setSyncBusy(true);
    setError(null);
    try {
      if (!readAuthExchange(await api.teamSyncModeSet(team.id, m)).ok) throw new Error();
      setMode(m);
    } catch {
      setError('Could not change how updates install.');
    } finally {
      setSyncBusy(false);
      state.reloadTeams();
    }
  };

  return (
    <>
      <header className="team-section-head">
        <div>
          <h2 className="settings-heading">Team memory</h2>
          <p className="muted">{`What ${team.name} shares. Personal notes and anything with secrets are never shared.`}</p>
        </div>
        <Chooser state={state} />
        <Button icon="refresh" disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? 'Refreshing...' : 'Refresh'}
        </Button>
      </header>
      <Invites state={state} />
      <ul className="team-figures">
        <li>
          <strong>{figures.shared}</strong>
          <span>Shared items</span>
          <span className="muted">Agents, skills, commands and knowledge</span>
        </li>
        <li>
          <strong>{figures.sharing}</strong>
          <span>People sharing</span>
          <span className="muted">Any active member can share</span>
        </li>
        <li>
          <strong>{figures.members}</strong>
          <span>Members</span>
          <Button variant="ghost" className="link-button" onClick={openMembers}>
            Manage people and invites
          </Button>
        </li>
      </ul>
      <div className="settings-row">
        <div>
          <h3 className="settings-row-title">How updates install on this computer</h3>
          <p>{mode === 'auto' ? 'Automatically' : 'When I choose'}</p>
          <p className="muted">{mode === 'auto' ? 'Anything a teammate shares is added to this computer for you.' : "Press + on a teammate's item to add it here. Nothing installs until you do."}</p>
        </div>
        <div className="team-actions" role="group" aria-label="How updates install">
          {(
            [
              ['manual', 'Manual'],
              ['auto', 'Auto'],
            ] as const
          ).map(([m, label]) => (
            <Button key={m} aria-pressed={mode === m} variant={mode === m ? 'primary' : 'secondary'} disabled={syncBusy} onClick={() => void setSync(m)}>
              {label}
            </Button>
          ))}
        </div>
      </div>
      <ErrorLine>{error}</ErrorLine>
      <h3 className="settings-row-title">{`Shared with ${team.name}`}</h3>
      <Shared team={{ ...team, syncMode: mode }} me={state.session?.userId ?? null} source={source} />
    </>
  );
}
