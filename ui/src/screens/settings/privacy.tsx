import { useEffect, useState } from 'react';
import { botsCall } from '../../api/bots';
import { callCommand, errorText } from '../../api/call';
import { readModelView } from '../../api/replies/aiSettings';
import { readSyncStatus, syncWord, type SyncStatus } from '../../api/replies/settings';
import { readMultidevice } from '../../api/replies/team';
import { formatCount } from '../../lib/format';
import { inShell } from '../../shell/bridge';
import { Button, ErrorLine } from '../../ui';
import { MemoryLocations } from './locations';
import { botsProcessing, memoryProcessing, type ProcessingLine } from './processing';
import { PageHead, Row } from './small';

// Privacy and storage: where memories are kept and synced, where bots and
// memories are processed, how other AI apps reach them, and the folders
// Norva reads them from.

/** Opens another section of Settings. */
type Open = (section: string) => void;

function OtherComputers() {
  const [devices, setDevices] = useState<ReturnType<typeof readMultidevice>>(null);
  const [reopening, setReopening] = useState(false);
  const load = () =>
    callCommand('multidevice_status').then(
      (r) => setDevices(readMultidevice(r)),
      () => setDevices(null),
    );
  useEffect(() => {
    void load();
  }, []);
  if (!devices || devices.otherActiveCount <= 0 || !devices.chosen) return null;
  const askAgain = async () => {
    setReopening(true);
    try {
      await callCommand('multidevice_reset');
    } catch {
      /* the status read next says what holds */
    }
    await load();
    setReopening(false);
  };
  return (
    <Row
      title="Your other computers"
      text={
        devices.unified
          ? 'This computer shares one set of memories with your others.'
          : 'This computer keeps its memories to itself, separate from your others.'
      }
    >
      <Button disabled={reopening} onClick={() => void askAgain()}>
        {reopening ? 'Reopening...' : 'Ask me again'}
      </Button>
    </Row>
  );
}

function LocalOnlyMeans({ baseUrl }: { baseUrl: string | null }) {
  return (
    <div>
      <h4 className="settings-row-title">What Local-only means</h4>
      <ul className="settings-list">
        <li>Your memories stay on this device and never go to Norva&apos;s servers.</li>
        <li>
          {`Your AI reaches them only through the local MCP on this machine, or on your local network using your assigned code or URL${baseUrl ? ` (${baseUrl})` : ''}.`}
        </li>
        <li>Web tools like the ChatGPT or Claude website cannot reach this brain.</li>
        <li>A machine on your network can act as a server, so a team on that network can share the brain.</li>
        <li>You can switch back to Cloud at any time.</li>
      </ul>
    </div>
  );
}

function Storage({ open }: { open: Open }) {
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
  const heading = (
    <h3 className="settings-row-title" data-anchor="group">
      Where your memories are stored
    </h3>
  );
  if (status === undefined)
    return (
      <div>
        {heading}
        <div className="settings-placeholder" aria-busy="true" aria-label="Loading">
          <span />
          <span />
          <span />
        </div>
      </div>
    );
  if (status === null)
    return (
      <div>
        {heading}
        <Row title="Cloud sync" text="Available in the Norva desktop app. Open Norva as the native app to choose how your brain is stored." />
      </div>
    );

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
      {heading}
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
          <Row title="Sync" text="Sign in on your Account page so your brain can sync. Until then your memories stay on this device.">
            <Button onClick={() => open('account')}>Go to Account</Button>
          </Row>
        )}
        {status.lastError && <p className="muted">Last sync error: {status.lastError}</p>}
        {note && <p role="status">{note}</p>}
        <ErrorLine>{error}</ErrorLine>
        <OtherComputers />
        {status.mode === 'local' && <LocalOnlyMeans baseUrl={status.baseUrl} />}
      </div>
    </div>
  );
}

function Tagged({ label, p, children }: { label: string; p: ProcessingLine | null; children?: React.ReactNode }) {
  return (
    <div className="settings-row">
      <div>
        <h4 className="settings-row-title">{label}</h4>
        {p ? (
          <p>
            <span className="chip">{p.tag}</span> {p.title && <strong>{p.title}</strong>}
            <span className="muted">{` ${p.line}`}</span>
          </p>
        ) : (
          <p className="muted">Checking…</p>
        )}
      </div>
      {children}
    </div>
  );
}

function Processing({ open }: { open: Open }) {
  const [bots, setBots] = useState<ProcessingLine | null>(null);
  const [memory, setMemory] = useState<ProcessingLine | null>(null);
  useEffect(() => {
    let alive = true;
    botsCall('bots_model_get', {}).then(
      (r) => {
        const view = readModelView(r);
        if (alive && view) setBots(botsProcessing(view));
      },
      () => {},
    );
    botsCall('bots_memory_engine').then(
      (r) => alive && setMemory(memoryProcessing(r)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Where your bots and memories are processed
      </h3>
      <div>
        <Tagged label="Your bots use by default" p={bots}>
          <Button onClick={() => open('model')}>Change</Button>
        </Tagged>
        {memory && <Tagged label="Memories are built on" p={memory} />}
        <p className="muted">To keep chats on this computer or your firm&apos;s network, choose Your own server on the AI and models page.</p>
      </div>
    </div>
  );
}

function OtherApps({ open }: { open: Open }) {
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        How other AI apps reach your memories
      </h3>
      <div>
        <Tagged
          label="Apps on this computer"
          p={{ tag: 'Local', title: '', line: 'Claude Code, Codex and Claude Desktop connect here directly, so this works in Cloud and Local-only.' }}
        >
          <Button onClick={() => open('elsewhere')}>Connect</Button>
        </Tagged>
        <Tagged
          label="AI on the web"
          p={{ tag: 'Cloud', title: '', line: "ChatGPT, Grok and Claude on the web reach your memories through Norva's cloud. They cannot reach a Local-only brain." }}
        />
      </div>
    </div>
  );
}

export function PrivacySection({ openLog, open = () => {} }: { openLog: () => void; open?: Open }) {
  return (
    <section aria-label="Privacy and storage">
      <PageHead title="Privacy and storage" lead="What stays on this computer, what goes online, what Norva reads, and a log of everything sensitive." />
      <Storage open={open} />
      <Processing open={open} />
      <OtherApps open={open} />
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
