import { act, renderHook, waitFor } from '@testing-library/react';
import type { BotMessage } from '../../api/replies/bots';
import { afterEach, describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import type { Step } from '../../shell/testBridge';
import { buildThreads, threadKeys } from './threads/model';
import { retryTarget, useBotsHome } from './useBotsHome';

// A brain server for one bot with one thread, "Plan the trip" (run r1). What a send answers is
// all the chat learns of the new message here: every later load of the messages fails.
const BOT = { id: 'b', name: 'Pip', role: 'Helps', is_standard: true, created_at: 1, updated_at: 1, active_run_id: null };
const LOADED = [
  { id: 1, role: 'user', text: 'Plan the trip', bot_id: 'b', run_id: 'r1', created_at: 1, data: { run_id: 'r1' } },
  { id: 2, role: 'bot', text: 'Here is a plan.', bot_id: 'b', run_id: 'r1', created_at: 2, data: { title: 'Plan the trip' } },
];

function server(sendReply: (args: Record<string, unknown>) => unknown, loaded: unknown[] = LOADED) {
  let loads = 0;
  const routes: Record<string, (args: Record<string, unknown>) => Step> = {
    bots_ensure_standard: () => ({ value: { ok: true, data: { id: 'b', created: false } } }),
    bots_list: () => ({ value: { ok: true, data: { bots: [BOT], teams: [], icon_pack: 'default', device: null, name_prompt_done: true, folder: null } } }),
    bots_threads_overview: () => ({ value: { ok: true, data: { bots: {}, at: 1 } } }),
    bots_messages: () => (loads++ === 0 ? { value: { ok: true, data: loaded } } : { value: { ok: false, error: 'The brain server is not answering.' } }),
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

// Two questions in the main chat; the first one's answer failed with a card that offers "Try again".
const FAILED_FIRST = [
  { id: 1, role: 'user', text: 'What should I pack?', bot_id: 'b', run_id: 'r1', created_at: 1, data: { run_id: 'r1', attachments: ['/h/list.md'] } },
  { id: 2, role: 'bot', text: '', kind: 'error', bot_id: 'b', run_id: 'r1', created_at: 2, data: { status: 'error', error: { message: 'The service failed.', action: 'retry' } } },
  { id: 3, role: 'user', text: 'Sum up my week', bot_id: 'b', run_id: 'r2', created_at: 3, data: { run_id: 'r2' } },
  { id: 4, role: 'bot', text: 'A calm week.', bot_id: 'b', run_id: 'r2', created_at: 4, data: {} },
  { id: 5, role: 'user', text: 'And the museum?', bot_id: 'b', run_id: 'r3', created_at: 5, data: { run_id: 'r3', for_run: 'r2' } },
  { id: 6, role: 'bot', text: '', kind: 'error', bot_id: 'b', run_id: 'r3', created_at: 6, data: { status: 'error', error: { message: 'Cut off.', action: 'retry' } } },
] as unknown as BotMessage[];

describe('"Try again"', () => {
  let unmountLater: (() => void) | null = null;
  afterEach(() => {
    unmountLater?.();
    unmountLater = null;
  });

  it.each([
    ['an earlier card, its own question in its own thread', 1, null, { text: 'What should I pack?', attachments: ['/h/list.md'], target: { for_run: 'r1', separate: false } }],
    ['a follow-up card, that follow-up in its thread', 5, null, { text: 'And the museum?', attachments: [], target: { for_run: 'r2', separate: false } }],
    ['a card while another thread works, beside that work', 1, 'r9', { text: 'What should I pack?', attachments: ['/h/list.md'], target: { for_run: 'r1', separate: true } }],
    ['no card, the last question where the chat sends', null, null, { text: 'And the museum?', attachments: [], target: {} }],
  ])('on %s', (_what, cardIndex, active, want) => {
    expect(retryTarget(FAILED_FIRST, cardIndex === null ? null : (FAILED_FIRST[cardIndex] ?? null), active)).toEqual(want);
  });

  it("on the earlier card sends that card's question once, and not the later one", async () => {
    const tb = server(
      (args) => ({ message: { id: 7, role: 'user', text: args.text, bot_id: 'b', run_id: 'r4', created_at: 7, data: { run_id: 'r4', for_run: args.for_run, retry_of: '1' } }, run: { id: 'r4' } }),
      FAILED_FIRST,
    );
    const hook = renderHook(() => useBotsHome(() => {}));
    unmountLater = hook.unmount;
    await waitFor(() => expect(hook.result.current.messages).toHaveLength(6));
    act(() => hook.result.current.retry(hook.result.current.messages[1]));
    await waitFor(() => expect(hook.result.current.messages).toHaveLength(7));
    const sent = tb.callsOf('bots_call').map((c) => c.args as { route: string; args: Record<string, unknown> }).filter((c) => c.route === 'bots_send');
    expect(sent.map((c) => [c.args.text, c.args.attachments, c.args.for_run, c.args.retry])).toEqual([['What should I pack?', ['/h/list.md'], 'r1', true]]);
  });

});
