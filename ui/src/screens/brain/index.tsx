import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../api/call';
import { Newest } from '../../api/latest';
import { readBrainPage, readBrainPages, type BrainPageList, type BrainPageRead } from '../../api/replies/entities';
import type { ClassicScreenProps } from '../../frame/screens';
import { ErrorLine } from '../../ui';
import { AboutYou } from './AboutYou';
import { Markdown } from '../../components/markdown/PageMarkdown';
import { IDENTITY_PAGE, firstPage, mediumDate, pageGroups, pageTitle, resolveWikiLink } from './pages';
import './brain.css';

// The brain pages: Markdown pages the brain writes from confirmed entities,
// read one at a time, with links between them resolved inside the app. The
// About-you page is shown as its editable list.

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export default function BrainPages({ openSource }: Partial<ClassicScreenProps>) {
  const [list, setList] = useState<BrainPageList | null>(null);
  const [listFailed, setListFailed] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const [read, setRead] = useState<{ relPath: string; page: BrainPageRead } | null>(null);
  const listCalls = useRef(new Newest());
  const pageCalls = useRef(new Newest());

  const loadList = useCallback(() => {
    const current = listCalls.current.begin();
    api.brainPagesList().then(
      (r) => {
        if (!current()) return;
        const l = readBrainPages(r);
        setList(l);
        setListFailed(false);
        setChosen((c) => c ?? firstPage(l.pages));
      },
      () => current() && setListFailed(true),
    );
  }, []);
  useEffect(loadList, [loadList]);

  useEffect(() => {
    if (chosen === null) return;
    const current = pageCalls.current.begin();
    api.brainPageRead(chosen).then(
      (r) => current() && setRead({ relPath: chosen, page: readBrainPage(r) }),
      (e: unknown) => current() && setRead({ relPath: chosen, page: { ok: false, error: typeof e === 'string' ? e : null } }),
    );
  }, [chosen]);
  // The page in hand is the chosen one's, or none yet (a skeleton meanwhile).
  const page = read !== null && read.relPath === chosen ? read.page : null;

  const pages = useMemo(() => list?.pages ?? [], [list]);
  const { special, groups } = useMemo(() => pageGroups(pages), [pages]);
  const identity = chosen === IDENTITY_PAGE;
  const generatedAt = (page?.ok ? page.generatedAt : null) ?? list?.generatedAt ?? null;

  const entry = (relPath: string) => (
    <li key={relPath}>
      <button type="button" className="nav-item" aria-current={chosen === relPath ? 'page' : undefined} onClick={() => setChosen(relPath)}>
        {pageTitle(relPath)}
      </button>
    </li>
  );

  return (
    <section className="brain-pages" data-screen="brain" aria-label="Brain pages">
      <header className="brain-head">
        <h1>Brain pages</h1>
        {chosen !== null && <span className="chip">{identity ? 'editable' : 'read only'}</span>}
        <span className="muted">{counted(pages.length, 'page', 'pages')}</span>
        {generatedAt !== null && <span className="muted">Generated {mediumDate(generatedAt)}</span>}
      </header>
      {listFailed && <ErrorLine>Could not load the brain pages.</ErrorLine>}
      {list !== null && pages.length === 0 ? (
        <p className="muted">No brain pages yet. They are generated automatically from your confirmed entities. Build entities in the Entities tab to create them.</p>
      ) : (
        <div className="brain-body">
          <nav className="brain-list" aria-label="Pages">
            <ul>{special.map((p) => entry(p.relPath))}</ul>
            {groups.map((g) => (
              <div key={g.type}>
                <h2 className="eyebrow">{g.type}</h2>
                <ul>{g.pages.map((p) => entry(p.relPath))}</ul>
              </div>
            ))}
          </nav>
          <article className="brain-page" aria-label={chosen ? pageTitle(chosen) : 'Page'}>
            {chosen === null ? (
              <p className="muted">Pick a page to read it.</p>
            ) : identity ? (
              <AboutYou onChanged={loadList} />
            ) : page === null ? (
              <div className="skeleton" aria-busy="true" aria-label="Loading the page" />
            ) : !page.ok ? (
              <ErrorLine>{page.error || 'Could not open that page.'}</ErrorLine>
            ) : (
              <>
                {page.generatedAt !== null && <p className="muted">Updated {mediumDate(page.generatedAt)}</p>}
                <Markdown
                  text={page.content}
                  resolveLink={(target) => {
                    const to = resolveWikiLink(target, pages);
                    return to ? () => setChosen(to) : null;
                  }}
                  openNote={openSource}
                />
              </>
            )}
          </article>
        </div>
      )}
    </section>
  );
}
