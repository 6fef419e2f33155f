import { useState, type KeyboardEvent } from 'react';
import { api } from '../../api/call';
import { Button, ErrorLine, TextField } from '../../ui';
import { EXAMPLE_EMAIL } from '../../model/account';
import { passwordOutcome, signUpArgs, TEAM_SERVER_UNREACHABLE } from './rules';

// The team screen's account forms: signing in with an e-mail and password, and
// creating an account with a password and optionally the user's first team.

export function SignUp({ onSignedIn }: { onSignedIn: () => void }) {
  return <PasswordForm creating onSignedIn={onSignedIn} />;
}

export function SignIn({ onSignedIn }: { onSignedIn: () => void }) {
  return <PasswordForm creating={false} onSignedIn={onSignedIn} />;
}

function PasswordForm({ creating, onSignedIn }: { creating: boolean; onSignedIn: () => void }) {
  const [name, setName] = useState('');
  const [teamName, setTeamName] = useState('');
  const [email, setEmail] = useState('');
  const [secret, setSecret] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const ready = email.trim() !== '' && secret !== '';

  const submit = async () => {
    if (busy || !ready) return;
    setBusy(true);
    setError(null);
    setNotice(null);
    const typed = secret;
    // The password lives only in this call: the field is emptied before it is sent.
    setSecret('');
    try {
      const reply = creating ? await api.teamSignup(signUpArgs(name, teamName, email, typed)) : await api.teamLogin(email.trim(), typed, null);
      // A refusal says the service's own words: a wrong password and an unknown account differ.
      const out = passwordOutcome(reply, creating);
      if (out.kind === 'signedIn') onSignedIn();
      else if (out.kind === 'verify') setNotice(out.text);
      else setError(out.text);
    } catch {
      setError(TEAM_SERVER_UNREACHABLE);
    } finally {
      setBusy(false);
    }
  };
  const onEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    void submit();
  };

  return (
    <div className={creating ? 'team-form team-signup' : 'team-form team-signin'}>
      {creating && (
        <>
          <TextField label="Your name" autoComplete="name" value={name} onChange={setName} onKeyDown={onEnter} disabled={busy} />
          <TextField label="Team name (optional)" value={teamName} onChange={setTeamName} onKeyDown={onEnter} disabled={busy} />
        </>
      )}
      <TextField label="Email" type="email" autoComplete="email" placeholder={EXAMPLE_EMAIL} value={email} onChange={setEmail} onKeyDown={onEnter} disabled={busy} />
      <TextField label="Password" type="password" autoComplete={creating ? 'new-password' : 'current-password'} placeholder="Password" value={secret} onChange={setSecret} onKeyDown={onEnter} disabled={busy} />
      <ErrorLine>{error}</ErrorLine>
      {notice && (
        <p className="muted" role="status">
          {notice}
        </p>
      )}
      <Button variant="primary" disabled={busy || !ready} onClick={() => void submit()}>
        {creating ? (busy ? 'Creating account...' : 'Create account') : busy ? 'Signing in...' : 'Sign in'}
      </Button>
    </div>
  );
}
