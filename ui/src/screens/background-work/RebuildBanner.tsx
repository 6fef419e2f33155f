import { useEffect, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { readCloudStatus, readProgress, readReextract } from '../../api/replies/building';
import { homeFolder } from '../../api/replies/notes';
import { isObj } from '../../lib/json';
import { readJson, STORAGE_KEYS, writeJson } from '../../lib/storage';
import { formatCount } from '../../lib/format';
import { Button, ErrorLine, IconButton } from '../../ui';
import { percentOf } from '../../model/counts';
import { useEveryAnswer } from '../../components/background-work/poll';

// Offers to rebuild the memories that the basic on-device model made, once
// the user has moved to a better one.

export const REBUILD_PERIOD_MS = 1200;
const BETTER = "your plan's better model";
const BETTER_MODES = new Set(['cloud', 'managed', 'subscription']);

type Stage =
  | { kind: 'offer' }
  | { kind: 'explain'; busy: boolean; error: string | null; retry: boolean }
  | { kind: 'running'; ran: boolean; done: number; total: number }
  | { kind: 'finished' }
  | { kind: 'closed' };

interface Found {
  localCount: number;
  home: string | null;
}

/** The stored count at which the user said "Not now"; a storage error reads as none. */
function dismissedAt(): number {
  const v = readJson<unknown>(STORAGE_KEYS.reextractDismissedAtCount, 0);
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

const memoriesWord = (n: number) => (n === 1 ? 'memory' : 'memories');

export function RebuildBanner() {
  const [found, setFound] = useState<Found | null>(null);
  const [stage, setStage] = useState<Stage>({ kind: 'offer' });

  useEffect(() => {
    let alive = true;
    Promise.all([api.cloudStatus(), api.reextractStatus(), api.roots(), api.tovakProgress()]).then(
      ([cloud, reextract, roots, progress]) => {
        if (!alive) return;
        const mode = readCloudStatus(cloud).aiMode;
        const { localCount } = readReextract(reextract);
        const phase = readProgress(progress).memories?.phase;
        const building = phase === 'running' || phase === 'paused';
        if (mode !== null && BETTER_MODES.has(mode) && localCount > 0 && localCount > dismissedAt() && !building) {
          setFound({ localCount, home: homeFolder(roots) });
        }
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  useEveryAnswer(
    () => api.tovakProgress(),
    REBUILD_PERIOD_MS,
    (reply) => {
      const m = readProgress(reply).memories;
      setStage((s) => {
        if (s.kind !== 'running') return s;
        if (m?.phase === 'running' || m?.phase === 'paused') return { kind: 'running', ran: true, done: m.done, total: m.total };
        if (s.ran && (m?.phase === 'done' || m?.phase === 'idle' || m?.phase === 'error')) return { kind: 'finished' };
        return s;
      });
    },
    stage.kind === 'running',
  );

  if (!found || stage.kind === 'closed') return null;
  const n = found.localCount;

  const rebuild = async () => {
    setStage({ kind: 'explain', busy: true, error: null, retry: false });
    try {
      const reply = await api.buildRebuildAll(found.home ?? '');
      const failure = failureOf(reply);
      if (failure?.unavailable) {
        setStage({ kind: 'explain', busy: false, error: failure.error ?? 'The brain is offline. Turn it on, then try again.', retry: false });
      } else if (failure) {
        setStage({ kind: 'explain', busy: false, error: failure.error ?? 'Could not start the rebuild.', retry: true });
      } else {
        // A build the reply says has started counts as having run: a small one may be over before the first poll.
        setStage({ kind: 'running', ran: isObj(reply) && reply.started === true, done: 0, total: 0 });
      }
    } catch (e) {
      setStage({ kind: 'explain', busy: false, error: errorText(e) || 'Could not start the rebuild.', retry: true });
    }
  };

  const notNow = () => {
    writeJson(STORAGE_KEYS.reextractDismissedAtCount, n);
    setStage({ kind: 'closed' });
  };

  let body: React.ReactNode;
  let actions: React.ReactNode = null;
  let close = <IconButton icon="close" label="Not now" title="Not now" onClick={notNow} />;
  switch (stage.kind) {
    case 'offer':
      body = `${formatCount(n)} of your ${n === 1 ? 'memory was' : 'memories were'} built on the basic on-device model. Rebuild them with ${BETTER} for sharper, higher-quality memories.`;
      actions = (
        <Button variant="primary" onClick={() => setStage({ kind: 'explain', busy: false, error: null, retry: false })}>
          Rebuild memories
        </Button>
      );
      break;
    case 'explain':
      body = (
        <>
          {`This re-reads your notes and remakes ${formatCount(n)} ${memoriesWord(n)} with ${BETTER}. It runs in the background and makes one AI call per note, so it can take a while.`}
          <ErrorLine>{stage.error}</ErrorLine>
        </>
      );
      actions = (
        <Button variant="primary" disabled={stage.busy} onClick={() => void rebuild()}>
          {stage.retry ? 'Try again' : 'Rebuild now'}
        </Button>
      );
      break;
    case 'running': {
      const p = percentOf(stage.done, stage.total);
      const count = stage.total > 0 ? ` ${formatCount(stage.done)} / ${formatCount(stage.total)} notes${p !== null ? ` (${p}%)` : ''}` : ' starting…';
      body = `Rebuilding your memories with ${BETTER}…${count} You can keep working; this runs in the background.`;
      close = <></>;
      break;
    }
    case 'finished':
      body = `Done. Your memories were rebuilt with ${BETTER}.`;
      close = <IconButton icon="close" label="Close" title="Close" onClick={() => setStage({ kind: 'closed' })} />;
      break;
  }

  return (
    <section className="bw-banner" aria-label="Rebuild memories">
      <div className="bw-banner-text">{body}</div>
      {actions}
      {close}
    </section>
  );
}
