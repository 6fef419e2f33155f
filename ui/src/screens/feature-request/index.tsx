import { useState } from 'react';
import { api } from '../../api/call';
import { readAuthExchange } from '../../api/replies/team';
import { useAppState } from '../../frame/appState';
import type { FeatureRequestProps } from '../../frame/screens';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button, ErrorLine } from '../../ui';
import './feature-request.css';

// The page of a gated feature that is not enabled for the account: what it
// does, and a request for access.

const isPending = (status: unknown) => status === 'pending' || status === 'requested';

export default function FeatureRequest({ feature }: FeatureRequestProps) {
  const { capabilities, refreshCapabilities } = useAppState();
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(() => isPending(feature.requestStatus));
  const [error, setError] = useState<string | null>(null);

  const request = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = readAuthExchange(await api.featureRequest(feature.key, message.trim()));
      if (r.ok || (r.error !== null && /already|pending/i.test(r.error))) {
        setSent(true);
        refreshCapabilities();
      } else setError(r.error ?? 'Could not send the request.');
    } catch {
      setError('Could not send the request.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="feature-request" data-screen="feature-request" aria-label={feature.label || 'Upcoming feature'}>
      <p className="eyebrow">Coming soon</p>
      <h1>{feature.label || 'Upcoming feature'}</h1>
      <p className="muted">This feature is not enabled for your account yet. Here is what it does, so you can decide whether to request it.</p>
      <h2>What this unlocks</h2>
      <p>{feature.explainer}</p>
      {!capabilities.signedIn ? (
        feature.key === 'team_mode' ? (
          <div className="feature-request-box">
            <h2>Team access is private</h2>
            <p className="muted">This workspace is not enabled for this account yet.</p>
          </div>
        ) : (
          <div className="feature-request-box">
            <h2>Sign in to request access</h2>
            <p className="muted">Access requests are tied to your account so access can be enabled for the right person.</p>
            <Button onClick={() => raise(WINDOW_EVENTS.openSettings, { tab: 'account' })}>Open Team sign in</Button>
          </div>
        )
      ) : sent ? (
        <div className="feature-request-box" role="status">
          <h2>Request sent</h2>
          <p className="muted">You are on the request list. The feature will appear here after access is enabled and the app refreshes flags.</p>
        </div>
      ) : (
        <div className="feature-request-box">
          <div className="field">
            <label htmlFor="feature-request-why">Why do you want access?</label>
            <textarea id="feature-request-why" rows={3} value={message} onChange={(e) => setMessage(e.target.value)} placeholder="Optional" />
          </div>
          <ErrorLine>{error}</ErrorLine>
          <Button variant="primary" disabled={busy} onClick={() => void request()}>
            {busy ? 'Sending...' : 'Request access'}
          </Button>
        </div>
      )}
    </section>
  );
}
