import { afterEach, describe, expect, it } from 'vitest';
import { readMemory, type Memory } from '../../api/replies/memory';
import { relativeTime } from '../../lib/format';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { applyChange, canContinue, distill, prepareReview, previewMatches, saveRemembered, type Candidate } from './change';
import { DEFAULT_FILTERS, kindTabs, listHeader, listRows, noteDateTime, visibleMemories, type Filters } from './list';
import { placeMenu } from './placement';

const DAY = 24 * 60 * 60 * 1000;
const NOW = Date.UTC(2025, 5, 15, 12);
const mem = (fields: Record<string, unknown>): Memory => readMemory({ text: 'x', ...fields })!;
const ids = (list: readonly Memory[]) => list.map((m) => m.id);

afterEach(() => installBridge(null));

describe('filtering', () => {
  const list = [
    mem({ id: 1, kind: 'fact', confidence: 0.9, updatedAt: NOW - 2 * 3600_000 }),
    mem({ id: 2, kind: 'preference', confidence: 0.7, updatedAt: NOW - 3 * DAY }),
    mem({ id: 3, confidence: 0.3, createdAt: NOW - 20 * DAY }),
    mem({ id: 4, kind: 'decision', updatedAt: 0, createdAt: NOW - 60 * DAY }),
    mem({ id: 5, kind: 'event', confidence: 0.6, updatedAt: NOW - 200 * DAY }),
    mem({ id: 6, kind: 'insight', confidence: 1.7 }),
  ];
  it.each<[string, Partial<Filters>, number[]]>([
    ['no filter', {}, [1, 2, 3, 4, 5, 6]],
    ['a kind; a missing kind is a fact', { kind: 'fact' }, [1, 3]],
    ['24h', { when: 'day' }, [1]],
    ['7d', { when: 'week' }, [1, 2]],
    ['30d uses createdAt when updatedAt is 0', { when: 'month' }, [1, 2, 3]],
    ['90d', { when: 'quarter' }, [1, 2, 3, 4]],
    ['High (confidence is clamped to 1)', { confidence: 'high' }, [1, 6]],
    ['Medium+ keeps the memory without confidence', { confidence: 'medium' }, [1, 2, 4, 5, 6]],
    ['Needs review leaves out the memory without confidence', { confidence: 'review' }, [3]],
  ])('%s', (_n, f, want) => {
    const got = visibleMemories(list, { ...DEFAULT_FILTERS, ...f }, NOW);
    expect(ids(got).sort()).toEqual(want);
  });
});

describe('sorting', () => {
  it('newest breaks ties by the larger numeric id', () => {
    const list = [mem({ id: 9, updatedAt: 100 }), mem({ id: 10, updatedAt: 100 }), mem({ id: '11', updatedAt: 50 }), mem({ id: 2, updatedAt: 200 })];
    expect(ids(visibleMemories(list, { ...DEFAULT_FILTERS, sort: 'newest' }, NOW))).toEqual([2, 10, 9, '11']);
  });

  it('best ranks by score, then by the note date at noon over the row time', () => {
    const list = [
      mem({ id: 1, importance: 3, updatedAt: NOW }),
      mem({ id: 2, importance: 3, noteDate: '2030-01-02', updatedAt: 1 }),
      mem({ id: 3, importance: 5 }),
      mem({ id: 4, importance: 3, confidence: 0.2 }),
      mem({ id: 5, importance: 3, noteDate: '2030-02-30', updatedAt: 5 }),
    ];
    expect(ids(visibleMemories(list, DEFAULT_FILTERS, NOW))).toEqual([3, 2, 1, 5, 4]);
  });

  it.each<[Filters['sort'], Array<number | string | null>]>([
    // a missing confidence counts as -1; ties go by score
    ['confidence', [4, 3, 2, 1]],
    // a missing importance counts as 0 (though 3 in the score); ties go by score
    ['importance', [1, 3, 2, 4]],
  ])('%s', (sort, want) => {
    const list = [
      mem({ id: 1, importance: 5 }),
      mem({ id: 2, importance: 2, confidence: 0.9 }),
      mem({ id: 3, importance: 2, confidence: 0.9, quality: 5 }),
      mem({ id: 4, confidence: 0.95 }),
    ];
    expect(ids(visibleMemories(list, { ...DEFAULT_FILTERS, sort }, NOW))).toEqual(want);
  });

  it.each([
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2024-13-01', false],
    ['24-01-01', false],
    [null, false],
  ])('note date %s is valid: %s', (d, ok) => {
    const t = noteDateTime(d);
    expect(t !== null).toBe(ok);
    if (t !== null) expect(new Date(t).getHours()).toBe(12);
  });
});

