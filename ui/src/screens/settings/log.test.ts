import { describe, expect, it } from 'vitest';
import { actionLabel, exportName, groupLog, logQuery, readLog, startOfDay, type LogEntry, type LogView } from './log';

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();
const NOW = at(2026, 3, 20, 15);
const entry = (id: number, ts: number, action = 'memory.forget'): LogEntry => ({
  id: String(id),
  ts,
  action,
  severity: null,
  result: null,
  actorType: null,
  actorName: null,
  targetType: null,
  targetLabel: null,
  source: null,
  detail: null,
});

describe('action labels', () => {
  it.each([
    ['memory.forget', 'Memory forgotten'],
    ['system.log_purged', 'Old log entries cleared (retention)'],
    ['bots.thing_done', 'Thing done'],
    ['bots.a.b_c', 'A b c'],
    ['plain', 'Plain'],
    ['', 'Activity'],
    ['toString', 'ToString'],
  ])('%j reads %j', (action, want) => {
    expect(actionLabel(action)).toBe(want);
  });
});

describe('the log query', () => {
  const view = (v: Partial<LogView>): LogView => ({ filter: 'all', showRuns: false, actor: null, q: '', limit: 100, ...v });

  it('leaves quiet actions out of the sensitive view, and only reads and retention once runs are shown', () => {
    expect(logQuery(view({}))).toEqual({
      excludeActions: ['bot.run.started', 'bot.run.finished', 'access.agent_read', 'bot.tool.called', 'system.log_purged'],
      limit: 100,
    });
    expect(logQuery(view({ showRuns: true, actor: 'You', q: ' key ', limit: 200 }))).toEqual({
      excludeActions: ['access.agent_read', 'bot.tool.called', 'system.log_purged'],
      actorName: 'You',
      q: 'key',
      limit: 200,
    });
    expect(logQuery(view({ filter: 'keys', showRuns: true }))).toEqual({ category: 'credential', limit: 100 });
  });

  it('reads an unusable answer as none', () => {
    expect(readLog({ error: 'down' })).toBeNull();
    expect(readLog({ events: [{ id: 1, ts: 5, action: 'a.b' }, { id: 2, action: 'x' }] })).toMatchObject({ total: 1, events: [{ id: '1' }] });
  });
});

describe('days of the log', () => {
  it('always shows today in the plain view and folds runs into their day, for the first 7 days only', () => {
    const entries = [9, 8, 7, 6, 5, 4, 3, 2].map((back, i) => entry(i, at(2026, 3, 20 - back)));
    const runs = [at(2026, 3, 20, 9), at(2026, 3, 20, 10), at(2026, 3, 11), at(2026, 3, 18)];
    const days = groupLog(entries, { plain: true, now: NOW, runTimes: runs });
    expect(days[0]).toEqual({ day: startOfDay(NOW), entries: [], runs: 2 });
    expect(days.map((d) => d.runs)).toEqual([2, 1, 0, 0, 0, 0, 0, 0, 0]);
    expect(days.map((d) => d.day)).toEqual([...days.map((d) => d.day)].sort((a, b) => b - a));
  });

  it('shows only days with entries otherwise, newest entry first', () => {
    const days = groupLog([entry(1, at(2026, 3, 19, 8)), entry(2, at(2026, 3, 19, 20))], { plain: false, now: NOW, runTimes: [NOW] });
    expect(days).toHaveLength(1);
    expect(days[0]!.entries.map((e) => e.id)).toEqual(['2', '1']);
    expect(days[0]!.runs).toBe(0);
  });
});

describe('export file names', () => {
  it.each([
    [null, 'csv', 'norva-audit.csv'],
    ['../../etc/passwd', 'csv', 'etcpasswd'],
    ['..\\x.json', 'json', 'x.json'],
    ['audit-2026.csv', 'csv', 'audit-2026.csv'],
    ['/', 'json', 'norva-audit.json'],
  ] as const)('%j as %s is %j', (given, format, want) => {
    expect(exportName(given, format)).toBe(want);
  });
});
