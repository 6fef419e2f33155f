import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readBot } from '../../../api/replies/bots';
import { installBridge } from '../../../shell/bridge';
import { shell } from '../../../test/bridge';
import { NewRoutine } from './NewRoutine';
import { leadBot } from './panel';

afterEach(() => installBridge(null));

const bots = [readBot({ id: 'b1', name: 'Pen', team: 'lead' })!, readBot({ id: 'b2', name: 'Scout' })!];

describe('a new routine', () => {
  it('picks the standard bot, else the first of the lead team, else the first', () => {
    expect(leadBot(bots)?.id).toBe('b1');
    expect(leadBot([bots[1]!, readBot({ id: 'b3', name: 'Std', is_standard: true })!])?.id).toBe('b3');
    expect(leadBot([])).toBeNull();
  });

  it('without "Run without asking" asks the bot in its chat and saves nothing', () => {
    const calls = shell({ bots_call: { value: { ok: true, data: {} } } });
    const send = vi.fn();
    render(<NewRoutine bots={bots} send={send} close={() => {}} saved={() => {}} />);
    fireEvent.change(screen.getByLabelText('What to do'), { target: { value: 'Check invoices' } });
    fireEvent.change(screen.getByLabelText('When'), { target: { value: 'every Monday' } });
    fireEvent.click(screen.getByRole('button', { name: 'Ask to set it up' }));
    expect(send).toHaveBeenCalledWith('b1', 'Please set up a routine: Check invoices. When: every Monday.');
    expect(calls.calls.filter((c) => c.name === 'bots_call')).toEqual([]);
  });

  it('with it, asks first, then saves, and words a schedule it could not read', async () => {
    const tb = shell({ bots_call: { value: { ok: false, error: 'schedule_not_understood' } } });
    render(<NewRoutine bots={bots} send={() => {}} close={() => {}} saved={() => {}} />);
    fireEvent.change(screen.getByLabelText('What to do'), { target: { value: 'x'.repeat(100) } });
    fireEvent.change(screen.getByLabelText('When'), { target: { value: 'sometimes' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Run without asking (approve everything)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Create routine' }));
    const ask = screen.getByRole('dialog', { name: 'Run it without asking?' });
    expect(ask.textContent).toContain('without checking with you first');
    expect(tb.calls.filter((c) => c.name === 'bots_call')).toEqual([]);
    fireEvent.click(within(ask).getByRole('button', { name: 'Create routine' }));
    await act(async () => {});
    const sent = tb.calls.filter((c) => c.name === 'bots_call').map((c) => c.args);
    expect(sent).toEqual([{ route: 'bots_job_save', args: { job: { bot_id: 'b1', name: 'x'.repeat(80), what: 'x'.repeat(100), when: 'sometimes', enabled: true, skip_approvals: true } } }]);
    expect(screen.getByRole('alert').textContent).toBe('I could not read that schedule. Try "Every weekday at 09:00".');
  });
});
