import { useEffect, useState } from 'react';
import { api, failureOf } from '../../api/call';
import { readCloudStatus } from '../../api/replies/building';
import { homeFolder } from '../../api/replies/notes';
import { count, isObj, str } from '../../lib/json';
import { platformWords } from '../../lib/platform';
import { formatCount } from '../../lib/format';
import { Button, Dialog, ErrorLine } from '../../ui';

// "Finish setting up this device": memories came from the cloud, but this
// machine's files were never scanned.

export type DiskAccess = 'granted' | 'needed' | 'not-required';

/** Only macOS gates reading the disk; elsewhere access is not a question. */
export function diskAccessOf(reply: unknown): DiskAccess {
  if (!isObj(reply)) return 'not-required';
  const p = str(reply.platform);
  if (p !== 'macos' && p !== 'darwin') return 'not-required';
  return reply.fullDiskAccess === true ? 'granted' : 'needed';
}

/** The home folder as the user writes it: "~" for a home under /Users/<name> or /home/<name>. */
export function shortHome(path: string): string {
  const m = /^\/(?:Users|home)\/[^/]+(\/.*)?$/.exec(path);
  return m ? `~${m[1] ?? ''}` : path;
}

const ACCESS_TEXT: Record<DiskAccess, string> = { granted: 'Granted', needed: 'Needs access', 'not-required': 'Not required' };

interface Props {
  aiMode: string;
  /** `started` tells whether a scan was started. */
  onClose: (started: boolean) => void;
}

export function DeviceSetupDialog({ aiMode, onClose }: Props) {
  const [access, setAccess] = useState<DiskAccess | null>(null);
  const [home, setHome] = useState<string | null>(null);
  const [found, setFound] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    api.fdaStatus().then(
      (r) => alive && setAccess(diskAccessOf(r)),
      () => alive && setAccess('not-required'),
    );
    api.roots().then(
      (r) => {
        const h = homeFolder(r);
        if (!alive || h === null) return;
        setHome(h);
        api.countMarkdown(h).then(
          (c) => alive && isObj(c) && typeof c.count === 'number' && setFound(count(c.count)),
          () => {},
        );
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const blocked = access === 'needed';
  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      let mode = aiMode;
      try {
        mode = readCloudStatus(await api.cloudStatus()).aiMode ?? aiMode;
      } catch {
        /* the frame's own mode stands */
      }
      const set = await api.localModelsSet({ aiMode: mode, engineChosen: true });
      const started = await api.startHomeIndex();
      if (failureOf(set) || failureOf(started)) throw new Error('not started');
      onClose(true);
    } catch {
      setError('Could not start the scan. Try again.');
      setBusy(false);
    }
  };

  const filesText = found !== null ? `${formatCount(found)} notes & PDFs` : blocked ? 'Grant access to scan' : 'Scanning...';
  return (
    <Dialog
      open
      title="Finish setting up this device"
      onClose={() => onClose(false)}
      actions={
        <>
          <Button onClick={() => onClose(false)}>Later</Button>
          <Button variant="primary" disabled={busy || blocked} onClick={() => void start()}>
            {busy ? 'Starting...' : 'Scan & build memories'}
          </Button>
        </>
      }
    >
      <p>
        Welcome back. Your memories synced from the cloud, but Norva hasn&apos;t scanned the files on <strong>this {platformWords().machine}</strong> yet. Scan them once here and
        your AI keeps getting sharper as they&apos;re remembered.
      </p>
      <dl className="bw-facts">
        <dt>Disk access</dt>
        <dd>{access === null ? '…' : ACCESS_TEXT[access]}</dd>
        <dt>Your folder</dt>
        <dd>{home === null ? 'Detecting...' : shortHome(home)}</dd>
        <dt>Files found</dt>
        <dd>{filesText}</dd>
      </dl>
      <ErrorLine>{error}</ErrorLine>
    </Dialog>
  );
}
