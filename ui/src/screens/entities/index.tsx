import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { api, errorText } from '../../api/call';
import { Newest } from '../../api/latest';
import {
  readEntityList,
  readEntityRun,
  readMergeSuggestions,
  readShares,
  readTeams,
  type EntityList,
  type EntityRow,
  type EntityRun,
  type MergeSuggestion,
  type Share,
  type Team,
} from '../../api/replies/entities';
import { isObj, str } from '../../lib/json';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { platformWords } from '../../lib/platform';
import type { ClassicScreenProps } from '../../frame/screens';
import { Button, Checkbox, Dialog, ErrorLine, Menu, SearchField } from '../../ui';
import { Detail, readShareReply } from './Detail';
import {
  buildMessage,
  bulkMessage,
  counted,
  extractMessage,
  isRunning,
  keepSelectable,
  reviewed,
  runCount,
  runEnded,
  runLabel,
  selectAllLabel,
  selectable,
  shareMessage,
  sortPage,
  suggestionKey,
  suggestionText,
  tick,
  typeTabs,
} from './model';
import './entities.css';

// The entities screen: the things the brain found in the user's notes, to
// browse, review, connect and share.

const LOAD_WAIT_MS = 200;
const PROGRESS_PERIOD_MS = 1300;
const INFO_MS = 6000;
const PAGE = 50;
const DUPLICATES = '__duplicates__';

export interface EntitiesProps extends Partial<ClassicScreenProps> {
  /** Opens a note. */
  onOpenSrc?: (path: string) => void;
}

