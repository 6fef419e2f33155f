import { useMemo, useState } from 'react';
import { api } from '../../api/call';
import { usePolled } from '../../api/latest';
import {
  readAuthExchange,
  readEntityCandidates,
  readInventoryOf,
  readMembers,
  readNamedList,
  readPushes,
  type Candidate,
  type Member,
  type Push,
  type Team,
} from '../../api/replies/team';
import { isObj, str } from '../../lib/json';
import { Button, Checkbox, Dialog, ErrorLine, IconButton, Tabs } from '../../ui';
import { CATEGORIES, ownSelection, PAGE_SIZE, pickable, sharedRows, shareArgs, type CategoryId, type SharedRow } from './rules';

// The Shared tab: what everyone shares into the team, adding a teammate's
// item to this machine, and hand-picking what the user shares.

const ENTITY_NOTE =
  'Sharing an entity shares what you know about it, and stays current: new memories about it are shared automatically. When a teammate adds it, the entity and the memories behind it are saved to their Memories, credited to this team. You can also share entities in bulk from the Entities page.';

/** What a team shares and who is on it, loaded together. */
export function useSharedData(team: Team, enabled = true): SharedSource {
  const shared = usePolled(
    () => Promise.all([api.configPushesList(team.id).then(readPushes, (): Push[] => []), api.configTeamRoster(team.id).then(readMembers, (): Member[] => [])]),
    0,
    enabled,
  );
  const pushes = useMemo(() => shared.data?.[0] ?? [], [shared.data]);
  const members = useMemo(() => shared.data?.[1] ?? [], [shared.data]);
  return { pushes, members, reload: shared.refresh };
}

export interface SharedSource {
  pushes: Push[];
  members: Member[];
  reload: () => void;
}

/**
 * The shared-items browser. Given a `source`, it shows that data and leaves
 * the intro and "Refresh" to the page around it.
 */
