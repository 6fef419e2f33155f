import { useEffect, useState } from 'react';
import { botsCall } from '../../api/bots';
import { errorText } from '../../api/call';
import { readOutlookStatus, readPirkel, type OutlookStatus, type Pirkel } from '../../api/replies/services';
import { platformWords } from '../../lib/platform';
import { Button, ErrorLine, Switch, TextField } from '../../ui';
import { PageHead, Row } from './small';

// Pirkel (the ticket and AI-time tracker) and Outlook drafts: both talk to
// services through the brain server.

const PIRKEL_WEB = 'https://app.pirkel.com';
const OUTLOOK_POLL_MS = 15_000;

export function tokenPage(appUrl: string | null): string {
  return `${(appUrl ?? PIRKEL_WEB).replace(/\/+$/, '')}/settings/token`;
}

export function PirkelSection() {
  const [state, setState] = useState<Pirkel | null>(null);
  const [token, setToken] = useState('');
  const [replacing, setReplacing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    botsCall('bots_pirkel_get').then(
      (r) => setState(readPirkel(r)),
      (e: unknown) => setError(errorText(e)),
    );
  }, []);
  const send = async (args: Record<string, unknown>) => {
    setBusy(true);
    setError(null);
    try {
      setState(readPirkel(await botsCall('bots_pirkel_set', args)));
      setReplacing(false);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  // The token lives only in the field until it is sent, and the field is emptied either way.
  const connect = () => {
    const t = token.trim();
    setToken('');
    if (t) void send({ token: t });
  };
  const words = platformWords();
  return (
    <section aria-label="Pirkel">
      <PageHead
        title="Pirkel"
        lead="Log your bots' work to Pirkel, your team's ticket and AI-time tracker. Each chat thread and each routine becomes one ticket with its AI time, and bots can look back at their past tickets. Norva does the logging itself, so it costs your bots no extra tokens."
      />
      {state?.connected && !replacing && (
        <>
          <Row title="Log bot work to Pirkel" text={`${state.user ? `As ${state.user}. ` : ''}Tickets are tagged norva and assigned to you.`}>
            <Switch bare label="Log bot work to Pirkel" checked={state.enabled} disabled={busy} onChange={(enabled) => void send({ enabled })} />
          </Row>
          <Row title={`Token saved in ${words.keyStore}, ends in ${state.hint ?? '…'}`}>
            <Button onClick={() => setReplacing(true)}>Replace</Button>
            <Button variant="danger" disabled={busy} onClick={() => void send({ disconnect: true })}>
              Disconnect
            </Button>
          </Row>
        </>
      )}
      {state && (!state.connected || replacing) && (
        <div className="settings-add">
          <TextField
            label="Paste your personal Pirkel token"
            type="password"
            autoComplete="off"
            value={token}
            onChange={setToken}
            disabled={busy}
            hint={
              <>
                A personal token from <a href={tokenPage(state.appUrl)}>{tokenPage(state.appUrl)}</a>. It stays on this computer and only goes
                to Pirkel.
              </>
            }
            onKeyDown={(e) => {
              if (e.key === 'Enter') connect();
            }}
          />
          <Button variant="primary" disabled={busy || !token.trim()} onClick={connect}>
            {busy ? 'Checking…' : 'Connect'}
          </Button>
          {replacing && <Button onClick={() => setReplacing(false)}>Cancel</Button>}
        </div>
      )}
      <ErrorLine>{error}</ErrorLine>
    </section>
  );
}

export function OutlookSection() {
  const [status, setStatus] = useState<OutlookStatus | null>(null);
  useEffect(() => {
    const load = () =>
      botsCall('bots_outlook_status').then(
        (r) => {
          setStatus(readOutlookStatus(r));
        },
        () => {},
      );
    void load();
    const timer = window.setInterval(() => void load(), OUTLOOK_POLL_MS);
    return () => window.clearInterval(timer);
  }, []);
  return (
    <section aria-label="Outlook">
      <PageHead title="Outlook" />
      {status && !status.available && <p className="muted">Outlook drafts are not on for this account yet.</p>}
      {status?.available && (
        <>
          <p>
            The {status.name} add-in sits inside Outlook on this PC. Open an email, click <strong>Draft reply with {status.name}</strong>, and a
            reply window opens with a draft written by your model and your memory. You edit it and press Send yourself. It never sends anything,
            and no Microsoft sign-in is needed.
          </p>
          <Row title="Add-in" text="Windows only for now" />
          {status.error && <p className="settings-warning">{status.error}</p>}
        </>
      )}
    </section>
  );
}
