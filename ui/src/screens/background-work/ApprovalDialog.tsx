import { useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import type { Approval } from '../../api/replies/building';
import { platformWords } from '../../lib/platform';
import { Button, Dialog, ErrorLine } from '../../ui';
import { approvalWords } from './prompts';

// "Read new files for memories?": the user's consent before new files are read.

const COULD_NOT_START = 'Could not start reading. Try again.';

interface Props {
  approval: Approval;
  onClose: () => void;
  /** "Not this week": the caller stores the snoozes. */
  onSnooze: () => void;
}

export function ApprovalDialog({ approval, onClose, onSnooze }: Props) {
  const words = approvalWords(approval, platformWords().machine);
  const [busy, setBusy] = useState(false);
  const [mode, setMode] = useState(approval.mode);
  const [error, setError] = useState<string | null>(null);

  // A failed approval keeps the dialog open with the reason: nothing is being read.
  const go = async () => {
    setBusy(true);
    setError(null);
    try {
      const failure = failureOf(await api.memoriesBuildControl('approve'));
      if (!failure) {
        onClose();
        return;
      }
      setError(failure.error ?? COULD_NOT_START);
    } catch (e) {
      setError(errorText(e) || COULD_NOT_START);
    }
    setBusy(false);
  };

  const later = () => {
    onSnooze();
    api.memoriesBuildControl('snooze').catch(() => {});
    onClose();
  };

  const choose = (next: 'ask' | 'auto') => {
    setMode(next);
    api.memoriesBuildControl(next === 'ask' ? 'mode_ask' : 'mode_auto').catch(() => {});
  };

  return (
    <Dialog
      open
      title={words.title}
      onClose={onClose}
      actions={
        <>
          <Button disabled={busy} onClick={later}>
            Not this week
          </Button>
          <Button variant="primary" disabled={busy} onClick={() => void go()}>
            {busy ? 'Starting…' : words.go}
          </Button>
        </>
      }
    >
      <p className="eyebrow">Read new files for memories?</p>
      <p>{words.body}</p>
      {words.estimate && <p className="bw-detail">{words.estimate}</p>}
      <ErrorLine>{error}</ErrorLine>
      <fieldset className="bw-next-time">
        <legend>Next time</legend>
        {(
          [
            ['ask', 'Always ask'],
            ['auto', 'Do it automatically'],
          ] as const
        ).map(([value, label]) => (
          <label key={value}>
            <input type="radio" name="bw-next-time" checked={mode === value} onChange={() => choose(value)} />
            {label}
          </label>
        ))}
      </fieldset>
    </Dialog>
  );
}
