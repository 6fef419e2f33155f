import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { raise, WINDOW_EVENTS } from '../lib/events';
import { STORAGE_KEYS } from '../lib/storage';
import { shell } from '../test/bridge';
import { withAppState } from '../test/appState';
import type { Script } from '../shell/testBridge';
import { AppView } from './AppView';

// The bots home's main area switches between the chat and its other screens,
// and Settings opens the notes browser at the note another screen names.

const BOTS = [{ id: 'b1', name: 'Sunny', is_standard: true }];

const bots: Script = (args) => {
  if (args.route === 'bots_list') return { value: { bots: BOTS, name_prompt_done: true } };
  if (args.route === 'bots_messages') return { value: { messages: [] } };
  return { value: {} };
};

const mount = (extra: Record<string, Script> = {}) => {
  const tb = shell({ bots_call: bots, capabilities: { value: {} }, roots: { value: { roots: [{ name: 'Home', path: '/home/u', kind: 'home' }] } }, ...extra });
  render(withAppState(<AppView replayOnboarding={() => {}} classicFirstView={null} brain="ready" setBrain={() => {}} />));
  return tb;
};
const settle = () => act(async () => {});

afterEach(() => localStorage.clear());

describe('the bots home screens', () => {
  it('opens Memory from its navigation, the window event and the start-on choice', async () => {
    mount();
    await settle();
    expect(document.querySelector('[data-screen="memory"]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Memory' }));
    await settle();
    expect(document.querySelector('[data-screen="memory"]')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Memory' }).getAttribute('aria-current')).toBe('page');
    // Pressing it again returns to the chat.
    fireEvent.click(screen.getByRole('button', { name: 'Memory' }));
    await settle();
    expect(document.querySelector('[data-screen="memory"]')).toBeNull();

    act(() => raise(WINDOW_EVENTS.openMemory));
    await settle();
    expect(document.querySelector('[data-screen="memory"]')).not.toBeNull();
    // The start-on choice switches between Memory and the chat while either is shown.
    act(() => raise(WINDOW_EVENTS.startOn, 'memory'));
    await settle();
    expect(document.querySelector('[data-screen="memory"]')).not.toBeNull();
    act(() => raise(WINDOW_EVENTS.startOn, 'bots'));
    await settle();
    expect(document.querySelector('[data-screen="memory"]')).toBeNull();
  });

  it('starts on Memory when the user chose to start there', async () => {
    localStorage.setItem(STORAGE_KEYS.startOn, 'memory');
    mount();
    await settle();
    expect(document.querySelector('[data-screen="memory"]')).not.toBeNull();
  });

  it('a note named from another screen opens Settings on the notes browser at that note', async () => {
    const tb = mount({
      build_index: { value: { files: [] } },
      read_file: { value: { path: '/home/u/Plan.md', name: 'Plan.md', content: '# Plan\n\nShip it.\n', size: 16, mtime: 1 } },
    });
    await settle();
    act(() => raise(WINDOW_EVENTS.openSettings, { section: 'notes', note: '/home/u/Plan.md' }));
    await settle();
    await settle();
    expect(screen.getByRole('heading', { name: 'Notes and files' })).toBeTruthy();
    expect(document.querySelector('[data-screen="notes"]')).not.toBeNull();
    expect(tb.callsOf('read_file').map((c) => (c.args as { path?: string }).path)).toContain('/home/u/Plan.md');
  });
});
