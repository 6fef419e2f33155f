import { describe, expect, it } from 'vitest';
import { readMessageList, readRunState, type BotMessage, type MessageRole } from '../../../api/replies/bots';
import threadCases from '../../../../../tovak/test/fixtures/thread-cases.json';
import { labelled, message, type MessageFields } from '../../../test/messages';
import {
  archiveKind, arrange, buildThreads, keying, stepThread, threadKeys, divideThreads, emptyMaps, tabThreads, tabsWanted, nextDivideDelay, overlay, renameTitle, snoozeChoices, threadEntry, wakeReason,
  type BotThread, type RunFacts, type ThreadMaps,
} from './model';

const NOW = 1_800_000_000_000;
const MIN = 60_000;
const DAY = 24 * 60 * MIN;
const noRuns: RunFacts = { live: null, running: [], queued: [], asks: [] };

const thread = (run: string, state: BotThread['state'], at: number): BotThread => ({
  run, runs: [run], asks: [], replies: [], at, title: run, botTitle: run, state, end: null, from: null, position: 0,
});

function maps(part: Partial<ThreadMaps>): ThreadMaps {
  return { ...emptyMaps(), ...part };
}

const m = (label: string, role: MessageRole, fields: MessageFields = {}): BotMessage => message(label, role, fields);
const labels = (keys: Map<number, string | null>) => Object.fromEntries([...keys].map(([id, k]) => [labelled(id), k]));

// The table the stand-in's thread rule runs too: the same messages and run state must give the
// same keys, threads, titles, states and order on both sides.
describe('the shared table of thread cases', () => {
  it.each(threadCases.cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const ms = readMessageList(c.messages, 'bots_messages');
    expect(ms).toHaveLength(c.messages.length);
    const rs = readRunState(c.runstate ?? {});
    const facts: RunFacts = {
      live: rs.live?.run_id ?? null,
      running: rs.running.map((r) => r.run_id),
      queued: rs.queued.map((q) => ({ run_id: q.run_id, position: q.position })),
      asks: rs.asks,
    };
    const keys = threadKeys(ms);
    expect(Object.fromEntries([...keys].map(([id, k]) => [String(id), k]))).toEqual(c.keys);
    expect(arrange(ms, keys).map((x) => x.id)).toEqual(c.arranged);
    const got = buildThreads(ms, facts, rs.maps.names).map(({ asks, replies, ...t }) => ({ ...t, asks: asks.map((x) => x.id), replies: replies.map((x) => x.id) }));
    expect(got).toEqual(c.threads);
  });
});

describe('which thread a message belongs to', () => {
  it('ignores thread fields a brain server may add beside the messages\' own', () => {
    // A server's own idea of the thread must not move a message: only the messages' own fields count.
    const reply = [
      { id: 1, role: 'user', text: 'Draft the launch email', run_id: 'r1', data: { run_id: 'r1' }, thread: 'rX', thread_title: 'Other' },
      { id: 2, role: 'user', text: 'Shorter', run_id: 'r2', data: { run_id: 'r2', for_run: 'r1' }, thread: 'r2', thread_title: 'Shorter' },
    ];
    const ms = readMessageList(reply, 'bots_messages');
    expect([...threadKeys(ms)]).toEqual([[1, 'r1'], [2, 'r1']]);
    expect(buildThreads(ms, noRuns).map((t) => [t.run, t.title, t.runs])).toEqual([['r1', 'Draft the launch email', ['r1', 'r2']]]);
  });

  it('keys a question by its aliases alone for rewind, and by the title merge for its thread', () => {
    const ms = [
      m('q1', 'user', { text: 'Fix the build', data: { run_id: 'r1' } }),
      m('q2', 'user', { text: 'Please fix the build.', data: { run_id: 'r2' } }),
      m('q3', 'user', { text: 'And the tests', data: { run_id: 'r3', for_run: 'r2' } }),
    ];
    const { keys, aliased } = keying(ms);
    expect([labels(keys), labels(aliased)]).toEqual([{ q1: 'r1', q2: 'r1', q3: 'r1' }, { q1: 'r1', q2: 'r2', q3: 'r2' }]);
  });
});

