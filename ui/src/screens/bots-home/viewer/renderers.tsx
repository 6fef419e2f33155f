import { lazy, Suspense, useEffect, useRef, useState, type PointerEvent, type WheelEvent } from 'react';
import { botsCall } from '../../../api/bots';
import { errorText } from '../../../api/call';
import { readOfficePreview, type OfficePreview } from '../../../api/replies/preview';
import { CodeView } from '../../../components/markdown/CodeView';
import { extensionOf, fileAddress, folderOf, KIND_LABELS } from '../../../model/fileAddress';
import { durationText, readTextHead, thumbnail, type TextHead } from '../../../model/fileRefs';
import { Button, Spinner, Tabs } from '../../../ui';
import { parseDelimited, separatorFor } from './delimited';
import { CAPS, type PreviewItem } from './items';

// One renderer per kind of file. Each reads only what it shows (text by byte
// range up to its kind's cap) and falls back to a plain message with a way to
// open the file in its own app.

const Markdown = lazy(() => import('../../../components/markdown/Markdown').then((m) => ({ default: m.Markdown })));

export interface RenderProps {
  item: PreviewItem;
  view: string;
  onMeta: (meta: { dims?: string; duration?: string }) => void;
  onOpen: () => void;
  onClose: () => void;
}

export function Fallback({ text, item, onOpen }: { text: string; item: PreviewItem; onOpen: () => void }) {
  return (
    <div className="viewer-message">
      <p>{text}</p>
      {!item.remote && <Button onClick={onOpen}>Open in default app</Button>}
    </div>
  );
}

/** Reads a file's text up to a cap; late answers of a file the user stepped away from are dropped. */
function useText(item: PreviewItem, cap: number): { head: TextHead | null; error: string | null } {
  const [state, setState] = useState<{ key: string; head: TextHead | null; error: string | null }>({ key: '', head: null, error: null });
  const key = `${item.path}|${cap}`;
  useEffect(() => {
    const ctl = new AbortController();
    readTextHead(item.remote ? item.url : item.path, cap, ctl.signal).then(
      (head) => setState({ key, head, error: null }),
      (e: unknown) => !ctl.signal.aborted && setState({ key, head: null, error: errorText(e) || 'Could not read this file.' }),
    );
    return () => ctl.abort();
  }, [item, cap, key]);
  return state.key === key ? state : { head: null, error: null };
}

function TextRead({ item, cap, onOpen, children }: { item: PreviewItem; cap: number; onOpen: () => void; children: (head: TextHead) => React.ReactNode }) {
  const { head, error } = useText(item, cap);
  if (error) return <Fallback text={error} item={item} onOpen={onOpen} />;
  if (!head) return <Spinner label="Loading the file" />;
  return <>{children(head)}</>;
}

const capWords = (cap: number) => `${Math.round(cap / 1_048_576)} MB`;

function Truncated({ cap }: { cap: number }) {
  return <p className="viewer-note">{`Showing the first ${capWords(cap)}. Open the file to see all of it.`}</p>;
}

// ---- images, video, audio ---------------------------------------------------------

