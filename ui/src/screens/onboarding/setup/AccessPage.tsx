import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { api } from '../../../api/call';
import { homeFolder, readRoots, type Root } from '../../../api/replies/notes';
import { isObj } from '../../../lib/json';
import { Button } from '../../../ui';
import { report, SetupFrame, type SetupPageProps } from './Frame';
import { detectedChips, indexSince, progressPercent, scanFinished, type DetectedChip, type IndexProgress } from './access';

const POLL_MS = 1200;
const MOVE_ON_MS = 900;

type Phase = 'checking' | 'asking' | 'scanning' | 'rootsOnly';

/** Access as the status reports it: on macOS full disk access, elsewhere that or every place readable. */
function hasAccess(reply: unknown): boolean {
  if (!isObj(reply)) return false;
  if (reply.platform === 'macos') return reply.fullDiskAccess === true;
  return reply.fullDiskAccess === true || reply.allAccessible === true;
}

const orNull = (p: Promise<unknown>) => p.catch(() => null);

export default function AccessPage({ next }: SetupPageProps) {
  const [phase, setPhase] = useState<Phase>('checking');
  const [roots, setRoots] = useState<Root[]>([]);
  const [progress, setProgress] = useState<IndexProgress | null>(null);
  const [finished, setFinished] = useState(false);
  const [chips, setChips] = useState<DetectedChip[] | null>(null);
  const [fold, setFold] = useState(false);
  const started = useRef<number | null>(null);
  const seen = useRef(false);
  const moveOn = useEffectEvent(() => next(true));

  const scan = async () => {
    if (started.current !== null) return;
    started.current = Date.now();
    setPhase('scanning');
    api.reportOnboardingStage('access:scanning').catch(() => {});
    let home: string | null = null;
    try {
      const r = await api.roots();
      home = homeFolder(r);
      setRoots(readRoots(r));
    } catch {
      setPhase('rootsOnly');
    }
    api.startHomeIndex().catch(() => {});
    const [scanReply, notion, brevix, dictation] = await Promise.all([
      home ? orNull(api.dataSourcesScan(home)) : Promise.resolve(null),
      orNull(api.notionDetect()),
      orNull(api.brevixDetect()),
      orNull(api.dictationDetect()),
    ]);
    setChips(detectedChips({ scan: scanReply, notion, brevix, dictation }));
  };

  useEffect(() => {
    api.fdaStatus().then(
      (r) => {
        if (hasAccess(r)) void scan();
        else {
          setPhase('asking');
          api.reportOnboardingStage('access:waiting').catch(() => {});
        }
      },
      () => setPhase('asking'),
    );
  }, []);

  const scanning = phase === 'scanning' || phase === 'rootsOnly';
  useEffect(() => {
    if (!scanning || finished) return;
    const t = window.setInterval(() => {
      api.tovakProgress().then(
        (r) => {
          const now = indexSince(r, started.current ?? Date.now());
          setProgress(now);
          if (scanFinished(now, seen.current)) setFinished(true);
          if (now) seen.current = true;
        },
        () => {},
      );
    }, POLL_MS);
    return () => window.clearInterval(t);
  }, [scanning, finished]);

  useEffect(() => {
    if (!finished) return;
    const t = window.setTimeout(moveOn, MOVE_ON_MS);
    return () => window.clearTimeout(t);
  }, [finished]);

  const skip = () => {
    report('onboarding.skip', 'access', { waitedForAccess: phase === 'asking' });
    next(false);
  };

  if (phase === 'checking' || phase === 'asking') {
    return (
      <SetupFrame
        kicker={phase === 'asking' ? 'Your files' : undefined}
        title={phase === 'asking' ? 'Choose what to scan' : undefined}
        sub={phase === 'asking' ? 'Norva finds markdown files and PDFs locally, wherever they already live. Nothing is moved, changed, or uploaded.' : undefined}
        footer={
          <>
            <span className="muted small">You can turn this on later in Settings.</span>
            <Button variant="ghost" onClick={skip}>
              Skip for now
            </Button>
          </>
        }
      >
        <Button variant="ghost" aria-expanded={fold} onClick={() => setFold(!fold)}>
          What Norva indexes
        </Button>
        {fold && <p className="muted small">Your home folder, including markdown files and PDFs. New files are picked up automatically. Large dependency folders are skipped.</p>}
      </SetupFrame>
    );
  }

  const title = phase === 'rootsOnly' ? 'Your home is indexing.' : finished ? 'All set' : 'Scanning your files';
  const sub =
    phase === 'rootsOnly'
      ? 'You can keep going while indexing finishes in the background.'
      : finished
        ? 'Your files are indexed. Moving on...'
        : 'Norva is finding markdown files and PDFs. You can continue now, or wait here until it finishes.';
  const running = progress && (progress.phase === 'running' || progress.phase === 'done');
  return (
    <SetupFrame
      kicker="Your files"
      title={title}
      sub={sub}
      footer={
        <>
          <span className="muted small">{finished ? 'Moving on automatically.' : 'Indexing keeps running in the background.'}</span>
          <Button variant="primary" onClick={() => next(true)}>
            Continue
          </Button>
        </>
      }
    >
      {phase === 'rootsOnly' && (
        <ul className="setup-chips">
          {roots.map((r) => (
            <li key={r.path} className="chip">
              {r.name}
            </li>
          ))}
        </ul>
      )}
      {running && (
        <div role="status" className="setup-read">
          <p>
            {progress.done} / {progress.total} files indexed
          </p>
          <div className="setup-bar" role="progressbar" aria-label="Files indexed" aria-valuenow={progressPercent(progress.done, progress.total)}>
            <span style={{ width: `${progressPercent(progress.done, progress.total)}%` }} />
          </div>
        </div>
      )}
      {chips !== null &&
        (chips.length > 0 ? (
          <ul className="setup-chips" aria-label="Detected sources">
            {chips.map((c) => (
              <li key={c.label} className="chip">
                {c.label}
                {c.detail ? ` · ${c.detail}` : ''}
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted small">Nothing detected yet. Granting access above lets Norva reach more folders and reveal more sources.</p>
        ))}
    </SetupFrame>
  );
}
