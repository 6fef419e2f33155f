import { describe, expect, it } from 'vitest';
import { DEFAULT_TERMS, readListing, readMyListings, readTerms, type Listing } from '../../api/replies/market';
import { config } from '../../config';
import { categoriesOf, featuredListing, getState, matches, orderedSamples, runnableFiles } from './catalog';
import { badge, removeQuestion, rowActions } from './mine';
import {
  buyersCard,
  emptyDraft,
  extraFilePath,
  MB,
  moveSample,
  normalVideoUrl,
  parsePrice,
  priceHint,
  PRICE_PRESETS,
  priceValid,
  removeSample,
  savePayload,
  stepValid,
  takeSamples,
  type Draft,
  type FormState,
} from './listing';

const terms = DEFAULT_TERMS;
const domains = config.videoDomains;

const listing = (fields: Record<string, unknown>): Listing => readListing({ id: 'x', name: 'X', ...fields })!;

const sample = (src: string) => ({ type: 'image', src });
const demo = [
  { role: 'user', text: 'Make a post' },
  { role: 'bot', text: 'Here it is' },
];

describe('catalogue', () => {
  it.each([
    [1, ['b', 'a', 'c']],
    [0, ['a', 'b', 'c']],
    [7, ['a', 'b', 'c']],
    [-1, ['a', 'b', 'c']],
  ])('cover %i puts its sample first and keeps the rest in order', (cover, want) => {
    const l = listing({ samples: ['a', 'b', 'c'].map(sample), cover });
    expect(orderedSamples(l.samples, l.cover).map((s) => s.src)).toEqual(want);
  });

  it('features the first paid listing the user lacks, with two demo turns and a sample', () => {
    const full = { demo, samples: [sample('s')], priceCents: 900 };
    const list = [
      listing({ ...full, id: 'owned' }),
      listing({ ...full, id: 'soon', comingSoon: true }),
      listing({ ...full, id: 'free', priceCents: 0 }),
      listing({ ...full, id: 'short', demo: demo.slice(0, 1) }),
      listing({ ...full, id: 'bare', samples: [] }),
      listing({ ...full, id: 'pick' }),
      listing({ ...full, id: 'later' }),
    ];
    expect(featuredListing(list, new Set(['owned']))?.id).toBe('pick');
    expect(featuredListing(list.slice(0, 5), new Set(['owned']))).toBeNull();
  });

  it.each([
    [null, '', true],
    ['Sales', '', false],
    ['Content', '', true],
    [null, 'CAROUSEL', true],
    [null, 'weekly', true],
    [null, 'content', true],
    [null, 'invoice', false],
    ['Sales', 'carousel', false],
  ])('category %s, search %j → %s', (cat, q, want) => {
    const l = listing({ name: 'Carousel maker', tagline: 'Posts', category: 'Content', capabilities: ['Writes a weekly thread'] });
    expect(matches(l, cat, q)).toBe(want);
  });

  it('lists categories once, in order', () => {
    expect(categoriesOf([listing({ category: 'B' }), listing({ category: 'A' }), listing({ category: 'B' }), listing({})])).toEqual(['B', 'A']);
  });

  it('finds the files that can run', () => {
    expect(runnableFiles(['instructions.md', 'scripts/post.py', 'files/page.HTML', 'memory/notes.md', 'run.sh', 'data.json'])).toEqual([
      'scripts/post.py',
      'files/page.HTML',
      'run.sh',
    ]);
  });

  it('gets: owned beats all, a paid listing is never for sale, free needs a sign-in', () => {
    const free = listing({ priceCents: 0 });
    const paid = listing({ priceCents: 2900 });
    const out = { signedIn: false, purchases: [] };
    const inn = { signedIn: true, purchases: [] };
    expect(getState(free, out, false, null).kind).toBe('signIn');
    expect(getState(free, inn, false, null).kind).toBe('getFree');
    expect(getState(paid, inn, false, null).kind).toBe('notForSale');
    expect(getState({ ...paid, comingSoon: true }, inn, false, null).kind).toBe('comingSoon');
    const owned = { signedIn: true, purchases: [{ botId: 'x', bot: null, installedId: 'b1', version: '1', updateAvailable: null, canRate: false, useCount: 0, myRating: null, myNote: '', paidAt: null }] };
    expect(getState(paid, owned, false, null)).toMatchObject({ kind: 'owned', installedId: 'b1' });
    expect(getState(paid, owned, true, null).kind).toBe('installing');
  });
});

