import { useState } from 'react';
import { api } from '../../api/call';
import { usePolled } from '../../api/latest';
import { readAuthExchange, readCloudSync, readMultidevice, type CloudSync } from '../../api/replies/team';
import { isObj, str } from '../../lib/json';
import { Button, cx, ErrorLine } from '../../ui';
import { syncedAt } from './words';

// Cloud sync: where the brain is kept, the sync state, and the other computers.

export function CloudSyncTab() {
  const statusPoll = usePolled(() => api.cloudSyncStatus().then(readCloudSync, (): CloudSync | null => null));
  // The last answer that was not `unavailable` is kept.
  const [devices, setDevices] = useState<ReturnType<typeof readMultidevice>>(null);
  const [override, setOverride] = useState<'cloud' | 'local' | null>(null);
  const [switching, setSwitching] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [reopening, setReopening] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const devicesPoll = usePolled(() => api.multideviceStatus().then(readMultidevice, () => null));
  const [seen, setSeen] = useState(devicesPoll.data);
  if (seen !== devicesPoll.data) {
    setSeen(devicesPoll.data);
    if (devicesPoll.data) setDevices(devicesPoll.data);
  }
  const read = () => {
    setOverride(null);
    statusPoll.refresh();
    devicesPoll.refresh();
  };
  const readDevices = () => devicesPoll.refresh();
  const raw = statusPoll.data;
  const status = raw && override ? { ...raw, mode: override } : raw;

  if (status === undefined) return <p className="muted" role="status">Loading...</p>;
  if (status === null)
    return <p className="muted">Cloud sync is available inside the Norva desktop app. Open Norva as the native app to choose how your brain is stored.</p>;

  const choose = async (mode: 'cloud' | 'local') => {
    if (switching || mode === status.mode) return;
    setSwitching(true);
    setError(null);
    setLine(null);
    try {
      const r = await api.setCloudMode(mode);
      if (isObj(r) && r.ok === true) {
        const now = r.mode === 'local' || r.mode === 'cloud' ? r.mode : mode;
        setOverride(now);
        setLine(now === 'local' ? 'Switched to Local-only. Your brain now stays on this device.' : 'Switched to Cloud. Your brain will sync so it is reachable from anywhere.');
        statusPoll.refresh();
        devicesPoll.refresh();
      } else setError((isObj(r) ? str(r.error) : null) || 'Could not change the storage mode. Try again.');
    } catch {
      setError('Could not change the storage mode. Try again.');
    } finally {
      setSwitching(false);
    }
  };

  const syncNow = async () => {
    setSyncing(true);
    setError(null);
    setLine(null);
    try {
      const r = readAuthExchange(await api.cloudSyncNow());
      if (r.ok) {
        setLine('Sync complete.');
        read();
      } else setError(r.error ?? 'Sync could not run right now. Try again.');
    } catch {
      setError('Sync could not run right now. Try again.');
    } finally {
      setSyncing(false);
    }
  };

  const local = status.mode === 'local';
  const sync = local ? 'Off (local-only)' : status.authed && status.syncEnabled ? 'On' : status.authed ? 'Paused' : 'Needs sign in';
  return (
    <div className="csettings-tab">
      <p className="muted">
        Choose how your brain is stored. Cloud keeps it in sync so you can reach it from anywhere. Local-only keeps everything on this machine. You can switch between them any time.
      </p>
      <div className="csettings-modes two" role="radiogroup" aria-label="Storage">
        {(
          [
            ['cloud', 'Cloud (recommended)', "Your memories sync to Norva's cloud so your brain is reachable from anywhere, and later from the web and ChatGPT."],
            ['local', 'Local-only', 'Nothing leaves this machine. Local models only. Your brain is served just by the local MCP on this device or your local network.'],
          ] as const
        ).map(([m, title, text]) => (
          <button key={m} type="button" role="radio" aria-checked={status.mode === m} className={cx('csettings-mode', status.mode === m && 'current')} disabled={switching} onClick={() => void choose(m)}>
            <strong>{title}</strong>
            <span className="muted">{text}</span>
          </button>
        ))}
      </div>
      {line && <p role="status">{line}</p>}
      <ErrorLine>{error}</ErrorLine>
      <h2>Status</h2>
      <dl className="csettings-facts">
        <dt>Last synced</dt>
        <dd>{syncedAt(status.lastSyncAt)}</dd>
        <dt>Memories on this device</dt>
        <dd>{status.localCount ?? '-'}</dd>
        <dt>Memories in the cloud</dt>
        <dd>{status.cloudCount ?? '-'}</dd>
        <dt>Sync</dt>
        <dd>{sync}</dd>
      </dl>
      {status.lastError && <p className="field-error">{`Last sync error: ${status.lastError}`}</p>}
      {!local && (
        <>
          {!status.authed && (
            <>
              <p className="muted">You are in Cloud mode but not signed in yet. Sign in from the Account tab so your brain can sync. Until then your memories stay on this device.</p>
              <p className="muted">Sign in to enable syncing.</p>
            </>
          )}
          <Button disabled={syncing || !status.authed} onClick={() => void syncNow()}>
            {syncing ? 'Syncing...' : 'Sync now'}
          </Button>
        </>
      )}
      {devices && devices.otherActiveCount > 0 && devices.chosen && (
        <>
          <h2>Your other computers</h2>
          <p>{devices.unified ? 'This computer shares one set of memories with your others.' : 'This computer keeps its memories to itself, separate from your others.'}</p>
          <Button
            disabled={reopening}
            onClick={() => {
              setReopening(true);
              void api
                .multideviceReset()
                .catch(() => {})
                .then(readDevices)
                .finally(() => setReopening(false));
            }}
          >
            {reopening ? 'Reopening...' : 'Ask me again'}
          </Button>
        </>
      )}
      {local && (
        <>
          <h2>What Local-only means</h2>
          <ul className="csettings-list">
            <li>Your memories stay on this device and never go to Norva's servers.</li>
            <li>{`Your AI can reach them only through the local MCP on this machine, or on your local network using your assigned code or URL${status.baseUrl ? ` (${status.baseUrl})` : ''}.`}</li>
            <li>Web tools like the ChatGPT or Claude website will not be able to reach this brain.</li>
            <li>A machine on your network can act as a server, so a team on that network can use the same brain.</li>
            <li>You can switch back to Cloud at any time.</li>
          </ul>
        </>
      )}
    </div>
  );
}
