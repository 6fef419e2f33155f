import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { readBrainPage, readBrainPages } from '../../api/replies/entities';
import { shell } from '../../test/bridge';
import { Markdown } from '../../components/markdown/PageMarkdown';
import { looksLikeNotePath, pageGroups, pageTitle, resolveWikiLink, slug } from './pages';

const PAGES = [
  { relPath: 'company/blue-harbor-ltd.md', type: 'company' },
  { relPath: 'INDEX.md', type: null },
  { relPath: 'person/jane-doe.md', type: 'person' },
  { relPath: 'loose-page.md', type: null },
  { relPath: 'IDENTITY.md', type: null },
  { relPath: 'company/acme.md', type: 'company' },
];

describe('page names and links', () => {
  it.each([
    ['INDEX.md', 'Index'],
    ['IDENTITY.md', 'About you'],
    ['person/jane-doe.md', 'jane doe'],
    ['topics/q3-planning.MD', 'q3 planning'],
  ])('%s is titled "%s"', (path, title) => expect(pageTitle(path)).toBe(title));

  it.each([
    ['Blue Harbor Ltd', 'blue-harbor-ltd'],
    ['  Jane   Doe!! ', 'jane-doe'],
    ['Café & Co.', 'caf-co'],
    ['---', ''],
  ])('slug of %j is %j', (text, s) => expect(slug(text)).toBe(s));

  it.each([
    ['Blue Harbor Ltd', 'company/blue-harbor-ltd.md'],
    ['./person/jane-doe.md', 'person/jane-doe.md'],
    [' INDEX.md ', 'INDEX.md'],
    ['jane doe', 'person/jane-doe.md'],
    ['Nobody', null],
    ['!!', null],
  ])('a wiki link to %j opens %s', (target, page) => expect(resolveWikiLink(target, PAGES)).toBe(page));

  it.each([
    ['/home/ana/Notes/Acme.md', true],
    ['Notes\\meeting.md', true],
    ['notes/a.markdown', false],
    ['Acme.md', false],
    ['npm run build', false],
  ])('inline code %j names a note: %s', (code, yes) => expect(looksLikeNotePath(code)).toBe(yes));

  it('lists the index and about-you first, then the others by type, groups alphabetical', () => {
    const { special, groups } = pageGroups(PAGES);
    expect(special.map((p) => p.relPath)).toEqual(['INDEX.md', 'IDENTITY.md']);
    expect(groups.map((g) => [g.type, g.pages.map((p) => p.relPath)])).toEqual([
      ['company', ['company/blue-harbor-ltd.md', 'company/acme.md']],
      ['other', ['loose-page.md']],
      ['person', ['person/jane-doe.md']],
    ]);
  });

  it('reads the list and a page; a page without content is a failure with its error', () => {
    expect(readBrainPages({ pages: [{ relPath: 'a.md' }, { type: 'x' }], ready: true, generatedAt: 5 })).toEqual({
      pages: [{ relPath: 'a.md', type: null }],
      ready: true,
      generatedAt: 5,
    });
    expect(readBrainPage({ ok: true, content: '# A', generatedAt: 1 })).toEqual({ ok: true, content: '# A', generatedAt: 1 });
    expect(readBrainPage({ ok: false, error: 'Page not found.' })).toEqual({ ok: false, error: 'Page not found.' });
  });
});

describe('the Markdown of a page', () => {
  const page = [
    '# Jane Doe',
    '',
    'Works at [[Blue Harbor Ltd]] with [[Nobody|someone]].',
    '',
    '<script>alert(1)</script><b>bold html</b>',
    '',
    '![tracker](https://example.com/pixel.png) [site](https://example.com) [bad](javascript:alert(1))',
    '',
    'From `/home/ana/Notes/Jane Doe.md` and `npm test`.',
    '',
    '```',
    '[[Not A Link]]',
    '```',
    '',
    '| a | b |',
    '|---|---|',
    '| 1 | 2 |',
  ].join('\n');

  it('opens wiki links inside the app, drops raw HTML and images, and sends outward links through the opener', () => {
    const tb = shell({ open_settings_pane: { value: { ok: true } } });
    const opened: string[] = [];
    const openNote = vi.fn();
    const { container } = render(
      <Markdown
        text={page}
        resolveLink={(t) => {
          const to = resolveWikiLink(t, PAGES);
          return to ? () => opened.push(to) : null;
        }}
        openNote={openNote}
      />,
    );
    fireEvent.click(screen.getByText('Blue Harbor Ltd'));
    expect(opened).toEqual(['company/blue-harbor-ltd.md']);
    expect(screen.getByText('someone').closest('a')).toBeNull();

    expect(container.querySelector('script, b, img')).toBeNull();
    expect(container.textContent).not.toContain('alert(1)</script>');
    expect(screen.getByText('tracker').tagName).toBe('SPAN');

    fireEvent.click(screen.getByText('site'));
    expect(tb.callsOf('open_settings_pane').map((c) => c.args)).toEqual([{ url: 'https://example.com' }]);
    fireEvent.click(screen.getByText('bad'));
    expect(tb.callsOf('open_settings_pane')).toHaveLength(1);

    fireEvent.click(screen.getByTitle('Open the source note'));
    expect(openNote).toHaveBeenCalledWith('/home/ana/Notes/Jane Doe.md');
    expect(screen.getByText('npm test').closest('a')).toBeNull();

    expect(container.querySelector('pre')?.textContent).toContain('[[Not A Link]]');
    expect(container.querySelector('table')).not.toBeNull();
  });
});
