import { useEffect, useState } from 'react';
import { api } from '../../api/call';
import { usePolled } from '../../api/latest';
import { readAuthExchange, readJoinInfo, readMembers, readSentInvites, type Member, type SentInvite, type Team } from '../../api/replies/team';
import { Button, ErrorLine } from '../../ui';
import { EXAMPLE_EMAIL } from '../../model/account';
import { Confirm } from './Confirm';

// The People tab: members, and for admins the invites and the join link.

type Ask = { text: string; action: string; danger?: boolean; run: () => Promise<void> };

/** A team's roster, and for admins the invites sent and the join link. */
export function useRoster(team: Team) {
  const roster = usePolled(() => api.configTeamRoster(team.id).then(readMembers, (): Member[] => []));
  const adminView = usePolled(
    () => Promise.all([api.teamInvitesList(team.id).then(readSentInvites, (): SentInvite[] => []), api.teamJoinInfo(team.id).then(readJoinInfo, () => readJoinInfo(null))]),
    0,
    team.admin,
  );
  const join = adminView.data?.[1] ?? { code: null, acceptUrl: null };
  return {
    members: roster.data ?? [],
    sent: adminView.data?.[0] ?? [],
    /** The accept address, else the bare code. */
    link: join.acceptUrl ?? join.code ?? '',
    reload: () => {
      roster.refresh();
      if (team.admin) adminView.refresh();
    },
  };
}

/** The join link, read-only, with "Copy" and "New link" (the caller confirms). */
export function JoinLink({ link, onNewLink, disabled = false }: { link: string; onNewLink: () => void; disabled?: boolean }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(t);
  }, [copied]);
  return (
    <div className="team-join">
      <input aria-label="Join link" readOnly value={link} />
      <Button disabled={!link} onClick={() => void navigator.clipboard?.writeText(link).then(() => setCopied(true), () => {})}>
        {copied ? 'Copied' : 'Copy'}
      </Button>
      <Button disabled={disabled} onClick={onNewLink}>
        New link
      </Button>
    </div>
  );
}

const COPIED_MS = 1800;

// The role an invite gives: member unless admin is picked.
export function RoleField({ id, role, setRole }: { id: string; role: 'member' | 'admin'; setRole: (r: 'member' | 'admin') => void }) {
  return (
    <div className="field">
      <label htmlFor={id}>Role</label>
      <select id={id} value={role} onChange={(e) => setRole(e.target.value === 'admin' ? 'admin' : 'member')}>
        <option value="member">Member</option>
        <option value="admin">Admin</option>
      </select>
    </div>
  );
}

export function People({ team }: { team: Team }) {
  const { members, sent, link, reload: load } = useRoster(team);
  const [ask, setAsk] = useState<Ask | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<'member' | 'admin'>('member');
  const [sending, setSending] = useState(false);
  const [info, setInfo] = useState<string | null>(null);

  const act = (failure: string, call: () => Promise<unknown>) => async () => {
    setError(null);
    try {
      if (!readAuthExchange(await call()).ok) throw new Error();
    } catch {
      setError(failure);
    }
    load();
  };

  const invite = async () => {
    if (!email.trim() || sending) return;
    setSending(true);
    setInfo(null);
    setError(null);
    try {
      if (!readAuthExchange(await api.inviteCreate(email.trim(), role, team.id)).ok) throw new Error();
      setInfo(`Invited ${email.trim()}.`);
      setEmail('');
    } catch {
      setError('Could not send that invite.');
    } finally {
      setSending(false);
    }
    load();
  };

  return (
    <div className="team-tab">
      <h3>{`Members (${members.length})`}</h3>
      <ul className="team-rows">
        {members.map((m) => (
          <li key={m.membershipId}>
            <span>{m.name}</span>
            {m.admin && <span className="chip">admin</span>}
            {!m.active && <span className="muted">removed</span>}
            {team.admin && m.active && (
              <span className="team-row-actions">
                {!m.admin && (
                  <Button
                    variant="ghost"
                    onClick={() => setAsk({ text: `Make ${m.name} an admin of ${team.name}?`, action: 'Make admin', run: act('Could not change that member.', () => api.teamMemberPromote(team.id, m.membershipId)) })}
                  >
                    Make admin
                  </Button>
                )}
                <Button
                  variant="ghost"
                  onClick={() => setAsk({ text: `Remove ${m.name} from ${team.name}?`, action: 'Remove', danger: true, run: act('Could not remove that member.', () => api.teamMemberRemove(team.id, m.membershipId)) })}
                >
                  Remove
                </Button>
              </span>
            )}
          </li>
        ))}
      </ul>
      {team.admin && (
        <>
          <h3>Invite by email</h3>
          <div className="team-invite-form">
            <div className="field">
              <label htmlFor="team-invite-email">Email</label>
              <input id="team-invite-email" type="email" placeholder={EXAMPLE_EMAIL} value={email} onChange={(e) => setEmail(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void invite()} />
            </div>
            <RoleField id="team-invite-role" role={role} setRole={setRole} />
            <Button variant="primary" disabled={sending || !email.trim()} onClick={() => void invite()}>
              {sending ? 'Sending...' : 'Send invite'}
            </Button>
          </div>
          {info && <p role="status">{info}</p>}
          {sent.length > 0 && (
            <>
              <h3>Pending</h3>
              <ul className="team-rows">
                {sent.map((i) => (
                  <li key={i.id}>
                    <span>{i.email}</span>
                    <span className="muted">{i.role}</span>
                    <Button variant="ghost" onClick={() => void act('Could not cancel that invite.', () => api.teamInviteCancel(team.id, i.id))()}>
                      Cancel
                    </Button>
                  </li>
                ))}
              </ul>
            </>
          )}
          <p className="muted">Or share this join link instead of an email invite. Anyone with it can join, as many people as you like, until you create a new one.</p>
          <JoinLink
            link={link}
            onNewLink={() =>
              setAsk({
                text: 'Create a new join link? The current link stops working right away, so anyone who still has it will need the new one.',
                action: 'New link',
                run: act('Could not create a new join link.', () => api.teamJoinRotate(team.id)),
              })
            }
          />
        </>
      )}
      <ErrorLine>{error}</ErrorLine>
      {ask && (
        <Confirm
          text={ask.text}
          action={ask.action}
          danger={ask.danger}
          onCancel={() => setAsk(null)}
          onConfirm={() => {
            const run = ask.run;
            setAsk(null);
            void run();
          }}
        />
      )}
    </div>
  );
}
