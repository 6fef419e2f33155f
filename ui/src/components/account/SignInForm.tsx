import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { api } from '../../api/call';
import { readAuthExchange, readCodeSent, readSignIn } from '../../api/replies/team';
import { DEEP_LINKS } from '../../api/deepLinks';
import { useDeepLink } from '../../lib/deepLink';
import { Button, cx, ErrorLine } from '../../ui';
import { finishGoogleSignIn, GOOGLE_WAIT_MS, startGoogleSignIn } from './google';
import { CODE_LENGTH, codeSendFailure, codeVerifyFailure, emptyDigits, EXAMPLE_EMAIL, fillDigits, isValidEmail, passwordOutcome, resetPasswordUrl } from '../../model/account';
import './account.css';

// The account sign-in form: a six-digit code by e-mail, a password, or Google
// in the browser. The settings window, the team screen and the bots settings
// embed it.

export interface SignInFormProps {
  onSignedIn: () => void;
  compact?: boolean;
  /** Offer password sign-in (default yes). */
  password?: boolean;
  title?: string;
  subtitle?: string;
  googleLabel?: string;
}

type Mode = 'email' | 'code' | 'password';

export function SignInForm({ onSignedIn, compact = false, password: offerPassword = true, title, subtitle, googleLabel = 'Continue with Google' }: SignInFormProps) {
  const [mode, setMode] = useState<Mode>('email');
  const [email, setEmail] = useState('');
  const [left, setLeft] = useState(false);
  const [digits, setDigits] = useState<string[]>(emptyDigits);
  const [secret, setSecret] = useState('');
  const [created, setCreated] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const sending = useRef(false);

  const focusBox = (i: number) => window.setTimeout(() => boxes.current[i]?.focus(), 0);

  const sendCode = async () => {
    if (sending.current || busy) return;
    const e = email.trim();
    if (!e) return setError('Enter your email first.');
    if (!isValidEmail(e)) return setError('Enter a valid email address.');
    const resend = mode === 'code';
    sending.current = true;
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      const r = await api.teamStart({ baseUrl: null, email: e }).then(readCodeSent, () => null);
      const failure = codeSendFailure(r);
      if (failure !== null) setError(failure);
      else {
        setCreated(r?.created === true);
        setDigits(emptyDigits());
        setMode('code');
        if (resend) setNotice('Code sent again.');
        focusBox(0);
      }
    } finally {
      sending.current = false;
      setBusy(false);
    }
  };

  const verify = async () => {
    const code = digits.join('');
    if (busy || code.length < CODE_LENGTH) return;
    setBusy(true);
    setError(null);
    try {
      const failure = codeVerifyFailure(await api.teamVerifyEmail({ baseUrl: null, email: email.trim(), code }).then(readAuthExchange, () => null));
      if (failure === null) {
        setDigits(emptyDigits());
        onSignedIn();
      } else setError(failure);
    } finally {
      setBusy(false);
    }
  };

  const signIn = async () => {
    if (busy || !email.trim() || !secret) return;
    if (!isValidEmail(email)) return setError('Enter a valid email address.');
    setBusy(true);
    setError(null);
    setNotice(null);
    const typed = secret;
    setSecret('');
    try {
      const outcome = passwordOutcome(await api.teamLogin(email.trim(), typed, null).then(readSignIn, () => null));
      if (outcome.kind === 'signed-in') onSignedIn();
      else if (outcome.kind === 'unverified') {
        setNotice('This account is not verified yet. We will send a code instead.');
        setMode('email');
      } else setError(outcome.text);
    } finally {
      setBusy(false);
    }
  };

  const onEmailKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    if (mode === 'password') void signIn();
    else if (mode === 'code') void verify();
    else void sendCode();
  };

  const typeInto = (i: number, text: string) => {
    const r = fillDigits(digits, i, text);
    setDigits(r.digits);
    if (text.replace(/\D/g, '') !== '') focusBox(r.focus);
  };
  const onPaste = (i: number) => (e: ClipboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    typeInto(i, e.clipboardData.getData('text'));
  };
  const onBoxKey = (i: number) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Backspace' && digits[i] === '' && i > 0) {
      e.preventDefault();
      focusBox(i - 1);
    } else if (e.key === 'ArrowLeft' && i > 0) {
      e.preventDefault();
      focusBox(i - 1);
    } else if (e.key === 'ArrowRight' && i < CODE_LENGTH - 1) {
      e.preventDefault();
      focusBox(i + 1);
    } else if (e.key === 'Enter' && digits.every((d) => d !== '')) {
      e.preventDefault();
      void verify();
    }
  };

  const toEmail = () => {
    setMode('email');
    setError(null);
    setNotice(null);
    setDigits(emptyDigits());
  };

  const emailBad = left && email.trim() !== '' && !isValidEmail(email);
  const head = mode === 'password' ? { t: 'Sign in to your account', s: 'Enter the password for your Norva account.' } : { t: title, s: subtitle };

  return (
    <div className={cx('signin', compact && 'compact')}>
      {title && (
        <div className="signin-head">
          <h3>{head.t}</h3>
          {head.s && <p className="muted">{head.s}</p>}
        </div>
      )}
      <GoogleButton label={googleLabel} onSignedIn={onSignedIn} />
      <div className="signin-or muted" aria-hidden="true">
        or
      </div>
      <div className={cx('field', emailBad && 'invalid')}>
        <label htmlFor="signin-email">Email</label>
        <input
          id="signin-email"
          type="email"
          autoComplete="email"
          placeholder={EXAMPLE_EMAIL}
          value={email}
          disabled={busy}
          onChange={(e) => setEmail(e.target.value)}
          onBlur={() => setLeft(true)}
          onKeyDown={onEmailKey}
          aria-invalid={emailBad || undefined}
          aria-describedby={emailBad ? 'signin-email-note' : undefined}
        />
        {emailBad && (
          <p id="signin-email-note" className="field-error">
            Enter a valid email address, like {EXAMPLE_EMAIL}.
          </p>
        )}
      </div>

      {mode === 'code' && (
        <>
          <div role="group" aria-label="Enter the 6 digit code we emailed you" className="signin-digits">
            {digits.map((d, i) => (
              <input
                key={i}
                ref={(el) => {
                  boxes.current[i] = el;
                }}
                aria-label={`Code digit ${i + 1}`}
                inputMode="numeric"
                autoComplete={i === 0 ? 'one-time-code' : 'off'}
                autoFocus={i === 0}
                value={d}
                disabled={busy}
                onChange={(e) => {
                  const v = e.target.value;
                  const typed = d && v.startsWith(d) ? v.slice(d.length) : v;
                  typeInto(i, typed || v);
                }}
                onPaste={onPaste(i)}
                onKeyDown={onBoxKey(i)}
              />
            ))}
          </div>
          <ErrorLine>{error}</ErrorLine>
          {notice && <p className="muted" role="status">{notice}</p>}
          {created && <p className="muted">Welcome. Enter the 6-digit code to finish creating your free Norva account.</p>}
          <Button variant="primary" disabled={busy || digits.some((x) => x === '')} onClick={() => void verify()}>
            {busy ? 'Verifying...' : 'Verify and continue'}
          </Button>
          <div className="signin-links">
            <Button variant="ghost" onClick={() => void sendCode()} disabled={busy}>
              Resend code
            </Button>
            <Button variant="ghost" onClick={toEmail}>
              Use a different email
            </Button>
          </div>
        </>
      )}

      {mode === 'password' && (
        <>
          <div className="field">
            <label htmlFor="signin-password">Password</label>
            <input
              id="signin-password"
              type="password"
              autoComplete="current-password"
              placeholder="Password"
              value={secret}
              disabled={busy}
              onChange={(e) => setSecret(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void signIn();
                }
              }}
            />
          </div>
          <ErrorLine>{error}</ErrorLine>
          {notice && <p className="muted" role="status">{notice}</p>}
          <Button variant="primary" disabled={busy || !email.trim() || !secret} onClick={() => void signIn()}>
            {busy ? 'Signing in...' : 'Sign in'}
          </Button>
          <div className="signin-links">
            <Button variant="ghost" onClick={toEmail}>
              New here, or no password? Email me a code
            </Button>
            <Button variant="ghost" onClick={() => void api.openExternal(resetPasswordUrl(email)).catch(() => {})}>
              Forgot password?
            </Button>
          </div>
        </>
      )}

      {mode === 'email' && (
        <>
          <ErrorLine>{error}</ErrorLine>
          {notice && <p className="muted" role="status">{notice}</p>}
          <Button variant="primary" disabled={busy || !email.trim()} onClick={() => void sendCode()}>
            {busy ? 'Sending code...' : 'Continue with email'}
          </Button>
          {offerPassword && (
            <Button
              variant="ghost"
              onClick={() => {
                setMode('password');
                setError(null);
              }}
            >
              Have a password? Sign in
            </Button>
          )}
        </>
      )}
    </div>
  );
}

