import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import type { Step } from '../../shell/testBridge';
import { buildThreads, threadKeys } from './threads/model';
import { useBotsHome } from './useBotsHome';

// A brain server for one bot with one thread, "Plan the trip" (run r1). What a send answers is
// all the chat learns of the new message here: every later load of the messages fails.
const BOT = { id: 'b', name: 'Pip', role: 'Helps', is_standard: true, created_at: 1, updated_at: 1, active_run_id: null };
const LOADED = [
  { id: 1, role: 'user', text: 'Plan the trip', bot_id: 'b', run_id: 'r1', created_at: 1, data: { run_id: 'r1' } },
  { id: 2, role: 'bot', text: 'Here is a plan.', bot_id: 'b', run_id: 'r1', created_at: 2, data: { title: 'Plan the trip' } },
];

function server(sendReply: (args: Record<string, unknown>) => unknown) {
  let loads = 0;
  const routes: Record<string, (args: Record<string, unknown>) => Step> = {
    bots_ensure_standard: () => ({ value: { ok: true, data: { id: 'b', created: false } } }),
    bots_list: () => ({ value: { ok: true, data: { bots: [BOT], teams: [], icon_pack: 'default', device: null, name_prompt_done: true, folder: null } } }),
    bots_threads_overview: () => ({ value: { ok: true, data: { bots: {}, at: 1 } } }),
    bots_messages: () => (loads++ === 0 ? { value: { ok: true, data: LOADED } } : { value: { ok: false, error: 'The brain server is not answering.' } }),
    bots_runstate: () => ({ value: { ok: true, data: { live: null, running: [], queued: [], asks: [], skips: {} } } }),
    bots_wait: () => ({ value: { ok: true, data: { events: [], active: true } }, delayMs: 50 }),
    bots_send: (args) => ({ value: { ok: true, data: sendReply(args) } }),
  };
  return shell({
    bots_call: (call) => routes[String(call.route)]?.((call.args ?? {}) as Record<string, unknown>) ?? { value: { ok: false, error: 'not here' } },
    bots_claude_status: { value: { ok: true } },
  });
}

async function openTrip() {
  const hook = renderHook(() => useBotsHome(() => {}));
  await waitFor(() => expect(hook.result.current.messages).toHaveLength(2));
  act(() => hook.result.current.setOpenThread({ run: 'r1', runs: ['r1'] }));
  return hook;
}

const threadsOf = (messages: Parameters<typeof buildThreads>[0]) =>
  buildThreads(messages, { live: null, running: [], queued: [], asks: [] }).map((t) => [t.run, t.title, t.asks.map((a) => a.text)]);

describe('sending from the chat', () => {
  let unmount: (() => void) | null = null;
  afterEach(() => {
    unmount?.();
    unmount = null;
  });

  it('a follow-up sent into a thread stays in that thread before any reload', async () => {
    const tb = server((args) => ({
      message: { id: 3, role: 'user', text: args.text, bot_id: 'b', run_id: 'r2', created_at: 3, data: { run_id: 'r2', for_run: args.for_run } },
      run: { id: 'r2' },
      steer_fallback: false,
    }));
    const hook = await openTrip();
    unmount = hook.unmount;
    await act(async () => {
      await hook.result.current.send('Add a museum day', []);
    });
    const sent = tb.callsOf('bots_call').map((c) => c.args as { route: string; args: Record<string, unknown> }).filter((c) => c.route === 'bots_send');
    expect(sent.map((c) => c.args.for_run)).toEqual(['r1']);
    const { messages, openThread } = hook.result.current;
    expect(messages.map((m) => m.text)).toEqual(['Plan the trip', 'Here is a plan.', 'Add a museum day']);
    expect(threadKeys(messages).get(3)).toBe('r1');
    expect(threadsOf(messages)).toEqual([['r1', 'Plan the trip', ['Plan the trip', 'Add a museum day']]]);
    expect(openThread).toEqual({ run: 'r1', runs: ['r1'] });
  });

  it('a new thread whose question is titled like an earlier thread opens that thread', async () => {
    server(() => ({
      message: { id: 3, role: 'user', text: 'Please plan the trip', bot_id: 'b', run_id: 'r2', created_at: 3, data: { run_id: 'r2' } },
      run: { id: 'r2' },
    }));
    const hook = await openTrip();
    unmount = hook.unmount;
    act(() => hook.result.current.setOpenThread('new'));
    await act(async () => {
      await hook.result.current.send('Please plan the trip', []);
    });
    expect(hook.result.current.openThread).toEqual({ run: 'r1', runs: ['r1', 'r2'] });
    expect(threadsOf(hook.result.current.messages)).toEqual([['r1', 'Plan the trip', ['Plan the trip', 'Please plan the trip']]]);
  });
});