export function Shared({ team, me, source }: { team: Team; me: string | null; source?: SharedSource }) {
  const own = useSharedData(team, !source);
  const { pushes, members, reload: load } = source ?? own;
  const [category, setCategory] = useState<CategoryId>('agent');
  const [refreshing, setRefreshing] = useState(false);
  const [picking, setPicking] = useState(false);
  const [info, setInfo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busyKey, setBusyKey] = useState<string | null>(null);


  const rows = useMemo(() => sharedRows(pushes, members, me), [pushes, members, me]);
  const selection = useMemo(() => ownSelection(pushes, me), [pushes, me]);
  const shown = rows.filter((r) => r.category === category);
  const label = CATEGORIES.find((c) => c.id === category)!.label;

  const refresh = async () => {
    setRefreshing(true);
    await api.claudemodeInventory(true).catch(() => {});
    load();
    setRefreshing(false);
  };

  const share = async (add: string[], remove: string[]) => {
    const a = shareArgs(selection, category, add, remove, team.id);
    const r = await api.teamBrainShare(a.selection, a.name, a.note, a.teamId, a.entityChanges);
    if (!readAuthExchange(r).ok) throw new Error();
    load();
  };

  const removeOwn = async (row: SharedRow) => {
    setError(null);
    setBusyKey(row.itemKey);
    try {
      await share([], [row.category === 'entity' ? row.itemKey.replace(/^entity:/, '') : row.itemKey]);
    } catch {
      setError('Could not remove that item.');
    } finally {
      setBusyKey(null);
    }
  };

  const syncItem = async (row: SharedRow, on: boolean) => {
    setError(null);
    setInfo(null);
    setBusyKey(row.itemKey);
    const quoted = `"${row.name}"`;
    try {
      const reply = on ? await api.configItemSync(row.pushId, row.itemKey, team.id) : await api.configItemUnsync(row.pushId, row.itemKey, team.id);
      const r = readAuthExchange(reply);
      if (!r.ok) setError(r.error ?? (on ? `Could not add ${quoted}.` : `Could not remove ${quoted} from this machine.`));
      else setInfo((isObj(reply) ? str(reply.note) : null) ?? (on ? `Added ${quoted} to this machine.` : `Removed ${quoted} from this machine.`));
      load();
    } catch {
      setError(on ? `Could not add ${quoted}.` : `Could not remove ${quoted} from this machine.`);
    } finally {
      setBusyKey(null);
    }
  };

  return (
    <div className="team-tab">
      {!source && (
      <div className="team-tab-head">
        <p className="muted">
          {'Any active member can share into this team. Pick a category below, then "Add" to hand-pick exactly what you want to share. We exclude personal notes and anything with secrets, automatically.'}
          {team.syncMode === 'auto'
            ? ' This team is set to auto sync, so anything your teammates share is added to this machine for you.'
            : " Press + on a teammate's item to add it to this machine. Nothing is installed until you do."}
        </p>
        <Button icon="refresh" disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? 'Refreshing...' : 'Refresh'}
        </Button>
      </div>
      )}
      <Tabs
        label="Shared categories"
        tabs={CATEGORIES.map((c) => ({ id: c.id, label: c.label, badge: rows.filter((r) => r.category === c.id).length }))}
        value={category}
        onChange={setCategory}
      >
        <div className="team-shared">
          <Button variant="primary" icon="add" onClick={() => setPicking(true)}>
            {`Add ${label}`}
          </Button>
          {category === 'entity' && <p className="muted">{ENTITY_NOTE}</p>}
          {info && <p role="status">{info}</p>}
          <ErrorLine>{error}</ErrorLine>
          {shown.length === 0 ? (
            <p className="muted">
              {`Nothing shared in ${label} yet.`}{' '}
              <Button variant="ghost" onClick={() => setPicking(true)}>
                Add some.
              </Button>
            </p>
          ) : (
            <ul className="team-rows">
              {shown.map((r) => (
                <li key={`${r.pushId}:${r.itemKey}`}>
                  <span className="team-row-name">
                    <strong>{r.name}</strong>
                    <span className="muted">{`${r.mine ? 'Shared by you' : `Shared by ${r.ownerLabel}`}${r.pinned ? ' - pinned' : ''}`}</span>
                  </span>
                  <RowControl row={r} auto={team.syncMode === 'auto'} busy={busyKey === r.itemKey} onRemoveOwn={() => void removeOwn(r)} onSync={(on) => void syncItem(r, on)} />
                </li>
              ))}
            </ul>
          )}
        </div>
      </Tabs>
      {picking && (
        <Picker
          category={category}
          label={label}
          filter={(c) => pickable(c, selection, category, rows.filter((r) => r.mine && r.category === category).map((r) => r.name))}
          onAdd={(keys) => share(keys, [])}
          onClose={() => setPicking(false)}
        />
      )}
    </div>
  );
}

function RowControl({ row, auto, busy, onRemoveOwn, onSync }: { row: SharedRow; auto: boolean; busy: boolean; onRemoveOwn: () => void; onSync: (on: boolean) => void }) {
  if (row.mine)
    return (
      <Button variant="ghost" disabled={busy} onClick={onRemoveOwn}>
        Remove
      </Button>
    );
  if (row.conflict)
    return (
      <span
        className="chip"
        title={
          row.category === 'mcp'
            ? 'You already have an MCP server with this name, set up with your own keys. Norva never overwrites it.'
            : 'You already have your own version of this. Norva never overwrites your files.'
        }
      >
        You have your own
      </span>
    );
  if (row.duplicate)
    return (
      <span className="chip" title="A teammate shared this same item and it is already on this machine. Remove that one first if you want this version instead.">
        {`${row.duplicateName ?? row.name} already exists`}
      </span>
    );
  if (row.installed)
    return (
      <span className="team-row-actions">
        <span className="chip">Added</span>
        <Button variant="ghost" disabled={busy} title="Remove this from this machine. Only files Norva added are deleted." onClick={() => onSync(false)}>
          Remove
        </Button>
      </span>
    );
  if (auto) return <span className="muted">Syncing automatically</span>;
  return row.updateAvailable ? (
    <Button disabled={busy} onClick={() => onSync(true)}>
      Update
    </Button>
  ) : (
    <IconButton icon="add" label={`Add ${row.name} to this machine`} disabled={busy} onClick={() => onSync(true)} />
  );
}

