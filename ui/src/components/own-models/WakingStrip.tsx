import { useState } from 'react';
import { ownCall } from './ownModels';
import './ownModels.css';

// Over the message box while an own model wakes from sleep: the answer's
// status line already says "Waking your model…"; the strip says why, and
// offers to let Claude answer meanwhile.

export const WAKING = 'Waking your model';

/** The first sentence of a status line. */
export const firstSentence = (text: string): string => /^.*?[.!?](?=\s|$)/.exec(text)?.[0] ?? text;

export function WakingStrip({ status, onStop }: { status: string | null; onStop: () => void }) {
  const [told, setTold] = useState(false);
  if (!status?.startsWith(WAKING)) return null;
  return (
    <div className="composer-strip waking-strip" role="status">
      <span>
        {firstSentence(status)} It was asleep to save you money. This is the only wait.
      </span>
      {told ? (
        <span>Claude answers while it wakes, from your next message.</span>
      ) : (
        <button type="button" className="btn" onClick={() => void ownCall('bots_own_prefs', { claude_while_waking: true }).then((a) => a.ok && setTold(true))}>
          Let Claude answer while it wakes
        </button>
      )}
      <button type="button" className="btn ghost" onClick={onStop}>
        Stop
      </button>
    </div>
  );
}
