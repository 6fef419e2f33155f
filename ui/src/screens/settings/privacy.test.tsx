import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { readSyncStatus, syncWord } from '../../api/replies/settings';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { HelpSection } from './help';
import { pathExample } from './locations';
import { PrivacySection } from './privacy';

afterEach(() => installBridge(null));
const flush = () => act(async () => {});

const scope = (paths: string[]) => ({
  value: { locations: paths.map((p) => ({ label: p.split('/').pop(), kind: 'drive', reachable: true, path: p })), store: { dir: '/home/me/.norva', isDefault: true } },
});

const drawPrivacy = async (commands: Record<string, Script>) => {
  const tb = shell({ cloud_sync_status: { value: { mode: 'local' } }, ...commands });
  render(<PrivacySection openLog={() => {}} />);
  await flush();
  return tb;
};

describe('memory locations', () => {
  it('keeps the last folder: its Remove is disabled and says why', async () => {
    await drawPrivacy({ memory_scope: scope(['/media/me/Notes']) });
    const remove = screen.getByRole('button', { name: 'Remove' });
    expect((remove as HTMLButtonElement).disabled).toBe(true);
    expect(remove.title).toBe('Add another folder first');
  });

  it('removes a folder, reports it and reads the scope again', async () => {
    const tb = await drawPrivacy({
      memory_scope: (args) => ((args as { op: string }).op === 'remove' ? { value: { ok: true } } : scope(['/a/One', '/b/Two'])),
    });
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[1]!);
    await flush();
    expect(screen.getByText('Removed. Memories already made from it stay.')).toBeTruthy();
    expect(tb.calls.filter((c) => c.name === 'memory_scope').map((c) => c.args)).toEqual([
      { op: 'get' },
      { op: 'legacy_scan' },
      { op: 'remove', folders: ['/b/Two'] },
      { op: 'get' },
    ]);
  });

  it('shows a refused change as an error and types paths as the system writes them', async () => {
    await drawPrivacy({
      memory_scope: (args) => ((args as { op: string }).op === 'add' ? { value: { ok: false, error: 'No such folder' } } : scope(['/a/One'])),
    });
    fireEvent.change(screen.getByLabelText(`Paste a path, like ${pathExample()}`), { target: { value: '  /nope ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('No such folder');
    expect([pathExample('other'), pathExample('mac'), pathExample('windows')]).toEqual([
      '/media/you/Drive/Notes',
      '/Volumes/Drive/Notes',
      'D:\\Notes or \\\\server\\share',
    ]);
  });
});

describe('storage', () => {
  it.each([
    [{ mode: 'local', authed: true, syncEnabled: true }, 'Off, local-only'],
    [{ authed: true, syncEnabled: true }, 'On'],
    [{ mode: 'cloud', authed: true }, 'Paused'],
    [{ mode: 'cloud' }, 'Needs sign in'],
  ])('%j reads %s', (reply, want) => {
    expect(syncWord(readSyncStatus(reply)!)).toBe(want);
  });

  it('reads counts in either form and treats an unavailable reply as none', () => {
    expect(readSyncStatus({ localCounts: { memories: 4 }, cloudCounts: 9 })).toMatchObject({ localCount: 4, cloudCount: 9 });
    expect(readSyncStatus({ unavailable: true })).toBeNull();
  });

  it('in local mode offers no Sync now', async () => {
    await drawPrivacy({ cloud_sync_status: { value: { mode: 'local', authed: true } }, memory_scope: scope(['/a']) });
    expect(screen.getByText('Off, local-only')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sync now' })).toBeNull();
  });
});

describe('updates', () => {
  const drawHelp = async (commands: Record<string, Script>) => {
    shell({ 'plugin:app|version': { value: '1.0.98' }, roots: { value: { home: '/home/me' } }, ...commands });
    render(<HelpSection />);
    await flush();
  };

  it('says when this is the latest version', async () => {
    await drawHelp({ 'plugin:updater|check': { value: null } });
    expect(screen.getByText('Norva 1.0.98')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    expect(screen.getByText('You have the latest version.')).toBeTruthy();
  });

  it('shows why an install failed and never claims to restart', async () => {
    await drawHelp({
      'plugin:updater|check': { value: { version: '1.1.0', available: true } },
      'plugin:updater|download_and_install': { error: 'Command download_and_install is not supported on this platform' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await flush();
    expect(screen.getByText('Version 1.1.0 is ready to install.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Install and restart' }));
    await flush();
    expect(screen.getByText(/is not supported on this platform/)).toBeTruthy();
  });
});
