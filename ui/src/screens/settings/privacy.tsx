import { useEffect, useState } from 'react';
import { callCommand, errorText } from '../../api/call';
import { readMemoryScope, readSyncStatus, scopeError, syncWord, type MemoryScope, type SyncStatus } from '../../api/replies/settings';
import { formatCount } from '../../lib/format';
import { platform, platformWords } from '../../lib/platform';
import { inShell, shellDialog } from '../../shell/bridge';
import { Button, ErrorLine, TextField } from '../../ui';
import { PageHead, Row } from './small';

// Privacy and storage: where memories are kept and synced, and the folders
// Norva reads them from.

const KIND_WORD = { drive: 'Drive', volume: 'Drive', network: 'Network', home: null } as const;

export function pathExample(p = platform()): string {
  if (p === 'windows') return 'D:\\Notes or \\\\server\\share';
  return p === 'mac' ? '/Volumes/Drive/Notes' : '/media/you/Drive/Notes';
}

export function MemoryLocations() {
  const [scope, setScope] = useState<MemoryScope | null>(null);
  const [path, setPath] = useState('');
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = () =>
    callCommand('memory_scope', { op: 'get' }).then(
      (r) => {
        const s = readMemoryScope(r);
        if (s) setScope(s);
      },
      (e: unknown) => setError(errorText(e)),
    );
  useEffect(() => {
    void load();
  }, []);

  const run = async (args: { op: string; folders?: string[] }, success: string, after?: () => void) => {
    setBusy(true);
    setError(null);
    setDone(null);
    try {
      const reply = await callCommand('memory_scope', args);
      const failed = scopeError(reply);
      if (failed) setError(failed);
      else {
        setDone(success);
        after?.();
        await load();
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const addTyped = () => void run({ op: 'add', folders: [path.trim()] }, 'Added. Norva is reading it now.', () => setPath(''));
  const addPicked = async () => {
    const picked = await shellDialog.open({ directory: true, title: 'Add a folder for Norva to read' }).catch(() => null);
    if (typeof picked === 'string') await run({ op: 'add', folders: [picked] }, 'Added. Norva is reading it now.');
  };
  const changeStore = async () => {
    const picked = await shellDialog.open({ directory: true, title: 'Choose the Norva memory folder' }).catch(() => null);
    if (typeof picked === 'string') await run({ op: 'store_set', folders: [picked] }, 'Memory folder changed.');
  };

  if (!scope) return error ? <ErrorLine>{error}</ErrorLine> : null;
  const alone = scope.locations.length < 2;
  const words = platformWords();
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Memory locations
      </h3>
      <div>
        <p className="muted">
          The folders Norva reads to make memories, on any drive or network share. Removing one stops new reading there; memories already
          made stay.
        </p>
        <ul className="settings-list" aria-label="Memory locations">
          {scope.wholeHome && scope.locations.length === 0 && <li>Your whole home folder</li>}
          {scope.locations.map((l) => (
            <li key={l.path} className="settings-row">
              <div>
                <div>
                  {l.label}
                  {l.kind && KIND_WORD[l.kind] && ` · ${KIND_WORD[l.kind]}`}
                  {!l.reachable && ' · Not reachable right now'}
                </div>
                <div className="muted">{l.path}</div>
              </div>
              <Button
                disabled={busy || alone}
                title={alone ? 'Add another folder first' : 'Stop reading this folder. Memories already made stay.'}
                onClick={() => void run({ op: 'remove', folders: [l.path] }, 'Removed. Memories already made from it stay.')}
              >
                Remove
              </Button>
            </li>
          ))}
        </ul>
        <div className="settings-add">
          <TextField
            label={`Paste a path, like ${pathExample()}`}
            value={path}
            onChange={setPath}
            disabled={busy}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && path.trim()) addTyped();
            }}
          />
          <Button disabled={busy} onClick={() => (path.trim() ? addTyped() : void addPicked())}>
            {path.trim() ? 'Add' : 'Add folder'}
          </Button>
        </div>
        <Row title="Norva memory folder" text={<>Files Norva makes: {scope.store.dir ?? 'Checking…'}</>}>
          {scope.store.dir && (
            <Button disabled={busy} onClick={() => void callCommand('reveal_path', { path: scope.store.dir! }).catch(() => {})}>
              {words.reveal}
            </Button>
          )}
          {!scope.store.isDefault && (
            <Button disabled={busy} onClick={() => void run({ op: 'store_set', folders: [] }, 'Back to the default memory folder.')}>
              Use default
            </Button>
          )}
          <Button disabled={busy} onClick={() => void changeStore()}>
            Change
          </Button>
        </Row>
        {busy && <p className="muted">Working on it…</p>}
        {done && <p role="status">{done}</p>}
        <ErrorLine>{error}</ErrorLine>
      </div>
    </div>
  );
}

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
