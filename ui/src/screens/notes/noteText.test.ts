import { describe, expect, it } from 'vitest';
import { applyEnhancement, countWords, dropFrontMatter, lengthChip, noteLabel, outline, parseFrontMatter, readingMinutes } from './noteText';

describe('length of a note', () => {
  it.each([
    ['', 0],
    ['one  two\nthree\tfour', 4],
    ['before\n```js\nconst a = 1; const b = 2;\n```\nafter', 2],
    ['a ```x y z``` b', 2],
    // An unclosed fence is prose: only a closed block is skipped.
    ['a ``` b c', 4],
  ])('counts the words of %j as %i', (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it.each([
    [0, 1],
    [109, 1],
    [330, 2],
    [329, 1],
    [1000, 5],
  ])('reads %i words in %i min', (words, minutes) => {
    expect(readingMinutes(words)).toBe(minutes);
  });

  it('says both in the chip', () => {
    expect(lengthChip(Array.from({ length: 440 }, () => 'w').join(' '))).toBe('440 words · 2 min');
  });
});

describe('outline', () => {
  it('lists ATX headings without their marks or closing hashes', () => {
    const text = '# Title\ntext\n## Goals ##\n####### seven\n#nospace\n   # indented\n###### Six\n```\n# in code\n```';
    expect(outline(text)).toEqual([
      { level: 1, text: 'Title' },
      { level: 2, text: 'Goals' },
      { level: 6, text: 'Six' },
      { level: 1, text: 'in code' },
    ]);
  });
});

describe('front matter', () => {
  it.each([
    ['---\ntitle: x\n---\n\n\nBody', 'Body'],
    ['---\ntitle: x\n---', ''],
    ['---\ntitle: x\nno close', '---\ntitle: x\nno close'],
    ['No front matter\n---\n', 'No front matter\n---\n'],
    ['--- a\n---b\nrest', 'rest'],
  ])('the renderer shows %j as %j', (text, shown) => {
    expect(dropFrontMatter(text)).toBe(shown);
  });

  it('parses lines and body, and an empty block as no lines', () => {
    expect(parseFrontMatter('---\na: 1\nb: 2\n---\nbody\n')).toEqual({ present: true, lines: ['a: 1', 'b: 2'], body: 'body\n' });
    expect(parseFrontMatter('---\n---\nbody')).toEqual({ present: true, lines: [], body: 'body' });
    expect(parseFrontMatter('---\nx: 1\n---')).toEqual({ present: true, lines: ['x: 1'], body: '' });
    expect(parseFrontMatter('# plain')).toEqual({ present: false, lines: [], body: '# plain' });
  });

  it.each([
    ['a note without front matter gets a block, a blank line and the untouched text', '# Plan\n\nText', { kind: 'title', value: 'Plan' }, '---\ntitle: Plan\n---\n\n# Plan\n\nText'],
    ['an existing title is replaced, whatever its case', '---\nTitle: Old\ndate: 1\n---\nBody', { kind: 'title', value: 'New' }, '---\ntitle: New\ndate: 1\n---\nBody'],
    ['a value with a colon or a hash is quoted', '---\n---\nBody', { kind: 'summary', value: 'Plan: ship #1 "now"' }, '---\nsummary: "Plan: ship #1 \\"now\\""\n---\nBody'],
    ['a summary is appended after the other lines', '---\ntitle: T\n---\nBody', { kind: 'summary', value: 'Short.' }, '---\ntitle: T\nsummary: Short.\n---\nBody'],
    ['a YAML block list of tags becomes one inline list, old names first', '---\ntags:\n  - work\n  - "plans"\n- x\nother: 1\n---\nB', { kind: 'tags', value: ['plans', 'q3'] }, '---\ntags: [work, plans, x, q3]\nother: 1\n---\nB'],
    ['an inline list keeps its names, unquoted, and adds the new ones', "---\ntags: ['a', \"b\", c]\n---\nB", { kind: 'tags', value: ['c', 'd'] }, '---\ntags: [a, b, c, d]\n---\nB'],
    ['an empty inline list takes the new tags', '---\ntags: []\n---\nB', { kind: 'tags', value: ['x'] }, '---\ntags: [x]\n---\nB'],
    ['tags are added to a note without front matter', 'Hello', { kind: 'tags', value: ['x', 'y'] }, '---\ntags: [x, y]\n---\n\nHello'],
  ] as const)('%s', (_name, text, enhancement, expected) => {
    expect(applyEnhancement(text, enhancement)).toBe(expected);
  });
});

describe('note names', () => {
  it.each([
    ['Plan.md', 'Plan'],
    ['Plan.MARKDOWN', 'Plan'],
    ['a.mdx', 'a'],
    ['notes.md.txt', 'notes.md.txt'],
  ])('%s reads %s', (name, label) => expect(noteLabel(name)).toBe(label));
});
