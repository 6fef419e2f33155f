import { describe, expect, it } from 'vitest';
import { readRoutine, readRuns, type Routine } from '../../../api/replies/routines';
import { contextChanged, editableTimes, fixRequest } from './panel';
import { scheduleWords } from './schedule';
import {
  ago, apiValue, duration, groupByFrequency, groupCount, lastRunLabel, longStatus, nextRunText, nextSort, relative, runStatusLabel, runTokens, sortRows, stateOf, tokens, type Row, leadBot, routineApps } from './rules';

const routine = (fields: Record<string, unknown>): Routine => readRoutine({ id: 'r1', name: 'Inbox', enabled: true, ...fields })!;
// A Wednesday, 10:00 local time.
const NOW = new Date(2026, 0, 7, 10, 0).getTime();
const at = (days: number, h: number, m = 0) => new Date(2026, 0, 7 + days, h, m).getTime();

describe('scheduleWords', () => {
  it.each([
    [null, 'every morning', 'Every morning'],
    [null, null, 'On a schedule'],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9;BYMINUTE=0', null, 'Weekdays at 09:00'],
    ['freq=weekly;byday=mo,tu,we,th,fr,sa,su;byhour=7', null, 'Daily at 07:00'],
    ['FREQ=WEEKLY;BYDAY=TH;BYHOUR=18;BYMINUTE=30', null, 'Every Thursday at 18:30'],
    ['FREQ=WEEKLY;BYDAY=MO,WE', null, 'Mon, Wed'],
    ['FREQ=WEEKLY', null, 'Weekly'],
    ['FREQ=DAILY', null, 'Daily'],
    ['FREQ=DAILY;INTERVAL=3;BYHOUR=8', null, 'Every 3 days at 08:00'],
    ['FREQ=HOURLY;INTERVAL=2', null, 'Every 2 hours'],
    ['FREQ=MINUTELY', null, 'Every minute'],
    ['FREQ=MONTHLY;BYMONTHDAY=1,2,3,11,22;BYHOUR=6', null, 'Monthly on the 1st, 2nd, 3rd, 11th and 22nd at 06:00'],
    ['FREQ=DAILY;BYHOUR=9|FREQ=DAILY;BYHOUR=13;BYMINUTE=30|FREQ=DAILY;BYHOUR=17', null, 'Daily at 09:00, 13:30 and 17:00'],
    ['FREQ=DAILY;BYHOUR=9|FREQ=DAILY;BYHOUR=12|FREQ=DAILY;BYHOUR=15|FREQ=DAILY;BYHOUR=18', null, '4 times a day'],
    ['FREQ=DAILY;BYHOUR=9|FREQ=WEEKLY;BYDAY=MO', 'twice', 'Twice'],
    ['DTSTART=20260105T0930;COUNT=1', null, 'Once, Mon, 5 Jan at 09:30'],
    ['DTSTART=garbage;COUNT=1', 'on monday', 'On monday'],
    ['FREQ=YEARLY', null, 'On a schedule'],
  ])('%s', (rrule, when, words) => {
    expect(scheduleWords(rrule, when)).toBe(words);
  });
});

describe('times in words', () => {
  it.each([
    [NOW + 10 * 60_000, 'in a few minutes'],
    [at(0, 16, 5), 'today 16:05'],
    [at(1, 9), 'tomorrow 09:00'],
    [at(5, 9), 'Mon 09:00'],
    [at(6, 9), '13 Jan 09:00'],
    [NOW - 30_000, 'just now'],
    [NOW - 5 * 60_000, '5 min ago'],
    [NOW - 3 * 3_600_000, '3h ago'],
    [at(-1, 8), 'yesterday'],
    [at(-4, 8), '4 days ago'],
  ])('%s', (t, words) => {
    expect(relative(t, NOW)).toBe(words);
  });
  it('ago never goes below just now', () => expect(ago(NOW + 5000, NOW)).toBe('just now'));
});