describe('video link', () => {
  it.each([
    ['youtu.be/abc123', 'https://youtu.be/abc123'],
    ['https://www.youtube.com/watch?v=1', 'https://www.youtube.com/watch?v=1'],
    ['www.youtube-nocookie.com/embed/x', 'https://www.youtube-nocookie.com/embed/x'],
    ['loom.com/share/abc', 'https://loom.com/share/abc'],
    ['https://player.vimeo.com/video/1', 'https://player.vimeo.com/video/1'],
    ['acme.wistia.com/medias/x', 'https://acme.wistia.com/medias/x'],
    ['fast.wistia.net/embed/x', 'https://fast.wistia.net/embed/x'],
    ['wi.st/abc', 'https://wi.st/abc'],
    ['https://vimeo.com/', null],
    ['vimeo.com', null],
    ['notvimeo.com/1', null],
    ['vimeo.com.evil.io/1', null],
    ['ftp://vimeo.com/1', null],
    ['javascript://vimeo.com/1', null],
    ['https://example.com/watch', null],
  ])('%s → %s', (given, want) => expect(normalVideoUrl(given, domains)).toBe(want));

  it('knows the eight domains from the setting', () => expect(domains).toHaveLength(8));
});

describe('price', () => {
  it.each([
    ['29', 2900],
    ['4.99', 499],
    ['5', 500],
    ['0', 0],
    ['.5', 50],
    ['19.999', 2000],
    ['', null],
    ['$5', null],
    ['5,00', null],
    ['-5', null],
    ['1e3', null],
  ])('%j → %s cents', (text, cents) => expect(parsePrice(text)).toBe(cents));

  it.each([
    [0, true],
    [499, false],
    [500, true],
    [29900, true],
    [29901, false],
    [null, false],
  ])('%s cents valid: %s', (cents, ok) => expect(priceValid(cents, terms)).toBe(ok));

  it('hints by validity, and every preset is valid', () => {
    expect(priceHint(499, terms)).toBe('Pick Free or a price from $5 to $299.');
    expect(priceHint(500, terms)).toBe('Not sure? $29 is a good start. You can change it any time.');
    expect(PRICE_PRESETS.every((c) => priceValid(c, terms))).toBe(true);
    expect(readTerms({ minCents: 100, categories: [] })).toMatchObject({ minCents: 100, maxCents: 29900, categories: DEFAULT_TERMS.categories });
  });
});

describe('samples', () => {
  const img = (name: string, mb = 1) => ({ name, type: 'image/png', size: mb * MB });

  it('keeps 12 and refuses the 13th', () => {
    const r = takeSamples([], Array.from({ length: 13 }, (_, i) => img(`s${i}.png`, 0.5)));
    expect(r.taken).toHaveLength(12);
    expect(r.error).toBe('12 samples at most.');
  });

  it.each([
    [[img('big.png', 4.5)], 'big.png is 4.5 MB. Images must be under 4.0 MB.'],
    [[{ name: 'clip.mp4', type: 'video/mp4', size: 13 * MB }], 'clip.mp4 is 13 MB. Videos must be under 12 MB.'],
    [[{ name: 'notes.pdf', type: 'application/pdf', size: 10 }], 'notes.pdf is not an image or an MP4, WebM or QuickTime video.'],
  ])('refuses %j', (files, error) => {
    const r = takeSamples([], files);
    expect(r).toEqual({ taken: [], error });
  });

  it('refuses a file that would bring the total to 30 MB, keeps the rest, and shows the first problem', () => {
    const have = [{ name: 'a', type: 'video/mp4', size: 11 * MB }, { name: 'b', type: 'video/mp4', size: 11 * MB }];
    const r = takeSamples(have, [{ name: 'c.mov', type: 'video/quicktime', size: 8 * MB }, img('d.png', 3.9), img('e.png', 4.2)]);
    expect(r.taken.map((f) => f.name)).toEqual(['d.png']);
    expect(r.error).toBe('Samples must add up to under 30 MB.');
  });

  it('moves and removes keep the cover on its sample', () => {
    expect(moveSample(['a', 'b', 'c', 'd'], 1, 1, 3)).toEqual({ list: ['a', 'c', 'd', 'b'], cover: 3 });
    expect(moveSample(['a', 'b', 'c', 'd'], 1, 3, 0)).toEqual({ list: ['d', 'a', 'b', 'c'], cover: 2 });
    expect(removeSample(['a', 'b', 'c'], 2, 0)).toEqual({ list: ['b', 'c'], cover: 1 });
    expect(removeSample(['a', 'b', 'c'], 1, 1)).toEqual({ list: ['a', 'c'], cover: 0 });
  });

  it.each([
    ['notes v2.md', 'files/notes-v2.md'],
    ['a  b?.txt', 'files/a-b-.txt'],
  ])('extra file %j stored as %s', (name, path) => expect(extraFilePath({ name, type: '', size: 10 })).toEqual({ path }));

  it('refuses hidden and large extra files', () => {
    expect(extraFilePath({ name: '.env', type: '', size: 10 })).toEqual({ error: ".env can't go in a bot. Hidden files are left out." });
    expect(extraFilePath({ name: 'big.md', type: '', size: 201 * 1024 })).toEqual({ error: 'big.md is over 200 KB. Bots are plain text files.' });
  });
});

