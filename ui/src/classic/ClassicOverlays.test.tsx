import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { raise, WINDOW_EVENTS } from '../lib/events';
import { shell } from '../test/bridge';
import { withAppState } from '../test/appState';
import { ClassicView } from './ClassicView';

// The settings window and the support dialog over the classic view.

const flush = () => act(async () => {});
const mount = (search: string, more: Record<string, { value: unknown }> = {}) => {
  shell({
    capabilities: { value: {} },
    roots: { value: { roots: [] } },
    'plugin:app|version': { value: '1.0.98' },
    'plugin:updater|check': { value: null },
    list_agents: { value: [] },
    team_session: { value: { signedIn: true, user: { email: 'a@b.co' } } },
    ...more,
  });
  return render(withAppState(<ClassicView search={search} />));
};
const tabShown = () => within(screen.getByRole('navigation', { name: 'Settings tabs' })).getByRole('button', { current: 'page' }).textContent;

describe('classic view overlays', () => {
  it.each([
    ['?settings=1', 'General'],
    ['?settings=agents', 'Agents'],
    ['?settings=nonsense', 'General'],
  ])('the address %s opens the settings window at %s', async (search, tab) => {
    mount(search);
    await flush();
    screen.getByRole('dialog', { name: 'Settings' });
    expect(tabShown()).toBe(tab);
  });

  it('opens from the navigation and from the window event, and closes', async () => {
    mount('');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await flush();
    expect(tabShown()).toBe('General');
    fireEvent.click(screen.getByRole('button', { name: 'Close settings' }));
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    await act(async () => raise(WINDOW_EVENTS.openSettings, { tab: 'account' }));
    expect(tabShown()).toBe('Account');
    await screen.findByText('a@b.co');
  });

  it('a forced error in the settings window stays inside its guard', async () => {
    const quiet = console.error;
    console.error = () => {};
    try {
      mount('?settings=1&forceError=settings');
      await flush();
      screen.getByText('Forced render error (dry-run proof of the error boundary).');
      screen.getByRole('button', { name: 'Contact support' });
    } finally {
      console.error = quiet;
    }
  });

  it('"Contact support" opens the support dialog on the form outside the app', async () => {
    mount('');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Contact support' }));
    await flush();
    screen.getByRole('dialog', { name: 'Contact support' });
  });
});