/** Google's four-colour mark, drawn as the button's picture. */

/**
 * Google sign-in in the browser: the button, the wait for the browser to come
 * back through the sign-in deep link, and what went wrong. One per page.
 */
export function GoogleButton({ label = 'Continue with Google', onSignedIn }: { label?: string; onSignedIn: () => void }) {
  const [waiting, setWaiting] = useState(false);
  const [googleError, setGoogleError] = useState<string | null>(null);
  const waitTimer = useRef<number | null>(null);
  const finishing = useRef(false);

  const stopWait = () => {
    if (waitTimer.current !== null) window.clearTimeout(waitTimer.current);
    waitTimer.current = null;
  };
  useEffect(() => stopWait, []);

  useDeepLink(DEEP_LINKS.authCallback, (address) => {
    if (finishing.current) return;
    finishing.current = true;
    void (async () => {
      const outcome = await finishGoogleSignIn(address);
      finishing.current = false;
      // No sign-in of this window waits: the address is dropped without a word.
      if (outcome === null) return;
      stopWait();
      setWaiting(false);
      if (outcome === '') {
        setGoogleError(null);
        onSignedIn();
      } else setGoogleError(outcome || 'Could not finish Google sign in.');
    })();
  });

  const google = async () => {
    setGoogleError(null);
    setWaiting(true);
    try {
      await startGoogleSignIn();
      stopWait();
      waitTimer.current = window.setTimeout(() => setWaiting(false), GOOGLE_WAIT_MS);
    } catch (e) {
      setGoogleError(e instanceof Error && e.message ? e.message : 'Could not open Google sign in.');
      setWaiting(false);
    }
  };

  return (
    <>
      <Button className="signin-google" onClick={() => void google()} disabled={waiting}>
        <GoogleMark />
        {waiting ? 'Waiting for Google...' : label}
      </Button>
      <ErrorLine>{googleError}</ErrorLine>
    </>
  );
}

function GoogleMark() {
  return (
    <svg width="16" height="16" viewBox="0 0 48 48" aria-hidden="true" focusable="false">
      <path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.2l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z" />
      <path fill="#4285F4" d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.7c4.3-4 6.9-9.9 6.9-17.1z" />
      <path fill="#FBBC05" d="M10.6 28.7c-.5-1.4-.8-3-.8-4.7s.3-3.2.8-4.7l-7.9-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.8l7.9-6.1z" />
      <path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.7c-2.1 1.4-4.8 2.3-8.5 2.3-6.2 0-11.5-4.1-13.4-9.8l-7.9 6.1C6.6 42.6 14.6 48 24 48z" />
    </svg>
  );
}