function ImageView({ item, onMeta, onOpen, onClose }: RenderProps) {
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [failed, setFailed] = useState(false);
  const drag = useRef<{ x: number; y: number; px: number; py: number } | null>(null);
  const set = (z: number) => {
    const next = Math.min(8, Math.max(1, z));
    setZoom(next);
    if (next === 1) setPan({ x: 0, y: 0 });
  };
  if (failed) return <Fallback text="This image could not be shown." item={item} onOpen={onOpen} />;
  const onWheel = (e: WheelEvent) => {
    if (e.deltaY === 0) return;
    set(e.deltaY < 0 ? zoom * 1.12 : zoom / 1.12);
  };
  const down = (e: PointerEvent) => {
    if (zoom <= 1) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY, px: pan.x, py: pan.y };
  };
  const move = (e: PointerEvent) => {
    const d = drag.current;
    if (d) setPan({ x: d.px + e.clientX - d.x, y: d.py + e.clientY - d.y });
  };
  return (
    <div className="viewer-stage" onClick={(e) => e.target === e.currentTarget && onClose()} onWheel={onWheel}>
      <img
        src={item.url}
        alt={item.name}
        draggable={false}
        className="viewer-image"
        style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`, cursor: zoom > 1 ? 'grab' : 'zoom-in' }}
        onLoad={(e) => onMeta({ dims: `${e.currentTarget.naturalWidth} × ${e.currentTarget.naturalHeight}` })}
        onError={() => setFailed(true)}
        onDoubleClick={() => set(zoom === 1 ? 2.5 : 1)}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={() => (drag.current = null)}
      />
      <div className="viewer-zoom">
        <Button variant="ghost" icon="minus" onClick={() => set(zoom / 1.5)}>
          Zoom out
        </Button>
        <Button variant="ghost" onClick={() => set(1)}>{`${Math.round(zoom * 100)}%`}</Button>
        <Button variant="ghost" icon="add" onClick={() => set(zoom * 1.5)}>
          Zoom in
        </Button>
      </div>
    </div>
  );
}

function MediaView({ item, onMeta, onOpen, onClose }: RenderProps) {
  const [failed, setFailed] = useState(false);
  if (failed) return <Fallback text="This file can't be played here. Its format may need another app." item={item} onOpen={onOpen} />;
  const onLoaded = (e: React.SyntheticEvent<HTMLVideoElement | HTMLAudioElement>) => {
    const el = e.currentTarget;
    const duration = durationText(el.duration);
    const dims = el instanceof HTMLVideoElement && el.videoWidth ? `${el.videoWidth} × ${el.videoHeight}` : undefined;
    onMeta({ ...(dims ? { dims } : {}), ...(duration ? { duration } : {}) });
  };
  return (
    <div className="viewer-stage" onClick={(e) => e.target === e.currentTarget && onClose()}>
      {item.kind === 'video' ? (
        <video className="viewer-video" src={item.url} controls autoPlay onLoadedMetadata={onLoaded} onError={() => setFailed(true)} />
      ) : (
        <div className="viewer-audio">
          <div className="viewer-audio-art" aria-hidden="true">
            {Array.from({ length: 12 }, (_, i) => (
              <span key={i} style={{ animationDelay: `${i * 80}ms` }} />
            ))}
          </div>
          <p>{item.name}</p>
          <audio src={item.url} controls autoPlay onLoadedMetadata={onLoaded} onError={() => setFailed(true)} />
        </div>
      )}
    </div>
  );
}

// ---- pages and documents ------------------------------------------------------------

const WIDTHS: Record<string, string> = { Desktop: '100%', Tablet: '820px', Phone: '390px' };

function PageView({ item, view }: RenderProps) {
  if (item.remote) return <div className="viewer-message"><p>Web links open in your browser.</p></div>;
  return (
    <div className="viewer-page">
      <iframe
        title={item.name}
        src={item.url}
        sandbox="allow-scripts"
        referrerPolicy="no-referrer"
        loading="lazy"
        style={{ width: WIDTHS[view] ?? '100%' }}
      />
    </div>
  );
}

function PdfView({ item }: RenderProps) {
  return (
    <div className="viewer-page">
      <iframe title={item.name} src={item.url} referrerPolicy="no-referrer" style={{ width: '100%' }} />
    </div>
  );
}

function useOffice(item: PreviewItem, wanted: boolean) {
  const [state, setState] = useState<{ path: string; data: OfficePreview | null; failed: boolean } | null>(null);
  useEffect(() => {
    if (!wanted) return;
    let current = true;
    botsCall('bots_preview_office', { path: item.path }).then(
      (r) => current && setState({ path: item.path, data: readOfficePreview(r), failed: false }),
      () => current && setState({ path: item.path, data: null, failed: true }),
    );
    return () => {
      current = false;
    };
  }, [item.path, wanted]);
  return state && state.path === item.path ? state : null;
}

function DocView({ item, onOpen }: RenderProps) {
  const ext = extensionOf(item.name);
  const [thumb, setThumb] = useState<{ path: string; src: string | null } | null>(null);
  useEffect(() => {
    let current = true;
    void thumbnail(item.path, 1400).then((p) => current && setThumb({ path: item.path, src: p }));
    return () => {
      current = false;
    };
  }, [item.path]);
  const office = useOffice(item, ext === 'docx' || ext === 'pptx');
  const t = thumb?.path === item.path ? thumb.src : null;
  const sections = office?.data?.sections.filter((s) => s.text.trim()) ?? [];
  if (thumb && !t && (ext !== 'docx' && ext !== 'pptx' ? true : office !== null && sections.length === 0)) {
    return <Fallback text={`${KIND_LABELS.doc} previews need ${ext ? `.${ext}` : 'this file type'}'s own app.`} item={item} onOpen={onOpen} />;
  }
  return (
    <div className="viewer-doc">
      {t && <img src={fileAddress(t)} alt={`First page of ${item.name}`} />}
      {sections.map((s, i) => (
        <section key={i}>
          {s.head && <h3>{s.head}</h3>}
          <p>{s.text}</p>
        </section>
      ))}
    </div>
  );
}

