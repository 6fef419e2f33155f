import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { api, failureOf } from '../../api/call';
import { readCoverage, readProgress, type Progress } from '../../api/replies/building';
import { useAppState } from '../../frame/appState';
import type { BackgroundWorkProps } from '../../frame/screens';
import { deepEqual } from '../../lib/equal';
import { readJson, readString, removeKey, STORAGE_KEYS, writeJson, writeString } from '../../lib/storage';
import { ApprovalDialog } from './ApprovalDialog';
import { DeviceSetupDialog } from './DeviceSetup';
import { Pill, type Control } from './Pill';
import { ProblemCard } from './ProblemCard';
import { promptFor, readSnooze, type Snooze } from './prompts';
import { ApprovalChip, FolderChooser, IdleDot, WaitingPrompt } from './Prompts';
import { RebuildBanner } from './RebuildBanner';
import { useEveryAnswer } from '../../components/background-work/poll';
import { anyRunning, endsInitialBuild, taskRows } from './tasks';
import './background-work.css';

// What the brain does in the background, in both views: the pill and its
// prompts in the strip under the app, the rebuild banner and the
// build-problem card under the title bar, and the device set-up dialog.

export const PILL_PERIOD_MS = 1000;
export const ALL_SET_MS = 4000;

const snoozeOf = (key: typeof STORAGE_KEYS.approvalSnooze | typeof STORAGE_KEYS.waitingSnooze) => readSnooze(readJson<unknown>(key, null));

function useSnoozes() {
  const [approval, setApproval] = useState<Snooze | null>(() => snoozeOf(STORAGE_KEYS.approvalSnooze));
  const [waiting, setWaiting] = useState<Snooze | null>(() => snoozeOf(STORAGE_KEYS.waitingSnooze));
  const store = (key: typeof STORAGE_KEYS.approvalSnooze | typeof STORAGE_KEYS.waitingSnooze, s: Snooze | null) => {
    if (s) writeJson(key, s);
    else removeKey(key);
    (key === STORAGE_KEYS.approvalSnooze ? setApproval : setWaiting)(s);
  };
  return {
    approval,
    waiting,
    setApproval: (s: Snooze | null) => store(STORAGE_KEYS.approvalSnooze, s),
    setWaiting: (s: Snooze | null) => store(STORAGE_KEYS.waitingSnooze, s),
  };
}

