import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { botsCall } from '../../api/bots';
import { Newest } from '../../api/latest';
import { readCoverage, readProgress } from '../../api/replies/building';
import { readEntityDetail, readEntityList, type EntityDetail, type EntityRow } from '../../api/replies/entities';
import { readActiveCount, readMemorySearch, readMemoriesPage, readMemorySources, type Memory, type MemorySources } from '../../api/replies/memoryPage';
import { homeFolder } from '../../api/replies/notes';
import { useAppState } from '../../frame/appState';
import { screens, type MemoryPageProps } from '../../frame/screens';
import { formatCount } from '../../lib/format';
import { isObj } from '../../lib/json';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { engineReasonText } from '../../model/engineReasons';
import { HAND_MEMORY_UNAVAILABLE } from '../../model/handMemory';
import { useNow } from '../../lib/useNow';
import { shellDialog } from '../../shell/bridge';
import { Button, ErrorLine, SearchField, Spinner, Tabs, VirtualList } from '../../ui';
import { MemoryMap } from './MemoryMap';
import { MemoryRow } from './MemoryRow';
import {
  GOOGLE_SOURCES,
  KIND_FILTERS,
  NEW_MEMORY_KINDS,
  PEOPLE_CHIPS,
  SOURCE_CATALOG,
  byDay,
  counted,
  emptyWhy,
  entityMark,
  entityTypeLabel,
  hasSetup,
  landing,
  kindLabel,
  matchesHeading,
  CLOSE_IN_MEANING,
  memoryAge,
  sourceTitle,
  type EmptyWhy,
} from './model';
import './memory-page.css';

// The memory page: what the brain remembers, searchable, by kind and by day;
// the people, companies and topics it knows; the map of how they show up
// together; and where the memories came from.


const SEARCH_WAIT_MS = 280;
const PAGE = 60;

type TabKey = 'memories' | 'people' | 'map' | 'sources';
export const COUNT_MS = 3000;

const TAB_LABELS: Record<TabKey, string> = { memories: 'Memories', people: 'People', map: 'Map', sources: 'Sources' };

