import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { readSyncStatus, syncWord } from '../../api/replies/settings';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { HelpSection } from './help';
import { pathExample } from './locations';
import { PrivacySection } from './privacy';
import { botsProcessing, memoryProcessing } from './processing';
import { readModelView } from '../../api/replies/aiSettings';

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

  it('in local mode offers no Sync now and says what Local-only means, with the address', async () => {
    await drawPrivacy({ cloud_sync_status: { value: { mode: 'local', authed: true, baseUrl: 'http://brain.lan:7300' } }, memory_scope: scope(['/a']) });
    expect(screen.getByText('Off, local-only')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sync now' })).toBeNull();
    expect(screen.getByText('What Local-only means')).toBeTruthy();
    expect(screen.getByText(/on your local network using your assigned code or URL \(http:\/\/brain\.lan:7300\)\.$/)).toBeTruthy();
  });

  it('signed out in cloud mode leads to the Account page; other computers can be asked again', async () => {
    const opened: string[] = [];
    let choice: string | null = 'unified';
    const tb = shell({
      cloud_sync_status: { value: { mode: 'cloud', authed: false } },
      multidevice_status: () => ({ value: { otherActiveCount: 2, choice } }),
      multidevice_reset: () => {
        choice = null;
        return { value: { ok: true } };
      },
    });
    render(<PrivacySection openLog={() => {}} open={(s) => opened.push(s)} />);
    await flush();
    expect(screen.queryByText('What Local-only means')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Go to Account' }));
    expect(opened).toEqual(['account']);
    expect(screen.getByText('This computer shares one set of memories with your others.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Ask me again' }));
    await flush();
    expect(tb.calls.filter((c) => c.name === 'multidevice_reset')).toHaveLength(1);
    expect(screen.queryByText('Your other computers')).toBeNull();
  });
});

describe('where bots and memories are processed', () => {
  const view = (settings: object, providers: object[] = [], destination: object | null = null) =>
    readModelView({ settings, providers, destination })!;
  it.each([
    [view({ mode: 'claude_code' }), 'Cloud Claude Anthropic processes your data in the US.'],
    [view({ mode: 'grok' }), 'Cloud Grok, through the Grok CLI xAI processes your data.'],
    [view({ mode: 'open_model', preset: 'box' }, [{ id: 'box', name: 'Office box', own: true, here: false, models: [] }]), 'Local Office box Stays on your own network.'],
    [view({ mode: 'open_model', preset: 'me' }, [{ id: 'me', name: 'Ollama', own: true, here: true, models: [] }]), 'Local Ollama Stays on this computer.'],
    [view({ mode: 'open_model', preset: 'sc' }, [{ id: 'sc', name: 'Scaleway', models: [] }], { line: 'Paris, France' }), 'Cloud Scaleway Your data goes to: Paris, France'],
    [view({ mode: 'open_model', preset: null }), 'Cloud Open models Pick a provider to finish.'],
  ])('the bots default %#', (v, want) => {
    const p = botsProcessing(v);
    expect(`${p.tag} ${p.title} ${p.line}`).toBe(want);
  });

  it.each([
    [{ engine: 'here' }, 'Local This computer'],
    [{ kind: 'cloud' }, 'Cloud A cloud engine'],
    [{ kind: 'server', host: 'gpu.lan' }, 'Local gpu.lan'],
    [{ kind: 'server' }, 'Local Your server'],
  ])('memories built on %j', (reply, want) => {
    const p = memoryProcessing(reply)!;
    expect(`${p.tag} ${p.title}`).toBe(want);
  });

  it('shows Checking until the model view comes, then the line, and Change opens AI and models', async () => {
    const opened: string[] = [];
    shell({
      cloud_sync_status: { value: { mode: 'local' } },
      bots_call: (args) => {
        const { route } = args as { route: string };
        if (route === 'bots_model_get') return { value: { ok: true, data: { settings: { mode: 'codex' }, providers: [] } } };
        if (route === 'bots_memory_engine') return { value: { ok: true, data: { engine: 'here' } } };
        return { value: { ok: false, error: 'no' } };
      },
    });
    render(<PrivacySection openLog={() => {}} open={(s) => opened.push(s)} />);
    expect(screen.getByText('Checking…')).toBeTruthy();
    await flush();
    expect(screen.getByText('ChatGPT, through Codex')).toBeTruthy();
    expect(screen.getByText('This computer')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    expect(opened).toEqual(['model', 'elsewhere']);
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
