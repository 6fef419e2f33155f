import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { AiAccessPanel } from './AiAccessPanel';
import { AiAppsPanel } from './AiAppsPanel';
import { AgentKeys } from './AgentKeys';
import { HINT_BEGIN } from './hintBlock';

const flush = () => act(async () => {});

const claudeCode = { id: 'claude-code', name: 'Claude Code', installed: true, detected: true, canConnect: true, canDisconnect: true, status: 'available' };
const openclaw = { id: 'openclaw', name: 'OpenClaw', installed: true, canConnect: true, connectMode: 'remote-oauth', status: 'available' };
const stateWith = (...apps: object[]) => ({ value: { serverName: 'norva', apps, totals: { connected: apps.filter((a) => 'connected' in a).length } } });

const panelCommands = (extra: Record<string, Script> = {}): Record<string, Script> => ({
  roots: { value: { roots: [{ path: '/home/ada', kind: 'home', name: 'Home' }] } },
  ai_apps_state: stateWith(claudeCode, openclaw),
  ai_app_probe: { value: { ok: true, toolCount: 12 } },
  claude_mode_config: { value: { config: { mcpServers: { norva: { command: '/usr/bin/node', args: ['/opt/n/mcp.js'], env: {} } } }, configText: '{}' } },
  take_openclaw_callback: { value: null },
  ...extra,
});

