import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { PirkelSection, tokenPage } from './services';

afterEach(() => installBridge(null));

describe('Pirkel', () => {
  it('sends the pasted token once, empties the field either way and shows the refusal inline', async () => {
    const tb = shell({
      bots_call: (args) => {
        const { route } = args as { route: string };
        return route === 'bots_pirkel_get'
          ? { value: { ok: true, data: { connected: false } } }
          : { value: { ok: false, error: 'Not available on this computer.' } };
      },
    });
    render(<PirkelSection />);
    await act(async () => {});
    const field = screen.getByLabelText<HTMLInputElement>('Paste your personal Pirkel token');
    expect(field.type).toBe('password');
    fireEvent.change(field, { target: { value: '  pk_abc  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('');
    await act(async () => {});
    expect(screen.getByRole('alert').textContent).toBe('Not available on this computer.');
    const sent = tb.calls.filter((c) => c.name === 'bots_call').map((c) => c.args);
    expect(sent).toEqual([
      { route: 'bots_pirkel_get', args: {} },
      { route: 'bots_pirkel_set', args: { token: 'pk_abc' } },
    ]);
  });

  it('links to the token page of the given web app, else the default', () => {
    expect(tokenPage('https://t.example/')).toBe('https://t.example/settings/token');
    expect(tokenPage(null)).toBe('https://app.pirkel.com/settings/token');
  });
});
