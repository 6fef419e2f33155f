import { describe, expect, it } from 'vitest';
import type { DictationResult } from '../../dictation/controller';
import { DictationError } from '../../dictation/token';
import { beginVoice, retakeVoice, voiceBox, voiceLine, voiceResultBox } from './voice';

const result = (over: Partial<DictationResult>): DictationResult => ({ heard: '', error: null, stage: 'stop', inDraft: false, ...over });

describe('speech into the message box', () => {
  it.each([
    ['an empty box takes the words alone', '', 'buy milk', 'and', 'buy milk and'],
    ['a blank goes between the front and the words', 'Note:', 'buy milk', '', 'Note: buy milk'],
    ['a front that ends in a blank or a new line gets none', 'Note:\n', 'buy milk', 'eggs', 'Note:\nbuy milk eggs'],
    ['the guess alone follows the front', 'Hi', '', 'there', 'Hi there'],
    ['nothing heard leaves the box as it was', 'Hi ', '', '', 'Hi '],
  ])('%s', (_, box, finalText, interim, want) => {
    expect(voiceBox(beginVoice(box), { finalText, interim })).toBe(want);
  });

  it('after the user types, what they typed leads and the words already in the box are not repeated', () => {
    // The box showed "thanks for" and the guess "the", and the user added a word by hand.
    const d = retakeVoice('Dear Ana, thanks for the lunch', { finalText: 'thanks for', interim: 'the' });
    expect(voiceBox(d, { finalText: 'thanks for', interim: 'the' })).toBe('Dear Ana, thanks for the lunch');
    expect(voiceBox(d, { finalText: 'thanks for the tip', interim: 'see' })).toBe('Dear Ana, thanks for the lunch tip see');
    expect(voiceResultBox(d, result({ heard: 'thanks for the tip see you' }))).toBe('Dear Ana, thanks for the lunch tip see you');
    // The guess came back final in other words of the same length: nothing is put in twice.
    expect(voiceBox(d, { finalText: 'thanks for tea', interim: 'tip' })).toBe('Dear Ana, thanks for the lunch tip');
  });

  it('keeps what was heard when the dictation broke off or could not stop cleanly', () => {
    const d = beginVoice('Plan:');
    const lost = result({ heard: 'call the bank', stage: 'during', error: new DictationError('connection_lost', 'dropped') });
    expect(voiceResultBox(d, lost)).toBe('Plan: call the bank');
    expect(voiceResultBox(d, result({ stage: 'start', error: new DictationError('mic_denied', 'no') }))).toBe('Plan:');
  });

  it.each([
    ['a clean stop', result({ heard: 'words' }), null],
    ['a clean stop that heard nothing', result({}), null],
    ['a microphone that would not open', result({ stage: 'start', error: new DictationError('mic_busy', 'busy') }), 'The microphone did not start.'],
    ['a stop that failed', result({ error: new DictationError('connection_failed', 'x') }), 'Voice stopped before it could hear you.'],
    ['a dictation that broke off', result({ stage: 'during', heard: 'so far', error: new DictationError('connection_lost', 'x') }), 'Voice stopped. Try the mic again.'],
  ])('the line after %s', (_, r, want) => {
    expect(voiceLine(r)).toBe(want);
  });
});
