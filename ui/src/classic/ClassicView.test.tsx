import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { shell } from '../test/bridge';
import { withAppState } from '../test/appState';
import { STORAGE_KEYS } from '../lib/storage';
import { normalizeCapabilities, feature } from './capabilities';
import { ClassicView, ruleView, type ClassicViewKey } from './ClassicView';

const flush = () => act(async () => {});
const mount = (search: string, caps: unknown = {}) => {
  shell({ capabilities: { value: caps }, roots: { value: { roots: [] } }, 'plugin:app|version': { value: '1.0.98' }, 'plugin:updater|check': { value: null } });
  return render(withAppState(<ClassicView botsFirst back={() => {}} search={search} />));
};
const current = () => document.querySelector('.classic-content [data-screen]')?.getAttribute('data-screen');

describe('view rules', () => {
  const enabled = { flags: { openaiMode: 'enabled', claudeMode: 'enabled', marketplaceMode: 'enabled', teamMode: 'enabled', brainPagesMode: 'enabled' } };
  const hidden = { flags: { openaiMode: 'hidden', claudeMode: 'hidden', marketplaceMode: 'hidden', teamMode: 'hidden' } };
  it.each<[ClassicViewKey, unknown, ClassicViewKey]>([
    ['openai', hidden, 'notes'],
    ['claude', hidden, 'notes'],
    ['marketplace', {}, 'dashboard'],
    ['marketplace', enabled, 'marketplace'],
    ['team', hidden, 'dashboard'],
    ['team', {}, 'team'],
    ['brain', {}, 'memories'],
    ['brain', enabled, 'brain'],
    ['inbox', hidden, 'inbox'],
  ])('%s with %j shows %s', (view, caps, shown) => {
    expect(ruleView(view, normalizeCapabilities(caps))).toBe(shown);
  });

  it('a feature record wins over the flag, and static texts win over the record', () => {
    const caps = normalizeCapabilities({
      flags: { teamMode: 'hidden' },
      features: [{ key: 'teamMode', state: 'enabled', label: 'Renamed' }],
      featureRequests: { claudeMode: 'pending' },
    });
    expect(feature(caps, 'teamMode')).toMatchObject({ state: 'enabled', label: 'Teams' });
    expect(feature(caps, 'claudeMode')).toMatchObject({ state: 'requestable', requestStatus: 'pending' });
  });
});

describe('classic view frame', () => {
  it('view=brain without brain pages shows memories with the Brain group open', async () => {
    localStorage.setItem(STORAGE_KEYS.navMemoryOpen, '0');
    mount('?view=brain');
    await flush();
    expect(current()).toBe('memories');
    expect(screen.getByRole('button', { name: /Brain/, expanded: true })).toBeTruthy();
    expect(localStorage.getItem(STORAGE_KEYS.navMemoryOpen)).toBe('1');
  });

  it('capabilities without flags put Claude, Teams and Marketplace under Coming soon', async () => {
    mount('?comingSoon=1', { signedIn: true });
    await flush();
    const group = screen.getByRole('button', { name: /Coming soon/ }).nextElementSibling as HTMLElement;
    expect(within(group).getAllByRole('button').map((b) => b.textContent)).toEqual(['Marketplace soon', 'Claude soon', 'Teams soon']);
  });

  it('Marketplace under Coming soon opens the dialog and leaves the view', async () => {
    mount('?beta=1&view=notes');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Marketplace soon' }));
    const dialog = screen.getByRole('dialog', { name: 'Marketplace' });
    expect(within(dialog).getByText('coming soon')).toBeTruthy();
    expect(within(dialog).getByText('Adding from inside Norva comes later.')).toBeTruthy();
    expect(current()).toBe('notes');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('an unknown coming-soon key shows Connections with its catalog', async () => {
    mount('?soon=whatever');
    await flush();
    const dialog = screen.getByRole('dialog', { name: 'Connections' });
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(5);
    expect(within(dialog).queryByText('coming soon', { selector: '.soon-head .chip' })).toBeNull();
  });

  it('a requestable gated view shows the request page', async () => {
    mount('?view=claude');
    await flush();
    expect(current()).toBe('feature-request');
  });

  it('a forced render error stays inside the view while the navigation works', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mount('?view=notes&forceError=notes');
    await flush();
    expect(screen.getByText(/This view hit an unexpected error/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Reload this view' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dictation' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(current()).toBe('dictation');
  });

  it('norva:navigate switches the view', async () => {
    mount('?view=notes');
    await flush();
    await act(async () => window.dispatchEvent(new CustomEvent('norva:navigate', { detail: { view: 'inbox' } })));
    expect(current()).toBe('inbox');
  });

  it('norva:navigate with the graph tool also opens the memory map over the view', async () => {
    mount('?view=notes');
    await flush();
    expect(screen.queryByRole('dialog', { name: 'Memory map' })).toBeNull();
    await act(async () => window.dispatchEvent(new CustomEvent('norva:navigate', { detail: { view: 'memories', tool: 'graph' } })));
    await screen.findByRole('dialog', { name: 'Memory map' });
    expect(current()).toBe('memories');
  });
});
