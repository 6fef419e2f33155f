import { describe, expect, it } from 'vitest';
import type { BotMessage } from '../../../api/replies/bots';
import {
  archiveKind, buildThreads, divideThreads, emptyMaps, tabThreads, tabsWanted, nextDivideDelay, overlay, readSettleDays, renameTitle, snoozeChoices, threadEntry, titleFromText, wakeReason,
  type BotThread, type RunFacts, type ThreadMaps,
} from './model';

const NOW = 1_800_000_000_000;
const MIN = 60_000;
const DAY = 24 * 60 * MIN;
const noRuns: RunFacts = { live: null, running: [], queued: [], asks: [] };

const msg = (id: string, role: 'user' | 'bot' | 'assistant', run: string, at: number, text = '', data: Record<string, unknown> = {}): BotMessage => ({
  id: Number(id), role: role === 'assistant' ? 'bot' : role, kind: null, text, bot_id: 'b', run_id: run, created_at: at, data,
});

const thread = (run: string, state: BotThread['state'], at: number): BotThread => ({
  run, runs: [run], asks: [], replies: [], at, title: run, botTitle: run, state, from: null, position: 0,
});

function maps(part: Partial<ThreadMaps>): ThreadMaps {
  return { ...emptyMaps(), ...part };
}

describe('building threads', () => {
  it('keys, aliases, merges equal titles and takes a rename', () => {
    const messages = [
      msg('1', 'user', 'r1', 1, 'Hey, can you draft the launch email? Thanks'),
      msg('2', 'assistant', 'r1', 2, 'Here', { title: 'Launch email' }),
      msg('3', 'user', 'r2', 3, 'One more', { for_run: 'r1', run_id: 'r2' }),
      msg('4', 'assistant', 'r2', 4, 'Done'),
      msg('5', 'user', 'r3', 5, 'Launch email'),
      msg('6', 'user', 'r4', 6, 'Look at the numbers'),
      msg('7', 'assistant', 'r4', 7, 'Approve?', { approval: { status: 'pending' } }),
      msg('8', 'assistant', 'r9', 8, 'no ask, no thread'),
    ];
    const threads = buildThreads(messages, { ...noRuns, queued: [{ run_id: 'r3', position: 2 }] }, { r4: ['Numbers review', 10] });
    expect(threads.map((t) => [t.run, t.title, t.state, t.runs])).toEqual([
      ['r1', 'Launch email', 'queued', ['r1', 'r2', 'r3']],
      ['r4', 'Numbers review', 'wait', ['r4']],
    ]);
    expect(threads[1]!.botTitle).toBe('Look at the numbers');
    expect(threads[0]!.position).toBe(2);
  });

  it.each([
    ['Hey, can you draft the launch email? Thanks', 'Draft the launch email'],
    ['> quoted\nplease just FIX THE BUILD NOW', 'Fix the build now'],
    ['@pip ok so tell me what the weather looks like in Oslo tomorrow morning', 'What the weather looks like in'],
    ['hi', 'New task'],
  ])('titles %j as %j', (text, title) => {
    expect(titleFromText(text)).toBe(title);
  });

  it('is live for the live run and the running asks', () => {
    const messages = [msg('1', 'user', 'r1', 1, 'a'), msg('2', 'user', 'r2', 2, 'b')];
    const t = buildThreads(messages, { ...noRuns, live: 'r1', asks: [{ run_id: 'r2', status: 'running' }] });
    expect(t.map((x) => x.state)).toEqual(['live', 'live']);
  });
});

describe('overrides laid over the stored maps', () => {
  it.each([
    ['an older stored pin is replaced', { r1: 100 }, { v: 200, at: 200 }, 200],
    ['a newer stored pin wins', { r1: 300 }, { v: 200, at: 200 }, 300],
    ['a null override removes an older entry', { r1: 100 }, { v: null, at: 200 }, undefined],
    ['a null override leaves a newer entry', { r1: 300 }, { v: null, at: 200 }, 300],
    ['an equal time lets the override win', { r1: 200 }, { v: null, at: 200 }, undefined],
  ])('%s', (_name, stored, o, want) => {
    const m = overlay(maps({ pins: stored }), { pins: { r1: o } });
    expect(m.pins.r1).toBe(want);
  });

  it('reads list entries by their second value and picks the newest run', () => {
    const m = overlay(maps({ names: { r1: ['Old', 100] } }), { names: { r2: { v: ['New', 150], at: 150 } } }, { r1: 500 });
    expect(threadEntry(m.names, ['r1', 'r2'])).toEqual(['New', 150]);
    expect(m.closed.r1).toBe(500);
  });
});

