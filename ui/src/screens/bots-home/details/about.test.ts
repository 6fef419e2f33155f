import { describe, expect, it } from 'vitest';
import { homeShort, usageLine } from './about';

describe('about words', () => {
  it.each([
    ['/home/alice/.norva/bots/b1', '/home/alice', '~/.norva/bots/b1'],
    ['/home/alice', '/home/alice/', '~'],
    ['/home/alicex/code', '/home/alice', '/home/alicex/code'],
    ['c:\\Users\\Alice\\code', 'C:\\Users\\alice', '~\\code'],
    ['/srv/x', null, '/srv/x'],
  ])('%s under %s', (path, home, out) => expect(homeShort(path, home)).toBe(out));

  it('usage line', () => {
    const w = (runs: number, tracked: number, tokens: number | null, cost: number | null, estimated = false) => ({ runs, tracked, tokens, cost, estimated });
    expect(usageLine({ d7: w(0, 0, null, null), today: w(0, 0, null, null) }).text).toBe('No runs in the last 7 days');
    expect(usageLine({ d7: w(4, 0, null, null), today: w(1, 0, null, null) }).text).toBe('Usage, 7 days · Not tracked');
    const full = usageLine({ d7: w(4, 4, 120_000, 1.5, true), today: w(1, 1, 2000, 0.1) });
    expect(full.text).toBe('Usage, 7 days · 120k tokens · $1.50 · Today 2k');
    expect(full.title).toMatch(/Estimated from the model's list price\.$/);
  });
});
