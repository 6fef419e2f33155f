import { useState } from 'react';
import { api, callCommand, errorText } from '../../api/call';
import { usePolled } from '../../api/latest';
import { count, flag, isObj, str, type Obj } from '../../lib/json';
import { Button, TextField } from '../../ui';
import { ALREADY_PULLING, pullOutcome, syncText } from './linkedin';
import { ActiveLine, InfoLine, Tiles, whenText } from './pieces';
import { memoryCountOf } from './status';

const PROFILE_PREFIX = 'https://www.linkedin.com/in/';
const SYNC_POLL_MS = 2_000;

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});

export function LinkedinPanel({ onChange }: { onChange: () => void }) {
  const [syncing, setSyncing] = useState(false);
  const status = usePolled(
    async () => {
      const s = objOf(await api.linkedinStatus().catch(() => null));
      setSyncing(flag(s.syncing));
      return s;
    },
    syncing ? SYNC_POLL_MS : 0,
  );
  const [username, setUsername] = useState<string | null>(null);
  const [busy, setBusy] = useState<'save' | 'pull' | 'off' | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  if (status.data === undefined) return <p className="muted">Checking LinkedIn...</p>;
  const s = status.data;
  const name = username ?? str(s.username) ?? '';

  const save = async () => {
    setBusy('save');
    setInfo(null);
    try {
      const reply = objOf(await callCommand('linkedin_connect', { username: name.trim() }));
      if (reply.ok === false) setInfo('Add your LinkedIn username first (the part after /in/).');
    } catch (e) {
      setInfo(`Could not connect: ${errorText(e)}`);
    } finally {
      setBusy(null);
      status.refresh();
      onChange();
    }
  };

  const pull = async () => {
    if (flag(s.syncing)) {
      setInfo(ALREADY_PULLING);
      return;
    }
    setBusy('pull');
    setInfo('Pulling your LinkedIn posts and keeping the durable parts as memories.');
    try {
      setInfo(pullOutcome(await api.linkedinImportNow({ mode: 'commit', limit: null })));
    } catch (e) {
      setInfo(`Import failed: ${errorText(e)}`);
    } finally {
      setBusy(null);
      status.refresh();
      onChange();
    }
  };

  const disconnect = async () => {
    setBusy('off');
    try {
      await callCommand('linkedin_disconnect');
    } catch (e) {
      setInfo(`Could not disconnect: ${errorText(e)}`);
    } finally {
      setBusy(null);
      status.refresh();
      onChange();
    }
  };

  if (!flag(s.connected)) {
    return (
      <div>
        <h3>Add your LinkedIn posts</h3>
        <p className="muted">
          Norva pulls your own public posts in through the secure proxy and keeps the memories on this device. First, tell it your username.
        </p>
        <div className="conn-help">
          <strong>Where to find your username</strong>
          <p className="muted">
            Open your profile on LinkedIn: its address ends in /in/ followed by your username. Copy just that part.
          </p>
        </div>
        <div className="conn-prefixed">
          <span className="muted" aria-hidden="true">
            {PROFILE_PREFIX}
          </span>
          <TextField label="LinkedIn username" value={name} placeholder="your-name" onChange={setUsername} />
        </div>
        <div className="conn-actions">
          <Button variant="primary" disabled={busy !== null} onClick={() => void save()}>
            {busy === 'save' ? 'Saving...' : 'Save username'}
          </Button>
        </div>
        <InfoLine text={info} />
      </div>
    );
  }
  const memories = memoryCountOf(s);
  return (
    <div>
      <h3>Connected</h3>
      <p className="muted">{PROFILE_PREFIX + (str(s.username) ?? '')}</p>
      <ActiveLine n={memories} noun="memories from posts" lastAt={s.lastSyncAt} />
      <Tiles
        tiles={[
          { value: memories, label: 'memories from posts' },
          { value: count(objOf(s.stats).inboxCandidates), label: 'sent to inbox to review' },
          { value: count(s.processedCount), label: 'posts read' },
        ]}
      />
      <p className="muted">{syncText(s, whenText(s.lastSyncAt))}</p>
      <div className="conn-actions">
        <Button variant="primary" disabled={busy !== null} onClick={() => void pull()}>
          {busy === 'pull' ? 'Pulling...' : 'Pull latest posts'}
        </Button>
        <Button disabled={busy !== null} onClick={() => void disconnect()}>
          Disconnect
        </Button>
      </div>
      <InfoLine text={info} />
    </div>
  );
}
