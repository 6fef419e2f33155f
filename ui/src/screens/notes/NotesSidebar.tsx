import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { api, errorText } from '../../api/call';
import {
  readBookmarks,
  readDiscovered,
  readListing,
  readMarkdownCount,
  readRoots,
  readSourceStates,
  type DiscoveredFolder,
  type ListedFile,
  type ListedFolder,
  type ListedPdf,
  type Listing,
  type NoteEntry,
  type Place,
  type Root,
} from '../../api/replies/notes';
import { forgetFileLookups, sizeText } from '../../model/fileAddress';
import { Button, Icon, IconButton, Menu, Switch, VirtualList, type MenuEntry } from '../../ui';
import type { Ask } from './Ask';
import { beginHide, cleanupText, isRequest, type HideOutcome, type HideRequest, type HideTarget } from './hide';
import { HideFromNorvaDialog } from './HideDialog';
import { noteLabel } from './noteText';
import type { PdfConversions } from './PdfJob';

// The left side of the notes screen: the user's places, the current folder's
// notes, folders and PDFs, and the notes of a tag.

export const SIDEBAR_WIDTH = { initial: 232, min: 176, max: 330 };
const ROW_HEIGHT = 30;

export interface NotesSidebarProps {
  width: number;
  root: string | null;
  folder: string;
  setFolder: (path: string) => void;
  openPath: string | null;
  onOpen: (path: string) => void;
  tagFilter: string | null;
  setTagFilter: (tag: string | null) => void;
  notes: readonly NoteEntry[];
  collapse: () => void;
  refresh: number;
  /** The folder the view is confined to, when it is. */
  scopeRoot?: string | null;
  pdfs: PdfConversions;
  ask: Ask;
  /** Writes pending edits before a file is renamed, moved or trashed; false when they could not be. */
  beforeFileChange: () => Promise<boolean>;
  /** An item was renamed (to a new path) or trashed (null). */
  onMoved: (from: string, to: string | null) => void;
}

type Row = { kind: 'folder'; item: ListedFolder } | { kind: 'file'; item: ListedFile } | { kind: 'pdf'; item: ListedPdf };

const BAD_NAME = /[/\\]|\.\./;
const NAME_REFUSED = 'Names cannot contain "/", "\\" or "..".';
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const sep = (p: string) => (p.includes('\\') && !p.includes('/') ? '\\' : '/');

function relativeToHome(path: string, home: string | null): string {
  const parent = path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')));
  if (home && parent === home) return '~';
  if (home && parent.startsWith(home + sep(home))) return `~${parent.slice(home.length)}`;
  return parent;
}

