import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FORGET_MS, PendingForgets, ruleCount } from './forget';

describe('PendingForgets', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends after 5 s, not before, and never after an undo', () => {
    const sent: string[] = [];
    const p = new PendingForgets<string>((x) => sent.push(x));
    p.forget('a:1', 'a');
    p.forget('b:2', 'b');
    vi.advanceTimersByTime(FORGET_MS - 1);
    expect(sent).toEqual([]);
    expect(p.undo('b:2')).toBe(true);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual(['a']);
    expect(p.undo('a:1')).toBe(false);
    vi.advanceTimersByTime(FORGET_MS * 2);
    expect(sent).toEqual(['a']);
  });

  it('leaving sends every pending forget at once, and only once', () => {
    const sent: string[] = [];
    const p = new PendingForgets<string>((x) => sent.push(x));
    p.forget('a:1', 'a');
    p.forget('a:1', 'a');
    p.forget('b:2', 'b');
    p.flush();
    expect(sent).toEqual(['a', 'b']);
    vi.advanceTimersByTime(FORGET_MS);
    expect(sent).toEqual(['a', 'b']);
  });
});

it('counts the rules of memory.md', () => {
  expect(ruleCount('# Head\n- one\n  * two\n-three\n')).toBe('2 rules');
  expect(ruleCount('- one')).toBe('1 rule');
  expect(ruleCount('')).toBe('0 rules');
});