describe('tabs, header and rows', () => {
  it('tabs list the kinds of the loaded list, else of the statistics, in the fixed order', () => {
    const list = [mem({ kind: 'decision' }), mem({}), mem({ kind: 'decision' })];
    const tabs = kindTabs(list, { active: 40, byKind: { insight: 4, fact: 30, relationship: 0 } });
    expect(tabs.map((t) => `${t.label} ${t.count}`)).toEqual(['All 3', 'Facts 1', 'Decisions 2', 'Insights 4']);
  });

  it.each([
    ['', 'best', 5, 5, 'Best first'],
    ['', 'newest', 3, 5, 'Newest · 3 of 5'],
    ['tea', 'best', 2, 2, 'Matching "tea"'],
    ['tea', 'confidence', 1, 2, 'Matching "tea" · 1 of 2'],
  ] as const)('header for %j sorted %s', (q, sort, shown, loaded, text) => expect(listHeader(q, sort, shown, loaded)).toBe(text));

  it('with Show replaced a newer memory is followed by the one it replaced, dimmed, as a fact', () => {
    const newer = mem({ id: 2, kind: 'decision', supersedes: { id: 1, text: 'old', kind: 'decision', status: 'replaced' } });
    const old = mem({ id: 3, status: 'replaced' });
    expect(listRows([newer, old], false).map((r) => [r.memory.id, r.dimmed])).toEqual([
      [2, false],
      [3, true],
    ]);
    const rows = listRows([newer, old], true);
    expect(rows.map((r) => [r.memory.id, r.memory.kind, r.dimmed, r.replaced])).toEqual([
      [2, 'decision', false, false],
      [1, 'fact', true, true],
      [3, 'fact', true, false],
    ]);
  });

  it.each([
    [30_000, 'just now'],
    [5 * 60_000, '5m ago'],
    [3 * 3600_000, '3h ago'],
    [4 * DAY, '4d ago'],
    [75 * DAY, '2mo ago'],
    [800 * DAY, '2y ago'],
  ])('a row %i ms old reads %s', (ago, text) => expect(relativeTime(NOW - ago, NOW)).toBe(text));
});

describe('distilling and the local preview', () => {
  it('three sentences: a preference, a decision, and one too short', () => {
    expect(distill('i prefer tea over coffee. We will launch on Monday! Ok.').map((c) => [c.text, c.kind])).toEqual([
      ['I prefer tea over coffee.', 'preference'],
      ['We will launch on Monday.', 'decision'],
    ]);
  });

  it('splits at newlines, drops one end mark, keeps at most six', () => {
    const text = 'Alpha beta gamma?\n\nDelta epsilon zeta\nEta theta iota.  Kappa lambda mu. Nu xi omicron. Pi rho sigma. Tau upsilon phi.';
    const got = distill(text);
    expect(got.map((c) => c.text)).toEqual([
      'Alpha beta gamma.',
      'Delta epsilon zeta.',
      'Eta theta iota.',
      'Kappa lambda mu.',
      'Nu xi omicron.',
      'Pi rho sigma.',
    ]);
    expect(got.every((c) => c.kind === 'fact')).toBe(true);
  });

  it('a decimal number does not split a sentence, since no space follows its point', () => {
    expect(distill('We are moving the price to 49.99 per month').map((c) => c.kind)).toEqual(['decision']);
  });

  it('matches loaded memories by the topic words longer than three letters, first eight', () => {
    const list = Array.from({ length: 12 }, (_, i) => mem({ id: i, text: i % 2 ? `The Pricing page ${i}` : `Other ${i}` }));
    expect(previewMatches(list, 'old pricing').map((c) => c.id)).toEqual([1, 3, 5, 7, 9, 11]);
    expect(previewMatches([...list, ...list], 'PRICING')).toHaveLength(8);
    expect(previewMatches(list, 'the old $30 fee')).toEqual([]);
  });

  it.each([
    ['remember', 'short text', '', '', false],
    ['remember', ' eleven char ', '', '', true],
    ['forget', '', 'ab ', '', false],
    ['forget', '', 'abc', '', true],
    ['update', '', 'abc', ' x ', false],
    ['update', '', 'abc', 'now', true],
  ] as const)('%s continues with %j %j %j: %s', (mode, text, topic, repl, ok) => expect(canContinue(mode, text, topic, repl)).toBe(ok));
});

