import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/call';
import { readSession, type Session } from '../../api/replies/team';
import { useWindowEvent } from '../../lib/events';
import { Button } from '../../ui';
import { SignInForm } from '../../components/account/SignInForm';

// Account: who is signed in, or the sign-in form.

export function AccountTab({ onAccountChange }: { onAccountChange: () => void }) {
  const [session, setSession] = useState<Session | null>(null);
  const [out, setOut] = useState(false);

  const read = useCallback(() => {
    // A session that cannot be read shows the sign-in form.
    api.teamSession().then(
      (r) => setSession(readSession(r)),
      () => setSession(readSession(null)),
    );
  }, []);
  useEffect(read, [read]);
  useWindowEvent('focus', read);

  const after = () => {
    read();
    onAccountChange();
  };

  if (session === null)
    return (
      <div className="csettings-tab" aria-busy="true">
        <div className="skeleton-line" />
        <div className="skeleton-line" />
      </div>
    );
  if (session.signedIn)
    return (
      <div className="csettings-tab">
        <h2>Account</h2>
        <p>{session.email ?? 'Signed in'}</p>
        <Button
          disabled={out}
          onClick={() => {
            setOut(true);
            api
              .teamLogout()
              .catch(() => {})
              .finally(() => {
                setOut(false);
                after();
              });
          }}
        >
          {out ? 'Signing out...' : 'Sign out'}
        </Button>
      </div>
    );
  return (
    <div className="csettings-tab">
      <SignInForm compact onSignedIn={after} title="Sign in or create your free account" subtitle="One Norva account = your identity. Free, no password needed." />
    </div>
  );
}
