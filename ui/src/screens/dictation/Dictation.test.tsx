import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dictation } from '../../dictation/controller';
import { startDictation, type DictationOptions } from '../../dictation/engine';
import { DictationError } from '../../dictation/token';
import type { ClassicScreenProps } from '../../frame/screens';
import { WINDOW_EVENTS } from '../../lib/events';
import { readString, STORAGE_KEYS, writeString } from '../../lib/storage';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import Dictation from '.';

vi.mock('../../dictation/engine', async (real) => ({
  ...(await real<typeof import('../../dictation/engine')>()),
  startDictation: vi.fn(),
  prewarmMicrophone: vi.fn(),
  releaseWarmMicrophone: vi.fn(),
}));

const started = vi.mocked(startDictation);

/** The engine answers `text` when stopped, after showing it live. */
function speaks(text: string) {
  started.mockImplementation(async (o: DictationOptions) => {
    o.onUpdate({ finalText: text, interim: '' });
    return { stop: async () => text, cancel: () => {}, text: () => text };
  });
}

const created: Script = (args) => {
  const a = args.args as { dir: string; type: string; name: string };
  return a.type === 'folder' ? { error: 'Dictations already exists' } : { value: { path: `${a.dir}/${a.name}` } };
};

const mount = (extra: Record<string, Script> = {}) => {
  const tb = shell({ team_session: { value: { signedIn: true } }, create_entry: created, open_settings_pane: { value: null }, ...extra });
  const props = { home: '/home/u/Notes', openSource: vi.fn() } as unknown as ClassicScreenProps;
  render(<Dictation {...props} />);
  return { tb, props };
};
const settle = () => act(async () => {});

beforeEach(() => {
  started.mockReset();
});
afterEach(() => {
  dictation.cancel();
  localStorage.clear();
});

describe('the dictation screen', () => {
  it('records, shows the words for review and saves them as a note in Dictations', async () => {
    speaks('Buy milk and call Ana.');
    const { tb, props } = mount();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Start talking' }));
    await settle();
    expect(screen.getByText('Listening')).toBeTruthy();
    expect(screen.getByText('Buy milk and call Ana.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Stop recording' }));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    const box = screen.getByRole<HTMLTextAreaElement>('textbox', { name: 'Dictation text' });
    expect(box.value).toBe('Buy milk and call Ana.');
    expect(readString(STORAGE_KEYS.dictationDraft)).toBe('Buy milk and call Ana.');

    fireEvent.keyDown(box, { key: 'Enter', ctrlKey: true });
    await settle();
    const calls = tb.callsOf('create_entry').map((c) => (c.args as { args: Record<string, string> }).args);
    expect(calls[0]).toMatchObject({ dir: '/home/u/Notes', type: 'folder', name: 'Dictations' });
    expect(calls[1]).toMatchObject({ dir: '/home/u/Notes/Dictations', type: 'file' });
    expect(calls[1]?.name).toMatch(/^\d{4}-\d\d-\d\d \d\d-\d\d\.md$/);
    expect(calls[1]?.content).toMatch(/^# Dictation \d{4}-\d\d-\d\d \d\d:\d\d\n\nBuy milk and call Ana\.\n$/);
    expect(screen.getByText(/Saved to Dictations\/.*\.md\. Norva will learn memories from it in the background\./)).toBeTruthy();
    expect(readString(STORAGE_KEYS.dictationDraft)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open note' }));
    expect(props.openSource).toHaveBeenCalledWith(`/home/u/Notes/Dictations/${calls[1]?.name}`);
  });

  it('opens on an unsaved draft, and a second recording adds below it', async () => {
    writeString(STORAGE_KEYS.dictationDraft, 'First thought.');
    speaks('Second thought.');
    mount();
    await settle();
    expect(screen.getByText('Unsaved from last time')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Record more' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Stop recording' }));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.getByRole<HTMLTextAreaElement>('textbox', { name: 'Dictation text' }).value).toBe('First thought.\n\nSecond thought.');
  });

  it('says when no speech was picked up, and discards text only on a second click', async () => {
    speaks('');
    mount();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Start talking' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Stop recording' }));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.getByText('No speech was picked up. Check your microphone and try again, or type below.')).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox', { name: 'Dictation text' }), { target: { value: 'typed' } });
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(screen.getByRole('button', { name: 'Click again to discard' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Click again to discard' }));
    expect(screen.queryByRole('textbox', { name: 'Dictation text' })).toBeNull();
    expect(readString(STORAGE_KEYS.dictationDraft)).toBeNull();
  });

  it('a denied microphone offers its settings; a lost sign-in turns the screen to its signed-out face', async () => {
    started.mockRejectedValueOnce(new DictationError('mic_denied', "Norva can't use your microphone."));
    const { tb } = mount();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Start talking' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain("Norva can't use your microphone.");
    fireEvent.click(screen.getByRole('button', { name: 'Open microphone settings' }));
    expect(tb.callsOf('open_settings_pane').map((c) => c.args)).toEqual([{ url: 'ms-settings:privacy-microphone' }]);

    started.mockRejectedValueOnce(new DictationError('sign_in_required', 'Sign in to use voice.'));
    fireEvent.click(screen.getByRole('button', { name: 'Start talking' }));
    await settle();
    expect(screen.getByRole('heading', { name: 'Sign in to use voice' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    const opened: unknown[] = [];
    window.addEventListener(WINDOW_EVENTS.openSettings, (e) => void opened.push((e as CustomEvent<unknown>).detail), { once: true });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(opened).toEqual([{ tab: 'account' }]);
  });

  it('a save that fails says why and keeps the text', async () => {
    writeString(STORAGE_KEYS.dictationDraft, 'Keep me.');
    mount({ create_entry: { error: 'Permission denied' } });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Save note' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Permission denied');
    expect(readString(STORAGE_KEYS.dictationDraft)).toBe('Keep me.');
  });
});