async function loadCandidates(category: CategoryId): Promise<Candidate[]> {
  switch (category) {
    case 'entity':
      return api.teamEntityCandidates().then(readEntityCandidates, () => []);
    case 'skill':
      return api.teamSkillCandidates(false).then((r) => readNamedList(r, 'skills'), () => []);
    case 'mcp':
      return api.claudeMcpList().then(
        (r) => readNamedList(r, 'servers', (s) => str(s.command) ?? str(s.url)).map((c) => ({ ...c, key: c.name })),
        () => [],
      );
    default:
      return api.claudemodeInventory(false).then((r) => readInventoryOf(r, category), () => []);
  }
}

interface PickerProps {
  category: CategoryId;
  label: string;
  filter: (c: Candidate[]) => Candidate[];
  onAdd: (keys: string[]) => Promise<void>;
  onClose: () => void;
}

function Picker({ category, label, filter, onAdd, onClose }: PickerProps) {
  const candidates = usePolled(() => loadCandidates(category));
  const [rescanning, setRescanning] = useState(false);
  const all = rescanning ? null : (candidates.data ?? null);
  const [picked, setPicked] = useState<string[]>([]);
  const [page, setPage] = useState(0);
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const rescan = async () => {
    setRescanning(true);
    if (category === 'skill') await api.teamSkillCandidates(true).catch(() => {});
    else await api.claudemodeInventory(true).catch(() => {});
    setRescanning(false);
    candidates.refresh();
  };

  const list = all ? filter(all) : [];
  const pages = Math.max(1, Math.ceil(list.length / PAGE_SIZE));
  const at = Math.min(page, pages - 1);
  const lower = label.toLowerCase();

  const add = async () => {
    setAdding(true);
    setError(null);
    try {
      await onAdd(picked);
      onClose();
    } catch {
      setError('Could not add those items. Try again.');
    } finally {
      setAdding(false);
    }
  };

  return (
    <Dialog
      open
      title={`Add ${label}`}
      onClose={onClose}
      closeOnBackdrop={!adding}
      actions={
        <>
          <Button icon="refresh" onClick={() => void rescan()} disabled={all === null}>
            Refresh
          </Button>
          <Button variant="primary" disabled={adding || picked.length === 0} onClick={() => void add()}>
            {adding ? 'Adding...' : `Add ${picked.length} selected`}
          </Button>
        </>
      }
    >
      {all === null ? (
        <p className="muted" role="status">{`Loading your ${lower}...`}</p>
      ) : list.length === 0 ? (
        <p className="muted">{`Nothing left to add. Every ${lower} item you have is already shared with this team.`}</p>
      ) : (
        <>
          <ul className="team-pick-list">
            {list.slice(at * PAGE_SIZE, at * PAGE_SIZE + PAGE_SIZE).map((c) => (
              <li key={c.key}>
                <Checkbox
                  label={c.name}
                  checked={picked.includes(c.key)}
                  onChange={(on) => setPicked((p) => (on ? [...p, c.key] : p.filter((k) => k !== c.key)))}
                />
                {c.description && <span className="muted">{c.description}</span>}
              </li>
            ))}
          </ul>
          {pages > 1 && (
            <div className="team-pages">
              <IconButton icon="chevron-left" label="Previous page" disabled={at === 0} onClick={() => setPage(at - 1)} />
              <span>{`Page ${at + 1} of ${pages}`}</span>
              <IconButton icon="chevron-right" label="Next page" disabled={at >= pages - 1} onClick={() => setPage(at + 1)} />
            </div>
          )}
        </>
      )}
      <ErrorLine>{error}</ErrorLine>
    </Dialog>
  );
}
