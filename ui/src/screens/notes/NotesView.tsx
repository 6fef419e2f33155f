import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { api } from '../../api/call';
import { readNoteIndex, readOpenNote, type Enhanced, type NoteEntry, type OpenNote } from '../../api/replies/notes';
import { shortcut } from '../../lib/platform';
import { Button, ErrorLine, Icon, IconButton, Menu } from '../../ui';
import { useAsk } from './Ask';
import { beginHide, isRequest, type HideOutcome, type HideRequest } from './hide';
import { HideFromNorvaDialog } from './HideDialog';
import { resolveNote, wikiDestination } from './links';
import { MarkdownEditor } from './MarkdownEditor';
import { NoteMarkdown } from './NoteMarkdown';
import { ConnectionsPanel, EnhancePanel } from './NotePanels';
import { applyEnhancement, lengthChip, noteLabel, outline } from './noteText';
import { NotesSidebar, SIDEBAR_WIDTH } from './NotesSidebar';
import { PdfJobView, usePdfConversions } from './PdfJob';
import { noteSaver, unsavedText, usePendingState } from './session';

// The notes screen: a browser of the user's places on the left, the open note
// on the right as rendered text, as Markdown source, or both side by side.

export type Mode = 'preview' | 'edit' | 'split';

export interface NotesViewProps {
  /** The folder whose notes are indexed. */
  root: string | null;
  openNotePath: string | null;
  setOpenNotePath: (path: string | null) => void;
  tagFilter: string | null;
  setTagFilter: (tag: string | null) => void;
  openPalette: () => void;
  /** Confined to one folder, as in a bot's folder view. */
  scoped?: boolean;
  /** The folder the browser starts in (the root when absent). */
  startFolder?: string;
}

const HEADING_SCROLL_DELAY_MS = 60;