// ---- tables ----------------------------------------------------------------------------

const MAX_COLS = 60;
const MAX_SHOWN = 1000;

export function TableView({ rows, more }: { rows: string[][]; more: boolean }) {
  if (rows.length === 0) return <div className="viewer-message"><p>This table is empty.</p></div>;
  const cols = Math.min(MAX_COLS, Math.max(...rows.slice(0, 200).map((r) => r.length)));
  const [head, ...body] = rows;
  const shown = body.slice(0, MAX_SHOWN);
  const cell = (c: string | undefined) => (c && c.length > 40 ? { title: c } : {});
  return (
    <div className="viewer-table-wrap">
      <table className="viewer-table">
        <thead>
          <tr>
            <th scope="col" className="viewer-rownum">
              <span className="sr-only">Row</span>
            </th>
            {Array.from({ length: cols }, (_, i) => (
              <th key={i} scope="col" {...cell(head![i])}>
                {head![i] ?? ''}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {shown.map((r, ri) => (
            <tr key={ri}>
              <td className="viewer-rownum">{ri + 1}</td>
              {Array.from({ length: cols }, (_, i) => (
                <td key={i} {...cell(r[i])}>
                  {r[i] ?? ''}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {(more || body.length > MAX_SHOWN) && <p className="viewer-note">{`Showing the first ${(1000).toLocaleString()} rows. Open the file to see the rest.`}</p>}
    </div>
  );
}

function Workbook({ item, onOpen }: RenderProps) {
  const office = useOffice(item, true);
  const [tab, setTab] = useState(0);
  if (!office) return <Spinner label="Loading the workbook" />;
  const sheets = office.data?.sheets ?? [];
  if (office.failed || sheets.length === 0) return <Fallback text="This workbook can't be previewed here." item={item} onOpen={onOpen} />;
  const sheet = sheets[Math.min(tab, sheets.length - 1)]!;
  const table = <TableView rows={sheet.rows} more={sheet.rows.length >= 500} />;
  if (sheets.length === 1) return table;
  return (
    <Tabs label="Sheets" tabs={sheets.map((s, i) => ({ id: String(i), label: s.name }))} value={String(tab)} onChange={(v) => setTab(Number(v))}>
      {table}
    </Tabs>
  );
}

function CsvView(p: RenderProps) {
  return (
    <TextRead item={p.item} cap={CAPS.table} onOpen={p.onOpen}>
      {(head) => <TableView rows={parseDelimited(head.text, separatorFor(p.item.name, head.text))} more={head.truncated} />}
    </TextRead>
  );
}

// ---- JSON, Markdown, code and text -----------------------------------------------------------

function parseJson(text: string, truncated: boolean): { ok: true; value: unknown } | { ok: false } {
  if (truncated) return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    try {
      const lines = text.split('\n').filter((l) => l.trim()).slice(0, 2000);
      return { ok: true, value: lines.map((l) => JSON.parse(l) as unknown) };
    } catch {
      return { ok: false };
    }
  }
}

function JsonNode({ name, value, depth }: { name: string | null; value: unknown; depth: number }) {
  const [open, setOpen] = useState(depth < 2);
  const label = name !== null ? <span className="json-key">{name}: </span> : null;
  if (value === null || typeof value !== 'object') {
    return (
      <li>
        {label}
        <span className={`json-${typeof value}`}>{typeof value === 'string' ? JSON.stringify(value) : String(value)}</span>
      </li>
    );
  }
  const entries: (readonly [string, unknown])[] = Array.isArray(value) ? (value as unknown[]).map((v, i) => [String(i), v] as const) : Object.entries(value as Record<string, unknown>);
  const n = entries.length;
  const summary = Array.isArray(value) ? `${n} item${n === 1 ? '' : 's'}` : `${n} key${n === 1 ? '' : 's'}`;
  return (
    <li>
      <button type="button" className="json-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label}
        {open ? (Array.isArray(value) ? '[' : '{') : summary}
      </button>
      {open && (
        <ul>
          {entries.slice(0, 500).map(([k, v]) => (
            <JsonNode key={k} name={k} value={v} depth={depth + 1} />
          ))}
          {n > 500 && <li className="muted">{`${n - 500} more not shown`}</li>}
        </ul>
      )}
    </li>
  );
}

function JsonView(p: RenderProps) {
  return (
    <TextRead item={p.item} cap={CAPS.json} onOpen={p.onOpen}>
      {(head) => {
        const parsed = parseJson(head.text, head.truncated);
        if (p.view === 'Tree' && parsed.ok) {
          return (
            <ul className="json-tree">
              <JsonNode name={null} value={parsed.value} depth={0} />
            </ul>
          );
        }
        return (
          <div className="viewer-code">
            {head.truncated && <p className="viewer-note">Showing the first 4 MB.</p>}
            <CodeView text={head.text} info="json" label={p.item.name} />
          </div>
        );
      }}
    </TextRead>
  );
}

function MarkdownView(p: RenderProps) {
  return (
    <TextRead item={p.item} cap={CAPS.markdown} onOpen={p.onOpen}>
      {(head) => (
        <div className="viewer-code">
          {head.truncated && <Truncated cap={CAPS.markdown} />}
          {p.view === 'Source' ? (
            <CodeView text={head.text} info="markdown" label={p.item.name} />
          ) : (
            <Suspense fallback={<Spinner label="Loading" />}>
              <div className="viewer-md">
                <Markdown text={head.text} base={p.item.remote ? null : folderOf(p.item.path)} />
              </div>
            </Suspense>
          )}
        </div>
      )}
    </TextRead>
  );
}

function CodeOrText(p: RenderProps) {
  return (
    <TextRead item={p.item} cap={CAPS.text} onOpen={p.onOpen}>
      {(head) => (
        <div className="viewer-code">
          {head.truncated && <Truncated cap={CAPS.text} />}
          <CodeView text={head.text} {...(p.item.kind === 'code' ? { file: p.item.name } : { info: 'text' })} label={p.item.name} />
        </div>
      )}
    </TextRead>
  );
}

export function Renderer(p: RenderProps) {
  switch (p.item.kind) {
    case 'image':
      return <ImageView {...p} />;
    case 'video':
    case 'audio':
      return <MediaView {...p} />;
    case 'html':
      return <PageView {...p} />;
    case 'pdf':
      return <PdfView {...p} />;
    case 'markdown':
      return <MarkdownView {...p} />;
    case 'table':
      return extensionOf(p.item.name) === 'xlsx' ? <Workbook {...p} /> : <CsvView {...p} />;
    case 'json':
      return <JsonView {...p} />;
    case 'code':
    case 'text':
      return <CodeOrText {...p} />;
    case 'doc':
      return <DocView {...p} />;
    default:
      return <Fallback text="Norva can't preview this kind of file yet." item={p.item} onOpen={p.onOpen} />;
  }
}

/** The view switches a kind offers, the first being the default. */
export function switchesFor(item: PreviewItem): string[] {
  if (item.kind === 'html' && !item.remote) return ['Desktop', 'Tablet', 'Phone'];
  if (item.kind === 'markdown') return ['Rendered', 'Source'];
  if (item.kind === 'json') return ['Tree', 'Raw'];
  return [];
}
