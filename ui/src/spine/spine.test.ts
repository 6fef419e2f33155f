import { describe, expect, it } from 'vitest';
import { readApprovalsList } from '../api/replies/approvals';
import { readBot, type ThreadSummary } from '../api/replies/bots';
import {
  ageText, badgeText, excerpt, extraBots, faceName, faceState, isBusy, pinnedBots, rankThreads, spineTheme, statusLine,
  totalWaiting, waitingOf, type SpineData,
} from './spine';

const bot = (id: string, fields: Record<string, unknown> = {}) => readBot({ id, name: id.toUpperCase(), ...fields })!;
const thread = (run: string, status: string, unread = false, at = 0): ThreadSummary => ({ run, runs: [run], title: run, status, unread, at });
const items = (...bots: string[]) => readApprovalsList({ items: bots.map((b, i) => ({ id: `a${i}`, bot: { id: b }, card: {} })) }).items;

function data(fields: Partial<SpineData>): SpineData {
  return { bots: [], pins: null, threads: {}, items: [], ...fields };
}

describe('waiting counts and the busy rule', () => {
  const two = data({
    bots: [bot('a'), bot('b')],
    items: items('a', 'a', 'a', 'b'),
    threads: { a: [thread('r1', 'needs')], b: ['r2', 'r3', 'r4', 'r5'].map((r) => thread(r, 'needs')) },
  });

  it('takes the larger of requests and threads that need the user', () => {
    expect(waitingOf(two, 'a')).toBe(3);
    expect(waitingOf(two, 'b')).toBe(4);
    expect(totalWaiting(two)).toBe(7);
  });

  it.each([
    ['nothing going on', data({ bots: [bot('a')] }), false],
    ['a working bot', data({ bots: [bot('a', { active_run_id: 'r' })] }), true],
    ['a bot with pending approvals', data({ bots: [bot('a', { pending_approvals: 2 })] }), true],
    ['a waiting request', data({ bots: [bot('a')], items: items('a') }), true],
    ['only a thread that needs the user', data({ bots: [bot('a')], threads: { a: [thread('r', 'needs')] } }), false],
    ['nothing loaded yet', { bots: null, pins: null, threads: null, items: null }, false],
  ])('busy with %s', (_, d, busy) => expect(isBusy(d)).toBe(busy));
});

describe('faces', () => {
  it.each([
    [{ active_run_id: 'r', paused: true }, true, 'working'],
    [{ paused: true }, true, 'look'],
    [{ paused: true }, false, 'paused'],
    [{}, false, 'idle'],
  ])('bot %j with a request: %s is %s', (fields, waiting, state) => {
    const b = bot('a', fields);
    expect(faceState(data({ bots: [b], items: waiting ? items('a') : [] }), b)).toBe(state);
  });

  it('names a face by what it waits for, else by its work', () => {
    const d = data({ bots: [bot('a', { active_run_id: 'r' }), bot('b')], items: items('a', 'a') });
    expect(faceName(d, d.bots![0]!)).toBe('A, 2 waiting on you');
    expect(faceName(data({ bots: d.bots }), d.bots![0]!)).toBe('A, working');
    expect(faceName(d, d.bots![1]!)).toBe('B');
  });

  it.each([
    [9, 9, '9'],
    [10, 9, '9+'],
    [99, 99, '99'],
    [100, 99, '99+'],
  ])('badge of %i capped at %i reads %s', (n, cap, text) => expect(badgeText(n, cap)).toBe(text));
});