describe('applying what was reviewed', () => {
  const plan = {
    memories: [
      { id: 11, text: 'Price is $30', newText: 'Price is $50' },
      { id: 12, text: 'We charge $30', newText: 'We charge $50' },
      { id: 13, text: '$30 tier', newText: '$50 tier' },
    ],
    files: [{ path: '/h/pricing.md', name: 'pricing.md', matches: 2 }, { path: '/h/old.md', name: 'old.md', matches: 1 }],
  };
  const loaded = [mem({ id: 1, text: 'the pricing was 30' })];

  it('update sends only the plan memories and notes left checked', async () => {
    const tb = shell({ forget_plan: { value: plan }, forget_apply: { value: { filesChanged: 1 } } });
    const review = await prepareReview('update', ' $30 pricing ', ' $50 ', loaded);
    expect(tb.callsOf('forget_plan')[0]?.args).toEqual({ topic: '$30 pricing', mode: 'update', replacement: '$50', root: null });
    expect(review.candidates.map((c) => [c.id, c.newText])).toEqual([
      [11, 'Price is $50'],
      [12, 'We charge $50'],
      [13, '$50 tier'],
    ]);
    const checked = review.candidates.filter((c) => c.id !== 12);
    const out = await applyChange({ mode: 'update', topic: '$30 pricing', replacement: '$50', rewriteNotes: true, review, checked, checkedFiles: [review.files[1]!] });
    expect(tb.callsOf('forget_apply')[0]?.args).toEqual({
      topic: '$30 pricing',
      mode: 'update',
      memories: [plan.memories[0], plan.memories[2]],
      files: [plan.files[1]],
    });
    expect(out).toEqual({ error: null, saved: 0, filesRewritten: 1, filesLeft: [], notesSkipped: false });
    expect(tb.callsOf('forget')).toHaveLength(0);
  });

  it('the notes the brain left are named with why, and none counts as rewritten', async () => {
    const reason = 'It changed since the plan was made, so it was left as it is.';
    const left = [{ path: '/n/a.md', reason }, '/n/b.md', 7];
    shell({ forget_plan: { value: plan }, forget_apply: { value: { applied: true, filesChanged: 0, filesLeft: left } } });
    const review = await prepareReview('update', '$30 pricing', '$50', loaded);
    const out = await applyChange({ mode: 'update', topic: '$30 pricing', replacement: '$50', rewriteNotes: true, review, checked: review.candidates, checkedFiles: review.files });
    expect(out.filesRewritten).toBe(0);
    expect(out.filesLeft).toEqual([{ path: '/n/a.md', reason }, { path: '/n/b.md', reason: null }]);
  });

  it('with rewriting off no notes are sent, and the count of rewritten notes is 0', async () => {
    const tb = shell({ forget_plan: { value: plan }, forget_apply: { value: { applied: true } } });
    const review = await prepareReview('forget', 'pricing', '', loaded);
    const out = await applyChange({ mode: 'forget', topic: 'pricing', replacement: '', rewriteNotes: false, review, checked: review.candidates, checkedFiles: review.files });
    expect(tb.callsOf('forget_apply')[0]?.args).toMatchObject({ files: [] });
    expect(out.filesRewritten).toBe(0);
  });

  it('offline: the local preview, then forget by id and remember the new wording at 0.95', async () => {
    const tb = shell({
      forget_plan: { value: { memories: [], files: [], unavailable: true } },
      forget: { value: { forgotten: 1 } },
      remember: { value: { saved: 1 } },
    });
    const review = await prepareReview('update', 'pricing', 'We charge $50', loaded);
    expect(review.plan).toBeNull();
    expect(review.candidates.map((c) => c.id)).toEqual([1]);
    const out = await applyChange({ mode: 'update', topic: 'pricing', replacement: 'We charge $50', rewriteNotes: true, review, checked: review.candidates, checkedFiles: [] });
    expect(tb.callsOf('forget_apply')).toHaveLength(0);
    expect(tb.callsOf('forget')[0]?.args).toEqual({ ids: [1] });
    expect(tb.callsOf('remember')[0]?.args).toEqual({
      items: [{ kind: 'fact', text: 'We charge $50', entities: [], confidence: 0.95, sourceTitle: 'You updated this' }],
    });
    expect(out).toEqual({ error: null, saved: 0, filesRewritten: 0, filesLeft: [], notesSkipped: true });
  });

  it('a failed apply falls back to forgetting the checked ids', async () => {
    const tb = shell({ forget_plan: { value: plan }, forget_apply: { error: 'timed out' }, forget: { value: { forgotten: 2 } } });
    const review = await prepareReview('forget', 'pricing', '', loaded);
    const out = await applyChange({ mode: 'forget', topic: 'pricing', replacement: '', rewriteNotes: true, review, checked: review.candidates.slice(0, 2), checkedFiles: [] });
    expect(tb.callsOf('forget')[0]?.args).toEqual({ ids: [11, 12] });
    expect(out).toMatchObject({ error: null, notesSkipped: true });
  });

  it.each([
    ['forget fails', { forget: { value: { forgotten: 0, unavailable: true } }, remember: { value: { saved: 1 } } }, /Nothing was changed/],
    ['the new wording is not saved', { forget: { value: { forgotten: 1 } }, remember: { value: { saved: 0, unavailable: true } } }, /^The old facts were forgotten, but the new wording was not saved: adding a memory by hand is not available\./],
  ])('offline, %s: the outcome says so', async (_n, commands, message) => {
    shell({ forget_plan: { value: { unavailable: true } }, ...commands });
    const review = await prepareReview('update', 'pricing', 'new', loaded);
    const out = await applyChange({ mode: 'update', topic: 'pricing', replacement: 'new', rewriteNotes: false, review, checked: review.candidates, checkedFiles: [] });
    expect(out.error).toMatch(message);
  });

  it.each([
    [{ value: { saved: 2 } }, null],
    [{ value: { saved: 0, unavailable: true } }, /^Adding a memory by hand is not available: .* Nothing was saved, and what you wrote is still here\.$/],
    [{ value: { saved: 0 } }, /^Adding a memory by hand is not available/],
    [{ error: 'Command remember not found' }, /^Adding a memory by hand is not available/],
    [{ value: { ok: false, error: 'Store is full.' } }, /Store is full/],
  ])('remember %j', async (script, error) => {
    const tb = shell({ remember: script });
    const picked: Candidate[] = distill('I prefer tea over coffee. We will launch on Monday.');
    const out = await saveRemembered(picked);
    expect(tb.callsOf('remember')[0]?.args).toEqual({
      items: [
        { kind: 'preference', text: 'I prefer tea over coffee.', entities: [], confidence: 0.9, sourceTitle: 'You told Norva' },
        { kind: 'decision', text: 'We will launch on Monday.', entities: [], confidence: 0.9, sourceTitle: 'You told Norva' },
      ],
    });
    if (error === null) expect(out).toMatchObject({ error: null, saved: 2 });
    else expect(out.error).toMatch(error);
  });
});

