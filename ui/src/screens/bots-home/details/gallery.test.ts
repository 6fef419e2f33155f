import { describe, expect, it } from 'vitest';
import { readOutputs } from '../../../api/replies/botDetails';
import { filtered, footer, moreText, shapeOf, shownFilters } from './gallery';

const file = (name: string, kind: string, size = 1024) => ({ path: `/b/${name}`, name, kind, size, modified: 1 });

describe('outputs gallery', () => {
  it('offers All always and the other filters only when they hold files, Documents summing its kinds', () => {
    const list = readOutputs({ files: [], counts: { image: 2, pdf: 1, markdown: 3, table: 1, audio: 1, code: 4, html: 0 }, total: 12 });
    expect(shownFilters(list)).toEqual([
      { id: 'all', label: 'All', count: 12 },
      { id: 'image', label: 'Images', count: 2 },
      { id: 'docs', label: 'Documents', count: 6 },
    ]);
    expect(shownFilters(readOutputs({ files: [] }))).toEqual([{ id: 'all', label: 'All', count: 0 }]);
  });

  it('filters by kind, keeping the newest-first order', () => {
    const files = [file('a.png', 'image'), file('b.md', 'markdown'), file('c.html', 'html'), file('d.js', 'code'), file('e.pdf', 'pdf')];
    expect(filtered(files, 'docs').map((f) => f.name)).toEqual(['b.md', 'e.pdf']);
    expect(filtered(files, 'html').map((f) => f.name)).toEqual(['c.html']);
    expect(filtered(files, 'all')).toHaveLength(5);
  });

  it.each([
    ['image', 'tile'],
    ['video', 'tile'],
    ['html', 'card'],
    ['pdf', 'row'],
    ['other', 'row'],
  ] as const)('draws %s as a %s', (kind, shape) => expect(shapeOf(kind)).toBe(shape));

  it('pages 60 at a time and says how many are left', () => {
    expect(moreText(130, 60)).toBe('Show more (70 left)');
    expect(moreText(60, 60)).toBeNull();
  });

  it('names the newest n of the total only when the folder holds more than came back', () => {
    const files = [file('a.png', 'image', 1024), file('b.pdf', 'pdf', 2048)];
    expect(footer({ files, total: 900 })).toBe('Newest 2 of 900 files. 3 KB in all.');
    expect(footer({ files, total: 2 })).toBe('3 KB in all.');
    // A total below what came back is a bad reply: the list itself is the total then.
    expect(readOutputs({ files, total: 1 }).total).toBe(2);
  });
});
