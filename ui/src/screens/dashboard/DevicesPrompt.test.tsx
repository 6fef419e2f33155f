import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import { DevicesPrompt } from './DevicesPrompt';

const flush = () => act(async () => {});
const devices = [
  { label: 'desk', platform: 'linux', isThisDevice: true, active: true },
  { label: 'Studio', platform: 'macos', isThisDevice: false, active: true },
];

describe('several-computers prompt', () => {
  it('the reach-anywhere notice sends "separate" as its dismissal and closes whatever the answer', async () => {
    const tb = shell({
      multidevice_status: { value: { shouldPrompt: true, reason: 'reach_anywhere', devices, othersNotSyncing: [] } },
      multidevice_choose: { error: 'brain_offline' },
    });
    const { container } = render(<DevicesPrompt />);
    await flush();
    expect(screen.getByText('Your two computers share one set of memories')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Got it' }));
    await flush();
    expect(tb.callsOf('multidevice_choose').map((c) => c.args)).toEqual([{ choice: 'separate' }]);
    expect(container.textContent).toBe('');
  });

  it('a failed choice says so and keeps the question; a later one answers with what was pulled', async () => {
    shell({
      multidevice_status: { value: { shouldPrompt: true, devices, otherActiveCount: 1 } },
      multidevice_choose: { seq: [{ value: { ok: false } }, { value: { ok: true, pulled: { inserted: 2, updated: 1 } } }] },
    });
    render(<DevicesPrompt />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'One set of memories everywhere' }));
    await flush();
    expect(screen.getByText('That did not work. Please try again.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'One set of memories everywhere' }));
    await flush();
    expect(screen.getByText('Done. 3 memories from your other computer are now on this one.')).toBeTruthy();
    expect(screen.getByText('You can change this any time in Settings, under Cloud sync.')).toBeTruthy();
  });
});
