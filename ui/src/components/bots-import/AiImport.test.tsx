import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../shell/bridge';
import type { Step } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { ScanFlow } from './ScanFlow';

// The AI-assisted import above the Claude Code scan: asked again every 1.5 s
// while it runs, reviewed when done, and applied with the app's request kind.

const ok = (data: unknown): Step => ({ value: { ok: true, data } });
const wait = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
// waitFor checks again on an interval of its own, which is faked here, so between changes of
// the page it would not look again: this looks every 25 ms of real time, for up to 10 s.
const until = async (met: () => boolean) => {
  for (let i = 0; i < 400 && !met(); i++) await act(() => new Promise((done) => setTimeout(done, 25)));
  expect(met()).toBe(true);
};

describe('importing with the other app itself', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] }));
  afterEach(() => {
    vi.useRealTimers();
    installBridge(null);
  });

  it('polls while running, reviews the plan with its default name, and applies with the readiness kind', async () => {
    let statusCalls = 0;
    const done = {
      state: 'done',
      text: 'the description',
      default_name: 'Claude helper',
      preview: { ok: true, structured: true, plan: { instructions: 'Help.', skills: [{ name: 'Deploy', what: 'Ships' }], memory: [], routines: [] } },
    };
    const tb = shell({
      bots_call: (a) => {
        switch (a.route) {
          case 'bots_importfrom_ai_ready':
            return ok({ available: true, name: 'Claude Code', kind: 'claude_code', plan: 'Max' });
          case 'bots_importfrom_ai_status':
            statusCalls++;
            return ok(statusCalls < 3 ? { state: 'running' } : done);
          case 'bots_importfrom_ai_cancel':
            return ok({ state: 'idle' });
          case 'bots_importfrom_apply':
            return ok({ created: [{ name: 'Claude helper' }], rules: 0, routines: [] });
          case 'bots_importfrom_scan':
            return ok({ items: [] });
          default:
            return { value: { ok: false, error: 'not here' } };
        }
      },
    });
    const imported = vi.fn();
    const polls = vi.spyOn(window, 'setInterval');
    render(<ScanFlow source="claude" onImported={imported} />);
    await screen.findByText('Claude Code is reading your setup');
    // The clock is only moved once the poll is set up: the heading can be on screen a moment
    // before the effect that starts the polling has run.
    await until(() => polls.mock.calls.some(([, ms]) => ms === 1500));
    await wait(1400);
    expect(statusCalls).toBe(1);
    await wait(100);
    await until(() => statusCalls === 2);
    await wait(1500);
    await screen.findByText('Here is what Claude Code found');
    await wait(3000);
    // Done: no more polling.
    expect(statusCalls).toBe(3);
    expect(screen.getByLabelText<HTMLInputElement>('Name for the bot in Norva').value).toBe('Claude helper');
    fireEvent.click(screen.getByRole('button', { name: 'Confirm and add to Norva' }));
    await screen.findByText('Added Claude helper. Nothing was changed in Claude Code.');
    const sent = tb.callsOf('bots_call').map((c) => c.args as { route: string; args: unknown });
    expect(sent.find((c) => c.route === 'bots_importfrom_apply')?.args).toEqual({
      name: 'Claude helper',
      text: 'the description',
      kind: 'claude_code',
      pick: { skills: [0], memory: [], routines: [] },
    });
    expect(sent.some((c) => c.route === 'bots_importfrom_ai_cancel')).toBe(true);
    expect(imported).toHaveBeenCalledTimes(1);
  });
});
