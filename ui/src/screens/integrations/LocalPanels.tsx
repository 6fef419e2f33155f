import { useState } from 'react';
import { api, callCommand, errorText } from '../../api/call';
import { usePolled } from '../../api/latest';
import { count, flag, isObj, type Obj } from '../../lib/json';
import { Button } from '../../ui';
import { dictationSource } from '../../model/sourcePills';
import { ActiveLine, InfoLine, Tiles } from './pieces';
import { memoryCountOf } from './status';

// The panels of the sources read on this device: the indexed files, the
// Brevix and Notion apps, and the Wispr Flow and Willow Voice histories.

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});
const orNull = (p: Promise<unknown>): Promise<unknown> => p.catch(() => null);

export function FilesPanel({ go }: { go: (view: string) => void }) {
  const { data } = usePolled(() => orNull(callCommand('files_status', { root: null })));
  if (data === undefined) return <p className="muted">Counting your files...</p>;
  if (!isObj(data) || data.ok === false) {
    return (
      <div>
        <h3>Cannot read the index right now</h3>
        <p className="muted">The local brain is not answering, so Norva cannot count your files. Your files and memories are untouched.</p>
      </div>
    );
  }
  const memories = count(data.memories);
  const pending = count(data.filesPending);
  return (
    <div>
      <ActiveLine n={memories} noun="memories from your files" lastAt={data.lastMemoryAt} />
      <Tiles
        tiles={[
          { value: count(data.filesIndexed), label: 'files indexed' },
          { value: count(data.filesWithMemories), label: 'files that taught Norva something' },
          { value: memories, label: 'memories from your files' },
        ]}
      />
      <p className="muted">
        {pending > 0 ? `${pending} file${pending === 1 ? ' is' : 's are'} still queued to be read. ` : 'Every indexed file has been read. '}
        Most files hold nothing worth remembering, so the memory count is deliberately far smaller than the file count. New and edited files are picked up on their own, with no button to press.
      </p>
      <div className="conn-actions">
        <Button onClick={() => go('library')}>Browse your files</Button>
        <Button onClick={() => go('memories')}>See the memories</Button>
      </div>
    </div>
  );
}

const LOCAL_APPS = {
  brevix: {
    name: 'Brevix',
    missing: 'Install the Brevix app and start dictating. Norva reads your notes on this machine and keeps the durable ones as memories.',
    found: (n: number) => `Found ${n} voice notes. Turn on auto-reading once and Norva keeps the durable ones as memories from then on, no manual step.`,
    itemField: 'noteCount',
    memoriesLabel: 'memories from your voice',
    readLabel: 'notes read',
    status: () => api.brevixStatus(),
    connect: () => callCommand('brevix_connect', { transcriptsPath: null }),
    disconnect: () => callCommand('brevix_disconnect'),
  },
  notion: {
    name: 'Notion',
    missing: 'Open the Notion desktop app so it keeps a local copy. Norva reads that copy read-only, nothing is sent anywhere.',
    found: (n: number) => `Found ${n} cached pages. Turn on auto-reading once and Norva keeps durable knowledge from your pages as memories from then on.`,
    itemField: 'pageCount',
    memoriesLabel: 'memories from your pages',
    readLabel: 'pages read',
    status: () => api.notionStatus(),
    connect: () => callCommand('notion_connect', { dbPath: null }),
    disconnect: () => callCommand('notion_disconnect'),
  },
} as const;

/**
 * Brevix and Notion. Reading starts only when the user presses "Turn on
 * auto-reading": it reads their notes, so it is never started on their behalf.
 */
export function LocalAppPanel({ app, onChange }: { app: keyof typeof LOCAL_APPS; onChange: () => void }) {
  const a = LOCAL_APPS[app];
  const status = usePolled(() => orNull(a.status()));
  const [busy, setBusy] = useState(false);
  const [info, setInfo] = useState<string | null>(null);
  if (status.data === undefined) return <p className="muted">Checking for {a.name}...</p>;
  const s = objOf(status.data);
  const items = count(s[a.itemField]);

  const run = async (call: () => Promise<unknown>, failure: string) => {
    setBusy(true);
    setInfo(null);
    try {
      const reply = await call();
      if (isObj(reply) && reply.ok === false) setInfo(failure + (typeof reply.error === 'string' ? reply.error : ''));
    } catch (e) {
      setInfo(failure + errorText(e));
    } finally {
      setBusy(false);
      status.refresh();
      onChange();
    }
  };

  if (flag(s.connected)) {
    const memories = memoryCountOf(s);
    return (
      <div>
        <ActiveLine n={memories} noun={a.memoriesLabel} lastAt={s.lastSyncAt} />
        <Tiles
          tiles={[
            { value: memories, label: a.memoriesLabel },
            { value: count(objOf(s.stats).inboxCandidates), label: 'sent to inbox to review' },
            { value: `${count(s.processedCount)} of ${items}`, label: a.readLabel },
          ]}
        />
        <div className="conn-actions">
          <Button disabled={busy} onClick={() => void run(a.disconnect, 'Could not stop auto-reading: ')}>
            Stop auto-reading
          </Button>
        </div>
        <InfoLine text={info} />
      </div>
    );
  }
  if (flag(s.available)) {
    return (
      <div>
        <h3>{a.name} is on this device</h3>
        <p className="muted">{a.found(items)}</p>
        <div className="conn-actions">
          <Button variant="primary" disabled={busy} onClick={() => void run(a.connect, 'Could not turn on auto-reading: ')}>
            {busy ? 'Turning on...' : 'Turn on auto-reading'}
          </Button>
        </div>
        <InfoLine text={info} />
      </div>
    );
  }
  return (
    <div>
      <h3>{a.name} is not on this device yet</h3>
      <p className="muted">{a.missing}</p>
      <div className="conn-actions">
        <Button onClick={status.refresh}>Check again</Button>
      </div>
    </div>
  );
}

export function DictationAppPanel({ app }: { app: 'wisprflow' | 'willow' }) {
  const name = app === 'wisprflow' ? 'Wispr Flow' : 'Willow Voice';
  const status = usePolled(() => orNull(api.dictationStatus()));
  if (status.data === undefined) return <p className="muted">Checking for {name}...</p>;
  const source = dictationSource(objOf(status.data).sources, app);
  if (source?.found !== true) {
    return (
      <div>
        <h3>{name} is not on this device yet</h3>
        <p className="muted">Install {name} and start dictating. Norva reads its history on this machine on its own and keeps the durable parts as memories.</p>
        <div className="conn-actions">
          <Button onClick={status.refresh}>Check again</Button>
        </div>
      </div>
    );
  }
  const memories = memoryCountOf(source);
  return (
    <div>
      <ActiveLine n={memories} noun="memories from dictation" lastAt={objOf(status.data).lastSyncAt} />
      <Tiles
        tiles={[
          { value: memories, label: 'memories from dictation' },
          { value: count(objOf(source.stats).inboxCandidates), label: 'sent to inbox to review' },
          { value: `${count(source.processedCount)} of ${count(source.noteCount)}`, label: 'notes read' },
        ]}
      />
    </div>
  );
}
