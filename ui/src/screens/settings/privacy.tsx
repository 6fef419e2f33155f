import { useEffect, useState } from 'react';
import { callCommand, errorText } from '../../api/call';
import { readSyncStatus, syncWord, type SyncStatus } from '../../api/replies/settings';
import { formatCount } from '../../lib/format';
import { inShell } from '../../shell/bridge';
import { Button, ErrorLine } from '../../ui';
import { MemoryLocations } from './locations';
import { PageHead, Row } from './small';

// Privacy and storage: where memories are kept and synced, and the folders
// Norva reads them from.

function Storage() {
  const [status, setStatus] = useState<SyncStatus | null | undefined>(undefined);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [syncing, setSyncing] = useState(false);
  const load = () =>
    callCommand('cloud_sync_status').then(
      (r) => setStatus(readSyncStatus(r)),
      () => setStatus(null),
    );
  useEffect(() => {
    void load();
  }, []);
  if (status === undefined) return <p className="muted">Loading…</p>;
  if (status === null)
    return <Row title="Cloud sync" text="Available in the Norva desktop app. Open Norva as the native app to choose how your brain is stored." />;

  const switchTo = async (mode: 'cloud' | 'local') => {
    setError(null);
    setNote(null);
    try {
      const r = await callCommand('cloud_sync_mode', { mode });
      const ok = typeof r === 'object' && r !== null && (r as { ok?: unknown }).ok === true;
      if (!ok) throw new Error((r as { error?: string } | null)?.error || 'Could not change the storage mode. Try again.');
      setNote(
        mode === 'local'
          ? 'Switched to Local-only. Your brain now stays on this device.'
          : 'Switched to Cloud. Your brain will sync so it is reachable from anywhere.',
      );
      await load();
    } catch (e) {
      setError(errorText(e) || 'Could not change the storage mode. Try again.');
    }
  };
  const syncNow = async () => {
    setSyncing(true);
    setError(null);
    try {
      const r = await callCommand('cloud_sync_now');
      if (typeof r === 'object' && r !== null && (r as { ok?: unknown }).ok === true) {
        setNote('Sync complete.');
        await load();
      } else setError((r as { error?: string } | null)?.error || 'Sync could not run right now. Try again.');
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSyncing(false);
    }
  };
  const count = (n: number | null) => (n === null ? '-' : formatCount(n));
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Where your memories are stored
      </h3>
      <div>
        <fieldset className="settings-choices">
          <legend className="sr-only">Storage mode</legend>
          {(['cloud', 'local'] as const).map((m) => (
            <label key={m} className="settings-choice">
              <input type="radio" name="storage-mode" checked={status.mode === m} onChange={() => void switchTo(m)} />
              <span>
                <span className="settings-choice-title">{m === 'cloud' ? 'Cloud' : 'Local-only'}</span>
                <span className="muted">
                  {m === 'cloud'
                    ? "Recommended. Your memories sync to Norva's cloud so your brain is reachable from anywhere, and later from the web and ChatGPT."
                    : 'Nothing leaves this machine. Local models only. Your brain is served just by the local MCP on this device or your local network.'}
                </span>
              </span>
            </label>
          ))}
        </fieldset>
        <dl className="settings-status">
          <dt>Sync</dt>
          <dd>{syncWord(status)}</dd>
          <dt>Last synced</dt>
          <dd>
            {status.lastSyncAt
              ? new Date(status.lastSyncAt).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' })
              : 'Never'}
          </dd>
          <dt>Memories on this device</dt>
          <dd>{count(status.localCount)}</dd>
          <dt>Memories in the cloud</dt>
          <dd>{count(status.cloudCount)}</dd>
        </dl>
        {status.mode === 'cloud' && status.authed && (
          <Row title="Sync now" text="Sync runs on its own. Run it now if you just made a big change.">
            <Button disabled={syncing} onClick={() => void syncNow()}>
              {syncing ? 'Syncing...' : 'Sync now'}
            </Button>
          </Row>
        )}
        {status.mode === 'cloud' && !status.authed && (
          <p className="muted">Sign in on your Account page so your brain can sync. Until then your memories stay on this device.</p>
        )}
        {status.lastError && <p className="muted">Last sync error: {status.lastError}</p>}
        {note && <p role="status">{note}</p>}
        <ErrorLine>{error}</ErrorLine>
      </div>
    </div>
  );
}

export function PrivacySection({ openLog }: { openLog: () => void }) {
  return (
    <section aria-label="Privacy and storage">
      <PageHead title="Privacy and storage" />
      <Storage />
      {inShell() && <MemoryLocations />}
      {inShell() && (
        <Row title="File access" text="Norva can scan files on this device without an extra permission step. Nothing leaves your machine." />
      )}
      <Row title="Everything sensitive, in one log" text="What you and your bots did with your knowledge. Nothing in it can be edited or removed.">
        <Button onClick={openLog}>Open log</Button>
      </Row>
    </section>
  );
}