export function MemoryPage({ openNote, browseFolder, openSetup, sourceStatus }: MemoryPageProps) {
  const { capabilities } = useAppState();
  const [active, setActive] = useState<number | null>(null);
  const [entities, setEntities] = useState<EntityRow[]>([]);
  const [sources, setSources] = useState<MemorySources>({ kinds: [], folders: [] });
  const [loaded, setLoaded] = useState(false);
  const [tab, setTab] = useState<TabKey>('memories');
  const [sub, setSub] = useState<'entities' | null>(null);
  const [person, setPerson] = useState<string | null>(null);
  const [sourceKind, setSourceKind] = useState<string | null>(null);

  const loadHead = useCallback(() => {
    const stats = api.memoryStats().then(readActiveCount, () => 0);
    const list = api.listEntities('', null, 'active', 500, 0, true).then(
      (r) => [...readEntityList(r).entities].sort((a, b) => b.memoryCount - a.memoryCount),
      () => [],
    );
    const src = botsCall('bots_memory_sources').then(readMemorySources, () => ({ kinds: [], folders: [] }));
    void Promise.all([stats, list, src]).then(([n, e, s]) => {
      setActive(n ?? 0);
      setEntities(e);
      setSources(s);
      setLoaded(true);
    });
  }, []);
  useEffect(loadHead, [loadHead]);
  // The count follows the store while the page is open: a build or a forget elsewhere shows within seconds.
  useEffect(() => {
    const timer = window.setInterval(() => {
      api.memoryStats().then(
        (r) => {
          const n = readActiveCount(r);
          if (n !== null) setActive(n);
        },
        () => {},
      );
    }, COUNT_MS);
    return () => window.clearInterval(timer);
  }, []);

  // The notes browser opens at the home folder; read once for "Browse files".
  const [home, setHome] = useState<string | null>(null);
  useEffect(() => {
    api.roots().then(
      (r) => setHome(homeFolder(r)),
      () => {},
    );
  }, []);

  // ---- search ---------------------------------------------------------------
  const [query, setQuery] = useState('');
  // The memories that hold the query's words, and apart from them those found by meaning alone.
  const [answer, setAnswer] = useState<{ q: string; byWords: Memory[]; byMeaning: Memory[] } | null>(null);
  const searches = useRef(new Newest());
  useEffect(() => {
    const q = query.trim();
    if (q === '') {
      searches.current.drop();
      return;
    }
    const timer = window.setTimeout(() => {
      // Only the newest request's answer is used: an older one that comes back late is dropped.
      const current = searches.current.begin();
      api.listMemories(q, 'active', 40).then(
        (r) => {
          if (!current()) return;
          const { memories, words } = readMemorySearch(r);
          setAnswer({ q, byWords: memories.slice(0, words), byMeaning: memories.slice(words) });
        },
        () => current() && setAnswer({ q, byWords: [], byMeaning: [] }),
      );
    }, SEARCH_WAIT_MS);
    return () => window.clearTimeout(timer);
  }, [query]);
  const results = answer !== null && answer.q === query.trim() ? answer : null;
  const setResults = (change: (list: Memory[]) => Memory[]) =>
    setAnswer((a) => (a ? { ...a, byWords: change(a.byWords), byMeaning: change(a.byMeaning) } : a));

  const now = useNow();
  const haveSources = sources.kinds.some((k) => k.count > 0);
  const empty = loaded && active === 0 && !haveSources;
  // Memories a build makes show as they land: the count and the list load again.
  const [landed, setLanded] = useState(0);
  const onLanded = useCallback(() => {
    loadHead();
    setLanded((n) => n + 1);
  }, [loadHead]);
  useLandings(onLanded, loaded && !empty);
  const openPerson = (key: string) => {
    setPerson(key);
    setSub(null);
    setTab('people');
  };
  const openSourceKind = (kind: string) => {
    setSourceKind(kind);
    setSub(null);
    setTab('sources');
  };
  // Every row, wherever it is listed, keeps the count at the head of the page in step.
  const rowProps = { now, entities, openNote, openSource: openSourceKind, onForgotten: loadHead };

  if (empty) {
    return (
      <section className="memory-page" data-screen="memory" aria-label="Memory">
        <h1>Memory</h1>
        <EmptyBrain onAdded={loadHead} />
      </section>
    );
  }

  const searching = query.trim() !== '';
  return (
    <section className="memory-page" data-screen="memory" aria-label="Memory">
      <header className="memory-head">
        <h1>Memory</h1>
        {active !== null && <p className="muted">{active} things Norva remembers. Your bots and AI apps use them too.</p>}
        <SearchField label="Search your memory" placeholder="Search your memory" value={query} onChange={setQuery} />
      </header>
      {searching ? (
        <section aria-label="Search results" className="memory-results">
          <h2 className="memory-results-head">{results === null ? 'Searching…' : matchesHeading(results.byWords.length, query.trim())}</h2>
          {results !== null && results.byWords.length + results.byMeaning.length === 0 && <p className="muted">Nothing matches that yet.</p>}
          {results?.byWords.map((m) => (
            <MemoryRow key={String(m.id)} memory={m} {...rowProps} onChange={(next) => setResults((rs) => replaceIn(rs, m, next))} />
          ))}
          {results !== null && results.byMeaning.length > 0 && <h3 className="memory-results-sub">{CLOSE_IN_MEANING}</h3>}
          {results?.byMeaning.map((m) => (
            <MemoryRow key={String(m.id)} memory={m} {...rowProps} onChange={(next) => setResults((rs) => replaceIn(rs, m, next))} />
          ))}
        </section>
      ) : (
        <Tabs<TabKey>
          label="Memory"
          value={tab}
          onChange={(t) => {
            setTab(t);
            setSub(null);
          }}
          tabs={(Object.keys(TAB_LABELS) as TabKey[]).map((id) => ({ id, label: TAB_LABELS[id] }))}
        >
          {sub === 'entities' ? (
            <div className="memory-sub">
              <Button variant="ghost" icon="chevron-left" onClick={() => setSub(null)}>
                Back to {TAB_LABELS[tab]}
              </Button>
              <screens.entitiesManager onOpenSrc={openNote} />
            </div>
          ) : tab === 'memories' ? (
            <MemoriesTab
              entities={entities}
              sources={sources}
              rowProps={rowProps}
              openPerson={openPerson}
              openSourceKind={openSourceKind}
              onAdded={loadHead}
              landed={landed}
            />
          ) : tab === 'people' ? (
            <PeopleTab entities={entities} chosen={person} choose={setPerson} rowProps={rowProps} openManager={() => setSub('entities')} onBuilt={loadHead} />
          ) : tab === 'map' ? (
            <MemoryMap variant="inline" openNote={openNote} />
          ) : (
            <SourcesTab
              sources={sources}
              chosen={sourceKind}
              choose={setSourceKind}
              google={capabilities.flags.googleSourcesMode === 'enabled'}
              sourceStatus={sourceStatus}
              rowProps={rowProps}
              browse={(path) => browseFolder(path ?? home)}
              openSetup={openSetup}
            />
          )}
        </Tabs>
      )}
    </section>
  );
}

