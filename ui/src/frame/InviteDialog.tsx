import { useRef, useState } from 'react';
import { api } from '../api/call';
import { readAuthExchange, readInvitePreview, readSession, type InvitePreview } from '../api/replies/team';
import { isObj, str } from '../lib/json';
import { raise, WINDOW_EVENTS } from '../lib/events';
import { removeKey, STORAGE_KEYS, writeString } from '../lib/storage';
import { inviteMessage } from '../model/invites';
import { Button, Dialog } from '../ui';
import { DEEP_LINKS } from '../api/deepLinks';
import { useDeepLink } from '../lib/deepLink';

// The team invite dialog: a code from an invite link (or pasted, or waiting
// from before a sign-in) shows the team and one click joins it.

type Pending = Extract<InvitePreview, { kind: 'pending' }>;

/** The lines of a joinable invite. */
export function inviteLines(p: Pending): string[] {
  const as = p.admin ? 'an admin' : 'a member';
  const who = p.invitedByName ? `${p.invitedByName} invited you as ${as}.` : `You have been invited as ${as}.`;
  const here = p.memberCount > 0 ? ` ${p.memberCount} ${p.memberCount === 1 ? 'person is' : 'people are'} already here.` : '';
  const lines = [who + here];
  if (p.totalItems > 0) lines.push(`Joining adds ${p.totalItems} shared ${p.totalItems === 1 ? 'item' : 'items'} from your teammates to your Claude setup.`);
  if (p.email) lines.push(`This invite was sent to ${p.email}. You need to be signed in to Norva with that email address to accept it.`);
  return lines;
}

type State =
  | { kind: 'idle' }
  | { kind: 'message'; text: string }
  | { kind: 'ready'; code: string; preview: Pending; signedIn: boolean; busy: boolean; error: string | null }
  | { kind: 'joined'; team: string };

export function InviteDialog() {
  const [state, setState] = useState<State>({ kind: 'idle' });
  const handling = useRef(false);

  useDeepLink(DEEP_LINKS.inviteCode, (code) => {
    if (handling.current) return;
    handling.current = true;
    void (async () => {
      try {
        const preview = await api.invitePreview(code).then(readInvitePreview, () => null);
        // A closed invite can never be joined: the code kept for after a sign-in goes too.
        if (preview?.kind === 'closed') removeKey(STORAGE_KEYS.pendingInvite);
        const message = inviteMessage(preview);
        if (message !== null) return setState({ kind: 'message', text: message });
        if (preview?.kind !== 'pending') return;
        const signedIn = await api.teamSession().then((r) => readSession(r).signedIn, () => false);
        setState({ kind: 'ready', code, preview, signedIn, busy: false, error: null });
      } finally {
        handling.current = false;
      }
    })();
  });

  const close = () => setState({ kind: 'idle' });
  if (state.kind === 'idle') return null;

  const teamName = state.kind === 'ready' ? (state.preview.teamName ?? 'this team') : '';

  const join = async () => {
    if (state.kind !== 'ready') return;
    setState({ ...state, busy: true, error: null });
    try {
      const reply = await api.inviteAccept(state.code);
      if (!readAuthExchange(reply).ok) throw new Error();
      removeKey(STORAGE_KEYS.pendingInvite);
      const named = isObj(reply) && isObj(reply.team) ? str(reply.team.name) : null;
      setState({ kind: 'joined', team: named ?? state.preview.teamName ?? 'the team' });
      raise(WINDOW_EVENTS.teamsChanged);
    } catch {
      setState({ ...state, busy: false, error: 'Could not join that team.' });
    }
  };

  if (state.kind === 'message') {
    return (
      <Dialog open title="Team invite" onClose={close} actions={<Button onClick={close}>Close</Button>}>
        <p>{state.text}</p>
      </Dialog>
    );
  }
  if (state.kind === 'joined') {
    return (
      <Dialog
        open
        title={`You joined ${state.team}`}
        onClose={close}
        actions={
          <>
            <Button onClick={close}>Close</Button>
            <Button
              variant="primary"
              onClick={() => {
                raise(WINDOW_EVENTS.navigate, { view: 'team' });
                close();
              }}
            >
              Open Team
            </Button>
          </>
        }
      >
        <p>What your teammates share now shows up on the Team tab.</p>
      </Dialog>
    );
  }
  return (
    <Dialog
      open
      title={`Join ${teamName}`}
      onClose={close}
      actions={
        state.signedIn ? (
          <Button variant="primary" disabled={state.busy} onClick={() => void join()}>
            {state.busy ? 'Joining…' : 'Join team'}
          </Button>
        ) : (
          <Button
            variant="primary"
            onClick={() => {
              writeString(STORAGE_KEYS.pendingInvite, state.code);
              raise(WINDOW_EVENTS.navigate, { view: 'team' });
              close();
            }}
          >
            Sign in to join
          </Button>
        )
      }
    >
      <p className="eyebrow">Team invite</p>
      {inviteLines(state.preview).map((l) => (
        <p key={l}>{l}</p>
      ))}
      {state.error && (
        <div role="alert">
          <strong>Couldn't join</strong>
          <p className="field-error">{state.error}</p>
        </div>
      )}
    </Dialog>
  );
}