describe('dividing', () => {
  const base = { settleDays: 7, now: NOW, focused: null };
  it('orders shown threads: pinned, needs, unread, status, newest', () => {
    const threads = [
      thread('done-old', 'done', NOW - 2 * MIN),
      thread('live', 'live', NOW - 5 * MIN),
      thread('queued', 'queued', NOW - MIN),
      thread('unread', 'done', NOW - 3 * MIN),
      thread('wait', 'wait', NOW - 9 * MIN),
      thread('pinned', 'done', NOW - 60 * MIN),
      thread('done-new', 'done', NOW - MIN),
    ];
    const d = divideThreads({ ...base, threads, maps: maps({ pins: { pinned: 1 }, unread: { unread: 1 } }) });
    expect(d.shown.map((t) => t.run)).toEqual(['pinned', 'wait', 'unread', 'live', 'queued', 'done-new', 'done-old']);
    expect(d.settled).toEqual([]);
  });

  it.each([
    ['done, read and quiet 15 minutes settles', thread('t', 'done', NOW - 15 * MIN), {}, 7, 'settled'],
    ['done but unread waits for the days', thread('t', 'done', NOW - 60 * MIN), { unread: { t: 1 } }, 7, 'shown'],
    ['unread and quiet 7 days settles', thread('t', 'done', NOW - 7 * DAY), { unread: { t: 1 } }, 7, 'settled'],
    ['settle days 0 keeps it', thread('t', 'done', NOW - 30 * DAY), {}, 0, 'shown'],
    ['kept open stays', thread('t', 'done', NOW - 30 * DAY), { keep: { t: 1 } }, 7, 'shown'],
    ['pinned stays', thread('t', 'done', NOW - 30 * DAY), { pins: { t: 1 } }, 7, 'shown'],
    ['a live thread never settles', thread('t', 'live', NOW - 30 * DAY), {}, 7, 'shown'],
    ['closed after its last message settles', thread('t', 'done', NOW - MIN), { closed: { t: NOW } }, 7, 'settled'],
    ['closed before newer work is shown again', thread('t', 'done', NOW - MIN), { closed: { t: NOW - 2 * MIN } }, 7, 'shown'],
    ['closed while working stays', thread('t', 'live', NOW - MIN), { closed: { t: NOW } }, 7, 'shown'],
    ['reopened (0) stays', thread('t', 'done', NOW - MIN), { closed: { t: 0 } }, 7, 'shown'],
  ])('%s', (_n, t, m, days, where) => {
    const d = divideThreads({ ...base, settleDays: days, threads: [t], maps: maps(m) });
    expect(d.settled.length === 1 ? 'settled' : d.shown.length === 1 ? 'shown' : 'snoozed').toBe(where);
  });

  it('keeps the focused thread shown', () => {
    const d = divideThreads({ ...base, focused: 't', threads: [thread('t', 'done', NOW - 60 * MIN)], maps: emptyMaps() });
    expect(d.shown).toHaveLength(1);
  });

  it('snoozes, orders by wake time, wakes for a reason and times the next look', () => {
    const threads = [thread('a', 'done', NOW - 9 * MIN), thread('b', 'done', NOW - 8 * MIN), thread('c', 'done', NOW - 7 * MIN), thread('d', 'wait', NOW - 6 * MIN)];
    const snooze = { a: [0, NOW - MIN], b: [NOW + 2 * 3600_000, NOW - MIN], c: [NOW + 3600_000, NOW - MIN], d: [NOW + 3600_000, NOW - MIN] };
    const d = divideThreads({ ...base, threads, maps: maps({ snooze }) });
    expect(d.snoozed.map((t) => t.run)).toEqual(['c', 'b', 'a']);
    expect(d.toWake.map((w) => w.thread.run)).toEqual(['d']);
    expect(d.nextWake).toBe(NOW + 3600_000);
    expect(nextDivideDelay(d.nextWake, NOW)).toBe(5 * 60_000);
    expect(nextDivideDelay(NOW + 100, NOW)).toBe(1000);
    expect(nextDivideDelay(NOW + 10_000, NOW)).toBe(10_500);
  });
});

