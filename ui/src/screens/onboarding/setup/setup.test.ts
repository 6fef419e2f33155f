import { describe, expect, it } from 'vitest';
import { detectedChips, indexSince, progressPercent, scanFinished } from './access';
import { foundChips, parseLinkedinUsername, progressLine, readResearch } from './linkedin';
import { advanceRead, doneLine, failureLine, hostOf, readSitesStatus, type ReadState } from './website';

describe('LinkedIn user name', () => {
  it.each([
    ['a bare name', 'ada-lovelace', 'ada-lovelace'],
    ['a profile address with a query and trailing slash', 'https://www.linkedin.com/in/ada-lovelace/?originalSubdomain=uk', 'ada-lovelace'],
    ['an address without a scheme', 'linkedin.com/in/ada#about', 'ada'],
    ['a leading @', '@ada', 'ada'],
    ['inner white space', ' ada lovelace ', 'adalovelace'],
    ['percent-encoding', 'https://linkedin.com/in/j%C3%BCrgen-m', 'jürgen-m'],
    ['a broken escape kept as typed', 'ada%zz', 'ada%zz'],
    ['a country subdomain', 'https://de.linkedin.com/in/jan/', 'jan'],
  ])('%s', (_, text, username) => {
    expect(parseLinkedinUsername(text)).toEqual({ ok: true, username });
  });

  it.each([
    ['a company page', 'https://www.linkedin.com/company/acme/', true],
    ['nothing', '  ', false],
    ['only an @', '@', false],
  ])('refuses %s', (_, text, company) => {
    expect(parseLinkedinUsername(text)).toEqual({ ok: false, company });
  });

  it('cycles the progress line and stops on the last', () => {
    expect([0, 1, 3, 9].map(progressLine)).toEqual([
      'Finding your public profile...',
      'Reading your About section and experience...',
      'Piecing together who you are...',
      'Piecing together who you are...',
    ]);
  });

  it('shows what the research found', () => {
    const r = readResearch({
      ok: true,
      hasAbout: true,
      rolesFound: 1,
      skillsCount: 12,
      postsRead: 1,
      profile: { ownCompanies: ['Acme', 'Beta'], ownProducts: ['Acme', 'Gizmo'], employers: ['A', 'B', 'C', 'D', 'E', 'F', 'G'] },
    });
    expect(foundChips(r)).toEqual(['About section', '1 role', '12 skills', '1 post read', 'Yours: Acme, Beta, Gizmo', 'Worked at: A, B, C, D, E, F']);
    expect(foundChips(readResearch({ ok: true, rolesFound: 3, postsRead: 0 }))).toEqual(['3 roles']);
  });
});

describe('web site read', () => {
  const start = 1_000_000;
  const reading: ReadState = { siteId: 's1', host: 'acme.com', startedAt: start, state: 'reading', done: 0, total: 0, pages: 0, brand: null, memories: 0, error: null };
  const poll = (site: Record<string, unknown>) => advanceRead(reading, readSitesStatus({ sites: [{ id: 's1', host: 'acme.com', ...site }] })!);

  it.each([
    ['still syncing', { syncing: true, syncDone: 3, syncTotal: 9 }, { state: 'reading', done: 3, total: 9 }],
    ['done with pages', { lastScanAt: start + 5, pageCount: 4, brandName: 'Acme' }, { state: 'done', pages: 4, brand: 'Acme' }],
    ['done with no pages', { lastScanAt: start, pageCount: 0 }, { state: 'failed', error: 'no_pages' }],
    ['an error of this read', { lastScanError: { error: 'fetch_failed', at: start - 999 } }, { state: 'failed', error: 'fetch_failed' }],
    ['pending without a reason', { pending: true }, { state: 'failed', error: 'ai_unavailable' }],
    ['an ISO scan time', { lastScanAt: new Date(start + 10).toISOString(), pageCount: 1 }, { state: 'done', pages: 1 }],
  ])('%s', (_, site, want) => {
    expect(poll(site)).toMatchObject(want);
  });

  it.each([
    ['an error older than the read', { lastScanError: { error: 'old', at: start - 1001 } }],
    ['a scan older than the read', { lastScanAt: start - 5000, pageCount: 3 }],
  ])('ignores %s', (_, site) => {
    expect(poll(site)).toEqual(reading);
  });

  it('says what was read and why a read failed', () => {
    expect(doneLine({ ...reading, pages: 1 })).toBe('Read 1 page from acme.com');
    expect(doneLine({ ...reading, pages: 7, brand: 'Acme' })).toBe('Read 7 pages from Acme');
    expect(failureLine('no_pages', 'acme.com')).toBe(
      'We opened acme.com but found no pages we could read. If the site is built entirely in JavaScript, Norva may not be able to read it yet.',
    );
    expect(failureLine('timeout', null)).toBe('We could not open that site. Check the address is right and the site is online, then try again.');
    expect(hostOf('acme.com/about')).toBe('acme.com');
    expect(readSitesStatus({ relationOptions: 'junk' })!.relationOptions.map((o) => o.id)).toEqual(['own', 'employer', 'client', 'vendor', 'other']);
  });
});

describe('files scan', () => {
  const start = 50_000;
  it('counts only index progress from a second before the scan began', () => {
    expect(indexSince({ index: { phase: 'running', done: 5, total: 10, updatedAt: start - 1000 } }, start)).toEqual({ phase: 'running', done: 5, total: 10 });
    expect(indexSince({ index: { phase: 'done', done: 5, total: 10, updatedAt: start - 1001 } }, start)).toBeNull();
    expect(indexSince({ index: { phase: 'done' } }, start)).toBeNull();
  });

  it('finishes when done or when the index went away after one was seen', () => {
    expect(scanFinished({ phase: 'done', done: 1, total: 1 }, false)).toBe(true);
    expect(scanFinished(null, true)).toBe(true);
    expect(scanFinished(null, false)).toBe(false);
    expect([progressPercent(0, 100), progressPercent(50, 100), progressPercent(120, 100), progressPercent(3, 0)]).toEqual([4, 50, 100, 4]);
  });

  it('names the detected sources with counts above zero', () => {
    const chips = detectedChips({
      scan: { markdownLoose: 3, markdownInVaults: 7, pdf: 0, vaultCount: 2 },
      notion: { found: true, pageCount: 0 },
      brevix: { found: true, noteCount: 4 },
      dictation: { wisprflow: { found: true, label: 'Wispr Flow', noteCount: 2 }, willow: { found: false, label: 'Willow Voice', noteCount: 0 } },
    });
    expect(chips.map((c) => c.label)).toEqual(['Markdown files', 'Obsidian vaults', 'Brevix notes', 'Wispr Flow']);
  });
});