export function NotesView({ root, openNotePath, setOpenNotePath, tagFilter, setTagFilter, openPalette, scoped = false, startFolder = '' }: NotesViewProps) {
  const [note, setNote] = useState<OpenNote | null>(null);
  const [text, setText] = useState('');
  const [leaveError, setLeaveError] = useState<string | null>(null);
  const [mode, setModeState] = useState<Mode>('preview');
  const [sidebarShown, setSidebarShown] = useState(true);
  const [width, setWidth] = useState(SIDEBAR_WIDTH.initial);
  const [panel, setPanel] = useState<null | 'connections' | 'ai'>(null);
  const [allFiles, setAllFiles] = useState<NoteEntry[]>([]);
  const [folder, setFolder] = useState(startFolder);
  const [refresh, setRefresh] = useState(0);
  const [hide, setHide] = useState<HideRequest | null>(null);
  const ask = useAsk();
  const loaded = useRef<string | null>(null);
  const preview = useRef<HTMLDivElement>(null);
  const pending = usePendingState(note?.path ?? null);
  const shownText = useDeferredValue(text);

  const bump = useCallback(() => setRefresh((n) => n + 1), []);

  // The note list of the root, for links, tags and "Recent"; a failure keeps the last one.
  useEffect(() => {
    if (!root || scoped) return;
    let alive = true;
    api.buildIndex(root, false).then(
      (r) => {
        const files = readNoteIndex(r);
        if (alive && files) setAllFiles(files);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [root, scoped, refresh]);

  // An empty folder starts at the root.
  const shownFolder = folder !== '' ? folder : (root ?? '');

  // Opening a note: what was typed into the note being left is written first,
  // to that note; when it cannot be, the note stays open and says why.
  useEffect(() => {
    let alive = true;
    void (async () => {
      const leaving = loaded.current;
      if (leaving !== null && leaving !== openNotePath) {
        const failures = await noteSaver.flush();
        if (!alive) return;
        if (failures.length > 0) {
          setLeaveError(unsavedText(failures));
          setOpenNotePath(leaving);
          return;
        }
      }
      if (!alive || openNotePath === loaded.current) return;
      setLeaveError(null);
      if (!openNotePath) {
        loaded.current = null;
        setNote(null);
        return;
      }
      let reply: unknown;
      try {
        reply = await api.readFile(openNotePath);
      } catch {
        reply = null;
      }
      if (!alive) return;
      const opened = readOpenNote(reply, openNotePath);
      loaded.current = opened ? openNotePath : null;
      setNote(opened);
      if (opened) setText(noteSaver.pendingText(opened.path) ?? opened.content);
      else setOpenNotePath(null);
    })();
    return () => {
      alive = false;
    };
  }, [openNotePath, setOpenNotePath]);

  // Leaving the screen writes what is pending; text that cannot be written stays with the saver.
  useEffect(() => () => void noteSaver.flush(), []);

  const edit = (next: string) => {
    setText(next);
    if (note) noteSaver.edit(note.path, next);
  };

  const setMode = (m: Mode) => {
    setModeState(m);
    setSidebarShown(m === 'preview');
  };

  const resolve = useCallback((target: string) => resolveNote(target, allFiles), [allFiles]);
  const followWiki = useCallback(
    (target: string) => {
      const to = wikiDestination(target, allFiles);
      if (to) setOpenNotePath(to);
    },
    [allFiles, setOpenNotePath],
  );

  const headings = useMemo(() => outline(text), [text]);
  const goToHeading = (heading: string) => {
    if (mode === 'edit') setMode('split');
    window.setTimeout(() => {
      const wanted = heading.trim().toLowerCase();
      const el = [...(preview.current?.querySelectorAll('h1, h2, h3, h4, h5, h6') ?? [])].find((h) => (h.textContent ?? '').trim().toLowerCase() === wanted);
      el?.scrollIntoView({ behavior: 'smooth', block: 'start' });
    }, HEADING_SCROLL_DELAY_MS);
  };

  const applySuggestion = async (s: Exclude<Enhanced, { available: false }>) => {
    if (!note) return false;
    const next = applyEnhancement(text, s);
    setText(next);
    const failure = await noteSaver.saveNow(note.path, next);
    if (failure) setLeaveError(unsavedText([failure]));
    return failure === null;
  };

  const closeNote = () => {
    loaded.current = null;
    setNote(null);
    setOpenNotePath(null);
  };

  const finishHide = (outcome: HideOutcome) => {
    setHide(null);
    if (outcome.hidden || outcome.error) {
      closeNote();
      bump();
    }
  };

  const hideOpenNote = async () => {
    if (!note) return;
    const failures = await noteSaver.flush();
    if (failures.length > 0) return setLeaveError(unsavedText(failures));
    const r = await beginHide({ path: note.path, kind: 'file', name: note.name });
    if (isRequest(r)) setHide(r);
    else finishHide(r);
  };

  const onMoved = (from: string, to: string | null) => {
    const open = note?.path;
    if (!open || (open !== from && !open.startsWith(`${from}/`))) return;
    if (to === null) closeNote();
    else {
      loaded.current = null;
      setOpenNotePath(to + open.slice(from.length));
    }
    bump();
  };

  const pdfs = usePdfConversions(bump);

  // Dragging the sidebar's edge, or moving it with the arrow keys.
  const drag = useRef<{ x: number; w: number } | null>(null);
  const clampWidth = (w: number) => Math.min(SIDEBAR_WIDTH.max, Math.max(SIDEBAR_WIDTH.min, w));
  const onResizeKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
      e.preventDefault();
      setWidth((w) => clampWidth(w + (e.key === 'ArrowRight' ? 8 : -8)));
    }
  };

  const header = note && (
    <header className="note-head">
      {!sidebarShown && <IconButton icon="chevron-right" label="Show the sidebar" onClick={() => setSidebarShown(true)} />}
      <div className="note-title">
        <h2>
          {noteLabel(note.name)}
          {pending.dirty && <span className="saving-dot" title="Saving…" aria-label="Saving…" role="status" />}
        </h2>
        <span className="muted small note-path">{note.path}</span>
      </div>
      <Menu
        label={lengthChip(text)}
        variant="ghost"
        className="note-length"
        items={headings.length === 0 ? [{ label: 'No headings', disabled: true, onSelect: () => {} }] : headings.map((h, i) => ({ label: `${'  '.repeat(h.level - 1)}${h.text || `Heading ${i + 1}`}`, onSelect: () => goToHeading(h.text) }))}
      />
      <div className="note-modes" role="group" aria-label="View">
        {(['preview', 'edit', 'split'] as const).map((m) => (
          <Button key={m} variant={mode === m ? 'secondary' : 'ghost'} aria-pressed={mode === m} onClick={() => setMode(m)}>
            {m === 'preview' ? 'Preview' : m === 'edit' ? 'Edit' : 'Split'}
          </Button>
        ))}
      </div>
      <Button variant={panel === 'connections' ? 'secondary' : 'ghost'} icon="link" aria-pressed={panel === 'connections'} onClick={() => setPanel((x) => (x === 'connections' ? null : 'connections'))}>
        Connections
      </Button>
      <Button variant={panel === 'ai' ? 'secondary' : 'ghost'} icon="sparkle" aria-pressed={panel === 'ai'} onClick={() => setPanel((x) => (x === 'ai' ? null : 'ai'))}>
        AI
      </Button>
      <Button variant="ghost" icon="eye-off" onClick={() => void hideOpenNote()}>
        Hide from Norva
      </Button>
    </header>
  );

  const rendered = note && (
    <div ref={preview} className="note-preview">
      <NoteMarkdown source={shownText} onWiki={followWiki} resolveNote={resolve} notePath={note.path} />
    </div>
  );

  return (
    <div className="notes" data-screen="notes">
      {sidebarShown && (
        <>
          <NotesSidebar
            width={width}
            root={root}
            folder={shownFolder}
            setFolder={setFolder}
            openPath={note?.path ?? null}
            onOpen={setOpenNotePath}
            tagFilter={tagFilter}
            setTagFilter={setTagFilter}
            notes={allFiles}
            collapse={() => setSidebarShown(false)}
            refresh={refresh}
            scopeRoot={scoped ? root : null}
            pdfs={pdfs}
            ask={ask}
            beforeFileChange={async () => {
              const failures = await noteSaver.flush();
              if (failures.length > 0) setLeaveError(unsavedText(failures));
              return failures.length === 0;
            }}
            onMoved={onMoved}
          />
          <div
            className="notes-resize"
            role="separator"
            aria-orientation="vertical"
            aria-label="Sidebar width"
            aria-valuemin={SIDEBAR_WIDTH.min}
            aria-valuemax={SIDEBAR_WIDTH.max}
            aria-valuenow={width}
            tabIndex={0}
            onKeyDown={onResizeKey}
            onPointerDown={(e: PointerEvent<HTMLDivElement>) => {
              drag.current = { x: e.clientX, w: width };
              e.currentTarget.setPointerCapture(e.pointerId);
            }}
            onPointerMove={(e) => drag.current && setWidth(clampWidth(drag.current.w + e.clientX - drag.current.x))}
            onPointerUp={() => (drag.current = null)}
          />
        </>
      )}
      <section className="note-pane" aria-label={note ? noteLabel(note.name) : 'Note'}>
        {note ? (
          <>
            {header}
            <ErrorLine>{leaveError ?? (pending.error ? `Not saved yet: ${pending.error}` : null)}</ErrorLine>
            <div className={`note-body ${mode}`}>
              {mode !== 'preview' && <MarkdownEditor key={note.path} value={text} onChange={edit} label={`Edit ${noteLabel(note.name)}`} />}
              {mode !== 'edit' && rendered}
              {panel === 'connections' && (
                <ConnectionsPanel root={root} path={note.path} onOpen={setOpenNotePath} onTag={(t) => setTagFilter(t)} onForgot={bump} />
              )}
              {panel === 'ai' && <EnhancePanel text={text} apply={applySuggestion} />}
            </div>
          </>
        ) : (
          <EmptyNote recent={allFiles.slice(0, 4)} onOpen={setOpenNotePath} openPalette={openPalette} showSidebar={sidebarShown ? null : () => setSidebarShown(true)} />
        )}
        {pdfs.job && <PdfJobView job={pdfs.job} onOpen={setOpenNotePath} onRetry={(p) => void pdfs.convert(p)} onDismiss={pdfs.dismiss} />}
      </section>
      {hide && <HideFromNorvaDialog request={hide} pick onDone={finishHide} />}
      {ask.element}
    </div>
  );
}

function EmptyNote({ recent, onOpen, openPalette, showSidebar }: { recent: NoteEntry[]; onOpen: (p: string) => void; openPalette: () => void; showSidebar: (() => void) | null }) {
  return (
    <div className="note-empty">
      {showSidebar && <IconButton icon="chevron-right" label="Show the sidebar" onClick={showSidebar} />}
      <Icon name="note" size={32} />
      <p className="empty-title">Nothing open.</p>
      <p className="muted">Pick a note from the left - or search everything you've ever written.</p>
      <Button icon="search" onClick={openPalette}>
        Search your notes… <kbd>{shortcut('K')}</kbd>
      </Button>
      {recent.length > 0 && (
        <>
          <h3>Recent</h3>
          <ul className="plain-list">
            {recent.map((n) => (
              <li key={n.path}>
                <button type="button" className="recent" onClick={() => onOpen(n.path)}>
                  <span>{n.title}</span>
                  <span className="muted small">{n.rel}</span>
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
