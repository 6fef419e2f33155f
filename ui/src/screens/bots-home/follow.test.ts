import { describe, expect, it, vi } from 'vitest';
import { applyEvent, dropRun, emptyLive, Followers, MAX_WAIT_CALLS, type FollowHooks } from './follow';

function hooks(wait: FollowHooks['wait']) {
  let done: (runId: string) => void = () => {};
  const ended = new Promise<string>((ok) => {
    done = ok;
  });
  const onEvent = vi.fn();
  const onReloadNeeded = vi.fn();
  const h: FollowHooks = { wait, onEvent, onReloadNeeded, onEnd: (r) => done(r), sleep: () => Promise.resolve() };
  return { h, onEvent, onReloadNeeded, ended: () => ended };
}

describe('the run follower', () => {
  it('stops after 400 calls when every wait fails', async () => {
    const wait = vi.fn().mockRejectedValue(new Error('down'));
    const { h, ended } = hooks(wait);
    const f = new Followers(h);
    f.follow('r1');
    await ended();
    expect(wait).toHaveBeenCalledTimes(MAX_WAIT_CALLS);
  });

  it('follows a run once, asks after the last seq, reloads on marking events and ends when idle', async () => {
    const replies = [
      { events: [{ seq: 1, type: 'start', data: { message_id: 'm' } }, { seq: 2, type: 'text', data: { delta: 'Hi' } }], active: true },
      { events: [{ seq: 3, type: 'text', data: { delta: '!' } }], active: true },
      { events: [{ seq: 4, type: 'end', data: {} }], active: false },
      { events: [], active: false },
    ];
    const wait = vi.fn(async () => replies.shift()!);
    const { h, onEvent, onReloadNeeded, ended } = hooks(wait);
    const f = new Followers(h);
    f.follow('r1');
    f.follow('r1');
    expect(f.isFollowing('r1')).toBe(true);
    expect(await ended()).toBe('r1');
    expect(wait.mock.calls.map((c) => (c as unknown as [{ after: number }])[0].after)).toEqual([0, 2, 3, 4]);
    expect(onEvent).toHaveBeenCalledTimes(4);
    expect(onReloadNeeded).toHaveBeenCalledTimes(2);
  });
});

describe('the live state', () => {
  it('builds live text, thinking and status per message, and drops them at the end', () => {
    let live = emptyLive();
    live = applyEvent(live, 'r', { seq: 1, type: 'start', data: { message_id: 'm1' } }, true);
    live = applyEvent(live, 'r', { seq: 2, type: 'text', data: { delta: 'Hel' } }, true);
    live = applyEvent(live, 'r', { seq: 3, type: 'text', data: { delta: 'lo' } }, true);
    live = applyEvent(live, 'r', { seq: 4, type: 'thinking', data: { delta: 'hmm' } }, true);
    live = applyEvent(live, 'r', { seq: 5, type: 'status', data: { text: 'In line', needs_you: false } }, true, 7);
    expect(live.text).toEqual({ m1: 'Hello' });
    expect(live.status.m1).toEqual({ text: 'In line', botSet: undefined, needs: false, at: 7 });
    // A status of a bot that is not the active one is not shown.
    expect(applyEvent(live, 'r', { seq: 6, type: 'status', data: { text: 'x' } }, false)).toBe(live);
    live = applyEvent(live, 'r', { seq: 7, type: 'text_reset', data: { text: 'New' } }, true);
    expect(live.text.m1).toBe('New');
    expect(dropRun(live, 'r')).toEqual(emptyLive());
  });
});
