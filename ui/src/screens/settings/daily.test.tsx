import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { lastReportLine, reportTimes, sentLine } from './daily';
import { NotificationsSection } from './notifications';

afterEach(() => installBridge(null));

describe('daily report wording', () => {
  it('sorts a stored time that is not offered among the others', () => {
    expect(reportTimes('09:30').slice(0, 2)).toEqual(['09:30', '12:00']);
    expect(reportTimes('18:00')).toHaveLength(10);
    expect(reportTimes('22:30').slice(-3)).toEqual(['22:00', '22:30', '23:00']);
  });

  it.each([
    [{ emailed: true, to: 'me@x.test', reason: null }, /, emailed to me@x\.test\.$/],
    [{ emailed: true, to: null, reason: null }, /, emailed\.$/],
    [{ emailed: false, to: null, reason: 'not_signed_in' }, /, sign in to Norva to get it by email\.$/],
    [{ emailed: false, to: null, reason: 'email_off' }, /, saved in the app\.$/],
    [{ emailed: false, to: null, reason: 'smtp' }, /, the email did not go out\.$/],
  ])('%j', (last, want) => {
    expect(lastReportLine({ at: Date.UTC(2026, 2, 20, 18), ...last })).toMatch(want);
  });

  it('says whether sending mailed it', () => {
    expect(sentLine({ result: { emailed: true } })).toBe('Sent. Check your inbox.');
    expect(sentLine({ result: { emailed: false } })).toBe('Saved, but it was not emailed. Are you signed in?');
  });
});

describe('the daily report block', () => {
  const route = (answers: Record<string, unknown>): Script => (args) => {
    const { route: name } = args as { route: string };
    return name in answers ? { value: { ok: true, data: answers[name] } } : { value: { ok: false, error: 'down' } };
  };

  it('keeps the optimistic choice when saving fails, and reports a send that was not mailed', async () => {
    shell({
      spine_room: { value: { supported: false, trusted: false } },
      bots_call: route({
        bots_daily_report_get: { settings: { enabled: false, by: '09:30', email: true }, last: null },
        bots_daily_report_send_now: { last: { at: 1, emailed: false, reason: 'not_signed_in' }, result: { emailed: false } },
      }),
    });
    render(<NotificationsSection />);
    await act(async () => {});
    const by = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Send by' });
    expect(by.disabled).toBe(true);
    expect(by.value).toBe('09:30');
    fireEvent.click(screen.getByRole('switch', { name: 'Send me a daily report' }));
    await act(async () => {});
    expect(by.disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: "Send today's report now" }));
    await act(async () => {});
    expect(screen.getByText('Saved, but it was not emailed. Are you signed in?')).toBeTruthy();
  });
});