function replaceIn(list: Memory[], old: Memory, next: Memory | null): Memory[] {
  return next === null ? list.filter((m) => m !== old) : list.map((m) => (m === old ? next : m));
}

interface RowProps {
  now: number;
  entities: readonly EntityRow[];
  openNote: (path: string) => void;
  openSource: (kind: string) => void;
  onForgotten: () => void;
}

// ---- empty brain ----------------------------------------------------------------

function EmptyBrain({ onAdded }: { onAdded: () => void }) {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<{ text: string; error: boolean } | null>(null);
  const [reading, setReading] = useState<{ done: number; total: number; added: number } | null>(null);
  const [watching, setWatching] = useState(false);

  // While the added folder is read, its progress shows here; once the build
  // ends the page loads again and lists what it learned.
  useEffect(() => {
    if (!watching) return;
    let alive = true;
    let landedSoFar = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = () => {
      api.tovakProgress().then(
        (reply) => {
          if (!alive) return;
          const m = readProgress(reply).memories;
          if (m && (m.phase === 'running' || m.phase === 'paused')) {
            // The page lists the first memories as soon as they land.
            if (m.added > landedSoFar) onAdded();
            landedSoFar = m.added;
            setReading({ done: m.done, total: m.total, added: m.added });
            timer = setTimeout(poll, 1000);
          } else {
            setReading(null);
            setWatching(false);
            onAdded();
          }
        },
        () => {
          if (alive) timer = setTimeout(poll, 2000);
        },
      );
    };
    poll();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [watching, onAdded]);

  const add = async () => {
    setBusy(true);
    setLine(null);
    try {
      const picked = await shellDialog.open({ directory: true, title: 'Add a notes folder for Norva to read' });
      const folder: unknown = Array.isArray(picked) ? (picked as unknown[])[0] : picked;
      if (typeof folder !== 'string' || folder === '') return;
      const r = await api.memoryScope('add', [folder]);
      const failed = failureOf(r);
      if (failed) setLine({ text: failed.error || 'That did not work.', error: true });
      else {
        setLine({ text: 'Added. Norva is reading it now, and memories show up here as they land.', error: false });
        setWatching(true);
      }
    } catch (e) {
      setLine({ text: errorText(e) || 'That did not work.', error: true });
    } finally {
      setBusy(false);
    }
  };
  const why = useEmptyWhy(onAdded);
  return (
    <div className="memory-empty">
      <p>Norva learns from your notes and chats, then every bot and AI app you use can remember it.</p>
      {!reading && <WhyNone why={why} />}
      <Button variant="primary" icon="folder" disabled={busy} onClick={() => void add()}>
        {busy ? 'Adding…' : 'Add a notes folder'}
      </Button>
      {line && (line.error ? <ErrorLine>{line.text}</ErrorLine> : <p role="status">{line.text}</p>)}
      {reading && (
        <p className="muted">{`Reading your notes. ${formatCount(reading.done)} of ${formatCount(reading.total)}, ${formatCount(reading.added)} new memories`}</p>
      )}
    </div>
  );
}

export const WHY_POLL_MS = 3000;

/** While `on`, reads the build's progress every few seconds and calls `onLanded` when memories landed or a build ended. */
function useLandings(onLanded: () => void, on: boolean) {
  useEffect(() => {
    if (!on) return;
    let alive = true;
    let prev: number | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = async () => {
      const progress = await api.tovakProgress().then(readProgress, () => null);
      if (!alive) return;
      if (progress) {
        const next = landing(prev, progress.memories);
        prev = next.added;
        if (next.reload) onLanded();
      }
      timer = setTimeout(() => void read(), WHY_POLL_MS);
    };
    void read();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [onLanded, on]);
}

/** Why there are no memories yet, read again every few seconds; when a build under way ends, the page loads again. */
function useEmptyWhy(onAdded: () => void): EmptyWhy {
  const [why, setWhy] = useState<EmptyWhy>(null);
  const wasReading = useRef(false);
  const landedBefore = useRef(0);
  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = async () => {
      const [progress, coverage, scope] = await Promise.all([
        api.tovakProgress().then(readProgress, () => null),
        api.buildCoverage(null).then(readCoverage, () => null),
        api.memoryScope('get').then((r) => (isObj(r) && typeof r.needsChoice === 'boolean' ? r.needsChoice : null), () => null),
      ]);
      if (!alive) return;
      const next = emptyWhy(progress, coverage, scope);
      setWhy((prev) => (JSON.stringify(prev) === JSON.stringify(next) ? prev : next));
      const reading = next?.kind === 'reading';
      // The first memories of a build show as soon as they land, not once it ends.
      const added = reading ? next.added : 0;
      if ((wasReading.current && !reading) || added > landedBefore.current) onAdded();
      landedBefore.current = added;
      wasReading.current = reading;
      timer = setTimeout(() => void read(), WHY_POLL_MS);
    };
    void read();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [onAdded]);
  return why;
}

function WhyNone({ why }: { why: EmptyWhy }) {
  const [busy, setBusy] = useState(false);
  const act = (work: () => Promise<unknown>) => {
    setBusy(true);
    work()
      .catch(() => {})
      .finally(() => setBusy(false));
  };
  if (why === null) return null;
  switch (why.kind) {
    case 'reading':
      return <p role="status">{`Reading your notes: ${formatCount(why.done)} of ${formatCount(why.total)}, ${counted(why.added, 'new memory', 'new memories')} so far. They show up here as they land.`}</p>;
    case 'waiting':
      return (
        <div className="memory-why" role="status">
          <p>{`${counted(why.pending, 'note is', 'notes are')} waiting for your OK before Norva reads them.`}</p>
          <Button disabled={busy} onClick={() => act(() => api.memoriesBuildControl('approve'))}>
            Read them
          </Button>
        </div>
      );
    case 'no-engine':
      return (
        <div className="memory-why" role="status">
          <p>{`Norva cannot build memories yet. ${engineReasonText(why.reason)}`}</p>
          <Button onClick={() => raise(WINDOW_EVENTS.openSettings, { section: 'model' })}>Set up your AI</Button>
        </div>
      );
    case 'choose':
      return <p role="status">Norva has not been told which folders it may read, so it has read none yet. Add a notes folder to start.</p>;
    case 'unread':
      return (
        <div className="memory-why" role="status">
          <p>{`${counted(why.pending, 'note is', 'notes are')} waiting to be read.`}</p>
          <Button
            disabled={busy}
            onClick={() =>
              act(async () => {
                const home = homeFolder(await api.roots());
                if (home) await api.buildScanNew(home);
              })
            }
          >
            Read them
          </Button>
        </div>
      );
    case 'nothing':
      return <p role="status">{`Norva read ${counted(why.read, 'note', 'notes')} and found nothing to remember in them yet.`}</p>;
  }
}

// ---- a paged list of memories -------------------------------------------------------

function usePagedMemories(sourceKind: string | null, kind: string | null, landed = 0) {
  const [memories, setMemories] = useState<Memory[] | null>(null);
  const [more, setMore] = useState(false);
  const [busy, setBusy] = useState(false);
  const calls = useRef(new Newest());

  const load = useCallback(
    (offset: number) => {
      const current = calls.current.begin();
      botsCall('bots_memories_page', { sourceKind, kind, limit: PAGE, offset }).then(
        (d) => {
          if (!current()) return;
          const page = readMemoriesPage(d);
          setMemories((old) => (offset === 0 ? page.memories : [...(old ?? []), ...page.memories]));
          setMore(page.more);
          setBusy(false);
        },
        () => {
          if (!current()) return;
          setMemories((old) => (offset === 0 ? [] : old));
          setMore(false);
          setBusy(false);
        },
      );
    },
    [sourceKind, kind],
  );
  useEffect(() => load(0), [load, landed]);
  return {
    memories,
    more,
    busy,
    reload: () => load(0),
    showMore: () => {
      setBusy(true);
      load(memories?.length ?? 0);
    },
    change: (old: Memory, next: Memory | null) => setMemories((list) => replaceIn(list ?? [], old, next)),
  };
}

type ListItem = { heading: string } | { memory: Memory };

function MemoryList({ paged, rowProps, byDays, label }: { paged: ReturnType<typeof usePagedMemories>; rowProps: RowProps; byDays: boolean; label: string }) {
  const items = useMemo<ListItem[]>(() => {
    const list = paged.memories ?? [];
    if (!byDays) return list.map((memory) => ({ memory }));
    return byDay(list, rowProps.now).flatMap((g) => [{ heading: g.heading }, ...g.memories.map((memory) => ({ memory }))]);
  }, [paged.memories, byDays, rowProps.now]);
  return (
    <>
      <div className="memory-list">
        <VirtualList<ListItem>
          items={items}
          label={label}
          rowHeight={(it) => ('heading' in it ? 36 : 92)}
          measure
          itemKey={(it) => ('heading' in it ? `h:${it.heading}` : `m:${String(it.memory.id)}`)}
          renderItem={(it) =>
            'heading' in it ? (
              <h3 className="memory-day">{it.heading}</h3>
            ) : (
              <MemoryRow memory={it.memory} {...rowProps} onChange={(next) => paged.change(it.memory, next)} />
            )
          }
        />
      </div>
      {paged.more && (
        <Button disabled={paged.busy} onClick={paged.showMore}>
          {paged.busy ? 'Loading…' : 'Show more'}
        </Button>
      )}
    </>
  );
}

// ---- the Memories tab -----------------------------------------------------------------

interface MemoriesTabProps {
  entities: readonly EntityRow[];
  sources: MemorySources;
  rowProps: RowProps;
  openPerson: (key: string) => void;
  openSourceKind: (kind: string) => void;
  onAdded: () => void;
  /** Changes when a build's memories landed: the list loads again. */
  landed: number;
}

function MemoriesTab({ entities, sources, rowProps, openPerson, openSourceKind, onAdded, landed }: MemoriesTabProps) {
  const [kind, setKind] = useState<string | null>(null);
  const paged = usePagedMemories(null, kind, landed);
  const [adding, setAdding] = useState(false);
  return (
    <div className="memories-tab">
      <div className="memories-main">
        <div className="row-actions">
          <div className="chips" role="group" aria-label="Kind">
            {KIND_FILTERS.map(([label, k]) => (
              <button key={label} type="button" className="chip-button" aria-pressed={kind === k} onClick={() => setKind(k)}>
                {label}
              </button>
            ))}
          </div>
          {!adding && (
            <Button icon="add" onClick={() => setAdding(true)}>
              Add memory
            </Button>
          )}
        </div>
        {adding && (
          <AddMemory
            onDone={(saved) => {
              setAdding(false);
              if (saved) {
                paged.reload();
                onAdded();
              }
            }}
          />
        )}
        {paged.memories === null ? (
          <Spinner label="Loading memories" />
        ) : paged.memories.length === 0 ? (
          <p className="muted">No memories of this kind yet.</p>
        ) : (
          <MemoryList paged={paged} rowProps={rowProps} byDays label="Memories" />
        )}
      </div>
      <aside className="memories-side">
        {entities.length > 0 && (
          <>
            <h2 className="eyebrow">Comes up most</h2>
            <ul>
              {entities.slice(0, 8).map((e) => (
                <li key={e.canonicalKey}>
                  <button type="button" className="link-button" title={`What Norva knows about ${e.displayName}`} onClick={() => openPerson(e.canonicalKey)}>
                    <span className="mark" aria-hidden="true">
                      {entityMark(e.displayName)}
                    </span>
                    {e.displayName} <span className="muted">{e.memoryCount}</span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
        {sources.kinds.length > 0 && (
          <>
            <h2 className="eyebrow">Comes from</h2>
            <ul>
              {sources.kinds.slice(0, 6).map((k) => (
                <li key={k.kind}>
                  <button type="button" className="link-button" title={`Memories from ${sourceTitle(k.kind)}`} onClick={() => openSourceKind(k.kind)}>
                    {sourceTitle(k.kind)} <span className="muted">{k.count}</span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
      </aside>
    </div>
  );
}

export function AddMemory({ onDone }: { onDone: (saved: boolean) => void }) {
  const [text, setText] = useState('');
  const [kind, setKind] = useState<string>('fact');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    if (text.trim() === '' || busy) return;
    setBusy(true);
    setError(null);
    try {
      const r = await api.remember([{ kind, text: text.trim(), entities: [], confidence: 0.95, sourceTitle: 'You told Norva' }]);
      // Kept nothing: the editor stays open with the text, and says why.
      if (failureOf(r) || (isObj(r) && r.saved === 0)) setError(HAND_MEMORY_UNAVAILABLE);
      else onDone(true);
    } catch {
      setError(HAND_MEMORY_UNAVAILABLE);
    } finally {
      setBusy(false);
    }
  };
  const keys = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      onDone(false);
    } else if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
      e.preventDefault();
      void save();
    }
  };
  return (
    <div className="memory-add" onKeyDown={keys}>
      <label htmlFor="memory-add-text" className="sr-only">
        New memory
      </label>
      <textarea
        id="memory-add-text"
        rows={3}
        autoFocus
        placeholder="Something Norva should remember, like: I price annual plans at two months free."
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="row-actions">
        <label>
          <span className="sr-only">Kind</span>
          <select value={kind} onChange={(e) => setKind(e.target.value)}>
            {NEW_MEMORY_KINDS.map((k) => (
              <option key={k} value={k}>
                {kindLabel(k)}
              </option>
            ))}
          </select>
        </label>
        <Button variant="primary" disabled={busy || text.trim() === ''} onClick={() => void save()}>
          {busy ? 'Saving…' : 'Remember'}
        </Button>
        <Button variant="ghost" onClick={() => onDone(false)}>
          Cancel
        </Button>
      </div>
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}

// ---- the People tab -------------------------------------------------------------------

interface PeopleTabProps {
  entities: readonly EntityRow[];
  chosen: string | null;
  choose: (key: string) => void;
  rowProps: RowProps;
  openManager: () => void;
  onBuilt: () => void;
}

// With no people or topics yet, they can be found from the memories here.
function BuildPeople({ onBuilt }: { onBuilt: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const build = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await api.buildEntities(false);
      const failed = failureOf(r);
      if (failed) setError(failed.error || 'That did not work.');
      else onBuilt();
    } catch (e) {
      setError(errorText(e) || 'That did not work.');
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="people-build">
      <p className="muted">No people, companies or topics yet.</p>
      <Button variant="primary" disabled={busy} onClick={() => void build()}>
        {busy ? 'Finding them…' : 'Find people and topics'}
      </Button>
      {error && <ErrorLine>{error}</ErrorLine>}
    </div>
  );
}

function PeopleTab({ entities, chosen, choose, rowProps, openManager, onBuilt }: PeopleTabProps) {
  const [filter, setFilter] = useState('');
  const [chip, setChip] = useState(0);
  const shown = useMemo(() => {
    const f = filter.trim().toLowerCase();
    const types = PEOPLE_CHIPS[chip]![1];
    return entities.filter((e) => (f === '' || e.displayName.toLowerCase().includes(f)) && (types === null || types.includes(e.type)));
  }, [entities, filter, chip]);
  const selected = shown.find((e) => e.canonicalKey === chosen) ?? shown[0] ?? null;

  return (
    <div className="people-tab">
      <div className="people-list">
        <SearchField label="Filter by name" placeholder="Filter by name" value={filter} onChange={setFilter} />
        <div className="chips" role="group" aria-label="Type">
          {PEOPLE_CHIPS.map(([label], i) => (
            <button key={label} type="button" className="chip-button" aria-pressed={chip === i} onClick={() => setChip(i)}>
              {label}
            </button>
          ))}
        </div>
        {entities.length === 0 ? (
          <BuildPeople onBuilt={onBuilt} />
        ) : shown.length === 0 ? (
          <p className="muted">No matches.</p>
        ) : (
          <div className="people-rows">
            <VirtualList
              items={shown}
              label="People"
              role="listbox"
              rowHeight={44}
              itemKey={(e) => e.canonicalKey}
              isSelected={(e) => e.canonicalKey === selected?.canonicalKey}
              onActivate={(e) => choose(e.canonicalKey)}
              renderItem={(e) => (
                <span className="person-row">
                  <span className="mark" aria-hidden="true">
                    {entityMark(e.displayName)}
                  </span>
                  <span className="person-name">{e.displayName}</span>
                  <span className="muted">{entityTypeLabel(e.type)}</span>
                  <span className="muted">{e.memoryCount}</span>
                </span>
              )}
            />
          </div>
        )}
      </div>
      <div className="people-detail">
        {selected && <PersonDetail key={selected.canonicalKey} entity={selected} choose={choose} rowProps={rowProps} openManager={openManager} />}
      </div>
    </div>
  );
}

function PersonDetail({ entity, choose, rowProps, openManager }: { entity: EntityRow; choose: (key: string) => void; rowProps: RowProps; openManager: () => void }) {
  const [detail, setDetail] = useState<EntityDetail | null | 'failed'>(null);
  useEffect(() => {
    let alive = true;
    api.entityDetail(entity.canonicalKey, null).then(
      (r) => alive && setDetail(readEntityDetail(r) ?? 'failed'),
      () => alive && setDetail('failed'),
    );
    return () => {
      alive = false;
    };
  }, [entity.canonicalKey]);
  // Edited and forgotten rows change in place (null: forgotten).
  const [changed, setChanged] = useState<ReadonlyMap<Memory['id'], Memory | null>>(new Map());
  const memories = useMemo(
    () =>
      detail && detail !== 'failed'
        ? [...detail.memories]
            .sort((a, b) => (b.importance ?? 0) - (a.importance ?? 0))
            .flatMap((m) => {
              const c = changed.has(m.id) ? changed.get(m.id)! : m;
              return c ? [c] : [];
            })
        : [],
    [detail, changed],
  );

  if (detail === null) return <Spinner label="Loading" />;
  if (detail === 'failed') return <p className="muted">Could not load this one.</p>;
  return (
    <article aria-label={detail.displayName}>
      <header className="person-head">
        <span className="mark large" aria-hidden="true">
          {entityMark(detail.displayName)}
        </span>
        <div>
          <h2>{detail.displayName}</h2>
          <p className="muted">
            {entityTypeLabel(detail.type)} · {counted(detail.memoryTotal, 'memory', 'memories')}
            {detail.noteCount > 0 && ` · in ${counted(detail.noteCount, 'note', 'notes')}`}
          </p>
        </div>
        <Button variant="ghost" onClick={openManager}>
          Rename, merge and relations
        </Button>
      </header>
      {detail.aliases.length > 0 && <p className="muted">Also called {detail.aliases.slice(0, 6).join(', ')}</p>}
      {detail.neighbors.length > 0 && (
        <>
          <h3 className="eyebrow">Often with</h3>
          <div className="chips">
            {detail.neighbors.slice(0, 12).map((n) => (
              <button key={n.canonicalKey || n.displayName} type="button" className="chip-button" onClick={() => n.canonicalKey && choose(n.canonicalKey)}>
                {n.displayName}
              </button>
            ))}
          </div>
        </>
      )}
      <h3 className="eyebrow">What Norva knows</h3>
      {memories.length === 0 ? (
        <p className="muted">No memories about this one yet.</p>
      ) : (
        memories.map((m) => <MemoryRow key={String(m.id)} memory={m} {...rowProps} onChange={(next) => setChanged((c) => new Map(c).set(m.id, next))} />)
      )}
    </article>
  );
}

// ---- the Sources tab ------------------------------------------------------------------

interface SourcesTabProps {
  sources: MemorySources;
  chosen: string | null;
  choose: (kind: string) => void;
  google: boolean;
  sourceStatus?: MemoryPageProps['sourceStatus'];
  rowProps: RowProps;
  browse: (path: string | null) => void;
  openSetup: (kind: string) => void;
}

function SourcesTab({ sources, chosen, choose, google, sourceStatus, rowProps, browse, openSetup }: SourcesTabProps) {
  const withMemories = sources.kinds.filter((k) => k.count > 0);
  const known = new Set(withMemories.map((k) => k.kind));
  const toAdd = Object.keys(SOURCE_CATALOG).filter((k) => !known.has(k) && k !== 'files' && hasSetup(k) && (google || !GOOGLE_SOURCES.has(k)));
  const kind = chosen ?? withMemories[0]?.kind ?? null;
  const count = withMemories.find((k) => k.kind === kind)?.count ?? 0;
  const status = kind ? (sourceStatus?.(kind) ?? null) : null;

  return (
    <div className="sources-tab">
      <nav className="sources-list" aria-label="Sources">
        <ul>
          {withMemories.map((k) => (
            <li key={k.kind}>
              <button type="button" className="nav-item" aria-current={k.kind === kind ? 'true' : undefined} onClick={() => choose(k.kind)}>
                <span>{sourceTitle(k.kind)}</span>
                {k.lastAt !== null && <span className="muted">Last added {memoryAge(k.lastAt, rowProps.now)}</span>}
                <span className="muted">{k.count}</span>
              </button>
            </li>
          ))}
        </ul>
        {toAdd.length > 0 && (
          <>
            <h2 className="eyebrow">Add a source</h2>
            <ul>
              {toAdd.map((k) => (
                <li key={k}>
                  <button
                    type="button"
                    className="nav-item"
                    aria-current={k === kind ? 'true' : undefined}
                    onClick={() => {
                      // A source without memories opens at its set-up panel.
                      choose(k);
                      openSetup(k);
                    }}
                  >
                    <span>{sourceTitle(k)}</span>
                    <span className="muted">{sourceStatus?.(k)?.line ?? 'Not connected'}</span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
      </nav>
      {kind !== null && (
        <section className="source-detail" aria-label={sourceTitle(kind)}>
          <h2>{sourceTitle(kind)}</h2>
          <p className="muted">{SOURCE_CATALOG[kind]?.line}</p>
          <p className="muted">
            {count > 0 ? counted(count, 'memory', 'memories') : 'No memories yet'}
            {status?.connected && status.line && ` · ${status.line.replace(/ · \d+ memor(?:y|ies)$/, '')}`}
          </p>
          <div className="row-actions">
            {kind === 'files' && (
              <Button icon="folder" onClick={() => browse(null)}>
                Browse files
              </Button>
            )}
            {hasSetup(kind) && (
              <Button icon="settings" onClick={() => openSetup(kind)}>
                {count > 0 ? 'Settings' : 'Set up'}
              </Button>
            )}
          </div>
          {kind === 'files' && sources.folders.length > 0 && (
            <div className="chips">
              {sources.folders.map((f) => (
                <button key={f.path} type="button" className="chip-button" title={f.path} onClick={() => browse(f.path)}>
                  {f.name}
                  {f.obsidian && <span className="chip">Obsidian</span>}
                  <span className="muted">{f.count}</span>
                </button>
              ))}
            </div>
          )}
          {count > 0 && <SourceMemories key={kind} kind={kind} rowProps={rowProps} />}
        </section>
      )}
    </div>
  );
}

function SourceMemories({ kind, rowProps }: { kind: string; rowProps: RowProps }) {
  const paged = usePagedMemories(kind, null);
  return (
    <>
      <h3 className="eyebrow">Memories from {sourceTitle(kind)}</h3>
      {paged.memories === null ? <Spinner label="Loading memories" /> : <MemoryList paged={paged} rowProps={rowProps} byDays={false} label={`Memories from ${sourceTitle(kind)}`} />}
    </>
  );
}