describe('building threads', () => {
  it('states and queue places from the run state, with a rename over the server\'s title', () => {
    const ms = [
      m('q1', 'user', { text: 'Hey, can you check the LOGS from today?', data: { run_id: 'r1' } }),
      m('q2', 'user', { text: 'Draft it', data: { run_id: 'r2' } }),
      m('a2', 'bot', { run_id: 'r2', data: { title: 'Draft the memo', choice: { options: ['a'] } } }),
      m('q3', 'user', { text: '', data: { run_id: 'r3', attachments: ['/x.pdf'] } }),
      m('q4', 'user', { text: 'Look at the numbers', data: { run_id: 'r4' } }),
      m('a4', 'bot', { run_id: 'r4', kind: 'approval', data: { status: 'pending' } }),
      m('q5', 'user', { text: 'From Pen: find the brief', data: { run_id: 'r5', from_bot: { id: 'b_pen', name: 'Pen' }, from_run: 'rp' } }),
      m('a5', 'bot', { run_id: 'r5', data: { title: 'Not this one' } }),
      m('a9', 'bot', { run_id: 'r9', text: 'no ask, no thread' }),
    ];
    const threads = buildThreads(ms, { ...noRuns, live: 'r1', queued: [{ run_id: 'r3', position: 2 }] }, { r4: ['Numbers review', 10] });
    expect(threads.map((t) => [t.run, t.title, t.state, t.position])).toEqual([
      ['r1', 'Check the LOGS from today', 'live', 0],
      ['r2', 'Draft the memo', 'wait', 0],
      ['r3', 'Attachment', 'queued', 2],
      ['r4', 'Numbers review', 'wait', 0],
      ['r5', 'Find the brief', 'done', 0],
    ]);
    expect(threads[3]!.botTitle).toBe('Look at the numbers');
    expect(threads[4]!.from).toEqual({ id: 'b_pen', name: 'Pen', run: 'rp' });
  });

  it('waits only on what came after the newest question, and counts idle asks as queued', () => {
    const ms = [
      m('q1', 'user', { text: 'ask q1', data: { run_id: 'r1' } }),
      m('a1', 'bot', { run_id: 'r1', data: { email: { status: 'pending' } } }),
      m('q1b', 'user', { text: 'ask q1b', data: { for_run: 'r1', run_id: 'r1b' } }),
      m('q2', 'user', { text: 'ask q2', data: { run_id: 'r2' } }),
      m('q3', 'user', { text: 'ask q3', data: { run_id: 'r3' } }),
    ];
    const t = buildThreads(ms, { ...noRuns, asks: [{ run_id: 'r2', status: 'running' }, { run_id: 'r3', status: 'paused' }] });
    expect(t.map((x) => [x.run, x.state])).toEqual([['r1', 'done'], ['r2', 'live'], ['r3', 'queued']]);
  });
});

describe('moving between threads by keyboard', () => {
  const order = ['r1', 'r2', 'r3'].map((r) => thread(r, 'done', 1));
  it.each([
    ['next from the main chat is the first thread', null, 1, 'r1'],
    ['previous from the main chat is the last thread', null, -1, 'r3'],
    ['next from the last thread is the main chat', 'r3', 1, null],
    ['previous from the first thread is the main chat', 'r1', -1, null],
    ['a run of a thread counts as that thread', 'r2b', 1, 'r3'],
  ] as const)('%s', (_name, current, by, want) => {
    const withAlias = order.map((t) => (t.run === 'r2' ? { ...t, runs: ['r2', 'r2b'] } : t));
    expect(stepThread(withAlias, current, by)?.run ?? null).toBe(want);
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
    const snooze = { a: [0, NOW - MIN, false], b: [NOW + 2 * 3600_000, NOW - MIN, false], c: [NOW + 3600_000, NOW - MIN, false], d: [NOW + 3600_000, NOW - MIN, false] } as const;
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
