import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readBot } from '../../../api/replies/bots';
import { installBridge } from '../../../shell/bridge';
import type { Script } from '../../../shell/testBridge';
import { shell } from '../../../test/bridge';
import { toasts } from '../../../ui';
import { DetailsPanel } from './DetailsPanel';

afterEach(() => {
  installBridge(null);
  toasts.clear();
  vi.useRealTimers();
});

const bot = readBot({ id: 'b1', name: 'Scout', role: 'Finds things', folder: '/home/alice/.norva/bots/b1' })!;

function setup(answers: Record<string, unknown>) {
  const sent: { route: string; args: Record<string, unknown> }[] = [];
  const script: Script = (args) => {
    const { route, args: a } = args as { route: string; args: Record<string, unknown> };
    sent.push({ route, args: a });
    return route in answers ? { value: { ok: true, data: answers[route] } } : { value: { ok: false, error: 'Not available on this computer.' } };
  };
  shell({ bots_call: script });
  const toast = vi.fn();
  render(<DetailsPanel bot={bot} home="/home/alice" deviceId="dev1" toast={toast} reloadList={() => {}} close={() => {}} />);
  return { sent, toast, of: (route: string) => sent.filter((s) => s.route === route) };
}

const servers = { servers: [{ name: 'gmail', status: 'connected' }, { name: 'slack', status: 'connected' }, { name: 'norva', status: 'connected' }] };

describe('the details panel', () => {
  it('asks before full trust, then sends the whole permissions at level trusted', async () => {
    const { of, toast } = setup({
      bots_get: { bot: { permissions: { level: 'standard', trusted_apps: ['gmail'], allowed_tools: ['mcp__gmail__send_email'] }, apps: 'all' }, jobs: [] },
      bots_connectors: servers,
      bots_update: {},
    });
    await act(async () => {});
    expect(screen.getByText('Send email in Gmail')).toBeTruthy();
    expect(screen.queryByText('Norva')).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'Trust Scout fully (never ask)' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Scout will send, change and delete in every connected app, and run commands, without checking with you first.')).toBeTruthy();
    expect(of('bots_update')).toEqual([]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Turn on' }));
    await act(async () => {});
    expect(of('bots_update').map((s) => s.args)).toEqual([
      { id: 'b1', patch: { permissions: { level: 'trusted', trusted_apps: ['gmail', 'slack'], allowed_tools: ['mcp__gmail__send_email'] } } },
    ]);
    expect(toast).toHaveBeenCalledWith('Scout will not ask any more');
  });

  it('cancelling the question sends nothing; with no apps the switch is off and disabled', async () => {
    const { of } = setup({ bots_get: { bot: { permissions: { level: 'trusted' } }, jobs: [] }, bots_connectors: { servers: [], error: null } });
    await act(async () => {});
    expect(screen.getByText('No connected apps yet.')).toBeTruthy();
    const trust = screen.getByRole<HTMLButtonElement>('switch', { name: 'Trust Scout fully (never ask)' });
    expect([trust.disabled, trust.getAttribute('aria-checked')]).toEqual([true, 'false']);
    fireEvent.click(screen.getByRole('switch', { name: 'Skip approvals by default' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    await act(async () => {});
    expect(of('bots_update')).toEqual([]);
  });

  it('says why the apps could not be read instead of "No connected apps yet."', async () => {
    for (const connectors of [undefined, { servers: [], error: 'Norva could not read the apps set up for Claude Code.' }]) {
      setup({ bots_get: { bot: {}, jobs: [] }, ...(connectors ? { bots_connectors: connectors } : {}) });
      await act(async () => {});
      expect(screen.queryByText('No connected apps yet.')).toBeNull();
      expect(screen.getByText(connectors ? connectors.error : 'Not available on this computer.')).toBeTruthy();
      cleanup();
    }
  });

  it('names the command to watch a live session only when it can be watched', async () => {
    const cases: [Record<string, unknown>, string][] = [
      [{ live: false }, 'Turn on to see the conversation live in Terminal. Scheduled tasks stay in the background.'],
      [{ live: true, live_watch: true }, 'Watch it: tmux attach -t norva-b1'],
      [{ live: true, live_watch: false }, "This computer has no tmux, so the live session can't be watched. Install tmux to watch it."],
    ];
    for (const [fields, line] of cases) {
      setup({ bots_get: { bot: fields, jobs: [] }, bots_connectors: { servers: [], error: null } });
      await act(async () => {});
      expect(screen.getByText(line)).toBeTruthy();
      if (fields.live_watch === false) expect(screen.queryByText(/tmux attach/)).toBeNull();
      cleanup();
    }
  });

  it('loading the last app stores "all"; a routine row shows its schedule, status and actions', async () => {
    const { of } = setup({
      bots_get: {
        bot: { apps: ['gmail'] },
        jobs: [{ id: 'j1', name: 'Inbox', what: 'Check my inbox', enabled: true, schedule: { rrule: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9' }, allowed_tools: ['mcp__gmail__read_mail(x)'] }],
      },
      bots_connectors: servers,
      bots_runs: [{ id: 'r1', status: 'error' }],
      bots_update: {},
      bots_job_pause: {},
    });
    await act(async () => {});
    const loads = screen.getAllByRole('switch', { name: 'Load' });
    fireEvent.click(loads[1]!);
    await act(async () => {});
    expect(of('bots_update').map((s) => s.args.patch)).toEqual([{ apps: 'all' }]);

    expect(screen.getByText('Weekdays at 09:00')).toBeTruthy();
    expect(screen.getByText('Waiting for its first run')).toBeTruthy();
    expect(screen.getByText('To add or change one, just tell Scout in the chat.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Inbox/ }));
    await act(async () => {});
    expect(screen.getByText('It stopped before finishing.')).toBeTruthy();
    expect(screen.getByText('Runs on this computer')).toBeTruthy();
    expect(screen.getByText('Allowed without asking: read mail x')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Move here' })).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'Inbox on' }));
    await act(async () => {});
    expect(of('bots_job_pause').map((s) => s.args)).toEqual([{ id: 'j1', paused: true }]);
  });
});
