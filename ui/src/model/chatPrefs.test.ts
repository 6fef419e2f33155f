import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { WINDOW_EVENTS } from '../lib/events';
import { CHAT_KEYS, readBusyMode, readReplyStyle, readSettleDays, store } from './chatPrefs';

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe('settle days', () => {
  it.each([
    [null, 7],
    ['', 7],
    ['   ', 7],
    ['5', 7],
    ['x', 7],
    ['-7', 7],
    ['7.5', 7],
    ['0', 0],
    ['3', 3],
    ['7', 7],
    ['14', 14],
    ['30', 30],
  ])('%j reads as %d', (raw, want) => expect(readSettleDays(raw)).toBe(want));

  it('reads the stored value when given none, blank as a week', () => {
    expect(readSettleDays()).toBe(7);
    localStorage.setItem('norva.settleDays', '');
    expect(readSettleDays()).toBe(7);
    localStorage.setItem('norva.settleDays', '0');
    expect(readSettleDays()).toBe(0);
  });
});

describe('reply style and busy mode', () => {
  it.each([
    [null, 'brief', 'queue'],
    ['', 'brief', 'queue'],
    ['loud', 'brief', 'queue'],
    ['Full', 'brief', 'queue'],
    ['quiet', 'quiet', 'queue'],
    ['full', 'full', 'queue'],
    ['steer', 'brief', 'steer'],
  ])('stored %j reads as %s and %s', (raw, style, mode) => {
    if (raw !== null) {
      localStorage.setItem('norva.replyStyle', raw);
      localStorage.setItem('norva.busyMode', raw);
    }
    expect([readReplyStyle(), readBusyMode()]).toEqual([style, mode]);
  });
});

it('a stored choice is announced to open views and read back as stored', () => {
  const heard: unknown[] = [];
  const on = (e: Event) => heard.push((e as CustomEvent).detail);
  window.addEventListener(WINDOW_EVENTS.settleDays, on);
  try {
    store(...CHAT_KEYS.settleDays, 14);
  } finally {
    window.removeEventListener(WINDOW_EVENTS.settleDays, on);
  }
  expect(heard).toEqual([14]);
  expect(readSettleDays()).toBe(14);
});
