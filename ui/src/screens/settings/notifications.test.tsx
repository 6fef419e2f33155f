import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { NotificationsSection } from './notifications';

const PREFS = 'norva-bots-notify-prefs';
const stored = () => JSON.parse(localStorage.getItem(PREFS) ?? 'null') as { events: Record<string, boolean>; sound: boolean } | null;

beforeEach(() => localStorage.clear());
afterEach(() => installBridge(null));

function desktop(granted: boolean, request = 'denied') {
  return shell({
    spine_room: { value: { supported: false, trusted: false } },
    bots_call: { value: { ok: false, error: 'down' } },
    'plugin:notification|is_permission_granted': { value: granted },
    'plugin:notification|request_permission': { value: request },
    'plugin:notification|notify': { value: null },
  });
}

describe('desktop notifications in Settings', () => {
  it('stores a kind switched off, which makes the mix custom, and a preset puts every kind back', async () => {
    desktop(true);
    render(<NotificationsSection />);
    await act(async () => {});
    expect(screen.getByRole<HTMLInputElement>('radio', { name: /^All/ }).checked).toBe(true);
    fireEvent.click(screen.getByRole('switch', { name: 'A bot finished' }));
    expect(stored()).toEqual({ v: 1, events: { needs: true, done: false, failed: true, limit: true }, sound: true });
    expect(screen.getAllByRole<HTMLInputElement>('radio').some((r) => r.checked)).toBe(false);
    fireEvent.click(screen.getByRole('radio', { name: /^Only when it needs me/ }));
    expect(stored()?.events).toEqual({ needs: true, done: false, failed: true, limit: false });
    expect(screen.getByRole('switch', { name: 'Plan limit reached or resumed' }).getAttribute('aria-checked')).toBe('false');
  });

  it('turns the sound switch off while every kind is off', async () => {
    desktop(true);
    render(<NotificationsSection />);
    await act(async () => {});
    fireEvent.click(screen.getByRole('radio', { name: /^Off/ }));
    expect(screen.getByRole<HTMLButtonElement>('switch', { name: 'Play a sound' }).disabled).toBe(true);
  });

  it('sends the test even with every kind off, with the sound chosen', async () => {
    localStorage.setItem(PREFS, JSON.stringify({ v: 1, events: { needs: false, done: false, failed: false, limit: false }, sound: true }));
    const tb = desktop(true);
    render(<NotificationsSection />);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Send a test notification' }));
    await act(async () => {});
    const sent = tb.calls.filter((c) => c.name === 'plugin:notification|notify').map((c) => c.args);
    expect(sent).toEqual([
      { options: { title: 'Norva', body: 'Test notification. This is how a bot tells you it needs you.', sound: 'message-new-instant' } },
    ]);
    expect(screen.getByText(/^Sent\. Did not see it\? Open your desktop's notification settings/)).toBeTruthy();
  });

  it('asks again for the test after an earlier refusal, and says when the system blocks Norva', async () => {
    localStorage.setItem('norva-bots-notify-asked', '1');
    const tb = desktop(false);
    render(<NotificationsSection />);
    await act(async () => {});
    expect(screen.getByText("Your computer is blocking Norva's notifications")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Send a test notification' }));
    await act(async () => {});
    expect(tb.calls.filter((c) => c.name === 'plugin:notification|request_permission')).toHaveLength(1);
    expect(tb.calls.filter((c) => c.name === 'plugin:notification|notify')).toHaveLength(0);
    expect(screen.getByText(/^Norva could not send it\./)).toBeTruthy();
  });

  it('says where notifications work outside the desktop app', () => {
    render(<NotificationsSection />);
    expect(screen.getByText('Notifications work in the Norva app on your computer.')).toBeTruthy();
    expect(screen.queryByRole('switch', { name: 'A bot needs you' })).toBeNull();
  });
});