describe('routine states and their texts', () => {
  const cases: [string, Record<string, unknown>, boolean, string, string, string, string][] = [
    // name, fields, running, state, last run, long status, next run
    ['running by its bot', { last_run_at: at(-1, 9) }, true, 'running', 'Running', 'Running now', 'Not planned'],
    ['failed', { last_status: 'failed', last_run_at: at(0, 9) }, false, 'look', "Didn't finish", "Didn't finish, tap to see why", 'Not planned'],
    ['retrying', { last_status: 'retrying', retry_at: at(0, 11) }, false, 'retry', 'Trying again', "Didn't finish, trying again today 11:00", 'Today 11:00'],
    ['waiting for the plan', { last_status: 'waiting_limit', retry_at: at(1, 8) }, false, 'retry', 'Waiting for plan', 'Waiting for your Claude plan, continues tomorrow 08:00', 'Tomorrow 08:00'],
    ['on, planned', { next_run_at: at(1, 9), last_run_at: NOW - 3_600_000 }, false, 'ok', 'Done', 'Next: tomorrow 09:00 · Last ran 1h ago', 'Tomorrow 09:00'],
    ['on, never ran', {}, false, 'ok', 'Not yet', 'Waiting for its first run', 'Not planned'],
    ['paused', { enabled: false, last_run_at: at(-2, 9) }, false, 'paused', 'Done', 'Paused. Last ran 2 days ago', 'Paused'],
    ['one-off that ran', { frequency: 'once', last_run_at: at(-1, 9), last_status: 'done' }, false, 'done', 'Done', 'Last ran yesterday', 'Not planned'],
    ['one-off off and not planned', { frequency: 'once', enabled: false }, false, 'done', 'Not yet', 'Paused', 'Paused'],
    ['one-off off but still ahead', { frequency: 'once', enabled: false, next_run_at: at(2, 9) }, false, 'paused', 'Not yet', 'Paused', 'Paused'],
  ];
  it.each(cases)('%s', (_name, fields, running, state, last, long, next) => {
    const r = routine(fields);
    expect(stateOf(r, running, NOW)).toBe(state);
    expect(lastRunLabel(r, running)).toBe(last);
    expect(longStatus(r, running, NOW)).toBe(long);
    expect(nextRunText(r, NOW)).toBe(next);
  });

  it('run statuses', () => {
    expect(['done', 'running', 'queued', 'waiting_limit', 'stopped', 'error', null].map(runStatusLabel)).toEqual([
      'Done', 'Running', 'Running', 'Waiting for plan', 'Stopped', "Didn't finish", "Didn't finish",
    ]);
  });
});

describe('figures', () => {
  it('durations, values and tokens', () => {
    expect([45_000, 125_000, 1_500_000, 3_600_000, 5_400_000].map(duration)).toEqual(['45s', '2m 05s', '25 min', '1h', '1h 30m']);
    expect([0.004, 0, 3.456, 1234.4].map(apiValue)).toEqual(['<$0.01', '$0.00', '$3.46', '$1,234']);
    expect([950, 12_345, 1_250_000, 12_600_000].map(tokens)).toEqual(['950', '12k', '1.2M', '13M']);
    expect(runTokens({ input_tokens: 10, output_tokens: null, cache_read_input_tokens: 5, cache_creation_input_tokens: null, cost_usd: null, exit_code: null })).toBe(15);
    expect(runTokens({ input_tokens: null, output_tokens: null, cache_read_input_tokens: null, cache_creation_input_tokens: null, cost_usd: 1, exit_code: 0 })).toBeNull();
  });
});

