import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Bot } from '../../api/replies/bots';
import { dictation } from '../../dictation/controller';
import { startDictation, type DictationOptions } from '../../dictation/engine';
import { DictationError } from '../../dictation/token';
import { readString, STORAGE_KEYS } from '../../lib/storage';
import { shell } from '../../test/bridge';
import { Composer, type ComposerProps } from './Composer';

vi.mock('../../dictation/engine', async (real) => ({
  ...(await real<typeof import('../../dictation/engine')>()),
  startDictation: vi.fn(),
}));

const started = vi.mocked(startDictation);

/** An engine the test talks through: its callbacks, and a stop that answers `finalText`. */
function engine(finalText = '') {
  const rec = { o: null as DictationOptions | null, cancel: vi.fn(), stop: vi.fn(async () => finalText), heard: finalText };
  started.mockImplementation(async (o) => {
    rec.o = o;
    return { stop: rec.stop, cancel: rec.cancel, text: () => rec.heard };
  });
  return rec;
}

const bot = { id: 'b1', name: 'Ada' } as Bot;

function mount(over: Partial<ComposerProps> = {}) {
  shell({ bots_call: { value: {} } });
  const props: ComposerProps = {
    bot,
    bots: [bot],
    working: false,
    liveStatus: null,
    threadKey: 'main',
    history: [],
    auto: { on: false, title: '', flip: () => {} },
    modelChooser: null,
    railBox: () => null,
    dialogOpen: () => false,
    onSend: vi.fn(async () => true),
    onStop: () => {},
    localOffer: null,
    ...over,
  };
  const view = render(<Composer {...props} />);
  return { ...view, props, box: () => screen.getByLabelText<HTMLTextAreaElement>('Message') };
}

const settle = () => act(async () => {});
const type = (box: HTMLTextAreaElement, value: string) => fireEvent.change(box, { target: { value } });

beforeEach(() => started.mockReset());
afterEach(() => {
  dictation.cancel();
  localStorage.clear();
});

describe('the message box microphone', () => {
  it('puts the words into the box behind what was there, live and on stop, and keeps them as the draft', async () => {
    const rec = engine('buy milk and eggs');
    const { box } = mount();
    type(box(), 'Note:');
    fireEvent.click(screen.getByRole('button', { name: 'Dictate' }));
    await settle();
    act(() => rec.o!.onUpdate({ finalText: 'buy milk', interim: 'and' }));
    expect(box().value).toBe('Note: buy milk and');
    act(() => rec.o!.onLevel(0.5));
    const stop = screen.getByRole('button', { name: 'Stop dictating' });
    expect(stop.style.getPropertyValue('--level')).toBe('0.5');

    // The user adds a word by hand: it stays, and the words already shown are not repeated.
    type(box(), 'Note: buy milk and, please,');
    act(() => rec.o!.onUpdate({ finalText: 'buy milk and', interim: 'eg' }));
    expect(box().value).toBe('Note: buy milk and, please, eg');

    fireEvent.click(stop);
    await settle();
    expect(rec.stop).toHaveBeenCalledOnce();
    expect(box().value).toBe('Note: buy milk and, please, eggs');
    expect(screen.getByRole('button', { name: 'Dictate' })).toBeTruthy();
    expect(JSON.parse(readString(STORAGE_KEYS.drafts) ?? '{}')).toEqual({ 'b1:main': 'Note: buy milk and, please, eggs' });
    // The Dictation screen's draft is not touched by the box's own dictation.
    expect(readString(STORAGE_KEYS.dictationDraft)).toBeNull();
  });

  it.each([
    ['a microphone that would not open', 'start', 'The microphone did not start.', ''],
    ['a dictation that broke off', 'during', 'Voice stopped. Try the mic again.', 'Hi call the bank'],
    ['a stop that failed', 'stop', 'Voice stopped before it could hear you.', 'Hi call the bank'],
  ] as const)('after %s it says so and keeps what was heard', async (_, stage, line, want) => {
    const rec = engine();
    if (stage === 'start') started.mockRejectedValueOnce(new DictationError('mic_busy', 'busy'));
    if (stage === 'stop') rec.stop.mockRejectedValue(new DictationError('connection_failed', 'x'));
    const { box } = mount();
    type(box(), 'Hi');
    fireEvent.click(screen.getByRole('button', { name: 'Dictate' }));
    await settle();
    if (stage !== 'start') {
      act(() => rec.o!.onUpdate({ finalText: 'call the bank', interim: '' }));
      if (stage === 'during') act(() => rec.o!.onError(new DictationError('connection_lost', 'dropped'), 'call the bank'));
      else {
        // A failed stop keeps the text the recording holds.
        rec.heard = 'call the bank';
        fireEvent.click(screen.getByRole('button', { name: 'Stop dictating' }));
        await settle();
      }
    }
    expect(screen.getByRole('status').textContent).toBe(line);
    expect(box().value).toBe(want || 'Hi');
    expect(dictation.getState().status).toBe('idle');
  });

  it('sending the message or leaving the box ends its dictation without putting words back', async () => {
    const rec = engine('late words');
    const first = mount();
    fireEvent.click(screen.getByRole('button', { name: 'Dictate' }));
    await settle();
    act(() => rec.o!.onUpdate({ finalText: 'ship it', interim: '' }));
    fireEvent.keyDown(first.box(), { key: 'Enter' });
    await settle();
    expect(first.props.onSend).toHaveBeenCalledWith('ship it', [], null, []);
    expect(rec.cancel).toHaveBeenCalledOnce();
    expect(dictation.getState().status).toBe('idle');
    act(() => rec.o!.onUpdate({ finalText: 'ship it again', interim: '' }));
    expect(first.box().value).toBe('');

    fireEvent.click(screen.getByRole('button', { name: 'Dictate' }));
    await settle();
    expect(dictation.getState().status).toBe('recording');
    first.unmount();
    expect(rec.cancel).toHaveBeenCalledTimes(2);
    expect(dictation.getState().status).toBe('idle');
  });

  it('is unavailable while the Dictation screen records, and leaves that recording alone', async () => {
    const rec = engine();
    await act(() => dictation.start());
    const { unmount } = mount();
    const mic = screen.getByRole<HTMLButtonElement>('button', { name: 'Dictate' });
    expect(mic.disabled).toBe(true);
    unmount();
    expect(rec.cancel).not.toHaveBeenCalled();
    expect(dictation.getState().status).toBe('recording');
  });
});
