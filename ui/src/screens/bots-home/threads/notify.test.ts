import { describe, expect, it } from 'vitest';
import { eventOf, noticesFor, overviewEvents, prefsPreset, readPrefs, type Overview, type OverviewThread, type ThreadEvent } from './notify';

const t = (run: string, status: string, at: number, more: Partial<OverviewThread> = {}): OverviewThread => ({
  run, runs: [run], title: `Task ${run}`, status, end: null, at, unread: false, asked_by: null, ...more,
});
const ov = (at: number, threads: OverviewThread[], bot = 'b1'): Overview => ({ bots: { [bot]: threads }, at });

describe('events between overviews', () => {
  it.each([
    [undefined, 'needs', 'needs'], ['live', 'needs', 'needs'], ['needs', 'needs', null],
    ['live', 'limit', 'limit'], ['limit', 'live', 'resumed'], ['limit', 'queued', 'resumed'], ['limit', 'done', null],
    [undefined, 'failed', 'failed'], ['retrying', 'failed', 'failed'], ['done', 'failed', null],
    ['live', 'done', 'done'], ['needs', 'done', 'done'], [undefined, 'done', null], ['live', 'queued', null],
  ] as const)('%s → %s gives %s', (before, now, want) => expect(eventOf(before, now)).toBe(want));

  it('records the first overview only, and gives each change once', () => {
    const handled = new Set<string>();
    const first = ov(100, [t('r1', 'live', 50)]);
    expect(overviewEvents(null, first, handled, null)).toEqual([]);
    const second = ov(200, [t('r1', 'needs', 150)]);
    expect(overviewEvents(first, second, handled, null).map((e) => e.event)).toEqual(['needs']);
    // The same change seen again against an older overview is not given twice.
    expect(overviewEvents(first, second, handled, null)).toEqual([]);
  });

  it('reads failure ends, skips old unseen threads, asked-for endings and threads the user stopped', () => {
    const prev = ov(100, [t('r1', 'live', 50), t('r2', 'live', 50, { asked_by: 'b2' }), t('r3', 'live', 50)]);
    const next = ov(200, [
      t('r1', 'done', 150, { end: 'failed' }),
      t('r2', 'done', 150, { asked_by: 'b2' }),
      t('r3', 'done', 150, { end: 'stopped' }),
      t('old', 'needs', 90),
      t('new', 'needs', 120),
    ]);
    expect(overviewEvents(prev, next, new Set(), null).map((e) => `${e.run}:${e.event}`)).toEqual(['r1:failed', 'new:needs']);
  });

  it('gives "needs" for a thread another bot asked for when its approval waits', () => {
    // The ask's own approval is news to the user even though its ending is not.
    const prev = ov(100, [t('ra', 'live', 50, { asked_by: 'b2' })]);
    const next = ov(200, [t('ra', 'needs', 150, { asked_by: 'b2' })]);
    expect(overviewEvents(prev, next, new Set(), null).map((e) => `${e.run}:${e.event}`)).toEqual(['ra:needs']);
  });

  it('drops the thread in view, or every thread of the bot on its main chat', () => {
    const prev = ov(100, [t('r1', 'live', 50), t('r2', 'live', 50)]);
    const next = ov(200, [t('r1', 'done', 150), t('r2', 'done', 150)]);
    expect(overviewEvents(prev, next, new Set(), { bot: 'b1', run: 'r1', runs: ['r1'] }).map((e) => e.run)).toEqual(['r2']);
    expect(overviewEvents(prev, next, new Set(), { bot: 'b1', run: null, runs: [] })).toEqual([]);
    expect(overviewEvents(prev, next, new Set(), { bot: 'b9', run: null, runs: [] })).toHaveLength(2);
  });
});

describe('preferences and notices', () => {
  it.each([
    [null, null, 'all', true],
    [null, '0', 'off', false],
    ['{"v":1,"events":{"needs":true,"failed":true},"sound":false}', null, 'needs', false],
    ['{"v":1,"events":{"done":true},"sound":true}', null, 'custom', true],
    ['not json', null, 'all', true],
  ] as const)('prefs %s (legacy %s) read as %s', (stored, legacy, preset, sound) => {
    const p = readPrefs(stored, legacy);
    expect(prefsPreset(p)).toBe(preset);
    expect(p.sound).toBe(sound);
  });

  const ev = (n: number, event: ThreadEvent['event'] = 'needs'): ThreadEvent[] =>
    Array.from({ length: n }, (_, i) => ({ bot: 'b1', run: `r${i}`, runs: [], title: `Task ${i + 1}`, event }));
  const name = (id: string) => (id === 'b1' ? 'Inbox Helper' : null);

  it.each([
    [3, null],
    [4, '1 more update from your bots'],
    [5, '2 more updates from your bots'],
  ])('%d events give three and then %s', (n, more) => {
    const out = noticesFor(ev(n), readPrefs(null, null), name);
    expect(out.slice(0, 3)).toEqual([1, 2, 3].map((i) => ({ title: 'Inbox Helper', body: `Needs you: Task ${i}` })));
    expect(out[3]?.body ?? null).toBe(more);
    expect(out[3]?.title ?? 'Norva').toBe('Norva');
  });

  it('leaves out kinds that are off and unknown bots; resumed counts as limit', () => {
    const prefs = readPrefs('{"v":1,"events":{"needs":true,"limit":false},"sound":true}', null);
    const events: ThreadEvent[] = [...ev(1, 'done'), ...ev(1, 'resumed'), { bot: 'gone', run: 'x', runs: [], title: 'X', event: 'needs' }, ...ev(1, 'needs')];
    expect(noticesFor(events, prefs, name)).toEqual([{ title: 'Inbox Helper', body: 'Needs you: Task 1' }]);
  });
});