async function connectClaudeCode(extra: Record<string, Script>) {
  const tb = shell(
    panelCommands({
      ai_app_set: { value: { ...stateWith({ ...claudeCode, connected: true }).value, ok: true, result: { appId: 'claude-code', connected: true, probe: { ok: true, toolCount: 9 } } } },
      write_file: { value: null },
      ...extra,
    }),
  );
  render(<AiAppsPanel />);
  await flush();
  fireEvent.click(screen.getByRole('button', { name: 'Connect Claude Code' }));
  await flush();
  expect(screen.getByText('Claude Code connected, MCP answered with 9 tools.')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Add it to CLAUDE.md' }));
  await flush();
  return tb;
}

describe('AI apps panel', () => {
  it('connecting Claude Code offers the hint and writes it into CLAUDE.md, keeping what was there', async () => {
    const tb = await connectClaudeCode({ read_file: { value: { content: '# Mine\n' } } });
    expect(tb.callsOf('ai_app_set')[0]!.args).toEqual({ appId: 'claude-code', connected: true });
    const [write] = tb.callsOf('write_file');
    const args = write!.args as { path: string; content: string };
    expect(args.path).toBe('/home/ada/.claude/CLAUDE.md');
    expect(args.content.startsWith(`# Mine\n\n${HINT_BEGIN}`)).toBe(true);
    expect(screen.getByText(/Added a Norva hint to CLAUDE.md/)).toBeTruthy();
  });

  it.each([
    ['a missing file is created holding the block', 'No such file or directory (os error 2)', 1],
    ['a file that cannot be read is left alone', 'Permission denied (os error 13)', 0],
  ])('%s', async (_, error, writes) => {
    const tb = await connectClaudeCode({ read_file: { error } });
    expect(tb.callsOf('write_file')).toHaveLength(writes);
    if (writes === 0) expect(screen.getByText('Could not read CLAUDE.md safely, so nothing was changed.')).toBeTruthy();
  });

  it('shows a server that does not answer while still listing the apps', async () => {
    shell(panelCommands({ ai_app_probe: { error: 'spawn ENOENT' } }));
    render(<AiAppsPanel />);
    await flush();
    const line = screen.getByText('Norva is not answering yet');
    expect(line.closest('[title]')!.getAttribute('title')).toBe('spawn ENOENT');
    expect(screen.getByRole('button', { name: 'Connect Claude Code' })).toBeTruthy();
  });

  it('finishes an OpenClaw sign-in only for the callback of the sign-in it started', async () => {
    const tb = shell(
      panelCommands({
        openclaw_windows_connect_start: { value: { ok: true, authUrl: 'https://auth.example/approve?state=mine' } },
        open_settings_pane: { value: null },
        openclaw_windows_connect_finish: { value: { ok: true } },
      }),
    );
    render(<AiAppsPanel />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Connect OpenClaw' }));
    await flush();
    expect(tb.callsOf('open_settings_pane')[0]!.args).toEqual({ url: 'https://auth.example/approve?state=mine' });
    await act(async () => tb.fire('deep-link://openclaw-callback', { code: 'c1', state: 'theirs' }));
    expect(screen.getByText("That approval didn't match this sign-in. Click Connect to try again.")).toBeTruthy();
    expect(tb.callsOf('openclaw_windows_connect_finish')).toHaveLength(0);
    await act(async () => tb.fire('deep-link://openclaw-callback', { code: ' c2 ', state: 'mine' }));
    await flush();
    expect(tb.callsOf('openclaw_windows_connect_finish').map((c) => c.args)).toEqual([{ code: 'c2' }]);
    await waitFor(() => expect(screen.getByText('OpenClaw connected.')).toBeTruthy());
  });

  it.each([
    [{ ok: false, error: 'The approval code has expired.' }, 'The approval code has expired.'],
    [{ ok: false }, 'Could not finish sign-in.'],
    [null, 'Could not finish sign-in.'],
  ])('a finish answering %j shows the failure on the row and never says connected', async (reply, shown) => {
    const tb = shell(
      panelCommands({
        openclaw_windows_connect_start: { value: { ok: true, authUrl: 'https://auth.example/approve?state=mine' } },
        open_settings_pane: { value: null },
        openclaw_windows_connect_finish: { value: reply },
      }),
    );
    render(<AiAppsPanel />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Connect OpenClaw' }));
    await flush();
    await act(async () => tb.fire('deep-link://openclaw-callback', { code: 'c2', state: 'mine' }));
    await flush();
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText('OpenClaw connected.')).toBeNull();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
  });
});

describe('AI access panel', () => {
  const policy = (blockedWords: string[]) => ({
    value: { policy: { enabled: true, tools: {}, kinds: {}, blockedWords, privateFolders: [] }, tools: [{ id: 'recall', label: 'Recall', group: 'Read' }], kinds: ['fact'] },
  });

  it('adds a trimmed blocked word on Enter and shows the policy of the reply; a failed change keeps the shown one', async () => {
    const tb = shell({
      ...panelCommands(),
      get_mcp_policy: policy([]),
      capabilities: { value: { teamFeatures: false } },
      set_mcp_policy: { seq: [policy(['acme']), { error: 'store locked' }] },
    });
    render(<AiAccessPanel />);
    await flush();
    expect(screen.getByText('Full notes and memories access')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Customize' }));
    const field = screen.getByLabelText('Add a blocked word');
    fireEvent.change(field, { target: { value: '  acme ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(tb.callsOf('set_mcp_policy')[0]!.args).toEqual({ args: { action: 'addWord', text: 'acme' } });
    expect(screen.getByText('All 1 permissions on · all memory kinds visible · 1 private rule')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove acme' }));
    await flush();
    expect(screen.getByText('store locked')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remove acme' })).toBeTruthy();
  });
});

describe('agent keys', () => {
  it('shows a new key once and forgets it when the form closes', async () => {
    shell({
      agent_keys_list: { value: { ok: true, keys: [{ id: 'k0', name: 'Old', status: 'revoked' }] } },
      agent_key_issue: { value: { ok: true, id: 'k1', name: 'Scout', secret: 'nvk_secret123' } },
    });
    render(<AgentKeys />);
    await flush();
    expect(screen.getByText(/No agents connected yet/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Connect an agent' }));
    fireEvent.change(screen.getByLabelText('Agent name'), { target: { value: 'Scout' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create key' }));
    await flush();
    expect(screen.getByText('Key for Scout (copy it now, shown once)')).toBeTruthy();
    expect(screen.getByText('nvk_secret123')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Connect an agent' }));
    expect(screen.queryByText('nvk_secret123')).toBeNull();
    expect(JSON.stringify({ ...localStorage })).not.toContain('nvk_');
  });
});