describe('pinned and extra bots', () => {
  const bots = [bot('x'), bot('lead', { team: 'Lead' }), bot('std', { is_standard: true }), bot('y', { pending_approvals: 1 }), bot('z')];

  it('keeps the pins that exist, in pin order', () => {
    expect(pinnedBots(bots, ['z', 'gone', 'x']).map((b) => b.id)).toEqual(['z', 'x']);
  });

  it('falls back to lead bots, standard first, when no pin exists', () => {
    expect(pinnedBots(bots, ['gone']).map((b) => b.id)).toEqual(['std', 'lead']);
  });

  it('shows only the waiting bots when nothing can be pinned', () => {
    const plain = [bot('p'), bot('q', { pending_approvals: 1 }), bot('r'), bot('s')];
    const d = data({ bots: plain, items: items('r'), threads: { s: [thread('t', 'needs')] } });
    const pinned = pinnedBots(plain, null);
    expect(pinned).toEqual([]);
    expect(extraBots(d, pinned).map((b) => b.id)).toEqual(['q', 'r', 's']);
    expect(extraBots(data({ bots: [bot('p')] }), [])).toEqual([]);
  });

  it('never repeats a pinned bot among the extra ones', () => {
    const d = data({ bots, items: items('x', 'y') });
    expect(extraBots(d, pinnedBots(bots, ['y'])).map((b) => b.id)).toEqual(['x']);
  });
});

describe('texts of the card', () => {
  const now = Date.UTC(2026, 0, 10, 12);
  it.each([
    [now - 59_400, 'now'],
    [now - 59_500, '1m'],
    [now + 5000, 'now'],
    [now - 89 * 60_000, '1h'],
    [now - 90 * 60_000, '2h'],
    [now - 23 * 3600_000 - 29 * 60_000, '23h'],
    [now - 23 * 3600_000 - 30 * 60_000, '1d'],
    [now - 36 * 3600_000, '2d'],
    [new Date(now - 5 * 60_000).toISOString(), '5m'],
    [0, ''],
    ['not a date', ''],
    [null, ''],
  ])('age of %s is %j', (t, text) => expect(ageText(t, now)).toBe(text));

  it.each([
    ['**Done**: see [the report](https://x.io/r) `now`', 'Done: see the report now'],
    ['Before\n```js\nconst a = 1;\n```\nafter  |  table | # head > quote', 'Before after table head quote'],
    ['a'.repeat(180), 'a'.repeat(180)],
    [`${'a'.repeat(178)} bcd`, `${'a'.repeat(178)}...`],
    ['  ', ''],
  ])('excerpt of %j', (text, out) => expect(excerpt(text)).toBe(out));

  it('ranks threads needing the user, live, unread, queued, then the rest, keeping ties in order', () => {
    const ts = [thread('old', 'done'), thread('q', 'queued'), thread('u', 'done', true), thread('l', 'live'), thread('n1', 'needs'), thread('o2', 'failed'), thread('n2', 'needs')];
    expect(rankThreads(ts).map((t) => t.run)).toEqual(['n1', 'n2', 'l', 'u', 'q', 'old', 'o2']);
  });

  it.each([
    [{ active_run_id: 'r' }, [thread('a', 'live'), thread('b', 'live')], 0, 'Working on 2 things'],
    [{ active_run_id: 'r' }, [thread('Draft post', 'live')], 0, 'Working: Draft post'],
    [{ active_run_id: 'r' }, [], 0, 'Working'],
    [{ paused: true }, [], 2, '2 waiting on you'],
    [{ paused: true }, [], 0, 'Paused'],
    [{ last_message: { id: 1, role: 'bot', text: 'hi', created_at: now - 3 * 3600_000 } }, [], 0, 'Idle, last active 3h ago'],
    [{}, [], 0, 'Idle'],
  ])('status of %j', (fields, threads, requests, text) => {
    const b = bot('a', fields);
    const d = data({ bots: [b], threads: { a: threads }, items: items(...Array<string>(requests).fill('a')) });
    expect(statusLine(d, b, now).text).toBe(text);
  });

  it.each([
    ['dark', 'light', false, 'dark'],
    [null, 'dark', false, 'dark'],
    [null, null, true, 'light'],
    ['system', null, true, 'dark'],
    [undefined, 'sepia', false, 'light'],
  ])('theme given %j, stored %j, system dark %j is %s', (given, stored, dark, theme) => expect(spineTheme(given, stored, dark)).toBe(theme));
});
