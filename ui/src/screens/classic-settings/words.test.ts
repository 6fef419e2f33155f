import { describe, expect, it } from 'vitest';
import { dayValue, shownTabs, timeAgo } from './words';

const NOW = 1_700_000_000_000;
const ago = (sec: number) => NOW - sec * 1000;

describe('settings window rules', () => {
  it.each([
    [ago(-30), 'just now'],
    [ago(44), 'just now'],
    [ago(60), '1 minute ago'],
    [ago(59 * 60), '59 minutes ago'],
    [ago(3600), '1 hour ago'],
    [ago(86400 * 2), '2 days ago'],
    [ago(86400 * 45), '2 months ago'],
    [ago(86400 * 400), '1 year ago'],
    [(NOW - 120_000) / 1000, '2 minutes ago'],
    [null, null],
  ])('time %s reads %j', (at, text) => expect(timeAgo(at, NOW)).toBe(text));

  it.each([
    ['', 30, 365, 30],
    ['', 7, Infinity, 7],
    ['', 1, Infinity, 1],
    ['abc', 7, Infinity, 7],
    ['2.6', 7, Infinity, 3],
    ['0', 7, Infinity, 1],
    ['900', 30, 365, 365],
  ])('day field %j (default %i) sends %i', (entry, fallback, max, want) => expect(dayValue(entry, fallback, max)).toBe(want));

  it('opens the first listed tab when the current one is not shown', () => {
    const r = shownTabs(['general', 'agents', 'automations', 'access'], 'account');
    expect(r.current).toBe('general');
    expect(r.tabs.map((t) => t.key)).toEqual(['general', 'agents', 'automations', 'access']);
    expect(shownTabs(['cloudsync', 'agents'], 'cloudsync').tabs.map((t) => t.key)).toEqual(['agents', 'cloudsync']);
    expect(shownTabs(undefined, 'agents').current).toBe('agents');
  });
});
