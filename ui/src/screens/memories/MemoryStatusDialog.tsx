import { useEffect, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { readCoverage, type Coverage } from '../../api/replies/building';
import { homeFolder } from '../../api/replies/notes';
import { formatCount } from '../../lib/format';
import { Button, Dialog } from '../../ui';
import { useEveryAnswer } from '../../components/background-work/poll';

// The small "Memory" dialog: is the memory build at work, off, catching up or
// up to date; polls the coverage every 1.5 s.

export const STATUS_PERIOD_MS = 1500;

export type StatusState = 'working' | 'paused' | 'catching_up' | 'up_to_date';

export function statusOf(c: Coverage): StatusState {
  if (c.workerPhase === 'running') return 'working';
  if (c.workerPhase === 'paused') return 'paused';
  if (c.pending > 0) return 'catching_up';
  return 'up_to_date';
}

const HEADLINE: Record<StatusState, string> = {
  working: 'Reading your new notes',
  paused: 'Memory build is off',
  catching_up: 'Catching up on your notes',
  up_to_date: 'Up to date',
};

export function MemoryStatusDialog({ onClose }: { onClose: () => void }) {
  const [coverage, setCoverage] = useState<Coverage | null>(null);
  const [home, setHome] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEveryAnswer(
    () => api.buildCoverage(null),
    STATUS_PERIOD_MS,
    (reply) => {
      const c = readCoverage(reply);
      // Offline, or a reply without coverage, goes back to "Checking…".
      setCoverage(c && c.hasCoverage ? c : null);
    },
  );
  useEffect(() => {
    let alive = true;
    api.roots().then(
      (r) => alive && setHome(homeFolder(r)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const turnOn = async () => {
    setBusy(true);
    try {
      const failure = failureOf(await api.memoriesBuildControl('resume'));
      setNote(failure ? (failure.error ?? 'Could not turn it back on. Try again.') : 'Turned back on.');
    } catch (e) {
      setNote(errorText(e) || 'Could not turn it back on. Try again.');
    } finally {
      setBusy(false);
    }
  };

  const scan = async () => {
    setBusy(true);
    try {
      const reply = await api.buildScanNew(home ?? '');
      const failure = failureOf(reply);
      setNote(failure ? (failure.error ?? 'Your memory is offline right now.') : 'Checked your folders for new notes.');
    } catch (e) {
      setNote(typeof e === 'string' && e ? e : 'Your memory is offline right now.');
    } finally {
      setBusy(false);
    }
  };

  const state = coverage ? statusOf(coverage) : null;
  return (
    <Dialog open title="Memory" onClose={onClose}>
      {!coverage || !state ? (
        <p>Checking your memory.</p>
      ) : (
        <>
          <p className="mem-status-head" data-status={state}>
            {HEADLINE[state]}
          </p>
          <p className="mem-status-facts">
            <span>
              <strong>{formatCount(coverage.memoriesActive)}</strong> memories
            </span>
            <span>
              <strong>{formatCount(coverage.done)}</strong> notes
            </span>
          </p>
          {(state === 'working' || state === 'catching_up') && (
            <p>A few notes are still being read. This happens on its own and finishes by itself. There&apos;s nothing for you to do.</p>
          )}
          <div className="mem-status-actions">
            {state === 'paused' && (
              <Button variant="primary" disabled={busy} onClick={() => void turnOn()}>
                Turn back on
              </Button>
            )}
            <Button disabled={busy} onClick={() => void scan()}>
              Check for new notes
            </Button>
          </div>
        </>
      )}
      {note && (
        <p role="status" className="mem-status-note">
          {note}
        </p>
      )}
      <p className="muted">
        Everything stays on this device. Memories update while Norva is open, and pick up right where they left off next time you open it.
      </p>
    </Dialog>
  );
}

