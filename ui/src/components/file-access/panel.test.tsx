import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readPermissionStatus } from '../../api/replies/settings';
import { shell } from '../../test/bridge';
import { FullDiskAccessPanel } from './FullDiskAccessPanel';
import { FDA_PANE, noStepText, panelTexts } from './panel';

describe('what the full-disk-access panel says', () => {
  it.each([
    [{ granted: null, checking: false, waiting: false }, 'Scan my whole computer', 'Recommended', 'Set up full scan'],
    [{ granted: null, checking: true, waiting: false }, 'Scan my whole computer', 'Checking...', 'Set up full scan'],
    [{ granted: false, checking: false, waiting: false }, 'Scan my whole computer', 'Not enabled yet', 'Set up full scan'],
    [{ granted: false, checking: true, waiting: true }, 'Turn Norva on in System Settings', 'Waiting', 'Open Settings again'],
    [{ granted: true, checking: false, waiting: false }, 'Scan my whole computer', 'Access enabled', null],
  ])('%j: %s, %s, %s', (state, title, badge, button) => {
    expect(panelTexts(state)).toMatchObject({ title, badge, button });
  });

  it.each([
    [{ platform: 'macos', fullDiskAccess: false, allAccessible: true }, false],
    [{ platform: 'macos', fullDiskAccess: true }, true],
    [{ platform: 'linux', allAccessible: true }, true],
    [{ platform: 'windows', fullDiskAccess: false, allAccessible: false }, false],
    ['broken', false],
  ])('status %j counts as access: %s', (reply, granted) => {
    expect(readPermissionStatus(reply).granted).toBe(granted);
  });

  it('reads a failed status as macOS without folders, and names the place elsewhere', () => {
    expect(readPermissionStatus(null)).toEqual({ platform: 'macos', granted: false, folders: [], deepLink: null });
    expect(noStepText('windows')).toBe('Norva can scan files on Windows without an extra permission step. Nothing leaves your machine.');
    expect(noStepText('linux')).toContain('on this device without');
  });
});

describe('the full-disk-access panel', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('opens System Settings, watches for the switch, offers a restart after a while, and reports access once granted', async () => {
    vi.useFakeTimers();
    let on = false;
    const tb = shell({
      permissions_status: () => ({ value: { platform: 'macos', fullDiskAccess: on, folders: [{ name: 'Desktop', path: '/Users/a/Desktop', accessible: false }] } }),
      open_settings_pane: { value: { ok: true } },
      'plugin:process|restart': { value: null },
    });
    const granted = vi.fn();
    render(<FullDiskAccessPanel onGranted={granted} />);
    await act(async () => {});
    screen.getByText('Not enabled yet');
    fireEvent.click(screen.getByRole('button', { name: 'Show folder details' }));
    screen.getByText('needs approval');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Set up full scan' })));
    screen.getByText('Turn Norva on in System Settings');
    expect(tb.callsOf('open_settings_pane')).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(250));
    expect(tb.callsOf('open_settings_pane')[0]!.args).toEqual({ url: FDA_PANE });
    expect(screen.queryByText('Restart Norva')).toBeNull();
    for (let i = 0; i < 5; i++) await act(async () => vi.advanceTimersByTime(2500));
    // On opening, on starting, and once each 2.5 s of waiting.
    const asked = tb.callsOf('permissions_status').length;
    expect(asked).toBe(7);
    fireEvent.click(screen.getByRole('button', { name: 'Restart Norva' }));
    expect(tb.callsOf('plugin:process|restart')).toHaveLength(1);
    on = true;
    await act(async () => vi.advanceTimersByTime(2500));
    screen.getByText('Ready to scan.');
    screen.getByText('Access enabled');
    expect(granted).toHaveBeenCalledOnce();
    // Granted: the watching stops.
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(tb.callsOf('permissions_status').length).toBe(asked + 1);
  });

  it('"Choose another option" stops waiting', async () => {
    shell({ permissions_status: { value: { platform: 'macos', fullDiskAccess: false } }, open_settings_pane: { value: { ok: true } } });
    render(<FullDiskAccessPanel />);
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'Set up full scan' })));
    screen.getByText('Find Norva in the Full Disk Access list.');
    fireEvent.click(screen.getByRole('button', { name: 'Choose another option' }));
    screen.getByText('Scan my whole computer');
    screen.getByRole('button', { name: 'Set up full scan' });
    expect(screen.queryByText('Find Norva in the Full Disk Access list.')).toBeNull();
  });

  it('elsewhere than macOS there is no step at all', async () => {
    shell({ permissions_status: { value: { platform: 'linux', allAccessible: true } } });
    render(<FullDiskAccessPanel />);
    await screen.findByText('Norva can scan files on this device without an extra permission step. Nothing leaves your machine.');
    expect(screen.queryByRole('button')).toBeNull();
  });
});
