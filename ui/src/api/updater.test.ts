import { beforeEach, describe, expect, it } from 'vitest';
import { shell } from '../test/bridge';
import { installLabel } from '../frame/UpdateBar';
import { checkUpdate, forgetUpdate, holdRelaunch, installUpdate, type InstallProgress } from './updater';

beforeEach(() => forgetUpdate());

describe('updater', () => {
  it('outside the shell reports itself unavailable', async () => {
    expect(await checkUpdate()).toEqual({ available: false, unavailable: true });
    expect(await installUpdate()).toEqual({ ok: false, error: 'Updates are only available in the Norva app.' });
  });

  it('checks again before saying no update is ready', async () => {
    const tb = shell({ 'plugin:updater|check': { seq: [{ value: { version: '1.1.0' } }, { value: null }] } });
    expect(await checkUpdate()).toEqual({ available: true, version: '1.1.0', currentVersion: '', notes: '' });
    expect(await checkUpdate()).toEqual({ available: false });
    expect(await installUpdate()).toEqual({ ok: false, error: 'No update is ready to install.' });
    expect(tb.callsOf('plugin:updater|check')).toHaveLength(3);
    expect(tb.callsOf('plugin:updater|download_and_install')).toHaveLength(0);
  });

  it('reports progress, installs and relaunches', async () => {
    const seen: InstallProgress[] = [];
    const tb = shell({
      'plugin:updater|check': { value: { version: '1.1.0', currentVersion: '1.0.98', body: 'Fixes.' } },
      'plugin:updater|download_and_install': () => {
        tb.fire('updater://progress', { event: 'Started', data: { contentLength: 200 } });
        tb.fire('updater://progress', { event: 'Progress', data: { chunkLength: 150 } });
        tb.fire('updater://progress', { event: 'Progress', data: { chunkLength: 50 } });
        tb.fire('updater://progress', { event: 'Finished' });
        return { value: null };
      },
      'plugin:process|restart': { value: null },
    });
    await checkUpdate();
    expect(await installUpdate((p) => seen.push(p))).toEqual({ ok: true });
    expect(seen).toEqual([
      { phase: 'started', downloaded: 0, total: 200 },
      { phase: 'downloading', downloaded: 150, total: 200 },
      { phase: 'downloading', downloaded: 200, total: 200 },
      { phase: 'installing', downloaded: 200, total: 200 },
    ]);
    expect(seen.map(installLabel)).toEqual(['Downloading 0%', 'Downloading 75%', 'Downloading 100%', 'Installing…']);
    expect(tb.callsOf('plugin:process|restart')).toHaveLength(1);
    expect(tb.calls.filter((c) => c.kind === 'unlisten').map((c) => c.name)).toEqual(['updater://progress']);
  });

  it('a failed download answers the error and does not relaunch', async () => {
    const tb = shell({
      'plugin:updater|check': { value: { version: '1.1.0' } },
      'plugin:updater|download_and_install': { error: 'signature mismatch' },
    });
    expect(await installUpdate()).toEqual({ ok: false, error: 'signature mismatch' });
    expect(tb.callsOf('plugin:process|restart')).toHaveLength(0);
  });

  it.each([
    [null, 'Downloading…'],
    [{ phase: 'downloading', downloaded: 10, total: 0 }, 'Downloading…'],
    [{ phase: 'downloading', downloaded: 999, total: 100 }, 'Downloading 100%'],
  ] as const)('install label for %j is %s', (p, label) => {
    expect(installLabel(p)).toBe(label);
  });
});

describe('relaunch after an install', () => {
  const installing = () =>
    shell({
      'plugin:updater|check': { value: { version: '1.1.0' } },
      'plugin:updater|download_and_install': { value: null },
      'plugin:process|restart': { value: null },
    });

  it('waits for the page to write what it owes, then relaunches', async () => {
    const tb = installing();
    const order: string[] = [];
    const release = holdRelaunch(async () => {
      await new Promise((r) => setTimeout(r, 5));
      order.push(`flushed before ${tb.callsOf('plugin:process|restart').length} relaunches`);
      return null;
    });
    try {
      expect(await installUpdate()).toEqual({ ok: true });
    } finally {
      release();
    }
    expect(order).toEqual(['flushed before 0 relaunches']);
    expect(tb.callsOf('plugin:process|restart')).toHaveLength(1);
  });

  it('does not relaunch when a write could not be done, and says why', async () => {
    const tb = installing();
    const release = holdRelaunch(async () => 'Your changes to "Plan" could not be saved: Disk full.');
    try {
      expect(await installUpdate()).toEqual({
        ok: false,
        error: 'The update is installed; Norva restarts later. Your changes to "Plan" could not be saved: Disk full.',
      });
    } finally {
      release();
    }
    expect(tb.callsOf('plugin:process|restart')).toHaveLength(0);
    expect(await installUpdate()).toEqual({ ok: true });
  });
});