describe('menu placement', () => {
  const vp = { width: 1000, height: 700 };
  const btn = (left: number, top: number, width = 100, height = 30) => ({ left, right: left + width, top, bottom: top + height });
  it.each([
    ['below, right edges aligned, at least 240 wide', btn(600, 100), 200, { left: 460, top: 134, width: 240, maxHeight: 320, below: true }],
    ['a wide button sets the width', btn(100, 100, 300), 200, { left: 100, width: 300 }],
    ['kept 12 px inside the left edge', btn(20, 100), 200, { left: 12 }],
    ['kept 12 px inside the right edge', btn(900, 100, 120), 200, { left: 1000 - 12 - 240 }],
    ['short room below but more above: opens upward', btn(600, 560), 150, { below: false, top: 560 - 4 - 150, maxHeight: 320 }],
    ['short room below and less above: stays below', btn(600, 150, 100, 400), 150, { below: true, maxHeight: 700 - 12 - 554 }],
    ['at least 200 below: stays below', btn(600, 450), 300, { below: true, maxHeight: 700 - 12 - 484 }],
    ['upward menus are capped at 320 and sit against the button', btn(600, 650), 500, { below: false, maxHeight: 320, top: 650 - 4 - 320 }],
  ])('%s', (_n, b, h, want) => expect(placeMenu(b, vp, h)).toMatchObject(want));

  it('a narrow window makes the menu no wider than the window less 24 px', () => {
    expect(placeMenu(btn(10, 10), { width: 200, height: 700 }, 100)).toMatchObject({ width: 176, left: 12 });
  });
});
