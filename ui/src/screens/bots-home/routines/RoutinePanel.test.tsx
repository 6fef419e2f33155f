import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readRoutine } from '../../../api/replies/routines';
import { installBridge } from '../../../shell/bridge';
import { shell } from '../../../test/bridge';
import { RoutinePanel, type RoutinePanelProps } from './RoutinePanel';

// Removing a routine from its panel: only in the internal preview, after a question.

const staff = () => localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));

function mount(fields: Record<string, unknown>) {
  shell({ bots_call: { value: { ok: true, data: { runs: [] } } } });
  const act = vi.fn(async () => {});
  const props: RoutinePanelProps = {
    routine: readRoutine({ id: 'r1', name: 'Digest', bot_id: 'b1', rrule: 'FREQ=DAILY;BYHOUR=9', enabled: true, ...fields })!,
    state: 'ok', botName: 'Ada', model: { name: 'Sonnet', where: null }, cost: null, days: 7, deviceId: null, botFolder: null,
    act: act, reload: () => {}, send: () => {},
  };
  render(<RoutinePanel {...props} />);
  return act;
}

afterEach(() => {
  localStorage.clear();
  installBridge(null);
});

describe('removing a routine', () => {
  it('is not offered outside the internal preview', async () => {
    mount({});
    await act(async () => {});
    expect(screen.queryByRole('button', { name: 'Remove routine' })).toBeNull();
  });

  it.each([
    ['a routine that repeats', 'Remove routine', {}],
    ['a finished one-off', 'Delete routine', { frequency: 'once', enabled: false, last_run_at: 1000, last_status: 'ok' }],
  ])('%s is offered as "%s", asked about, then deleted', async (_what, label, fields) => {
    staff();
    const call = mount(fields);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(screen.getByText('Its bot keeps everything else.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Keep' }));
    expect(call).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: label }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(call).toHaveBeenCalledWith('bots_job_delete', { id: 'r1' });
  });
});
