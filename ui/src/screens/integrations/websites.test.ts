import { describe, expect, it } from 'vitest';
import { forceTitle, hostOf, pageLine, relationOptions, scanOutcome, scanStateText } from './websites';

const when = (at: unknown) => `<${String(at)}>`;

describe('website scan outcomes', () => {
  it.each([
    ['busy with another site', { ok: false, error: 'already_syncing', busyWith: 'b.test' }, 'Already scanning b.test. Sites scan one at a time, so try again when it finishes.'],
    ['busy, site unnamed', { ok: false, error: 'already_syncing' }, 'Already scanning a site. Sites scan one at a time, so try again when it finishes.'],
    ['full re-reads used up', { ok: false, error: 'force_limit', note: 'Two full re-reads a month.', nextForceAt: 5 }, 'Two full re-reads a month. You can force one again <5>.'],
    ['every page unchanged keeps what was learned', { ok: true, pagesRead: 0, pagesUnchanged: 6, memoryCount: 14 }, 'Nothing on a.test has changed since the last scan, so Norva kept the 14 memories it already has and skipped re-reading it.'],
    ['read some, skipped one', { ok: true, pagesRead: 3, pagesUnchanged: 1, stats: { memoriesInserted: 5, inboxCandidates: 2 } }, 'Read 3 pages and learned 5 memories about a.test. 1 unchanged page was skipped. 2 are waiting in your inbox to review.'],
    ['single page', { ok: true, singlePage: true, pagesRead: 1, memoriesInserted: 1, inboxCandidates: 0 }, 'It is a single-page site, so Norva read the whole page and learned 1 memories about a.test. 0 are waiting in your inbox to review.'],
    ['unreachable', { ok: false, error: 'unreachable' }, 'Could not scan the site. Check the address and that your AI (Ollama or your cloud key) is set up.'],
    ['unreachable with its reason', { ok: false, error: 'unreachable', reason: 'The page redirects in a loop.' }, 'Could not scan the site: The page redirects in a loop.'],
  ])('%s', (_name, reply, text) => {
    expect(scanOutcome(reply, 'a.test', when)).toBe(text);
  });
});

describe('site cards', () => {
  it('reads the scan state from the site', () => {
    expect(scanStateText({ syncing: true, syncDone: 2, syncTotal: 5 }, when)).toBe('Scanning now · 2 / 5 sections read. This keeps running even if you leave this page.');
    expect(scanStateText({ lastScanAt: null }, when)).toBe('Not scanned yet.');
    expect(scanStateText({ lastScanAt: 9, pagesChosen: 1, pagesSkipped: 4 }, when)).toBe(
      'Last scanned <9>. Norva picked the 1 most useful page and skipped 4 others (blog posts, legal, careers).',
    );
  });

  it('says which pages were read, unchanged or cut short', () => {
    expect(pageLine({ url: '/a', chars: 900, unchanged: true })).toBe('/a: 900 characters, unchanged since the last scan so it was not re-read');
    expect(pageLine({ url: '/b', chars: 4000, passes: 1, planned: 9000 })).toBe('/b: 4000 of 9000 (the rest was left for the next scan) characters, read in 1 pass');
    expect(pageLine({ url: '/c', chars: 10, passes: 2 })).toBe('/c: 10 characters, read in 2 passes');
  });

  it('falls back to the built-in relationships and the address host', () => {
    expect(relationOptions({ relationOptions: [] }).map((o) => o.id)).toEqual(['own', 'employer', 'client', 'vendor', 'other']);
    expect(relationOptions({ relationOptions: [{ id: 'own', label: 'Mine' }, { label: 'no id' }] })).toEqual([{ id: 'own', label: 'Mine', hint: null }]);
    expect(hostOf({ url: 'https://acme.test/about' })).toBe('acme.test');
    expect(hostOf({ host: 'given.test', url: 'https://x.test' })).toBe('given.test');
  });

  it('tells how many full re-reads are left', () => {
    expect(forceTitle({ forceScansRemaining: 1, forceScansAllowed: 2 }, when)).toMatch(/^Ignores what Norva already read and starts over\. 1 of 2 left this month\./);
    expect(forceTitle({ forceScansRemaining: 0, forceScansNextAt: 7 }, when)).toMatch(/The next one is available <7>\./);
  });
});
