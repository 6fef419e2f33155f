import { describe, expect, it } from 'vitest';
import { readRunState } from './bots';
import { readThreadMaps } from './threadMaps';

describe('the thread maps of the run state', () => {
  it.each([
    ['a time', 'pins', { r1: 5 }, { r1: 5 }],
    ['a time that is text', 'pins', { r1: '5' }, {}],
    ['a closed thread, and one reopened in the page (0)', 'closed', { r1: 7, r2: 0 }, { r1: 7, r2: 0 }],
    ['a name with its time', 'names', { r1: ['Plan the week', 9] }, { r1: ['Plan the week', 9] }],
    ['a name without a time, or not text', 'names', { r1: ['Plan'], r2: [3, 4] }, {}],
    ['a snooze set while working (1), and one without the flag', 'snooze', { r1: [100, 9, 1], r2: [0, 9] }, { r1: [100, 9, true], r2: [0, 9, false] }],
    ['a snooze that is a plain time', 'snooze', { r1: 9 }, {}],
    ['a skip with its time', 'skips', { r1: [true, 3] }, { r1: [true, 3] }],
    ['a skip that is a plain time', 'skips', { r1: 5 }, {}],
  ] as const)('%s', (_name, map, given, kept) => {
    expect(readThreadMaps({ [map]: given })[map]).toEqual(kept);
  });

  it('reads the maps of a bots_runstate reply, one bad entry leaving the rest, a missing map empty', () => {
    const state = readRunState({ live: null, running: [], queued: [], asks: [], pins: { r1: 4, r2: null }, unread: 'x' });
    expect(state.maps.pins).toEqual({ r1: 4 });
    expect(state.maps.unread).toEqual({});
    expect(state.maps.keep).toEqual({});
  });
});