export function NotesSidebar(p: NotesSidebarProps) {
  const { folder, refresh, pdfs, ask } = p;
  const scoped = p.scopeRoot != null;
  const [locations, setLocations] = useState<Root[]>([]);
  const [counts, setCounts] = useState<ReadonlyMap<string, number>>(new Map());
  const [bookmarks, setBookmarks] = useState<Place[]>([]);
  const [discovered, setDiscovered] = useState<DiscoveredFolder[]>([]);
  const [listed, setListed] = useState<{ key: string; listing: Listing | null } | null>(null);
  const [states, setStates] = useState<Record<string, number>>({});
  const [showIgnored, setShowIgnored] = useState(() => new URLSearchParams(window.location.search).get('showIgnored') === '1');
  const [creating, setCreating] = useState<null | 'file' | 'folder'>(null);
  const [hide, setHide] = useState<HideRequest | null>(null);
  const [reloads, setReloads] = useState(0);
  const reload = useCallback(() => setReloads((n) => n + 1), []);

  const home = locations.find((l) => l.kind === 'home')?.path ?? p.root;

  const loadBookmarks = useCallback(() => {
    api.getBookmarks().then(
      (r) => setBookmarks(readBookmarks(r)),
      () => {},
    );
  }, []);

  // The places and their note counts; the counts again after a hide or a forget.
  useEffect(() => {
    if (scoped) return;
    let alive = true;
    void (async () => {
      let roots: Root[];
      try {
        roots = readRoots(await api.roots());
      } catch {
        roots = [];
      }
      if (!alive) return;
      setLocations(roots);
      for (const r of roots) {
        api.countMarkdown(r.path).then(
          (reply) => {
            const n = readMarkdownCount(reply);
            if (alive && n !== null) setCounts((m) => new Map(m).set(r.path, n));
          },
          () => {},
        );
      }
    })();
    return () => {
      alive = false;
    };
  }, [scoped, refresh, reloads]);

  useEffect(() => {
    if (scoped) return;
    loadBookmarks();
    api.scanFolders(false).then(
      (r) => setDiscovered(readDiscovered(r)),
      () => setDiscovered([]),
    );
  }, [scoped, loadBookmarks]);

  // The current folder.
  const listKey = `${folder}\n${showIgnored}\n${refresh}\n${reloads}`;
  const listing: Listing | null | 'loading' = listed?.key === listKey ? listed.listing : 'loading';
  useEffect(() => {
    if (folder === '') return;
    let alive = true;
    api.listDir(folder, showIgnored).then(
      (r) => alive && setListed({ key: listKey, listing: readListing(r) }),
      () => alive && setListed({ key: listKey, listing: null }),
    );
    api.sourceStates(folder).then(
      (r) => alive && setStates(readSourceStates(r)),
      () => alive && setStates({}),
    );
    return () => {
      alive = false;
    };
  }, [folder, showIgnored, listKey]);

  const bookmarked = bookmarks.some((b) => b.path === folder);
  const toggleBookmark = async () => {
    await (bookmarked ? api.removeBookmark(folder) : api.addBookmark(folder)).catch(() => {});
    loadBookmarks();
  };

  const dropDiscovered = (path: string, add: boolean) => {
    setDiscovered((list) => list.filter((d) => d.path !== path));
    void (async () => {
      if (add) await api.addBookmark(path).catch(() => {});
      await api.dismissDiscoveredFolder(path).catch(() => {});
      if (add) loadBookmarks();
    })();
  };

  // ---- actions on an item ----

  const alertError = (e: unknown) => ask.alert(errorText(e));

  const fileOp = async (args: { action: 'rename' | 'duplicate' | 'delete'; path: string; name?: string }) => {
    if (!(await p.beforeFileChange())) return;
    try {
      const reply = await api.fileOp(args);
      forgetFileLookups();
      if (args.action === 'delete') p.onMoved(args.path, null);
      if (args.action === 'rename') {
        const to = reply && typeof reply === 'object' && typeof (reply as { path?: unknown }).path === 'string' ? (reply as { path: string }).path : null;
        if (to) p.onMoved(args.path, to);
      }
    } catch (e) {
      await alertError(e);
    }
    reload();
  };

  const rename = async (path: string, name: string) => {
    const next = await ask.prompt('Rename', 'New name:', name);
    if (next === null || next.trim() === '') return;
    if (BAD_NAME.test(next)) return void (await ask.alert(NAME_REFUSED));
    await fileOp({ action: 'rename', path, name: next.trim() });
  };

  const trash = async (path: string, name: string) => {
    if (await ask.confirm(`Move to trash?\n${name}`, 'Move to trash')) await fileOp({ action: 'delete', path });
  };

  const finishHide = async (outcome: HideOutcome) => {
    setHide(null);
    if (!outcome.hidden && outcome.error) await ask.alert(outcome.error);
    if (outcome.hidden && outcome.problem) await ask.alert(cleanupText(outcome.problem));
    reload();
  };

  const startHide = async (target: HideTarget) => {
    const r = await beginHide(target);
    if (isRequest(r)) setHide(r);
    else await finishHide(r);
  };

  const create = async (type: 'file' | 'folder', name: string | null) => {
    setCreating(null);
    if (name === null || name.trim() === '') return;
    if (BAD_NAME.test(name)) return void (await ask.alert(NAME_REFUSED));
    try {
      await api.createEntry({ dir: folder, type, name: name.trim() });
      forgetFileLookups();
    } catch (e) {
      await alertError(e);
    }
    reload();
  };

  const unignore = async (path: string, kind: 'file' | 'folder') => {
    await api.unignoreReprocess(path, kind, p.root).catch(() => {});
    reload();
  };

  const itemMenu = (path: string, name: string, kind: 'file' | 'folder', ignored: boolean): MenuEntry[] => [
    { label: 'Rename', icon: 'pencil', onSelect: () => void rename(path, name) },
    ...(kind === 'file' ? [{ label: 'Duplicate', icon: 'copy' as const, onSelect: () => void fileOp({ action: 'duplicate', path }) }] : []),
    ignored
      ? { label: 'Un-ignore (re-process)', icon: 'refresh', onSelect: () => void unignore(path, kind) }
      : { label: kind === 'folder' ? 'Hide folder from Norva' : 'Hide from Norva', icon: 'eye-off', onSelect: () => void startHide({ path, kind, name }) },
    'separator',
    { label: 'Delete (trash)', icon: 'trash', danger: true, onSelect: () => void trash(path, name) },
  ];

  // ---- the listing ----

  const rows: Row[] = useMemo(() => {
    if (listing === 'loading' || listing === null) return [];
    return [
      ...listing.folders.map((item): Row => ({ kind: 'folder', item })),
      ...listing.files.map((item): Row => ({ kind: 'file', item })),
      ...listing.pdfs.map((item): Row => ({ kind: 'pdf', item })),
    ];
  }, [listing]);
  const pendingPdfs = listing && listing !== 'loading' ? pdfs.pending(listing.pdfs) : [];

  const openRowMenu = (e: MouseEvent<HTMLElement>) => {
    const trigger = e.currentTarget.querySelector<HTMLButtonElement>('.row-menu button');
    if (!trigger) return;
    e.preventDefault();
    trigger.click();
  };

  const activate = (row: Row) => {
    if (row.kind === 'folder') p.setFolder(row.item.path);
    else if (row.kind === 'file' && !row.item.ignored) p.onOpen(row.item.path);
  };

  const renderRow = (row: Row) => {
    if (row.kind === 'pdf') return <PdfRow pdf={row.item} pdfs={pdfs} />;
    const { item } = row;
    const kind = row.kind;
    const memories = kind === 'file' && !item.ignored ? (states[item.path] ?? 0) : 0;
    return (
      <div
        className={`note-row ${kind}${item.ignored ? ' ignored' : ''}${item.path === p.openPath ? ' open' : ''}`}
        onContextMenu={openRowMenu}
        onClick={() => activate(row)}
      >
        <Icon name={kind === 'folder' ? 'chevron-right' : 'note'} size={14} />
        <span className="note-row-name">{kind === 'folder' ? item.name : noteLabel(item.name)}</span>
        {item.ignored && <span className="chip">ignored</span>}
        {row.kind === 'folder' && <span className="muted note-row-figure">{row.item.count}</span>}
        {row.kind === 'file' &&
          (memories > 0 ? (
            <span className="note-row-figure memories" title={`${memories} memor${plural(memories, 'y', 'ies')} from this note`}>
              <Icon name="brain" size={12} /> {memories}
            </span>
          ) : (
            <span className="muted note-row-figure">{sizeText(row.item.size)}</span>
          ))}
        <span className="row-menu" onClick={(e) => e.stopPropagation()}>
          <Menu label={`Actions for ${item.name}`} icon="more" variant="ghost" align="end" items={itemMenu(item.path, item.name, kind, item.ignored)} />
        </span>
      </div>
    );
  };

  // ---- the breadcrumb ----

  const crumbs = useMemo(() => {
    const parts = folder.split('/').filter((s) => s !== '');
    const all = parts.map((name, i) => ({ name, path: `/${parts.slice(0, i + 1).join('/')}` }));
    if (!scoped || !p.scopeRoot) return all;
    const scopeName = p.scopeRoot.split('/').filter((s) => s !== '').pop();
    const from = all.findIndex((c) => c.path === p.scopeRoot || c.name === scopeName);
    return from < 0 ? all : all.slice(from);
  }, [folder, scoped, p.scopeRoot]);

  const tagged = useMemo(() => (p.tagFilter ? p.notes.filter((n) => n.tags.includes(p.tagFilter!)) : []), [p.notes, p.tagFilter]);

  return (
    <aside className="notes-sidebar" style={{ width: p.width }} aria-label="Notes browser">
      <div className="notes-sidebar-head">
        <IconButton icon="chevron-left" label="Hide the sidebar" onClick={p.collapse} />
      </div>

      {!scoped && (
        <div className="notes-places">
          <h3>Locations</h3>
          <ul>
            {locations.map((l) => (
              <li key={l.path}>
                <button type="button" className="place" aria-current={folder === l.path ? 'true' : undefined} onClick={() => p.setFolder(l.path)}>
                  <span>{l.name}</span>
                  {counts.has(l.path) ? <span className="muted">{counts.get(l.path)}</span> : <span className="skeleton" aria-hidden="true" />}
                </button>
              </li>
            ))}
          </ul>
          <h3>Bookmarks</h3>
          {bookmarks.length === 0 ? (
            <p className="muted small">Star a folder to pin it here.</p>
          ) : (
            <ul>
              {bookmarks.map((b) => (
                <li key={b.path}>
                  <button type="button" className="place" onClick={() => p.setFolder(b.path)}>
                    <Icon name="star" size={14} fill="currentColor" />
                    <span>{b.name}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          {discovered.length > 0 && (
            <>
              <h3>Discovered</h3>
              <ul>
                {discovered.map((d) => (
                  <li key={d.path} className="discovered">
                    <span className="discovered-text">
                      <span>{d.name}</span>
                      <span className="muted small">
                        {relativeToHome(d.path, home)}
                        {d.mdCount > 0 && ` · ${d.mdCount} note${plural(d.mdCount, '', 's')}`}
                      </span>
                    </span>
                    <Button variant="ghost" onClick={() => dropDiscovered(d.path, true)}>
                      Add
                    </Button>
                    <IconButton icon="close" label={`Dismiss ${d.name}`} onClick={() => dropDiscovered(d.path, false)} />
                  </li>
                ))}
              </ul>
            </>
          )}
        </div>
      )}

      {p.tagFilter ? (
        <div className="notes-tag">
          <div className="notes-folder-head">
            <Icon name="tag" size={14} />
            <span className="tag-name">#{p.tagFilter}</span>
            <Button variant="ghost" onClick={() => p.setTagFilter(null)}>
              clear
            </Button>
          </div>
          {tagged.length === 0 ? (
            <p className="muted small">No notes with that tag yet.</p>
          ) : (
            <VirtualList
              className="notes-list"
              label={`Notes tagged ${p.tagFilter}`}
              items={tagged}
              itemKey={(n) => n.path}
              rowHeight={ROW_HEIGHT * 1.5}
              onActivate={(n) => p.onOpen(n.path)}
              renderItem={(n) => (
                <div className={`note-row tagged${n.path === p.openPath ? ' open' : ''}`} onClick={() => p.onOpen(n.path)}>
                  <span className="note-row-name">{n.title}</span>
                  <span className="muted small">{n.rel}</span>
                </div>
              )}
            />
          )}
        </div>
      ) : (
        <div className="notes-folder">
          <div className="notes-folder-head">
            <Button variant="ghost" className="bookmark-toggle" aria-label="Bookmark this folder" aria-pressed={bookmarked} onClick={() => void toggleBookmark()}>
              <Icon name="star" size={16} fill={bookmarked ? 'currentColor' : 'none'} />
            </Button>
            <nav className="crumbs" aria-label="Folder">
              {crumbs.map((c, i) => (
                <span key={c.path}>
                  {i > 0 && <span aria-hidden="true">/</span>}
                  <button type="button" className="crumb" aria-current={c.path === folder ? 'location' : undefined} onClick={() => p.setFolder(c.path)}>
                    {c.name}
                  </button>
                </span>
              ))}
            </nav>
          </div>
          <div className="notes-folder-tools">
            <Button variant="ghost" icon="add" onClick={() => setCreating('file')}>
              File
            </Button>
            <Button variant="ghost" icon="add" onClick={() => setCreating('folder')}>
              Folder
            </Button>
            <Switch checked={showIgnored} onChange={setShowIgnored} label="Show ignored" />
          </div>
          {creating && (
            <NewEntryField
              kind={creating}
              done={(name) => void create(creating, name)}
            />
          )}
          {pendingPdfs.length > 0 && (
            <p className="pdf-pending small">
              {pendingPdfs.length} PDF{plural(pendingPdfs.length, '', 's')} here could become notes ·{' '}
              <button type="button" className="linkish" disabled={pdfs.busy} onClick={() => void pdfs.convertAll(pendingPdfs)}>
                convert all
              </button>
            </p>
          )}
          {listing === 'loading' ? (
            <div className="skeleton-rows" role="status" aria-busy="true" aria-label="Loading the folder">
              {[0, 1, 2, 3].map((i) => (
                <span key={i} className="skeleton" />
              ))}
            </div>
          ) : listing === null ? null : (
            <VirtualList
              className="notes-list"
              label="Folder contents"
              items={rows}
              itemKey={(r) => `${r.kind}:${r.item.path}`}
              rowHeight={ROW_HEIGHT}
              onActivate={activate}
              renderItem={renderRow}
            />
          )}
        </div>
      )}
      {hide && <HideFromNorvaDialog request={hide} pick={false} onDone={(o) => void finishHide(o)} />}
    </aside>
  );
}

function NewEntryField({ kind, done }: { kind: 'file' | 'folder'; done: (name: string | null) => void }) {
  const [name, setName] = useState('');
  const finished = useRef(false);
  const finish = (value: string | null) => {
    if (finished.current) return;
    finished.current = true;
    done(value);
  };
  return (
    <input
      className="new-entry"
      autoFocus
      aria-label={kind === 'file' ? 'New note name' : 'New folder name'}
      placeholder={kind === 'file' ? 'note name…' : 'folder name…'}
      value={name}
      onChange={(e) => setName(e.target.value)}
      onKeyDown={(e) => {
        // Handled here, so the key does not go on to press a button of the dialog that may open.
        if (e.key === 'Enter' || e.key === 'Escape') e.preventDefault();
        if (e.key === 'Enter') finish(name);
        else if (e.key === 'Escape') finish(null);
      }}
      onBlur={() => finish(name)}
    />
  );
}

function PdfRow({ pdf, pdfs }: { pdf: ListedPdf; pdfs: PdfConversions }) {
  const s = pdfs.states.get(pdf.path);
  const converted = pdf.converted || s?.phase === 'done';
  return (
    <div className="note-row pdf">
      <Icon name="file" size={14} />
      <span className="note-row-name">{pdf.name}</span>
      {converted ? (
        <span className="muted small">converted</span>
      ) : s?.phase === 'converting' ? (
        <span className="muted small">converting...</span>
      ) : s?.phase === 'error' ? (
        <>
          <span className="error-text small" title={s.error}>
            failed
          </span>
          <button type="button" className="linkish small" disabled={pdfs.busy} onClick={() => void pdfs.convert(pdf.path)}>
            retry
          </button>
        </>
      ) : (
        <button type="button" className="linkish small" disabled={pdfs.busy} onClick={() => void pdfs.convert(pdf.path)}>
          convert
        </button>
      )}
    </div>
  );
}
