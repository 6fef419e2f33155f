import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { forgetFileLookups } from '../../model/fileAddress';
import { shell } from '../../test/bridge';
import { resolveNote, type IndexedNote } from './links';
import { INERT_TITLE, NoteMarkdown } from './NoteMarkdown';

const plan: IndexedNote = {
  path: '/v/Projects/Project Plan.md', base: 'Project Plan', name: 'Project Plan.md', title: 'Project Plan',
  dir: 'Projects', rel: 'Projects/Project Plan.md', tags: [], size: 1, mtime: 0,
};
const resolve = (t: string) => resolveNote(t, [plan]);

describe('rendering a note', () => {
  it('drops the front matter and raw HTML, keeps the GitHub extensions', () => {
    const { container } = render(
      <NoteMarkdown source={'---\ntitle: Secret\n---\n# Head\n\n<b id="raw">bold</b><script>x()</script>\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~gone~~'} />,
    );
    expect(container.textContent).not.toContain('Secret');
    expect(container.querySelector('#raw')).toBeNull();
    expect(container.querySelector('script')).toBeNull();
    expect(container.querySelector('table td')?.textContent).toBe('1');
    expect(container.querySelector<HTMLInputElement>('input[type="checkbox"]')?.checked).toBe(true);
    expect(container.querySelector('del')?.textContent).toBe('gone');
  });

  it('shows a wiki link by its label and follows its target on click, Enter and Space', () => {
    const onWiki = vi.fn();
    render(<NoteMarkdown source="See [[Project Plan#Goals|plan]]." onWiki={onWiki} resolveNote={resolve} />);
    const link = screen.getByText('plan');
    expect(link.className).toBe('wikilink');
    expect(link.tabIndex).toBe(0);
    fireEvent.click(link);
    fireEvent.keyDown(link, { key: 'Enter' });
    fireEvent.keyDown(link, { key: ' ' });
    fireEvent.keyDown(link, { key: 'a' });
    expect(onWiki.mock.calls).toEqual([['Project Plan'], ['Project Plan'], ['Project Plan']]);
  });

  it('marks links to notes that are not there, and relative links by the index', () => {
    const onWiki = vi.fn();
    render(<NoteMarkdown source="[[Nowhere]] [doc](Projects/Project%20Plan.md) [gone](x/y.md)" onWiki={onWiki} resolveNote={resolve} />);
    const missing = screen.getByText('Nowhere');
    expect(missing.className).toBe('wikilink-unresolved');
    expect(missing.title).toBe('No note found for "Nowhere"');
    fireEvent.click(missing);
    expect(screen.getByText('doc').className).toBe('wikilink');
    expect(screen.getByText('gone').className).toBe('wikilink-unresolved');
    fireEvent.click(screen.getByText('doc'));
    expect(onWiki.mock.calls).toEqual([['Projects/Project Plan.md']]);
  });

  it('without a resolver a wiki link stays followable and a path is unresolved', () => {
    render(<NoteMarkdown source="[[Any]] [p](p.md)" onWiki={() => {}} />);
    expect(screen.getByText('Any').className).toBe('wikilink');
    expect(screen.getByText('p').className).toBe('wikilink-unresolved');
  });

  it('makes every link to a note inert when asked, and leaves outward links alone', () => {
    render(<NoteMarkdown source="[[Project Plan]] [site](https://example.com)" resolveNote={resolve} linksInert />);
    const inert = screen.getByText('Project Plan');
    expect(inert.className).toBe('md-link-inert');
    expect(inert.title).toBe(INERT_TITLE);
    expect(screen.getByText('site').getAttribute('href')).toBe('https://example.com');
  });

  it('empties script destinations and opens outward links only through the checked opener', () => {
    const tb = shell({ open_settings_pane: { value: { ok: true } } });
    const { container } = render(
      <NoteMarkdown source="[x](javascript:alert(1)) [y](vbscript:x) [z](data:text/html,hi) [w](https://example.com/a) [m](mailto:a@b.c)" />,
    );
    for (const text of ['x', 'y', 'z']) expect(screen.getByText(text).hasAttribute('href')).toBe(false);
    expect(container.innerHTML).not.toMatch(/javascript|vbscript|data:text/);
    fireEvent.click(screen.getByText('w'));
    expect(tb.callsOf('open_settings_pane').map((c) => c.args)).toEqual([{ url: 'https://example.com/a' }]);
    expect(screen.getByText('w').getAttribute('rel')).toBe('noreferrer noopener');
  });
});

describe('images of a note', () => {
  it('loads a file of the note folder through the file scheme, and marks missing ones', async () => {
    forgetFileLookups();
    const tb = shell({
      preview_stat: (args) => ({
        value: (args.paths as string[]).map((p) =>
          p === 'img/cat one.png' ? { exists: true, input: p, path: '/v/Projects/img/cat one.png', name: 'cat one.png' } : { exists: false, input: p },
        ),
      }),
    });
    const { container } = render(
      <NoteMarkdown source={'![a cat](img/cat%20one.png#x) ![](gone.png) ![far](http://example.com/a.png) ![svg](data:image/svg+xml,<svg/>)'} notePath={plan.path} />,
    );
    expect(container.querySelectorAll('.md-img-pending')).toHaveLength(2);
    const cat = await screen.findByAltText('a cat');
    expect(cat.getAttribute('src')).toBe('norvafile://localhost/v/Projects/img/cat%20one.png');
    expect(cat.getAttribute('loading')).toBe('lazy');
    expect(await screen.findByText('gone.png')).toHaveProperty('className', 'md-img-missing');
    expect(screen.getByText('far').className).toBe('md-img-missing');
    expect(screen.getByText('svg').className).toBe('md-img-missing');
    expect(tb.callsOf('preview_stat').map((c) => c.args)).toEqual([
      { paths: ['img/cat one.png'], bases: ['/v/Projects'] },
      { paths: ['gone.png'], bases: ['/v/Projects'] },
    ]);
  });

  it('uses https and raster data images as they are', () => {
    const { container } = render(<NoteMarkdown source="![r](https://example.com/r.png) ![d](data:image/png;base64,AAAA)" notePath={plan.path} />);
    expect([...container.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['https://example.com/r.png', 'data:image/png;base64,AAAA']);
  });
});