export default function Entities({ onOpenSrc, openSource }: EntitiesProps) {
  const openSrc = useCallback((p: string) => (onOpenSrc ?? openSource)?.(p), [onOpenSrc, openSource]);
  const [q, setQ] = useState('');
  const [type, setType] = useState<string | null>(null);
  const [offset, setOffset] = useState(0);
  const [onlyLinked, setOnlyLinked] = useState(true);
  const [list, setList] = useState<EntityList | null>(null);
  const [shares, setShares] = useState<Share[]>([]);
  const [teams, setTeams] = useState<Team[]>([]);
  const [suggestions, setSuggestions] = useState<MergeSuggestion[]>([]);
  const [kept, setKept] = useState<ReadonlySet<string>>(new Set());
  const [open, setOpen] = useState<{ key: string; id: number | null } | null>(null);
  const [ticked, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [last, setLast] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [run, setRun] = useState<EntityRun | null>(null);
  const [brainDir, setBrainDir] = useState<string | null>(null);
  const [building, setBuilding] = useState(false);
  const [extractAsk, setExtractAsk] = useState(false);
  const [bulkBusy, setBulkBusy] = useState(false);
  const [adding, setAdding] = useState(false);
  const [sharing, setSharing] = useState<{ shared: boolean; team: string } | null>(null);
  const [reload, setReload] = useState(0);
  const lists = useRef(new Newest());
  const hasTeams = teams.length > 0;

  const say = useCallback((m: { info?: string; error?: string }) => {
    if (m.info !== undefined) setInfo(m.info);
    if (m.error !== undefined) setError(m.error);
    else if (m.info !== undefined) setError(null);
  }, []);
  useEffect(() => {
    if (info === null) return;
    const t = window.setTimeout(() => setInfo(null), INFO_MS);
    return () => window.clearTimeout(t);
  }, [info]);

  const reloadList = useCallback(() => setReload((n) => n + 1), []);
  const loadShares = useCallback(() => {
    api.entityTeamShares().then(
      (r) => setShares(readShares(r)),
      () => {},
    );
  }, []);
  const loadSuggestions = useCallback(() => {
    api.entityMergeSuggestions().then(
      (r) => setSuggestions(readMergeSuggestions(r)),
      () => {},
    );
  }, []);

  useEffect(() => {
    const timer = window.setTimeout(() => {
      const current = lists.current.begin();
      api.listEntities(q.trim(), type, 'active', PAGE, offset, onlyLinked).then(
        (r) => {
          if (!current()) return;
          setList(readEntityList(r));
          raise(WINDOW_EVENTS.entitiesChanged);
        },
        (e: unknown) => current() && setError(`Could not load entities. Is the brain running? ${errorText(e)}`),
      );
      loadShares();
    }, LOAD_WAIT_MS);
    return () => window.clearTimeout(timer);
  }, [q, type, offset, onlyLinked, reload, loadShares]);

  useEffect(() => {
    api.teamsList().then(
      (r) => setTeams(readTeams(r)),
      () => setTeams([]),
    );
    loadSuggestions();
  }, [loadSuggestions]);

  // The run of a build or an extraction, polled; when it leaves `running` the
  // list catches up and says how it went.
  const prevPhase = useRef<string | null>(null);
  useEffect(() => {
    let alive = true;
    const poll = () =>
      api.tovakProgress().then(
        (r) => {
          if (!alive) return;
          const now = readEntityRun(r);
          setRun(now);
          if (prevPhase.current === 'running' && now?.phase !== 'running') {
            reloadList();
            loadSuggestions();
            if (now) say(runEnded(now));
          }
          prevPhase.current = now?.phase ?? null;
        },
        () => {},
      );
    void poll();
    const timer = window.setInterval(() => void poll(), PROGRESS_PERIOD_MS);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, [reloadList, loadSuggestions, say]);

  const rows = useMemo(() => sortPage(list?.entities ?? []), [list]);
  // Rows that can no longer be ticked after a reload drop out of the selection.
  const selected = useMemo(() => keepSelectable(rows, ticked, hasTeams), [rows, ticked, hasTeams]);
  const tabs = useMemo(() => typeTabs(list?.types ?? null), [list]);
  const visibleSuggestions = suggestions.filter((s) => !kept.has(suggestionKey(s)));
  const sharedIds = useMemo(() => new Set(shares.map((s) => s.entityId)), [shares]);
  const busyRun = isRunning(run);

  const build = async (force: boolean) => {
    if (building) return;
    setBuilding(true);
    try {
      const r = await api.buildEntities(force);
      if (isObj(r) && str(r.brainDir)) setBrainDir(str(r.brainDir));
      say(buildMessage(r));
      reloadList();
      loadSuggestions();
    } catch (e) {
      say({ error: `Could not build entities. Is the brain running? ${errorText(e)}` });
    } finally {
      setBuilding(false);
    }
  };

  const extract = async () => {
    setExtractAsk(false);
    try {
      const r = await api.extractEntities(null, null);
      if (isObj(r) && str(r.brainDir)) setBrainDir(str(r.brainDir));
      say(extractMessage(r));
      reloadList();
      loadSuggestions();
      if (open) setOpen({ ...open });
    } catch (e) {
      say({ error: `Could not read your notes for types. Is Ollama running? ${errorText(e)}` });
    }
  };

  const bulk = async (action: 'approve' | 'reject') => {
    const targets = rows.filter((r) => selected.has(r.canonicalKey) && !reviewed(r));
    if (targets.length === 0 || bulkBusy) return;
    setBulkBusy(true);
    const results = await Promise.all(
      targets.map((r) =>
        (action === 'approve' ? api.confirmEntity(r.canonicalKey, r.id) : api.deleteEntity(r.canonicalKey, r.id)).then(
          (reply) => !(isObj(reply) && reply.ok === false),
          () => false,
        ),
      ),
    );
    const failed = targets.filter((_, i) => !results[i]).map((r) => r.canonicalKey);
    const ok = targets.length - failed.length;
    if (failed.length === 0) say({ info: bulkMessage(action, ok, targets.length) });
    else say({ error: bulkMessage(action, ok, targets.length) });
    setSelected(new Set(failed));
    if (open && targets.some((t) => t.canonicalKey === open.key)) setOpen(null);
    setBulkBusy(false);
    reloadList();
    loadSuggestions();
  };

  const mergeSuggestion = async (s: MergeSuggestion) => {
    try {
      const r = await api.mergeEntities(s.survivorKey, s.loserKey);
      if (isObj(r) && r.ok === false) say({ error: str(r.error) || 'That did not work.' });
      else {
        say({ info: 'Merged.' });
        if (open?.key === s.loserKey) setOpen({ key: s.survivorKey, id: null });
      }
    } catch (e) {
      say({ error: errorText(e) || 'That did not work.' });
    }
    setSuggestions((list) => list.filter((x) => suggestionKey(x) !== suggestionKey(s)));
    loadSuggestions();
    reloadList();
  };

  const onTick = (e: MouseEvent, key: string) => {
    setSelected(tick(rows, selected, key, last, e.shiftKey, hasTeams));
    setLast(key);
  };

  const firstRun =
    list !== null && !busyRun && q.trim() === '' && type === null && (!list.ready || (!onlyLinked && list.total === 0));

  if (firstRun) {
    return (
      <section className="entities" data-screen="entities" aria-label="Entities">
        <h1>Entities</h1>
        <ErrorLine>{error}</ErrorLine>
        {info && <p role="status">{info}</p>}
        <p>
          Norva can turn the names in your notes (people, companies, products, projects, topics) into real things you can browse, confirm, connect, and search by.
          Build the basics first, then &quot;Find types &amp; links&quot; reads your notes to add what kind of thing each is and how they connect.
        </p>
        <Button variant="primary" disabled={building} onClick={() => void build(false)}>
          {building ? 'Building…' : 'Build entities'}
        </Button>
        <p className="muted">Reads your existing memories. Nothing leaves your {platformWords().machine}.</p>
      </section>
    );
  }

  const selectableRows = rows.filter((r) => selectable(r, hasTeams));
  const selectedRows = rows.filter((r) => selected.has(r.canonicalKey));
  const unreviewedSelected = selectedRows.filter((r) => !reviewed(r));
  const total = list?.total ?? 0;
  const showingDuplicates = type === DUPLICATES;

  return (
    <section className="entities" data-screen="entities" aria-label="Entities">
      <header className="entities-head">
        <h1>Entities</h1>
        {list?.ready && <span className="muted">{counted(total, 'entity', 'entities')}</span>}
        {list?.ready && !busyRun && <span className="muted">Up to date · updates as you add notes</span>}
        <Menu
          label="Maintenance"
          icon="more"
          align="end"
          items={[
            { label: 'Re-scan types & links', hint: 'Uses your AI model · paid if cloud', icon: 'sparkle', disabled: busyRun, onSelect: () => setExtractAsk(true) },
            { label: 'Rebuild from scratch', hint: 'Free · rarely needed', icon: 'refresh', disabled: busyRun || building, onSelect: () => void build(true) },
            ...(brainDir ? [{ label: 'Open brain folder', icon: 'folder' as const, onSelect: () => void api.revealPath(brainDir).catch(() => {}) }] : []),
          ]}
        />
      </header>
      {busyRun && run && (
        <div className="entities-run" role="status">
          <p>
            {runLabel(run)}
            {run.paid && ' · using your paid cloud model'} <span className="muted">{runCount(run)}</span>
          </p>
          <progress max={run.total || 1} value={run.total ? run.done : 0} aria-label={runLabel(run)} />
          <p className="muted">You can leave this page. It keeps running, and this bar will still be here when you come back.</p>
        </div>
      )}
      <ErrorLine>{error}</ErrorLine>
      {info && (
        <p className="entities-info" role="status">
          {info}
        </p>
      )}
      <div className="entities-body">
        <div className="entities-list">
          <div className="type-tabs chips" role="group" aria-label="Types">
            <button type="button" className="chip-button" aria-pressed={type === null} onClick={() => (setType(null), setOffset(0))}>
              All
            </button>
            {tabs.map((t) => (
              <button key={t.type} type="button" className="chip-button" aria-pressed={type === t.type} onClick={() => (setType(t.type), setOffset(0))}>
                {t.label}
              </button>
            ))}
            {visibleSuggestions.length > 0 && (
              <span className="review-group">
                <span className="muted">Review</span>
                <button type="button" className="chip-button" aria-pressed={showingDuplicates} onClick={() => setType(DUPLICATES)}>
                  Possible duplicates <span className="chip">{visibleSuggestions.length}</span>
                </button>
              </span>
            )}
          </div>
          {showingDuplicates ? (
            <>
              {visibleSuggestions.length === 0 ? (
                <p className="muted">All caught up. Nothing to review.</p>
              ) : (
                <ul className="suggestions">
                  {visibleSuggestions.map((s) => (
                    <li key={suggestionKey(s)}>
                      <span>{suggestionText(s)}</span>
                      <span className="row-actions">
                        <Button onClick={() => void mergeSuggestion(s)}>Merge into one</Button>
                        <Button variant="ghost" onClick={() => setKept((k) => new Set(k).add(suggestionKey(s)))}>
                          Keep separate
                        </Button>
                      </span>
                    </li>
                  ))}
                </ul>
              )}
              <p className="muted">Merge a thing written two ways, or keep them separate.</p>
            </>
          ) : (
            <>
              <div className="row-actions">
                <SearchField
                  label="Find a person, company, product…"
                  placeholder="Find a person, company, product…"
                  value={q}
                  onChange={(v) => {
                    setQ(v);
                    setOffset(0);
                  }}
                />
                <Button icon="add" onClick={() => setAdding((a) => !a)} aria-expanded={adding}>
                  Add
                </Button>
              </div>
              {adding && (
                <AddEntity
                  types={tabs}
                  say={say}
                  onAdded={(key, id) => {
                    setAdding(false);
                    reloadList();
                    setOpen({ key, id });
                  }}
                />
              )}
              <BulkBar
                hasTeams={hasTeams}
                rows={rows}
                selectableCount={selectableRows.length}
                selected={selectedRows}
                unreviewed={unreviewedSelected.length}
                anyUnreviewed={rows.some((r) => !reviewed(r))}
                busy={bulkBusy}
                selectAll={(on) => setSelected(on ? new Set(selectableRows.map((r) => r.canonicalKey)) : new Set())}
                approve={() => void bulk('approve')}
                reject={() => void bulk('reject')}
                clear={() => setSelected(new Set())}
                sharedIds={sharedIds}
                openShare={(shared) => {
                  const first = selectedRows.find((r) => r.id !== null && sharedIds.has(r.id));
                  const team = !shared && first ? (shares.find((s) => s.entityId === first.id)?.teamId ?? '') : teams.length === 1 ? teams[0]!.id : '';
                  setSharing({ shared, team });
                }}
              />
              {sharing && (
                <SharePanel
                  sharing={sharing}
                  setTeam={(team) => setSharing({ ...sharing, team })}
                  teams={teams}
                  count={selectedRows.length}
                  cancel={() => setSharing(null)}
                  confirm={async () => {
                    const ids = selectedRows.flatMap((r) => (r.id === null ? [] : [r.id]));
                    const team = teams.find((t) => t.id === sharing.team) ?? null;
                    const what = counted(ids.length, 'entity', 'entities');
                    try {
                      const r = readShareReply(await api.entityTeamShareSet(sharing.team || null, ids, sharing.shared));
                      say(shareMessage(r, sharing.shared, what, ids.length !== 1, team?.name ?? null));
                    } catch (e) {
                      say({ error: errorText(e) || 'Could not update sharing.' });
                    }
                    setSharing(null);
                    loadShares();
                  }}
                />
              )}
              {rows.length === 0 && list !== null ? (
                q.trim() !== '' ? (
                  <p className="muted">Nothing matching that yet.</p>
                ) : onlyLinked ? (
                  <p className="muted">
                    Nothing in your notes yet.{' '}
                    <Button variant="ghost" onClick={() => (setOnlyLinked(false), setOffset(0))}>
                      Show all
                    </Button>
                  </p>
                ) : (
                  <p className="muted">Nothing here yet.</p>
                )
              ) : (
                <ul className="entity-rows">
                  {rows.map((r) => (
                    <EntityRowView
                      key={r.canonicalKey}
                      row={r}
                      canTick={selectable(r, hasTeams)}
                      ticked={selected.has(r.canonicalKey)}
                      onTick={(e) => onTick(e, r.canonicalKey)}
                      shared={r.id !== null && sharedIds.has(r.id)}
                      open={open?.key === r.canonicalKey}
                      choose={() => setOpen({ key: r.canonicalKey, id: r.id })}
                    />
                  ))}
                </ul>
              )}
              {total > PAGE && (
                <div className="pager row-actions">
                  <Button variant="ghost" disabled={offset === 0} onClick={() => setOffset(Math.max(0, offset - PAGE))}>
                    Prev
                  </Button>
                  <span className="muted">
                    {offset + 1}–{Math.min(offset + PAGE, total)} of {total}
                  </span>
                  <Button variant="ghost" disabled={offset + PAGE >= total} onClick={() => setOffset(offset + PAGE)}>
                    Next
                  </Button>
                </div>
              )}
              <p className="muted">Click a thing to confirm, rename, merge or connect it.</p>
            </>
          )}
        </div>
        <div className="entities-detail">
          {open ? (
            <Detail
              key={`${open.key}:${open.id ?? ''}`}
              entityKey={open.key}
              entityId={open.id}
              types={tabs}
              teams={teams}
              shares={shares}
              say={say}
              close={() => setOpen(null)}
              reopen={(key, id) => setOpen({ key, id })}
              reloadList={reloadList}
              reloadShares={loadShares}
              openSrc={openSrc}
            />
          ) : (
            <p className="muted">Pick something on the left to see what Norva knows about it.</p>
          )}
        </div>
      </div>
      <Dialog
        open={extractAsk}
        title="Find types & links"
        onClose={() => setExtractAsk(false)}
        actions={
          <>
            <Button variant="ghost" onClick={() => setExtractAsk(false)}>
              Cancel
            </Button>
            <Button variant="primary" onClick={() => void extract()}>
              Run it
            </Button>
          </>
        }
      >
        <ExtractText notes={list?.sourceNoteCount ?? null} />
      </Dialog>
    </section>
  );
}

function ExtractText({ notes }: { notes: number | null }) {
  const known = notes !== null && notes > 0;
  return (
    <>
      <p>
        This reads {known ? counted(notes, 'note', 'notes') : 'your notes'} with your AI model to work out what kind of thing each one is (person, company, product…) and
        how they connect.
      </p>
      <p>
        If you&apos;re on a <strong>cloud model</strong> (like DeepSeek) this makes <strong>one paid API call per note</strong>
        {known && ` (about ${notes} calls)`}. On a local model it&apos;s free.
      </p>
      <p>You only need to run it again after adding many new notes.</p>
    </>
  );
}

interface RowViewProps {
  row: EntityRow;
  canTick: boolean;
  ticked: boolean;
  onTick: (e: MouseEvent) => void;
  shared: boolean;
  open: boolean;
  choose: () => void;
}

function EntityRowView({ row, canTick, ticked, onTick, shared, open, choose }: RowViewProps) {
  return (
    <li className={open ? 'entity-row open' : 'entity-row'}>
      {canTick && (
        <input
          type="checkbox"
          aria-label={`Select ${row.displayName}`}
          checked={ticked}
          onChange={() => {}}
          onClick={(e) => onTick(e)}
        />
      )}
      <button type="button" className="entity-row-main" aria-current={open ? 'true' : undefined} onClick={choose}>
        {row.userConfirmed ? (
          <span className="mark-ok" title="You confirmed this">
            <Check />
          </span>
        ) : row.autoResolved ? (
          <span className="mark-ok" title="Norva auto-resolved this at high confidence, so it is not in your review queue">
            <Check />
          </span>
        ) : null}
        <span className="entity-name">{row.displayName}</span>
        {shared && (
          <span className="chip" title="Shared with your team. New memories about it are shared automatically.">
            shared
          </span>
        )}
        <span className="muted">{row.type}</span>
        <span className="muted">
          {counted(row.memoryCount, 'memory', 'memories')}
          {row.noteCount > 0 && ` · ${counted(row.noteCount, 'note', 'notes')}`}
        </span>
      </button>
    </li>
  );
}

function Check() {
  return <span className="check-mark" aria-hidden="true" />;
}

interface BulkProps {
  hasTeams: boolean;
  rows: EntityRow[];
  selectableCount: number;
  selected: EntityRow[];
  unreviewed: number;
  anyUnreviewed: boolean;
  busy: boolean;
  selectAll: (on: boolean) => void;
  approve: () => void;
  reject: () => void;
  clear: () => void;
  sharedIds: ReadonlySet<number>;
  openShare: (shared: boolean) => void;
}

function BulkBar({ hasTeams, selectableCount, selected, unreviewed, anyUnreviewed, busy, selectAll, approve, reject, clear, sharedIds, openShare }: BulkProps) {
  if (selectableCount === 0) return null;
  const n = selected.length;
  return (
    <div className="bulk-bar row-actions">
      <Checkbox
        label={selectAllLabel(n, selectableCount, hasTeams)}
        checked={n > 0 && n === selectableCount}
        indeterminate={n > 0 && n < selectableCount}
        onChange={(on) => selectAll(on && n === 0 ? true : on)}
      />
      {n > 0 ? (
        <>
          {unreviewed > 0 && (
            <>
              <Button variant="primary" icon="check" disabled={busy} onClick={approve}>
                Approve {unreviewed}
              </Button>
              <Button variant="danger" icon="close" disabled={busy} onClick={reject}>
                Reject
              </Button>
            </>
          )}
          {hasTeams && <Button onClick={() => openShare(true)}>Share with team</Button>}
          {hasTeams && selected.some((r) => r.id !== null && sharedIds.has(r.id)) && <Button onClick={() => openShare(false)}>Stop sharing</Button>}
          <Button variant="ghost" onClick={clear}>
            Clear
          </Button>
        </>
      ) : (
        hasTeams && <span className="muted">Tick entities to share them with a team{anyUnreviewed ? ' or approve them' : ''}.</span>
      )}
    </div>
  );
}

function SharePanel({
  sharing,
  setTeam,
  teams,
  count,
  cancel,
  confirm,
}: {
  sharing: { shared: boolean; team: string };
  setTeam: (t: string) => void;
  teams: Team[];
  count: number;
  cancel: () => void;
  confirm: () => Promise<void>;
}) {
  const verb = sharing.shared ? 'Share' : 'Stop sharing';
  return (
    <section className="share-panel" aria-label={`${verb} with a team`}>
      <p>
        {verb} {counted(count, 'entity', 'entities')} with{' '}
        <label>
          <span className="sr-only">Team</span>
          <select value={sharing.team} onChange={(e) => setTeam(e.target.value)}>
            {teams.length > 1 && <option value="">Choose a team…</option>}
            {teams.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </select>
        </label>
      </p>
      <p className="muted">
        {sharing.shared
          ? 'Teammates see these and the memories behind them, including anything Norva learns about them from now on, from any of your notes or chats. Anything that looks like a password or key is always held back.'
          : 'They come out of what you share with this team, and new memories about them stay private.'}
      </p>
      <div className="row-actions">
        <Button variant="primary" disabled={sharing.team === ''} onClick={() => void confirm()}>
          {verb} {count}
        </Button>
        <Button variant="ghost" onClick={cancel}>
          Cancel
        </Button>
      </div>
    </section>
  );
}

function AddEntity({ types, say, onAdded }: { types: { type: string; label: string }[]; say: (m: { info?: string; error?: string }) => void; onAdded: (key: string, id: number | null) => void }) {
  const [name, setName] = useState('');
  const [type, setType] = useState('other');
  const [busy, setBusy] = useState(false);
  const choices = types.some((t) => t.type === 'other') ? types : [...types, { type: 'other', label: 'Other' }];
  const add = async () => {
    const n = name.trim();
    if (n === '') {
      say({ error: 'Give the new thing a name.' });
      return;
    }
    setBusy(true);
    try {
      const r = await api.manualAddEntity(n, type, null);
      if (isObj(r) && r.ok === false) say({ error: str(r.error) || 'That did not work.' });
      else {
        const linked = isObj(r) && typeof r.linked === 'number' ? r.linked : 0;
        say({ info: `Added \u201c${n}\u201d. Linked ${counted(linked, 'memory', 'memories')}.` });
        const key = isObj(r) ? str(r.canonicalKey) : null;
        if (key) onAdded(key, isObj(r) && typeof r.id === 'number' ? r.id : null);
      }
    } catch (e) {
      say({ error: errorText(e) || 'That did not work.' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="entity-add">
      <div className="row-actions">
        <label htmlFor="entity-add-name" className="sr-only">
          Name of the new thing
        </label>
        <input id="entity-add-name" placeholder="Name of the new thing" value={name} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void add()} />
        <label htmlFor="entity-add-type" className="sr-only">
          Type
        </label>
        <select id="entity-add-type" value={type} onChange={(e) => setType(e.target.value)}>
          {choices.map((t) => (
            <option key={t.type} value={t.type}>
              {t.label}
            </option>
          ))}
        </select>
        <Button variant="primary" disabled={busy} onClick={() => void add()}>
          {busy ? 'Adding…' : 'Add'}
        </Button>
      </div>
      <p className="muted">Norva looks through your notes and links the relevant memories.</p>
    </div>
  );
}
