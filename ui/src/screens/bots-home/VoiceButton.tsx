import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { dictation, type DictationResult } from '../../dictation/controller';
import type { LiveText } from '../../dictation/engine';
import { cx, IconButton } from '../../ui';
import { beginVoice, retakeVoice, voiceBox, voiceLine, voiceResultBox, type VoiceDraft } from './voice';

// The message box's microphone: it drives the app's one dictation, puts the
// words into the box as they are heard, and lets go of a dictation of its own
// when the box goes away (another bot, another thread, leaving the chat).

const status = () => dictation.getState().status;
const owner = () => dictation.getState().owner;
const live = () => dictation.getState().live;
const level = () => dictation.getState().level;

export interface Voice {
  /** Every change of the box's text: one the voice did not write is the user's, and leads from then on. */
  edited: (text: string) => void;
  /** Ends this box's dictation without a result (the message went). */
  drop: () => void;
  button: { toggle: () => void; state: 'idle' | 'starting' | 'recording' | 'finishing' | 'elsewhere' };
}

export function useVoice(text: string, setText: (t: string) => void, say: (line: string) => void): Voice {
  const draft = useRef<VoiceDraft | null>(null);
  // What the voice last wrote into the box, and the words it showed there.
  const wrote = useRef<{ box: string; live: LiveText }>({ box: '', live: { finalText: '', interim: '' } });
  const latest = useRef({ setText, say });
  useLayoutEffect(() => {
    latest.current = { setText, say };
  });
  // One handler for the life of the box: the controller knows the box by it.
  const [handler] = useState(() => (r: DictationResult) => {
    const d = draft.current;
    draft.current = null;
    if (!d) return;
    const box = voiceResultBox(d, r);
    wrote.current = { box, live: { finalText: r.heard, interim: '' } };
    latest.current.setText(box);
    const line = voiceLine(r);
    if (line) latest.current.say(line);
  });

  const st = useSyncExternalStore(dictation.subscribe, status);
  const mine = useSyncExternalStore(dictation.subscribe, owner) === handler && st !== 'idle';
  const words = useSyncExternalStore(dictation.subscribe, live);

  useEffect(() => {
    if (!mine || !draft.current) return;
    const box = voiceBox(draft.current, words);
    wrote.current = { box, live: words };
    latest.current.setText(box);
  }, [mine, words]);

  useEffect(
    () => () => {
      if (dictation.getState().owner === handler) dictation.cancel();
    },
    [handler],
  );

  const toggle = () => {
    if (mine) {
      if (st === 'recording') void dictation.stop();
      return;
    }
    if (st !== 'idle') return;
    draft.current = beginVoice(text);
    wrote.current = { box: text, live: { finalText: '', interim: '' } };
    void dictation.start(handler);
  };

  return {
    edited: (t) => {
      if (draft.current && t !== wrote.current.box) draft.current = retakeVoice(t, wrote.current.live);
    },
    drop: () => {
      if (!mine) return;
      draft.current = null;
      dictation.cancel();
    },
    button: { toggle, state: mine ? st : st === 'idle' ? 'idle' : 'elsewhere' },
  };
}

/** The mic: "Dictate", then "Stop dictating" with the voice's level while recording. */
export function VoiceButton({ voice, disabled }: { voice: Voice; disabled: boolean }) {
  const { state, toggle } = voice.button;
  const lvl = useSyncExternalStore(dictation.subscribe, level);
  const recording = state === 'recording';
  const label = recording ? 'Stop dictating' : state === 'starting' ? 'Starting dictation' : state === 'finishing' ? 'Finishing dictation' : 'Dictate';
  return (
    <IconButton
      icon={recording ? 'stop' : 'microphone'}
      label={label}
      title={label}
      className={cx('voice-button', recording && 'recording')}
      disabled={disabled || state === 'elsewhere' || state === 'finishing' || state === 'starting'}
      onClick={toggle}
      style={recording ? { ['--level' as string]: String(lvl) } : undefined}
    />
  );
}
