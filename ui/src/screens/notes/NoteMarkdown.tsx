import { useEffect, useState, type KeyboardEvent, type ReactNode } from 'react';
import Markdown, { type Components, type ExtraProps } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { api } from '../../api/call';
import { isSafeExternalUrl } from '../../lib/links';
import { fileAddress, folderOf, resolveReferences } from '../../model/fileAddress';
import { inShell } from '../../shell/bridge';
import { classifyLink, imageSourceAllowed, safeDestination, splitWikiLinks, type IndexedNote } from './links';
import { dropFrontMatter } from './noteText';

// A note rendered: GitHub Markdown without raw HTML, wiki links, links that
// lead to notes or leave only through the checked opener, and images of the
// note's folder loaded through the file scheme.

export const INERT_TITLE = "Open this note from the Notes tab once you're inside Norva.";

interface MdNode {
  type: string;
  value?: string;
  url?: string;
  children?: MdNode[];
}

/** Turns [[target|label]] in text into links of the wiki scheme; text already inside a link stays. */
function remarkWikiLinks() {
  const walk = (node: MdNode) => {
    if (!node.children || node.type === 'link' || node.type === 'linkReference') return;
    node.children = node.children.flatMap((child): MdNode[] => {
      if (child.type !== 'text' || !child.value?.includes('[[')) {
        walk(child);
        return [child];
      }
      return splitWikiLinks(child.value).map((p) =>
        typeof p === 'string' ? { type: 'text', value: p } : { type: 'link', url: p.url, children: [{ type: 'text', value: p.label }] },
      );
    });
  };
  return (tree: MdNode) => walk(tree);
}

const REMARK_PLUGINS = [remarkGfm, remarkWikiLinks];

export interface NoteMarkdownProps {
  source: string;
  onWiki?: (target: string) => void;
  resolveNote?: (target: string) => IndexedNote | null;
  components?: Components;
  /** Outside the app's notes: links to notes are shown but lead nowhere. */
  linksInert?: boolean;
  /** The note's own path: images are looked up in its folder. */
  notePath?: string;
}

function openOutside(href: string) {
  if (isSafeExternalUrl(href) && inShell()) void api.openExternal(href).catch(() => {});
  else if (isSafeExternalUrl(href)) window.open(href, '_blank', 'noopener,noreferrer');
}

export function NoteMarkdown({ source, onWiki, resolveNote, components, linksInert = false, notePath }: NoteMarkdownProps) {
  const a = ({ href, children }: { href?: string; children?: ReactNode } & ExtraProps) => {
    const link = classifyLink(href, resolveNote);
    if (link.kind === 'external') {
      const url = link.href;
      if (!isSafeExternalUrl(url)) return <a className="md-link-external">{children}</a>;
      return (
        <a
          className="md-link-external"
          href={url}
          target="_blank"
          rel="noreferrer noopener"
          onClick={(e) => {
            e.preventDefault();
            openOutside(url);
          }}
        >
          {children}
        </a>
      );
    }
    if (linksInert) {
      return (
        <span className="md-link-inert" title={INERT_TITLE}>
          {children}
        </span>
      );
    }
    if (link.resolved === false) {
      return (
        <span className="wikilink-unresolved" title={`No note found for "${link.target}"`}>
          {children}
        </span>
      );
    }
    const follow = () => onWiki?.(link.target);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        follow();
      }
    };
    return (
      <span className="wikilink" role="link" tabIndex={0} onClick={follow} onKeyDown={onKey}>
        {children}
      </span>
    );
  };

  const img = ({ src, alt }: { src?: string | Blob; alt?: string } & ExtraProps) => (
    <NoteImage src={typeof src === 'string' ? src : ''} alt={alt ?? ''} notePath={notePath} />
  );

  return (
    <Markdown remarkPlugins={REMARK_PLUGINS} skipHtml urlTransform={safeDestination} components={{ ...components, a, img }}>
      {dropFrontMatter(source)}
    </Markdown>
  );
}

type Lookup = { state: 'pending' } | { state: 'found'; address: string } | { state: 'missing' };

const decode = (s: string) => {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
};

function NoteImage({ src, alt, notePath }: { src: string; alt: string; notePath: string | undefined }) {
  const direct = /^(https?|data|blob):/i.test(src) || notePath === undefined;
  const local = direct ? '' : decode(src.split('#', 1)[0] ?? '');
  const [lookup, setLookup] = useState<{ key: string; found: Lookup }>({ key: '', found: { state: 'pending' } });
  const key = `${notePath ?? ''}\n${local}`;

  useEffect(() => {
    if (direct || local === '' || notePath === undefined) return;
    let alive = true;
    void resolveReferences([local], [folderOf(notePath)]).then((hits) => {
      if (!alive) return;
      const hit = hits[0];
      setLookup({ key, found: hit && hit.kind === 'image' ? { state: 'found', address: fileAddress(hit.path) } : { state: 'missing' } });
    });
    return () => {
      alive = false;
    };
  }, [direct, local, notePath, key]);

  const missing = <span className="md-img-missing">{alt || src}</span>;
  if (direct) return src !== '' && imageSourceAllowed(src) ? <img src={src} alt={alt} loading="lazy" className="md-img" /> : missing;
  if (local === '') return missing;
  const found: Lookup = lookup.key === key ? lookup.found : { state: 'pending' };
  if (found.state === 'pending') return <span className="md-img-pending" aria-hidden="true" />;
  if (found.state === 'missing') return missing;
  return <img src={found.address} alt={alt} loading="lazy" className="md-img" />;
}
