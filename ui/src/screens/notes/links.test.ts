import { describe, expect, it } from 'vitest';
import { classifyLink, imageSourceAllowed, resolveNote, safeDestination, splitWikiLinks, wikiDestination, type IndexedNote } from './links';

const note = (rel: string, title: string, root = '/home/u/vault'): IndexedNote => {
  const name = rel.split('/').pop()!;
  return {
    path: `${root}/${rel}`,
    base: name.replace(/\.(md|markdown|mdx)$/i, ''),
    name,
    title,
    dir: rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '',
    rel,
    tags: [],
    size: 1,
    mtime: 0,
  };
};

describe('wiki links', () => {
  it('splits text into plain runs and links, label over target, target cut at "#"', () => {
    expect(splitWikiLinks('See [[Project Plan#Goals|plan]] and [[ Ideas ]].')).toEqual([
      'See ',
      { label: 'plan', url: 'wiki:Project%20Plan' },
      ' and ',
      { label: ' Ideas ', url: 'wiki:Ideas' },
      '.',
    ]);
  });

  it.each(['[[a\nb]]', '[[a]b]]', '[[]]', '[a]', '[[a'])('leaves %j as text', (text) => {
    expect(splitWikiLinks(text)).toEqual([text]);
  });
});

describe('destinations', () => {
  it.each([
    ['javascript:alert(1)', ''],
    ['JavaScript:alert(1)', ''],
    [' java\tscript:alert(1)', ''],
    ['VBSCRIPT:x', ''],
    ['data:text/html,<script>', ''],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['https://example.com', 'https://example.com'],
    ['wiki:Plan', 'wiki:Plan'],
    ['notes/a.md', 'notes/a.md'],
  ])('%j keeps %j', (url, kept) => expect(safeDestination(url)).toBe(kept));

  it.each([
    ['data:image/png;base64,AA', true],
    ['data:image/jpeg;base64,AA', true],
    ['data:image/webp;base64,AA', true],
    ['data:image/svg+xml,<svg onload=x>', false],
    ['data:text/plain,x', false],
    ['https://example.com/a.png', true],
    ['http://example.com/a.png', false],
    ['//example.com/a.png', false],
    ['ftp://x/a.png', false],
    ['blob:abc', true],
    ['img/a.png', true],
    ['/home/u/a.png', true],
  ])('image %j allowed: %s', (src, allowed) => expect(imageSourceAllowed(src)).toBe(allowed));
});

describe('link classes', () => {
  const notes = [note('Projects/Project Plan.md', 'Project Plan')];
  const resolve = (t: string) => resolveNote(t, notes);
  it.each([
    [undefined, resolve, { kind: 'external', href: '' }],
    ['#goals', resolve, { kind: 'external', href: '#goals' }],
    ['//cdn.example.com/x', resolve, { kind: 'external', href: '//cdn.example.com/x' }],
    ['mailto:a@b.c', resolve, { kind: 'external', href: 'mailto:a@b.c' }],
    ['wiki:Project%20Plan', resolve, { kind: 'note', target: 'Project Plan', resolved: true }],
    ['wiki:Nowhere', resolve, { kind: 'note', target: 'Nowhere', resolved: false }],
    ['wiki:Nowhere', undefined, { kind: 'note', target: 'Nowhere', resolved: null }],
    ['Projects/Project%20Plan.md', resolve, { kind: 'note', target: 'Projects/Project Plan.md', resolved: true }],
    ['bad%E0%A4%A', resolve, { kind: 'note', target: 'bad%E0%A4%A', resolved: false }],
    ['other.md', undefined, { kind: 'note', target: 'other.md', resolved: false }],
  ] as const)('%j', (url, resolver, expected) => {
    expect(classifyLink(url, resolver)).toEqual(expected);
  });
});

describe('resolving a wiki target', () => {
  // Each note is found by exactly one of the tests, so the order shows.
  const byBase = note('a/Alpha.md', 'Something else');
  const byTitle = note('b/b1.md', 'Alpha');
  const byRel = note('c/alpha.markdown', 'C');
  const deepBase = note('d/Beta.md', 'D');
  const deepTitle = note('e/e1.md', 'Beta');

  it.each([
    ['base before title', [byTitle, byBase], 'alpha', byBase],
    ['title when no base matches', [byTitle, note('x/y.md', 'Y')], ' ALPHA.md ', byTitle],
    ['rel when neither base nor title match', [note('c/c.md', 'C'), note('c/alpha/x.md', 'X')], 'c/c', note('c/c.md', 'C')],
    ['the last component by base', [deepTitle, deepBase], 'somewhere/Beta', deepBase],
    ['the last component by title', [deepTitle], 'somewhere/beta', deepTitle],
    ['a rel ending in the last component', [byRel], 'zzz/alpha', byRel],
    ['nothing', [byBase], 'missing', null],
  ])('%s', (_n, notes, target, expected) => {
    expect(resolveNote(target, notes)).toEqual(expected);
  });

  it('finds the note whose base, title or path is project plan from [[Project Plan#Goals|plan]]', () => {
    const [piece] = splitWikiLinks('[[Project Plan#Goals|plan]]');
    const link = classifyLink(typeof piece === 'string' ? '' : piece!.url);
    expect(link).toEqual({ kind: 'note', target: 'Project Plan', resolved: null });
    for (const n of [note('x/Project Plan.md', 'Other'), note('x/p.md', 'Project Plan'), note('project plan.md', 'Q')]) {
      expect(resolveNote('Project Plan', [n])).toBe(n);
    }
  });

  it('follows a target that is itself an indexed path first', () => {
    const a = note('Alpha.md', 'Alpha');
    const b = note('b.md', a.path);
    expect(wikiDestination(a.path, [b, a])).toBe(a.path);
    expect(wikiDestination('alpha', [b, a])).toBe(a.path);
    expect(wikiDestination('none', [a])).toBeNull();
  });
});
