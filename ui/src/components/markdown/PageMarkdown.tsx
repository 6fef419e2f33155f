import type { ComponentProps, MouseEvent, ReactNode } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { api } from '../../api/call';
import { isSafeExternalUrl } from '../../lib/links';
import { looksLikeNotePath } from './rules';

// Markdown written from outside material (brain pages, entity notes) drawn
// safely: raw HTML is dropped, images show their text instead of loading
// anything, outward links leave only through the checked opener, and the
// rest go to pages and notes inside the app or stay plain text.

interface MdNode {
  type: string;
  value?: string;
  url?: string;
  children?: MdNode[];
  data?: { hProperties?: Record<string, string> };
}

const WIKI_RE = /\[\[([^[\]\n]+)\]\]/g;

function wikiParts(value: string): MdNode[] | null {
  if (!value.includes('[[')) return null;
  const out: MdNode[] = [];
  let at = 0;
  for (const m of value.matchAll(WIKI_RE)) {
    const [whole, inner] = m;
    if (m.index > at) out.push({ type: 'text', value: value.slice(at, m.index) });
    const bar = inner!.indexOf('|');
    const target = (bar >= 0 ? inner!.slice(0, bar) : inner!).trim();
    const label = (bar >= 0 ? inner!.slice(bar + 1) : inner!).trim() || target;
    out.push({ type: 'link', url: '', data: { hProperties: { dataWiki: target } }, children: [{ type: 'text', value: label }] });
    at = m.index + whole.length;
  }
  if (at === 0) return null;
  if (at < value.length) out.push({ type: 'text', value: value.slice(at) });
  return out;
}

// Wiki links become links that name their target; inline code that names a
// note becomes a link to it. Text inside links and code blocks stays as it is.
function remarkNorvaLinks() {
  const walk = (node: MdNode) => {
    if (!node.children || node.type === 'link' || node.type === 'linkReference') return;
    node.children = node.children.flatMap((child) => {
      if (child.type === 'text' && child.value) return wikiParts(child.value) ?? [child];
      if (child.type === 'inlineCode' && child.value && looksLikeNotePath(child.value)) {
        return [{ type: 'link', url: '', data: { hProperties: { dataNote: child.value.trim() } }, children: [child] }];
      }
      walk(child);
      return [child];
    });
  };
  return (tree: MdNode) => walk(tree);
}

export interface MarkdownProps {
  text: string;
  /** What a wiki link (or a relative link) opens, or null when it leads nowhere in the app. */
  resolveLink?: (target: string) => (() => void) | null;
  openNote?: (path: string) => void;
}

const prop = (node: unknown, name: string): string | null => {
  const props = (node as { properties?: Record<string, unknown> } | undefined)?.properties;
  const v = props?.[name];
  return typeof v === 'string' ? v : null;
};

const decoded = (href: string) => {
  try {
    return decodeURIComponent(href);
  } catch {
    return href;
  }
};

export function Markdown({ text, resolveLink, openNote }: MarkdownProps) {
  const click = (go: () => void) => (e: MouseEvent) => {
    e.preventDefault();
    go();
  };
  const components: Components = {
    a({ node, href, children }: ComponentProps<'a'> & { node?: unknown }): ReactNode {
      const wiki = prop(node, 'dataWiki');
      const note = prop(node, 'dataNote');
      if (note !== null && openNote) {
        return (
          <a href="#" className="md-link" title="Open the source note" onClick={click(() => openNote(note))}>
            {children}
          </a>
        );
      }
      const target = wiki ?? (href && !isSafeExternalUrl(href) ? decoded(href) : null);
      if (target !== null) {
        const go = resolveLink?.(target) ?? null;
        return go ? (
          <a href="#" className="md-link" onClick={click(go)}>
            {children}
          </a>
        ) : (
          <span className="md-dead-link">{children}</span>
        );
      }
      if (href && isSafeExternalUrl(href)) {
        return (
          <a href={href} className="md-link" rel="noreferrer" onClick={click(() => void api.openExternal(href).catch(() => {}))}>
            {children}
          </a>
        );
      }
      return <span>{children}</span>;
    },
    img({ alt }) {
      return alt ? <span className="md-image-alt">{alt}</span> : null;
    },
  };
  return (
    <div className="markdown">
      <ReactMarkdown remarkPlugins={[remarkGfm, remarkNorvaLinks]} skipHtml components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
