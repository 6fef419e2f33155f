import { useEffect, useMemo, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { homeFolder } from '../../api/replies/notes';
import type { Memory } from '../../api/replies/memory';
import type { ClassicScreenProps } from '../../frame/screens';
import { isObj, str } from '../../lib/json';
import { formatCount } from '../../lib/format';
import { Button, EmptyState, ErrorLine, Menu, SearchField, Switch, Tabs, VirtualList, type MenuEntry } from '../../ui';
import { percentOf } from '../../model/counts';
import type { ChangeMode } from './change';
import { ChangeMemoryDialog } from './ChangeMemoryDialog';
import { DuplicateMemoriesDialog } from './DuplicateMemoriesDialog';
import { ForYou } from './ForYou';
import { HideFromNorvaDialog, type HideTarget } from './HideFromNorvaDialog';
import {
  CONFIDENCE_OPTIONS,
  DEFAULT_FILTERS,
  emptyText,
  isDefault,
  kindTabs,
  listHeader,
  listRows,
  PAGE,
  SORT_OPTIONS,
  visibleMemories,
  WHEN_OPTIONS,
  type Face,
  type Filters,
  type KindFilter,
  type ListRow,
} from './list';
import { MemoryRow } from './MemoryRow';
import { MemoryStatusDialog } from './MemoryStatusDialog';
import { MenuSelect } from './MenuSelect';
import { useMemories, type BuildState } from './useMemories';
import './memories.css';

// Everything the brain remembers: search, filter, sort, build, correct and
// forget. Two faces over the same rules: the classic Memories screen and the
// bots home's compact Memory panel (`embedded`).

export interface MemoriesProps extends Partial<ClassicScreenProps> {
  /** The compact face. */
  embedded?: boolean;
  /** Opens a source note. */
  onOpenSrc?: (path: string) => void;
  /** Opens a tool overlay ("graph" is the memory map). */
  openTool?: (name: string) => void;
}

type Dialogs =
  | { kind: 'change'; mode: ChangeMode }
  | { kind: 'duplicates' }
  | { kind: 'status' }
  | { kind: 'hide'; target: HideTarget; memories: number; files: number }
  | null;

const TURN_ON =
  'Turn on your brain to build memories. It runs on a small local engine and takes about 2 minutes. Your notes and search work without it.';

const rowKey = (r: ListRow, i: number) => `${r.memory.id ?? `#${i}`}${r.replaced ? ':was' : ''}`;

export default function Memories({ embedded = false, onOpenSrc, openSource, openTool, home }: MemoriesProps) {
  const face: Face = embedded ? 'compact' : 'classic';
  const openSrc = onOpenSrc ?? openSource;
  const data = useMemories();
  const [filters, setFilters] = useState<Filters>(DEFAULT_FILTERS);
  const [pages, setPages] = useState(1);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [dialog, setDialog] = useState<Dialogs>(null);
  const [starting, setStarting] = useState(false);
  const [buildError, setBuildError] = useState<string | null>(null);

  // Any change of what is asked for shows the first page again.
  const setFilter = (change: (f: Filters) => Filters) => {
    setFilters(change);
    setPages(1);
  };
  const search = (q: string) => {
    data.setQuery(q);
    setPages(1);
  };
  const showReplaced = (on: boolean) => {
    data.setShowReplaced(on);
    setPages(1);
  };

  const now = useMinuteClock();
  const loaded = useMemo(() => data.memories ?? [], [data.memories]);
  const visible = useMemo(() => visibleMemories(loaded, filters, now), [loaded, filters, now]);
  const rows = listRows(visible.slice(0, pages * PAGE), data.showReplaced);
  const left = Math.max(0, visible.length - pages * PAGE);
  const searching = data.query.trim() !== '';

  const closeDialog = () => {
    setDialog(null);
    data.reload();
  };

  const startBuild = async () => {
    setBuildError(null);
    setStarting(true);
    try {
      const root = homeFolder(await api.roots()) ?? home ?? '';
      const reply = await api.buildMemories(root);
      const f = failureOf(reply);
      if (f || (isObj(reply) && str(reply.error))) setBuildError((isObj(reply) && str(reply.error)) || TURN_ON);
    } catch (e) {
      setBuildError(errorText(e) || 'Could not start the memory build.');
    } finally {
      setStarting(false);
    }
  };

  const hideSource = async (m: Memory) => {
    const path = m.sourcePath!;
    const name = m.sourceTitle ?? path.split(/[\\/]/).pop() ?? 'this note';
    let memories = 0;
    let target: HideTarget = { path, kind: 'file', name };
    try {
      const reply = await api.ignoreMemoryCount(path, 'file');
      memories = isObj(reply) && typeof reply.memories === 'number' ? reply.memories : 0;
    } catch {
      target = { ...target, name: 'this note' };
    }
    setDialog({ kind: 'hide', target, memories, files: 1 });
  };

  const control = (op: 'pause' | 'resume') => {
    data.setControl(op);
    // A refused or failed call drops the waiting label; a good one waits for the reading.
    api.memoriesBuildControl(op).then(
      (reply) => failureOf(reply) && data.setControl(null),
      () => data.setControl(null),
    );
  };

  const active = data.stats?.active ?? loaded.length;
  const building = data.build !== null;

  const menuItems: MenuEntry[] = [
    ...(building ? [] : [{ label: 'Build memories', icon: 'refresh' as const, onSelect: () => void startBuild() }]),
    { label: 'Build status', icon: 'info', onSelect: () => setDialog({ kind: 'status' }) },
    ...(openTool ? [{ label: 'Memory map', icon: 'brain' as const, onSelect: () => openTool('graph') }] : []),
  ];

  const header = embedded ? (
    <header className="mem-head">
      <div>
        <h2 className="mem-title">Memory</h2>
        <p className="muted">
          {data.server !== 'up' && data.stats === null
            ? 'Connecting to your memory...'
            : `${formatCount(active)} ${active === 1 ? 'memory' : 'memories'}, all on this device`}
        </p>
      </div>
      <div className="mem-head-actions">
        {!building && (
          <Button icon="refresh" disabled={starting} onClick={() => void startBuild()}>
            Build memories
          </Button>
        )}
        <Button onClick={() => setDialog({ kind: 'duplicates' })}>Find duplicates</Button>
        <Button variant="primary" icon="pencil" onClick={() => setDialog({ kind: 'change', mode: 'remember' })}>
          Remember or edit
        </Button>
      </div>
    </header>
  ) : (
    <header className="mem-head">
      <div>
        <h1 className="mem-title">Memories</h1>
        <p className="muted">{`${formatCount(active)} memories · all on this device`}</p>
      </div>
      <div className="mem-head-actions">
        <Button variant="primary" icon="add" onClick={() => setDialog({ kind: 'change', mode: 'remember' })}>
          Remember or edit…
        </Button>
        <Menu label="More memory actions" icon="more" align="end" items={menuItems} />
      </div>
    </header>
  );

  const tabs = kindTabs(loaded, data.stats);
  const empty = emptyText(face, {
    loading: data.loading && data.memories === null,
    loaded: loaded.length > 0,
    searching,
    reading: building || data.indexing !== null,
    serverUp: data.server === 'up',
  });

  return (
    <section className={`mem-screen ${face}`} data-screen="memories" aria-label={embedded ? 'Memory' : 'Memories'}>
      {header}
      {starting && (
        <p className="muted" role="status">
          Starting the memory build...
        </p>
      )}
      <ErrorLine>{buildError}</ErrorLine>
      {data.build && <BuildStrip build={data.build} control={data.control} onControl={control} />}

      <div className="mem-toolbar">
        <SearchField label="Search your memories…" value={data.query} onChange={search} className="mem-search" />
        <MenuSelect label="When" value={filters.when} options={WHEN_OPTIONS} onChange={(when) => setFilter((f) => ({ ...f, when }))} />
        <MenuSelect
          label="Confidence"
          value={filters.confidence}
          options={CONFIDENCE_OPTIONS}
          onChange={(confidence) => setFilter((f) => ({ ...f, confidence }))}
        />
        <MenuSelect label="Sort" value={filters.sort} options={SORT_OPTIONS} onChange={(sort) => setFilter((f) => ({ ...f, sort }))} />
        <Switch checked={data.showReplaced} onChange={showReplaced} label="Show replaced" />
        {!embedded && <Button onClick={() => setDialog({ kind: 'duplicates' })}>Find duplicates</Button>}
        {!isDefault(filters) && (
          <Button variant="ghost" onClick={() => setFilter(() => DEFAULT_FILTERS)}>
            Clear
          </Button>
        )}
      </div>

      <ForYou />

      <Tabs<KindFilter>
        label="Kinds"
        className="mem-tabs"
        tabs={tabs.map((t) => ({ id: t.key, label: t.label, badge: formatCount(t.count) }))}
        value={filters.kind}
        onChange={(kind) => setFilter((f) => ({ ...f, kind }))}
      >
        <p className="mem-list-head">{listHeader(data.query, filters.sort, visible.length, loaded.length)}</p>
        {rows.length === 0 ? (
          <EmptyState title={empty} />
        ) : (
          <VirtualList
            className="mem-list"
            label={embedded ? 'Memory' : 'Memories'}
            items={rows}
            itemKey={rowKey}
            rowHeight={76}
            measure
            onActivate={(r, i) =>
              setExpanded((now) => {
                const next = new Set(now);
                const k = rowKey(r, i);
                if (next.has(k)) next.delete(k);
                else next.add(k);
                return next;
              })
            }
            renderItem={(r, i) => (
              <MemoryRow
                row={r}
                now={now}
                expanded={expanded.has(rowKey(r, i))}
                onOpenSource={openSrc}
                onForgotten={data.reload}
                onHideSource={(m) => void hideSource(m)}
              />
            )}
          />
        )}
        {left > 0 && (
          <Button className="mem-more-button" onClick={() => setPages((p) => p + 1)}>
            Show more ({formatCount(left)} left)
          </Button>
        )}
      </Tabs>

      {dialog?.kind === 'change' && <ChangeMemoryDialog initialMode={dialog.mode} memories={loaded} onClose={closeDialog} />}
      {dialog?.kind === 'duplicates' && <DuplicateMemoriesDialog onClose={closeDialog} />}
      {dialog?.kind === 'status' && <MemoryStatusDialog onClose={closeDialog} />}
      {dialog?.kind === 'hide' && (
        <HideFromNorvaDialog target={dialog.target} memories={dialog.memories} files={dialog.files} onClose={closeDialog} onDone={() => data.reload()} />
      )}
    </section>
  );
}

/** The time, fresh each minute: row ages and the "when" filters go by it. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = window.setInterval(() => setNow(Date.now()), 60_000);
    return () => window.clearInterval(t);
  }, []);
  return now;
}

function BuildStrip({ build, control, onControl }: { build: BuildState; control: 'pause' | 'resume' | null; onControl: (op: 'pause' | 'resume') => void }) {
  const running = build.phase === 'running';
  const text = running
    ? `Reading your notes. ${formatCount(build.done)} of ${formatCount(build.total)}, ${formatCount(build.added)} new memories`
    : `Paused. ${formatCount(build.done)} of ${formatCount(build.total)} notes read`;
  const percent = percentOf(build.done, build.total) ?? 0;
  return (
    <div className="mem-build" role="status">
      <span className="mem-build-text">{text}</span>
      <span className="mem-build-bar" aria-hidden="true">
        <span style={{ width: `${percent}%` }} />
      </span>
      <Button disabled={control !== null} onClick={() => onControl(running ? 'pause' : 'resume')}>
        {control === 'pause' ? 'Pausing...' : control === 'resume' ? 'Resuming...' : running ? 'Pause' : 'Resume'}
      </Button>
    </div>
  );
}
