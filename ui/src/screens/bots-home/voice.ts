import type { DictationResult } from '../../dictation/controller';
import type { LiveText } from '../../dictation/engine';

// Speech into the message box: what the box held when the mic was pressed
// stays in front, the words heard follow it. When the user types while
// talking, what they typed becomes the new front, and the words already in
// the box are not put in a second time.

export interface VoiceDraft {
  /** The box's text in front of the words heard. */
  start: string;
  /** The words heard (final and guess) that were in the box when the user last typed. */
  taken: string;
}

export const beginVoice = (box: string): VoiceDraft => ({ start: box, taken: '' });

/** The user typed while dictating: the box as typed is the new front, the words shown so far are in it. */
export const retakeVoice = (typed: string, live: LiveText): VoiceDraft => ({ start: typed, taken: [live.finalText.trim(), live.interim.trim()].filter(Boolean).join(' ') });

/** The front, a blank where one is needed, then the words heard that are not in the box yet and the current guess. */
export function voiceBox(d: VoiceDraft, live: LiveText): string {
  const all = [live.finalText.trim(), live.interim.trim()].filter(Boolean).join(' ');
  // Cut by length: a guess the user typed behind may come back final in other words.
  const heard = all.slice(d.taken.length).trim();
  if (!heard) return d.start;
  return d.start && !/\s$/.test(d.start) ? `${d.start} ${heard}` : d.start + heard;
}

/** The box once the dictation ended: the front and the final text (what was heard is kept, errors too). */
export const voiceResultBox = (d: VoiceDraft, r: DictationResult): string => voiceBox(d, { finalText: r.heard, interim: '' });

/** The short line an ended dictation leaves above the box, if any. */
export function voiceLine(r: DictationResult): string | null {
  if (r.stage === 'start') return 'The microphone did not start.';
  if (!r.error) return null;
  return r.stage === 'stop' ? 'Voice stopped before it could hear you.' : 'Voice stopped. Try the mic again.';
}
