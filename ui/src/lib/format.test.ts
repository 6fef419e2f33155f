import { describe, expect, it } from 'vitest';
import { age, compactCount, formatBytes, formatCount, relativeTime } from './format';

describe('formatCount', () => {
  it.each([
    [0, 'en-US', '0'],
    [950, 'en-US', '950'],
    [12345, 'en-US', '12,345'],
    [1234567.6, 'en-US', '1,234,568'],
    [-4200, 'en-US', '-4,200'],
    [12345, 'de-DE', '12.345'],
    [NaN, 'en-US', '—'],
  ])('%d in %s reads %s', (n, locale, want) => {
    expect(formatCount(n, locale)).toBe(want);
  });
});

describe('compactCount', () => {
  it.each([
    [0, '0'],
    [950, '950'],
    [999, '999'],
    [999.6, '1k'],
    [1000, '1k'],
    [1500, '1.5k'],
    [1049, '1k'],
    [9949, '9.9k'],
    [9960, '10k'],
    [12345, '12k'],
    [99_499, '99k'],
    [250_400, '250k'],
    [999_499, '999k'],
    [999_700, '1M'],
    [1_500_000, '1.5M'],
    [9_960_000, '10M'],
    [12_345_678, '12M'],
    [-1500, '-1.5k'],
    [Infinity, '—'],
  ])('%d reads %s', (n, want) => {
    expect(compactCount(n)).toBe(want);
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [10 * 1024 + 300, '10 KB'],
    [1024 * 1024 - 1, '1 MB'],
    [3_145_728, '3 MB'],
    [4.2 * 1024 ** 3, '4.2 GB'],
    [2 * 1024 ** 5, '2048 TB'],
    [-1, '—'],
    [NaN, '—'],
  ])('%d reads %s', (n, want) => {
    expect(formatBytes(n)).toBe(want);
  });
});

describe('relativeTime', () => {
  const now = Date.parse('2025-06-15T12:00:00Z');
  const before = (seconds: number) => now - seconds * 1000;
  it.each([
    ['a moment ago', before(5), 'just now'],
    ['a time ahead of the clock', before(-600), 'just now'],
    ['59 s', before(59), 'just now'],
    ['60 s', before(60), '1m ago'],
    ['5 min', before(5 * 60 + 30), '5m ago'],
    ['59 min', before(59 * 60 + 59), '59m ago'],
    ['an hour', before(3600), '1h ago'],
    ['23 h', before(23 * 3600 + 3599), '23h ago'],
    ['a day', before(86_400), '1d ago'],
    ['29 days', before(29 * 86_400), '29d ago'],
    ['30 days', before(30 * 86_400), '1mo ago'],
    ['364 days', before(364 * 86_400), '12mo ago'],
    ['two years', before(730 * 86_400), '2y ago'],
    ['an ISO text', '2025-06-15T11:55:00Z', '5m ago'],
    ['a Date', new Date(before(7200)), '2h ago'],
    ['an unreadable text', 'yesterday-ish', ''],
  ])('%s', (_name, then, want) => {
    expect(relativeTime(then, now)).toBe(want);
  });

  it('takes the "just now" span a screen asks for', () => {
    expect(relativeTime(before(80), now, 90)).toBe('just now');
    expect(relativeTime(before(95), now, 90)).toBe('1m ago');
    expect(age(before(3 * 86_400), now)).toEqual({ unit: 'd', n: 3 });
  });
});
