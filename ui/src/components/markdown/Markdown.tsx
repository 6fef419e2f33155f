import { useEffect, useRef, useState, type ReactNode } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { api } from '../../api/call';
import { fileAddress } from '../../model/fileAddress';
import { Button } from '../../ui';
import { colour, type Piece } from './highlight';
import { imageSource, isCallout, isSafeExternalUrl, platformPills, platformStyle, safeDestination } from './rules';
import './markdown.css';

// Markdown from bots and files, drawn safely: raw HTML is never rendered,
// links leave only through the checked opener, images load only from the
// allowed sources, and code blocks are coloured by the shared highlighter.

export interface MarkdownProps {
  text: string;
  /** The folder relative images are joined to; null when there is none. */
  base?: string | null;
  /** A local image was clicked. */
  onOpenFile?: (path: string) => void;
  className?: string;
}

const CLIP_LINES = 14;

function textOf(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  if (node && typeof node === 'object' && 'props' in node) return textOf((node.props as { children?: ReactNode }).children);
  return '';
}

function copyText(text: string): Promise<boolean> {
  return navigator.clipboard?.writeText(text).then(
    () => true,
    () => false,
  ) ?? Promise.resolve(false);
}

export function CodeBlock({ code, info }: { code: string; info: string }) {
  const [lines, setLines] = useState<Piece[][] | null>(null);
  const [copied, setCopied] = useState(false);
  const [open, setOpen] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => {
    let current = true;
    colour(code, info || 'text').then(
      (l) => current && setLines(l),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [code, info]);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const count = code.split('\n').length;
  const clipped = count > CLIP_LINES && !open;
  return (
    <div className="md-code">
      <div className="md-code-head">
        <span>{info || 'text'}</span>
        <Button
          variant="ghost"
          onClick={() =>
            void copyText(code).then((ok) => {
              if (!ok) return;
              setCopied(true);
              window.clearTimeout(timer.current);
              timer.current = window.setTimeout(() => setCopied(false), 1400);
            })
          }
        >
          {copied ? 'Copied' : 'Copy'}
        </Button>
      </div>
      <pre className={clipped ? 'clipped' : undefined} tabIndex={0}>
        <code>
          {lines
            ? lines.map((line, i) => (
                <span key={i}>
                  {line.map((p, j) => (p.cls ? <span key={j} className={p.cls}>{p.text}</span> : p.text))}
                  {i < lines.length - 1 ? '\n' : ''}
                </span>
              ))
            : code}
        </code>
      </pre>
      {count > CLIP_LINES && (
        <div className="md-code-foot">
          {clipped && <span className="muted">{`Show all ${count} lines`}</span>}
          <Button variant="ghost" onClick={() => setOpen((o) => !o)}>
            {open ? 'Collapse' : 'Expand'}
          </Button>
        </div>
      )}
    </div>
  );
}

function MdImage({ src, alt, base, onOpenFile }: { src: string; alt: string; base: string | null; onOpenFile?: (path: string) => void }) {
  const [failed, setFailed] = useState(false);
  const source = imageSource(src, base);
  if (source.kind === 'blocked' || failed) return <span className="md-image-alt">{alt || src}</span>;
  if (source.kind === 'web') {
    return (
      <a
        href={source.url}
        rel="noreferrer"
        onClick={(e) => {
          e.preventDefault();
          void api.openExternal(source.url).catch(() => {});
        }}
      >
        {alt || source.url}
      </a>
    );
  }
  if (source.kind === 'inline') return <img className="md-image" src={source.url} alt={alt} onError={() => setFailed(true)} />;
  const path = source.path;
  return (
    <button type="button" className="md-image-button" onClick={() => onOpenFile?.(path)} aria-label={alt || 'Open image'}>
      <img className="md-image" src={fileAddress(path)} alt={alt} onError={() => setFailed(true)} />
    </button>
  );
}

export function Markdown({ text, base = null, onOpenFile, className }: MarkdownProps) {
  const components: Components = {
    a: ({ href, children }) => {
      const dest = safeDestination(href ?? '');
      if (!dest || !isSafeExternalUrl(dest)) return <span className="md-link-inert">{children}</span>;
      return (
        <a
          href={dest}
          rel="noreferrer"
          onClick={(e) => {
            e.preventDefault();
            void api.openExternal(dest).catch(() => {});
          }}
        >
          {children}
        </a>
      );
    },
    img: ({ src, alt }) => <MdImage src={typeof src === 'string' ? src : ''} alt={alt ?? ''} base={base} {...(onOpenFile ? { onOpenFile } : {})} />,
    pre: ({ children }) => <>{children}</>,
    code: ({ className: cls, children }) => {
      const m = /language-(\S+)/.exec(cls ?? '');
      const code = textOf(children);
      if (!m && !code.includes('\n')) return <code>{children}</code>;
      return <CodeBlock code={code.replace(/\n$/, '')} info={m?.[1] ?? ''} />;
    },
    td: ({ children }) => {
      const pills = platformPills(textOf(children));
      if (!pills) return <td>{children}</td>;
      return (
        <td>
          {pills.map((p) => (
            <span key={p} className={`md-pill md-pill-${platformStyle(p)}`}>
              {p}
            </span>
          ))}
        </td>
      );
    },
    blockquote: ({ children }) => <blockquote className={isCallout(textOf(children)) ? 'md-callout' : undefined}>{children}</blockquote>,
  };
  return (
    <div className={className ? `md ${className}` : 'md'}>
      <ReactMarkdown remarkPlugins={[remarkGfm]} components={components} urlTransform={(url) => url} skipHtml>
        {text}
      </ReactMarkdown>
    </div>
  );
}