describe('listing form', () => {
  const full: Draft = {
    ...emptyDraft(terms),
    name: 'Reel',
    tagline: 'Shorts daily',
    description: 'Makes three shorts a day from your posts.',
    publisherName: 'Acme',
    publisherLinkedin: 'https://linkedin.com/company/acme',
    instructions: '# Reel',
    capabilities: ['Cuts clips', 'Writes hooks'],
    category: 'Video',
    demo: [
      { role: 'user', text: 'Cut this' },
      { role: 'bot', text: 'Done' },
    ],
  };
  const captioned = [{ caption: 'One' }, { caption: 'Two' }, { caption: 'Six' }];
  const form = (draft: Partial<Draft>, extra: Partial<FormState> = {}): FormState => ({
    draft: { ...full, ...draft },
    samples: captioned,
    terms,
    domains,
    price: 2900,
    ...extra,
  });

  it.each<[string, Parameters<typeof stepValid>[0], Partial<Draft>, Partial<FormState>, boolean]>([
    ['full basics', 'Basics', {}, {}, true],
    ['a one-letter name', 'Basics', { name: 'R ' }, {}, false],
    ['a short description', 'Basics', { description: 'Too short for it.' }, {}, false],
    ['no site and no LinkedIn', 'Basics', { publisherLinkedin: ' ' }, {}, false],
    ['blank instructions', 'Basics', { instructions: '  \n' }, {}, false],
    ['three captioned samples', 'Samples', {}, {}, true],
    ['two samples', 'Samples', {}, { samples: captioned.slice(0, 2) }, false],
    ['a one-letter caption', 'Samples', {}, { samples: [...captioned.slice(0, 2), { caption: 'x ' }] }, false],
    ['a bad video link', 'Samples', { videoUrl: 'https://vimeo.com/' }, {}, false],
    ['two turns of one role', 'Demo conversation', { demo: [{ role: 'user', text: 'a' }, { role: 'user', text: 'b' }] }, {}, false],
    ['a blank turn does not count', 'Demo conversation', { demo: [{ role: 'user', text: 'a' }, { role: 'bot', text: ' ' }] }, {}, false],
    ['no category', 'What it does', { category: '' }, {}, false],
    ['one capability', 'What it does', { capabilities: ['x'] }, {}, false],
    ['no named tool', 'What it does', { tools: [{ name: ' ', required: true, note: '' }] }, {}, false],
    ['a free price', 'Price', {}, { price: 0 }, true],
    ['$4.99', 'Price', {}, { price: 499 }, false],
    ['everything', 'Review and submit', {}, {}, true],
    ['everything but the price', 'Review and submit', {}, { price: null }, false],
  ])('%s: %s valid is %s', (_, step, draft, extra, want) => expect(stepValid(step, form(draft, extra))).toBe(want));

  it('buyers see the thumbnail or an image cover, the chip, and stand-ins for blanks', () => {
    const cover = { data: 'data:image/png;base64,AA', type: 'image/png' };
    expect(buyersCard(full, 0, { thumbnail: null, coverSample: cover })).toEqual({
      image: cover.data, chip: 'Free', name: 'Reel', tagline: 'Shorts daily', price: 'Free',
    });
    const blank = emptyDraft(terms);
    expect(buyersCard(blank, 1900, { thumbnail: 'data:image/webp;base64,T', coverSample: null })).toEqual({
      image: 'data:image/webp;base64,T', chip: null, name: "Your bot's name", tagline: 'One line on what the buyer gets.', price: '$19',
    });
    expect(buyersCard(full, 1999, { thumbnail: null, coverSample: { data: 'data:video/mp4;base64,V', type: 'video/mp4' } })).toMatchObject({ image: null, chip: 'Video', price: '$19.99' });
  });

  it('saves trimmed fields, only filled rows, and samples with the cover for a new listing', () => {
    const draft: Draft = {
      ...full,
      name: ' Reel ',
      demo: [...full.demo, { role: 'user', text: '   ' }],
      tools: [{ name: ' Claude Code ', required: true, note: ' ' }, { name: '', required: false, note: 'x' }, { name: 'ElevenLabs', required: false, note: 'voice' }],
      needsConnectors: 'YouTube\n\n  TikTok ',
      videoUrl: 'youtu.be/abc123',
    };
    const samples = [{ name: 'a.mp4', type: 'video/mp4', size: 1, data: 'data:video/mp4;base64,AA', caption: ' Clip ', poster: 'data:image/webp;base64,P' }];
    const p = savePayload({ draft, price: 2900, samples, cover: 0, samplesChanged: false, thumbnail: null, icon: 'data:image/png;base64,I', thumbnailChanged: false, iconChanged: false, domains, submit: true });
    expect(p).toMatchObject({
      name: 'Reel',
      demo: full.demo,
      tools: [{ name: 'Claude Code', required: true }, { name: 'ElevenLabs', required: false, note: 'voice' }],
      needs: { ai: 'Claude, through Claude Code', connectors: ['YouTube', 'TikTok'], setup: [] },
      files: [{ path: 'instructions.md', content: '# Reel' }],
      samples: [{ type: 'video', data: 'data:video/mp4;base64,AA', caption: 'Clip', poster: 'data:image/webp;base64,P' }],
      cover: 0,
      icon: 'data:image/png;base64,I',
      videoUrl: 'https://youtu.be/abc123',
      category: 'Video',
      submit: true,
    });
    expect(p).not.toHaveProperty('thumbnail');
    expect(p).not.toHaveProperty('id');
    const again = savePayload({ draft: { ...draft, id: 'L1', videoUrl: 'vimeo.com' }, price: 0, samples, cover: 0, samplesChanged: false, thumbnail: null, icon: null, thumbnailChanged: true, iconChanged: false, domains, submit: false });
    expect(again).toMatchObject({ id: 'L1', thumbnail: '' });
    for (const k of ['samples', 'cover', 'icon', 'videoUrl', 'submit']) expect(again).not.toHaveProperty(k);
  });
});

