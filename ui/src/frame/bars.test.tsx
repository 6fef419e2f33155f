import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { forgetUpdate } from '../api/updater';
import type { Step } from '../shell/testBridge';
import { shell } from '../test/bridge';
import { TitleBar } from './TitleBar';
import { UpdateBar } from './UpdateBar';

const flush = () => act(async () => {});
afterEach(() => {
  vi.unstubAllGlobals();
  forgetUpdate();
});

describe('title bar', () => {
  it('on Windows inside the shell shows window buttons whose label tracks the maximized state', async () => {
    vi.stubGlobal('navigator', { platform: 'Win32', userAgent: '' });
    const tb = shell({
      'plugin:updater|check': { value: null },
      'plugin:window|is_maximized': { seq: [{ value: false }, { value: true }] },
      'plugin:window|toggle_maximize': { value: null },
    });
    render(<TitleBar />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Maximize' }));
    await act(async () => window.dispatchEvent(new Event('resize')));
    expect(screen.getByRole('button', { name: 'Restore' })).toBeTruthy();
    expect(tb.callsOf('plugin:window|toggle_maximize')).toHaveLength(1);
  });

  it('elsewhere shows no window buttons; an update adds the dot that opens the bar', async () => {
    vi.stubGlobal('navigator', { platform: 'Linux x86_64', userAgent: '' });
    shell({ 'plugin:updater|check': { value: { version: '2.0.0' } } });
    render(<TitleBar />);
    await flush();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    const opened = vi.fn();
    window.addEventListener('norva:open-update', opened, { once: true });
    fireEvent.click(screen.getByTitle('Update available - click to update'));
    expect(opened).toHaveBeenCalledOnce();
    await act(async () => window.dispatchEvent(new CustomEvent('norva:update-cleared')));
    expect(screen.queryByTitle('Update available - click to update')).toBeNull();
  });
});

describe('update bar', () => {
  it('a failed install shows the error and offers Retry; the dismiss button hides while installing', async () => {
    shell({
      'plugin:updater|check': { value: { version: '2.0.0' } },
      'plugin:updater|download_and_install': { seq: [{ error: 'disk full', delayMs: 20 }] },
    });
    render(<UpdateBar />);
    await flush();
    expect(screen.getByText('Norva 2.0.0 is available.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Install & restart' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Downloading…' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Dismiss' })).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 40)));
    expect(screen.getByText('disk full')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeTruthy();
  });

  it('announces an available update and clears it when a later check finds none', async () => {
    const heard: string[] = [];
    const onAvail = (e: Event) => heard.push(`available ${JSON.stringify((e as CustomEvent).detail)}`);
    const onClear = () => heard.push('cleared');
    window.addEventListener('norva:update-available', onAvail);
    window.addEventListener('norva:update-cleared', onClear);
    const tb = shell({ 'plugin:updater|check': { seq: [{ value: { version: '2.0.0' } }, { value: null }] } });
    render(<UpdateBar />);
    await flush();
    await act(async () => tb.fire('menu://check-for-updates'));
    expect(heard).toEqual(['available {"version":"2.0.0"}', 'cleared']);
    expect(screen.getByText('Norva is up to date.')).toBeTruthy();
    window.removeEventListener('norva:update-available', onAvail);
    window.removeEventListener('norva:update-cleared', onClear);
  });

  it('a check that fails is never read as up to date, and clears nothing', async () => {
    const heard: string[] = [];
    const onAvail = () => heard.push('available');
    const onClear = () => heard.push('cleared');
    window.addEventListener('norva:update-available', onAvail);
    window.addEventListener('norva:update-cleared', onClear);
    const reason = 'The update server could not be reached.';
    const cases: { name: string; first: Step; shown: string | null; heard: string[] }[] = [
      { name: 'nothing known before', first: { value: null }, shown: null, heard: ['cleared'] },
      { name: 'an update known before', first: { value: { version: '2.0.0' } }, shown: 'Norva 2.0.0 is available.', heard: ['available'] },
      { name: 'the first check failed too', first: { error: reason }, shown: null, heard: [] },
    ];
    for (const c of cases) {
      heard.length = 0;
      const tb = shell({ 'plugin:updater|check': { seq: [c.first, { error: reason }] } });
      const view = render(<UpdateBar />);
      await flush();
      await act(async () => tb.fire('menu://check-for-updates'));
      await flush();
      expect(screen.queryByText('Norva is up to date.'), c.name).toBeNull();
      expect(heard, c.name).toEqual(c.heard);
      if (c.shown) {
        expect(screen.getByText(c.shown), c.name).toBeTruthy();
      } else {
        expect(screen.getByText("Couldn't check for updates."), c.name).toBeTruthy();
        expect(screen.getByText(reason), c.name).toBeTruthy();
        fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
        expect(screen.queryByText("Couldn't check for updates."), c.name).toBeNull();
      }
      view.unmount();
    }
    window.removeEventListener('norva:update-available', onAvail);
    window.removeEventListener('norva:update-cleared', onClear);
  });

  it('outside the shell shows nothing and clears nothing', async () => {
    const cleared = vi.fn();
    window.addEventListener('norva:update-cleared', cleared, { once: true });
    const { container } = render(<UpdateBar />);
    await flush();
    expect(container.innerHTML).toBe('');
    expect(cleared).not.toHaveBeenCalled();
  });
});