describe('the table', () => {
  const row = (id: string, fields: Record<string, unknown>, state: Row['state'], cost: Partial<NonNullable<Row['cost']>> | null = null): Row => ({
    routine: routine({ id, ...fields }),
    state,
    cost: cost && { cost_usd: null, tokens: null, runs: 1, avg_ms: null, max_ms: null, timed_runs: 0, ...cost },
  });
  const rows = [
    row('paused', { enabled: false }, 'paused'),
    row('late', { next_run_at: at(2, 9) }, 'ok', { cost_usd: 0.5, avg_ms: 1000 }),
    row('soon', { next_run_at: at(0, 11) }, 'ok', { tokens: 2_000_000, avg_ms: 9000 }),
    row('unplanned', {}, 'ok'),
    row('broken', {}, 'look', { cost_usd: 0.1 }),
    row('busy', {}, 'running'),
  ];
  const ids = (r: Row[]) => r.map((x) => x.routine.id);

  it('orders by state, then the soonest next run, none last', () => {
    expect(ids(sortRows(rows, null))).toEqual(['busy', 'broken', 'soon', 'late', 'unplanned', 'paused']);
  });
  it('sorts by API value (cost, else tokens / 10^9, else last) and by average time, ties by state', () => {
    expect(ids(sortRows(rows, 'cost'))).toEqual(['late', 'broken', 'soon', 'busy', 'unplanned', 'paused']);
    expect(ids(sortRows(rows, 'time'))).toEqual(['soon', 'late', 'busy', 'broken', 'unplanned', 'paused']);
    expect([nextSort(null, 'cost'), nextSort('cost', 'cost'), nextSort('cost', 'time')]).toEqual(['cost', null, 'time']);
  });
  it('groups by how often, in order, without a frequency as other', () => {
    const g = groupByFrequency([
      row('a', { frequency: 'weekly' }, 'ok'),
      row('b', {}, 'ok'),
      row('c', { frequency: 'intraday', enabled: false }, 'paused'),
      row('d', { frequency: 'weekly', enabled: false }, 'paused'),
    ]);
    expect(g.map((x) => [x.label, ids(x.rows)])).toEqual([
      ['Through the day', ['c']],
      ['Weekly', ['a', 'd']],
      ['Other', ['b']],
    ]);
    expect(groupCount(g[1]!.rows.map((r) => r.routine))).toBe('1 on, 1 paused');
    expect(groupCount(g[2]!.rows.map((r) => r.routine))).toBe('1');
  });
});

describe('the routine panel', () => {
  it.each([
    ['FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0,30', ['09:00', '09:30', '17:00', '17:30']],
    ['FREQ=WEEKLY;BYDAY=MO;BYHOUR=8|FREQ=MONTHLY;BYHOUR=8', ['08:00']],
    ['FREQ=DAILY;BYHOUR=9|FREQ=HOURLY', null],
    ['DTSTART=20260105T0930;COUNT=1', null],
    [null, null],
  ])('times of %s', (rrule, times) => {
    expect(editableTimes(rrule)).toEqual(times);
  });
  it('asks the bot to fix it with the error, else the code, else a plain reason', () => {
    const run = readRuns([{ id: 'x', error_code: 'no_engine' }])[0]!;
    expect(fixRequest('Inbox', run)).toBe('Your routine "Inbox" didn\'t finish last time (no_engine). Please look into it, fix it, and tell me what you changed.');
    expect(fixRequest('Inbox', null)).toContain('(it stopped before finishing)');
  });
});

describe('own context', () => {
  const held = { brief: 'Be short', apps: ['gmail', 'slack'], folder: '/srv/x' };
  it.each([
    [{ brief: ' Be short ', apps: ['slack', 'gmail'], folder: '/srv/x ' }, false],
    [{ ...held, brief: 'Be long' }, true],
    [{ ...held, apps: ['gmail'] }, true],
    [{ ...held, folder: '' }, true],
  ])('%j changed: %s', (draft, changed) => expect(contextChanged(held, draft)).toBe(changed));
});

describe('who sets routines up and which apps a routine offers', () => {
  const b = (id: string, team: string | null, is_standard = false) => ({ id, team, is_standard });
  it.each([
    ['the standard bot first', [b('a', 'lead'), b('s', null, true)], 's'],
    ['else the first of team lead', [b('a', 'sales'), b('l1', 'lead'), b('l2', 'lead')], 'l1'],
    ['else the first bot', [b('a', 'sales'), b('c', null)], 'a'],
    ['none without bots', [], null],
  ] as const)('%s', (_, bots, id) => expect(leadBot(bots)?.id ?? null).toBe(id));

  it('limits the apps to the bot\'s own when it does not load all', () => {
    const connected = ['gmail', 'notion', 'claude.ai Calendar'];
    expect(routineApps(connected, ['notion', 'slack'])).toEqual(['notion']);
    expect(routineApps(connected, 'all')).toEqual(connected);
    expect(routineApps(connected, null)).toEqual(connected);
    expect(routineApps(connected, [])).toEqual([]);
  });
});
