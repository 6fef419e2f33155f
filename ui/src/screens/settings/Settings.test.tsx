import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { withAppState } from '../../test/appState';
import { HIGHLIGHT_MS } from './anchor';
import Settings from './index';

const draw = (name: string | null = null, openScreen = vi.fn()) =>
  render(withAppState(<Settings target={name ? { name } : null} back={() => {}} replayOnboarding={() => {}} openScreen={openScreen} />, { capabilities: {} }));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  shell({ spine_set: { value: null }, spine_room: { value: { supported: false, trusted: false } } });
});
afterEach(() => {
  vi.useRealTimers();
  installBridge(null);
});

const heading = () => screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent);

describe('Settings', () => {
  it('refuses a name it does not know, stays where it was, and the notice can be dismissed', () => {
    const { rerender } = draw('chat');
    expect(heading()).toContain('Chat');
    rerender(withAppState(<Settings target={{ name: 'members' }} back={() => {}} replayOnboarding={() => {}} openScreen={() => {}} />, { capabilities: {} }));
    expect(screen.getByRole('status').textContent).toContain('That setting is not in Settings any more (members). Search for it above.');
    expect(heading()).toContain('Chat');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('leaves the internal page for the first one once the view no longer shows it', async () => {
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    draw('internal');
    expect(heading()).toContain('Internal');
    fireEvent.click(screen.getByRole('radio', { name: /New user demo/ }));
    await act(async () => {});
    expect(heading()).toContain('Account');
    expect(screen.queryByRole('button', { name: 'Internal' })).toBeNull();
  });

  it('the old names of the classic window open its kept tabs inline under "Older settings"', async () => {
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    draw('agents');
    await act(async () => {});
    expect(heading()).toContain('Older settings');
    const tabs = screen.getByRole('navigation', { name: 'Settings tabs' });
    expect([...tabs.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['General', 'Agents', 'Automations', 'AI access']);
  });

  it('hands screen names to the bots home', () => {
    const openScreen = vi.fn();
    draw('archived', openScreen);
    expect(openScreen).toHaveBeenCalledWith('archived');
  });

  it('searches, says when nothing matches, and finds a picked setting on its page for a while', async () => {
    draw('chat');
    const box = screen.getByRole('searchbox', { name: 'Search settings' });
    fireEvent.change(box, { target: { value: 'zzqq' } });
    expect(screen.getByText('Nothing matches “zzqq”. Try a shorter word.')).toBeTruthy();
    fireEvent.change(box, { target: { value: 'theme' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await act(async () => {
      vi.advanceTimersByTime(100);
    });
    const theme = screen.getByText('Theme', { selector: 'legend' });
    expect(theme.classList.contains('settings-highlight')).toBe(true);
    await act(async () => {
      vi.advanceTimersByTime(HIGHLIGHT_MS);
    });
    expect(theme.classList.contains('settings-highlight')).toBe(false);
  });

  it('offers "Backup model" in the search only while the model view has an open model with a preset, read again as a search starts', async () => {
    let settings: Record<string, unknown> = { mode: 'claude_code', preset: null };
    const tb = shell({
      spine_set: { value: null },
      spine_room: { value: { supported: false, trusted: false } },
      bots_call: (call) => ((call as { route: string }).route === 'bots_model_get' ? { value: { ok: true, data: { settings } } } : { value: { ok: false, error: 'No.' } }),
    });
    draw('chat');
    await act(async () => {});
    const box = screen.getByRole('searchbox', { name: 'Search settings' });
    const results = () => screen.queryByRole('list', { name: 'Search results' })?.textContent ?? '';
    fireEvent.change(box, { target: { value: 'backup' } });
    await act(async () => {});
    expect(results()).not.toContain('Backup model');
    settings = { mode: 'open_model', preset: 'scaleway' };
    fireEvent.change(box, { target: { value: 'backu' } });
    await act(async () => {});
    expect(results()).not.toContain('Backup model');
    fireEvent.change(box, { target: { value: '' } });
    fireEvent.change(box, { target: { value: 'backup' } });
    await act(async () => {});
    expect(results()).toContain('Backup model');
    expect(tb.calls.filter((c) => c.name === 'bots_call').length).toBe(3);
  });

  it('gives up looking for an anchor that never appears after 30 tries', async () => {
    const spy = vi.spyOn(HTMLElement.prototype, 'querySelectorAll');
    draw('account#Nowhere');
    await act(async () => {
      vi.advanceTimersByTime(5000);
    });
    expect(spy.mock.calls.length).toBe(30);
    spy.mockRestore();
  });
});