describe('my listings', () => {
  const row = (fields: Record<string, unknown>) => readMyListings({ listings: [{ id: 'l', name: 'Reel', ...fields }] })[0]!;
  it.each([
    [{ status: 'draft' }, 'Draft', ['continue'], 'delete'],
    [{ status: 'review' }, 'In review', ['preview', 'edit'], 'delete'],
    [{ status: 'rejected' }, 'Changes requested', ['fix'], 'delete'],
    [{ status: 'live', url: 'https://x.io/reel' }, 'Live', ['view', 'edit'], 'unlist'],
    [{ status: 'live', pendingUpdate: 'review' }, 'Live, update in review', ['edit'], 'unlist'],
    [{ status: 'live', pendingUpdate: { status: 'rejected' } }, 'Live, update needs changes', ['edit'], 'unlist'],
    [{ status: 'live', pendingUpdate: 'draft' }, 'Live, update not sent', ['edit'], 'unlist'],
    [{ status: 'unlisted' }, 'Unlisted', ['edit'], 'unlist'],
    [{ status: 'draft', sales: 2 }, 'Draft', ['continue'], 'unlist'],
    [{ status: 'bogus' }, 'Draft', ['continue'], 'delete'],
  ])('%j reads %s', (fields, text, main, remove) => {
    const l = row(fields);
    expect(badge(l)).toBe(text);
    expect(rowActions(l)).toEqual({ main, remove });
  });

  it('asks before removing, naming the listing or the draft', () => {
    expect(removeQuestion(row({ status: 'live' }), 'unlist')).toBe("Unlist Reel? Buyers keep what they bought, new buyers can't find it.");
    expect(removeQuestion(row({ status: 'draft', name: '' }), 'delete')).toBe("Delete this draft? This can't be undone.");
  });
});