export default function BackgroundWork({ onboardedThisLoad, topSlot, footSlot, setUpAi }: BackgroundWorkProps) {
  const { aiMode } = useAppState();
  const [progress, setProgress] = useState<Progress | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [initialBuild, setInitialBuild] = useState(() => readString(STORAGE_KEYS.initialBuild));
  const snoozes = useSnoozes();
  const [control, setControl] = useState<Control>(null);
  const [approvalOpen, setApprovalOpen] = useState(false);
  const [reading, setReading] = useState(false);
  const [allSetUntil, setAllSetUntil] = useState(0);
  const [device, setDevice] = useState(false);

  const hadRows = useRef(false);
  const seen = useRef({ initialBuild, control, waiting: snoozes.waiting });
  useLayoutEffect(() => {
    seen.current = { initialBuild, control, waiting: snoozes.waiting };
  });

  // Every reading: the rows, and what a reading ends (the first build, a
  // pending pause or resume, the work as a whole).
  useEveryAnswer(
    () => api.tovakProgress(),
    PILL_PERIOD_MS,
    (reply) => {
      const p = readProgress(reply);
      const at = Date.now();
      const { initialBuild: stored, control: pending, waiting } = seen.current;
      setProgress((prev) => (deepEqual(prev, p) ? prev : p));
      setNow(at);
      if (endsInitialBuild(stored, p)) {
        writeString(STORAGE_KEYS.initialBuild, 'done');
        setInitialBuild('done');
      }
      const rows = taskRows(p, stored);
      const memoriesRow = rows.find((r) => r.key === 'memories');
      if (pending && (!memoriesRow || (pending.op === 'pause') === memoriesRow.paused)) setControl(null);
      // A pause the user made does not nag: it counts as a snooze of the waiting prompt.
      if (p.build.pausedByUser && !waiting) snoozes.setWaiting({ at, count: p.build.pending });
      if (rows.length > 0) hadRows.current = true;
      else if (hadRows.current) {
        hadRows.current = false;
        setAllSetUntil(at + ALL_SET_MS);
      }
    },
  );

  // "All set" for a moment after the last task ends.
  useEffect(() => {
    if (allSetUntil === 0) return;
    const t = window.setTimeout(() => setAllSetUntil(0), Math.max(0, allSetUntil - Date.now()));
    return () => window.clearTimeout(t);
  }, [allSetUntil]);

  const rows = useMemo(() => (progress ? taskRows(progress, initialBuild) : []), [progress, initialBuild]);
  const running = anyRunning(rows);
  const memoriesPhase = progress?.memories?.phase ?? null;
  const pending = progress?.build.pending ?? 0;

  // The device set-up is offered once a page load, when this machine's files were never scanned.
  const deviceChecked = useRef(false);
  useEffect(() => {
    if (deviceChecked.current || onboardedThisLoad || readString(STORAGE_KEYS.deviceSetupSkip, null, 'session') === '1') return;
    deviceChecked.current = true;
    let alive = true;
    Promise.all([api.buildCoverage(null), api.tovakProgress()]).then(
      ([coverage, progressReply]) => {
        const c = readCoverage(coverage);
        const p = readProgress(progressReply);
        const busy = p.index?.phase === 'running' || p.memories?.phase === 'running' || p.memories?.phase === 'paused';
        if (alive && (c?.total ?? 0) === 0 && !busy) setDevice(true);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [onboardedThisLoad]);

  const onControl = (op: 'pause' | 'resume') => {
    setControl({ op });
    // A refused or failed call drops the waiting label; a good one waits for the reading.
    api.memoriesBuildControl(op).then(
      (reply) => failureOf(reply) && setControl(null),
      () => setControl(null),
    );
  };

  const prompt = progress && !running ? promptFor(progress, snoozes, now) : null;

  const snoozeApproval = () => {
    if (prompt?.kind !== 'approval') return;
    snoozes.setApproval({ at: Date.now(), count: prompt.count });
    snoozes.setWaiting({ at: Date.now(), count: pending });
  };

  const readThem = () => {
    snoozes.setWaiting(null);
    setReading(true);
    api
      .memoriesBuildControl('resume')
      .catch(() => {})
      .finally(() => setReading(false));
  };

  let corner: React.ReactNode = null;
  if (prompt?.kind === 'folders') corner = <FolderChooser approval={prompt.approval} />;
  else if (prompt?.kind === 'approval') corner = <ApprovalChip count={prompt.count} onOpen={() => setApprovalOpen(true)} onHide={snoozeApproval} />;
  else if (prompt?.kind === 'waiting')
    corner = (
      <WaitingPrompt
        pending={prompt.pending}
        pausedByUser={prompt.pausedByUser}
        forModel={prompt.forModel}
        busy={reading}
        onRead={readThem}
        onHide={() => snoozes.setWaiting({ at: Date.now(), count: prompt.pending })}
      />
    );
  else if (prompt?.kind === 'idle') corner = <IdleDot allSet={allSetUntil > 0} pending={prompt.pending} />;

  const approval = progress?.build.approval ?? null;
  const strip = (
    <div className="bw-corner" data-memories-phase={memoriesPhase ?? undefined}>
      {corner}
      <Pill rows={rows} control={control} onControl={onControl} />
    </div>
  );
  return (
    <>
      {topSlot &&
        createPortal(
          <>
            <RebuildBanner />
            <ProblemCard setUpAi={setUpAi} />
          </>,
          topSlot,
        )}
      {footSlot ? createPortal(strip, footSlot) : strip}
      {approvalOpen && approval && <ApprovalDialog approval={approval} onClose={() => setApprovalOpen(false)} onSnooze={snoozeApproval} />}
      {device && (
        <DeviceSetupDialog
          aiMode={aiMode}
          onClose={(started) => {
            setDevice(false);
            if (!started) writeString(STORAGE_KEYS.deviceSetupSkip, '1', 'session');
          }}
        />
      )}
    </>
  );
}
