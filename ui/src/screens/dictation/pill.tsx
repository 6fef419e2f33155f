import { useEffect, useState, useSyncExternalStore } from 'react';
import { dictation } from '../../dictation/controller';
import type { RecordingPillProps } from '../../frame/screens';
import { Button, Icon } from '../../ui';
import { clock } from './clock';
import './dictation.css';

/** The recording pill: on every screen but Dictation, while a dictation is under way. */
export default function RecordingPill({ openDictation }: RecordingPillProps) {
  const state = useSyncExternalStore(dictation.subscribe, dictation.getState);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (state.status !== 'recording') return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [state.status]);
  if (state.status === 'idle') return null;
  const words = state.status === 'recording' ? `Recording ${clock(now - state.startedAt)}` : state.status === 'finishing' ? 'Finishing…' : 'Starting…';
  return (
    <div className="recording-pill" role="status">
      <button type="button" title="Go to Dictation" onClick={openDictation}>
        <Icon name="microphone" size={16} />
        {words}
      </button>
      <Button variant="ghost" disabled={state.status !== 'recording'} onClick={() => void dictation.stop()}>
        Stop
      </Button>
    </div>
  );
}
