import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { installBridge } from '../../shell/bridge';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import AppsSection from './AppsSection';

afterEach(() => installBridge(null));

it('keys go in password fields, only the filled ones are sent, and the fields are emptied', async () => {
  const answers: Record<string, unknown> = {
    bots_connectors: { servers: [{ name: 'claude.ai Gmail', status: 'needs-auth' }, { name: 'github', status: 'connected', tools: ['a', 'b'] }] },
    bots_connectors_imported: { servers: [{ name: 'notion', from_label: 'Cursor', needs: [{ key: 'token', label: 'API token', set: false }, { key: 'ws', label: 'Workspace', set: true }] }] },
    bots_connectors_set_keys: {},
  };
  const script: Script = (a) => {
    const { route } = a as { route: string };
    return { value: route in answers ? { ok: true, data: answers[route] } : { ok: false, error: 'no' } };
  };
  const tb = shell({ bots_call: script });
  const log = vi.spyOn(console, 'log');
  render(<AppsSection openImport={() => {}} />);
  await act(async () => {});
  expect(screen.getByText('Needs you to connect it in Claude')).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Connect' })).toBeTruthy();
  expect(screen.getByText('2 actions')).toBeTruthy();
  expect(screen.getByText('From Cursor. Needs API token before your bots can use it.')).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'Change keys' }));
  const token = screen.getByLabelText<HTMLInputElement>('API token');
  expect(token.type).toBe('password');
  expect(screen.getByLabelText<HTMLInputElement>('Workspace (saved)').placeholder).toBe('Leave empty to keep it');
  expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Save' }).disabled).toBe(true);
  fireEvent.change(token, { target: { value: 'secret-123' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  expect(token.value).toBe('');
  await act(async () => {});
  const sent = tb.calls.filter((c) => c.name === 'bots_call').map((c) => c.args as { route: string; args: unknown }).find((c) => c.route === 'bots_connectors_set_keys');
  expect(sent?.args).toEqual({ name: 'notion', values: { token: 'secret-123' } });
  expect(log.mock.calls.flat().join(' ')).not.toContain('secret-123');
});
