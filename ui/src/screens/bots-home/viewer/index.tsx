import { useEffect, useRef, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { errorText } from '../../../api/call';
import { extensionOf } from '../../../model/fileAddress';
import { openFile, readTextHead, revealFile, saveCopy } from '../../../model/fileRefs';
import { platformWords } from '../../../lib/platform';
import { useNow } from '../../../lib/useNow';
import { inShell } from '../../../shell/bridge';
import { Button, IconButton, toasts } from '../../../ui';
import { badge, CAPS, metaLine, normalise, type PreviewInput, type PreviewItem } from './items';
import { Renderer, switchesFor } from './renderers';
import '../../../components/markdown/markdown.css';
import './viewer.css';

// The file viewer: one file at a time out of a list, over the whole window.
// Loaded the first time a file is opened; at most one is shown.

export { parseDelimited } from './delimited';

const say = (text: string) => toasts.show({ text, timeout: 1800 });

async function copyItem(item: PreviewItem): Promise<string> {
  const ext = extensionOf(item.name);
  if (item.kind === 'image' && ext !== 'svg' && typeof ClipboardItem !== 'undefined') {
    try {
      const blob = await fetch(item.url).then((r) => r.blob());
      const png = blob.type === 'image/png' ? blob : await toPng(blob);
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
      return 'Image copied';
    } catch {
      /* falls back to the path */
    }
  }
  const textual = ['markdown', 'code', 'text', 'json'].includes(item.kind) || (item.kind === 'table' && ext !== 'xlsx');
  if (textual) {
    try {
      const head = await readTextHead(item.remote ? item.url : item.path, CAPS.text);
      await navigator.clipboard.writeText(head.text);
      return 'Text copied';
    } catch {
      /* falls back to the path */
    }
  }
  await navigator.clipboard.writeText(item.path);
  return item.remote ? 'Link copied' : 'Path copied';
}

async function toPng(blob: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d')?.drawImage(bitmap, 0, 0);
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('no png'))), 'image/png'));
}

function Viewer({ items, start, onClosed }: { items: PreviewItem[]; start: number; onClosed: () => void }) {
  const [index, setIndex] = useState(start);
  const [views, setViews] = useState<Record<string, string>>({});
  // Meta found while showing belongs to the file it was found for.
  const [found, setFound] = useState<{ at: number; dims?: string; duration?: string }>({ at: -1 });
  const meta = found.at === index ? found : {};
  const [closing, setClosing] = useState(false);
  const closeButton = useRef<HTMLButtonElement>(null);
  const back = useRef<Element | null>(document.activeElement);
  const item = items[index]!;
  const switches = switchesFor(item);
  const view = switches.length > 0 ? (views[item.kind] ?? switches[0]!) : '';
  const words = platformWords();
  const many = items.length > 1;
  const now = useNow();

  useEffect(() => {
    closeButton.current?.focus();
  }, []);

  const close = () => {
    const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    const done = () => {
      if (back.current instanceof HTMLElement) back.current.focus();
      onClosed();
    };
    if (reduced) done();
    else {
      setClosing(true);
      window.setTimeout(done, 160);
    }
  };
  const step = (by: number) => setIndex((i) => (i + by + items.length) % items.length);

  const act = async (run: () => Promise<string | null>) => {
    try {
      const text = await run();
      if (text) say(text);
    } catch (e) {
      say(errorText(e) || "That didn't work.");
    }
  };
  const open = () =>
    void act(async () => {
      await openFile(item.path);
      return item.remote || item.kind === 'html' ? 'Opened in your browser' : 'Opened';
    });

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
      return;
    }
    const t = e.target;
    const inMedia = t instanceof HTMLElement && t.matches('video, audio, input, textarea');
    if (many && !inMedia && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      step(e.key === 'ArrowLeft' ? -1 : 1);
    }
  };

  return (
    <div className={`viewer-backdrop${closing ? ' closing' : ''}`} onClick={(e) => e.target === e.currentTarget && close()} onKeyDown={onKey}>
      <div className="viewer" role="dialog" aria-modal="true" aria-label={`Preview of ${item.name}`}>
        <header className="viewer-head">
          <span className="viewer-badge" aria-hidden="true">
            {badge(item)}
          </span>
          <div className="viewer-title">
            <h2 title={item.path}>{item.name}</h2>
            <p>
              {metaLine(item, meta, now)}
              {many && `  ·  ${index + 1} of ${items.length}`}
            </p>
          </div>
          {switches.length > 0 && (
            <div className="viewer-switch" role="group" aria-label="View">
              {switches.map((s) => (
                <button key={s} type="button" className="chip" aria-pressed={view === s} onClick={() => setViews((v) => ({ ...v, [item.kind]: s }))}>
                  {s}
                </button>
              ))}
            </div>
          )}
          <div className="viewer-actions">
            <Button onClick={open}>{item.kind === 'html' && !item.remote ? 'Open in browser' : 'Open'}</Button>
            {!item.remote && inShell() && <Button onClick={() => void act(async () => (await revealFile(item.path), null))}>{words.reveal}</Button>}
            <Button icon="copy" onClick={() => void act(() => copyItem(item))}>
              Copy
            </Button>
            {!item.remote && inShell() && <Button onClick={() => void act(async () => ((await saveCopy(item.path)) ? 'Saved a copy' : null))}>Save as</Button>}
            <IconButton ref={closeButton} icon="close" label="Close preview" onClick={close} />
          </div>
        </header>
        <div className="viewer-body">
          {many && <IconButton className="viewer-prev" icon="chevron-left" label="Previous file" onClick={() => step(-1)} />}
          <Renderer key={`${index}:${item.path}`} item={item} view={view} onMeta={(m) => setFound((old) => ({ ...(old.at === index ? old : {}), ...m, at: index }))} onOpen={open} onClose={close} />
          {many && <IconButton className="viewer-next" icon="chevron-right" label="Next file" onClick={() => step(1)} />}
        </div>
      </div>
    </div>
  );
}

let host: HTMLElement | null = null;
let root: Root | null = null;

function closeViewer() {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

/** Shows the viewer on a list of files at `start`; a later call replaces what it shows. */
export function openPreview(inputs: readonly PreviewInput[], start = 0): void {
  const items = inputs.map(normalise).filter((i): i is PreviewItem => i !== null);
  if (items.length === 0) return;
  const at = Math.min(Math.max(0, Math.floor(start)), items.length - 1);
  if (!host || !root) {
    host = document.createElement('div');
    host.className = 'viewer-host';
    (document.querySelector('.bots-home') ?? document.body).appendChild(host);
    root = createRoot(host);
  }
  root.render(<Viewer key={Date.now()} items={items} start={at} onClosed={closeViewer} />);
}