describe('wake reasons', () => {
  const at = NOW - 10 * MIN;
  it.each([
    ['asks the user', 'done', 'needs', [NOW + DAY, at], 'needs'],
    ['time passed', 'done', 'done', [NOW - 1, at], 'time'],
    ['snoozed while working, work ended', 'done', 'done', [NOW + DAY, at, 1], 'idle'],
    ['snoozed while working, still working', 'live', 'live', [NOW + DAY, at - MIN, 1], null],
    ['something newer happened', 'done', 'done', [NOW + DAY, at - MIN], 'newer'],
    ['quiet since the snooze', 'done', 'done', [NOW + DAY, at + MIN], null],
    ['until needed does not wake by time', 'done', 'done', [0, at + MIN], null],
  ] as const)('%s', (_n, state, status, entry, want) => {
    const s = { until: entry[0], setAt: entry[1], busy: entry[2] === 1 };
    expect(wakeReason({ state, at }, status, s, NOW)).toBe(want);
  });
});

describe('snooze choices and small rules', () => {
  it('picks next Monday a week ahead on a Monday, and tomorrow at 9', () => {
    const monday = new Date(2026, 11, 14, 15, 30);
    const c = snoozeChoices(monday);
    expect(c.map((x) => x.label)).toEqual(['1 hour', '3 hours', 'Tomorrow, 9am', 'Next Monday, 9am', 'Until it needs me']);
    expect(new Date(c[2]!.until)).toEqual(new Date(2026, 11, 15, 9, 0));
    expect(new Date(c[3]!.until)).toEqual(new Date(2026, 11, 21, 9, 0));
    expect(new Date(snoozeChoices(new Date(2026, 11, 16, 8))[3]!.until)).toEqual(new Date(2026, 11, 21, 9, 0));
    expect(c[4]!.until).toBe(0);
  });

  it.each([
    ['7', 7], ['0', 0], ['30', 30], ['5', 7], ['x', 7], [null, 7],
  ] as const)('reads settle days %j as %d', (raw, want) => expect(readSettleDays(raw)).toBe(want));

  it('renames with spaces collapsed, 80 characters, the automatic title as empty', () => {
    expect(renameTitle('  Launch   plan ', 'Old')).toBe('Launch plan');
    expect(renameTitle('Old', 'Old')).toBe('');
    expect(renameTitle('x'.repeat(90), 'Old')).toHaveLength(80);
  });
});

describe('the archive rule', () => {
  const s = { status: 'done', at: NOW - 20 * MIN, unread: false, closed: 0, pinned: false, keep: false };
  it.each([
    ['closed', { closed: NOW }, 7, 'closed'],
    ['closed but working again', { closed: NOW, status: 'live' }, 7, null],
    ['read and quiet', {}, 7, 'quiet'],
    ['unread, not yet days', { unread: true }, 7, null],
    ['unread for days', { unread: true, at: NOW - 8 * DAY }, 7, 'quiet'],
    ['settling off', {}, 0, null],
    ['kept open', { keep: true }, 7, null],
    ['needs the user', { status: 'needs', at: NOW - 30 * DAY }, 7, null],
  ] as const)('%s', (_n, part, days, want) => expect(archiveKind({ ...s, ...part }, days, NOW)).toBe(want));
});

describe('thread tabs', () => {
  it('lists what is not done and the last four finished in view, needs first, then by queue place', () => {
    const q1 = { ...thread('q1', 'queued', 1), position: 2 };
    const q2 = { ...thread('q2', 'queued', 1), position: 1 };
    const ts = [thread('d1', 'done', 1), q1, thread('l', 'live', 1), thread('w', 'wait', 1), q2, ...['d2', 'd3', 'd4', 'd5', 'd6'].map((r) => thread(r, 'done', 1))];
    const status = new Map(ts.map((t) => [t.run, t.state === 'wait' ? ('needs' as const) : t.state]));
    expect(tabThreads(ts, status, ['d1', 'd2', 'd3', 'd4', 'd5']).map((t) => t.run)).toEqual(['w', 'l', 'q2', 'q1', 'd2', 'd3', 'd4', 'd5']);
  });

  it.each([
    [{ peakWorking: 2, notDone: 0, focused: false, finishedShown: false }, true],
    [{ peakWorking: 1, notDone: 1, focused: false, finishedShown: false }, false],
    [{ peakWorking: 0, notDone: 2, focused: false, finishedShown: false }, true],
    [{ peakWorking: 0, notDone: 0, focused: true, finishedShown: false }, true],
  ])('%j shows tabs: %s', (o, want) => expect(tabsWanted(o)).toBe(want));
});
