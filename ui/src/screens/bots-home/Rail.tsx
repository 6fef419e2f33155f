import { useEffect, useMemo, useState, type DragEvent } from 'react';
import type { Bot, BotsList } from '../../api/replies/bots';
import { readJson, readString, STORAGE_KEYS, writeJson, writeString } from '../../lib/storage';
import { cx, Icon, Menu, SearchField, VirtualList, type MenuEntry } from '../../ui';
import { BotMark } from '../../components/bot-mark/BotMark';
import { botLine } from '../../model/labels';
import { botWaitingText } from '../../model/approvals';
import { COMPACT_ABOVE, compactRail, findBots, groupBots, movePin, railMarker, toggleFolded, type RailGroup } from '../../model/rail';

// The left rail: the user's bots, grouped, or compact above six bots with the
// rest behind "See all bots". One virtual list holds every row.

type Row =
  | { kind: 'head'; key: string; title: string; group: RailGroup; folded: boolean }
  | { kind: 'bot'; key: string; bot: Bot; depth: number }
  | { kind: 'needs'; key: string; bots: Bot[] }
  | { kind: 'more'; key: string; open: boolean; count: number }
  | { kind: 'find'; key: string }
  | { kind: 'empty'; key: string };

const HEIGHTS: Record<Row['kind'], number> = { head: 30, bot: 40, needs: 40, more: 36, find: 52, empty: 36 };

export interface RailActions {
  select: (id: string) => void;
  pin: (bot: Bot) => void;
  /** The pinned bots in their new order, once a drag ends. */
  reorderPins: (pins: string[]) => void;
  rename: (bot: Bot) => void;
  remove: (bot: Bot) => void;
  icon: (bot: Bot) => void;
}

function groupRows(groups: RailGroup[], folded: string[], depth = 0): Row[] {
  const rows: Row[] = [];
  for (const g of groups) {
    const isFolded = g.foldable && folded.includes(g.id);
    if (g.title) rows.push({ kind: 'head', key: `h:${g.id}`, title: g.title, group: g, folded: isFolded });
    if (isFolded) continue;
    rows.push(...g.bots.map((bot) => ({ kind: 'bot' as const, key: `b:${g.id}:${bot.id}`, bot, depth })));
    rows.push(...groupRows(g.subgroups, folded, depth + 1));
  }
  return rows;
}

export function Rail({
  list, activeId, actions, onOrder, waiting, unread, threadCount = null,
}: {
  list: BotsList;
  /** Per bot, what waits for the user on the Approvals screen; without it the list's own count. */
  waiting?: Record<string, number>;
  /** Bots with unread threads. */
  unread?: ReadonlySet<string>;
  /** The active bot's number of threads while its thread list is folded, else null. */
  threadCount?: number | null;
  activeId: string | null;
  actions: RailActions;
  /** The bots in the order the rail shows them, for the number shortcuts. */
  onOrder: (bots: Bot[]) => void;
}) {
  const [folded, setFolded] = useState<string[]>(() => {
    const v = readJson<unknown>(STORAGE_KEYS.botsRailFolded, []);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  });
  const [allOpen, setAllOpen] = useState(() => readString(STORAGE_KEYS.botsRailAll) === '1');
  const [query, setQuery] = useState('');
  // While a pinned bot is dragged: the pins in the order shown so far.
  const [drag, setDrag] = useState<{ id: string; from: string[]; order: string[] } | null>(null);
  const bots = list.bots;
  const compact = bots.length > COMPACT_ABOVE;
  const ownPins = useMemo(() => new Set((list.rail_pins ?? []).filter((id) => bots.some((b) => b.id === id))), [list.rail_pins, bots]);

  const rows = useMemo<Row[]>(() => {
    if (!compact) return groupRows(groupBots(bots, list.teams, {}), folded);
    const c = compactRail(bots, drag ? drag.order : list.rail_pins, activeId, {});
    const out: Row[] = [{ kind: 'head', key: 'h:top', title: c.top.kind === 'pinned' ? 'Pinned' : 'Lead', group: { id: 'top', title: null, foldable: false, bots: [], subgroups: [] }, folded: false }];
    out.push(...c.top.bots.map((bot) => ({ kind: 'bot' as const, key: `t:${bot.id}`, bot, depth: 0 })));
    if (!allOpen) {
      if (c.needs.length > 0) out.push({ kind: 'needs', key: 'needs', bots: c.needs });
      if (c.active) out.push({ kind: 'bot', key: `a:${c.active.id}`, bot: c.active, depth: 0 });
    }
    out.push({ kind: 'more', key: 'more', open: allOpen, count: c.others.length });
    if (allOpen) {
      out.push({ kind: 'find', key: 'find' });
      const found = findBots(c.others, query, list.teams);
      if (found.length === 0) out.push({ kind: 'empty', key: 'empty' });
      else out.push(...groupRows(groupBots(found, list.teams, {}, query.trim() === ''), folded));
    }
    return out;
  }, [compact, bots, list.teams, list.rail_pins, drag, activeId, allOpen, query, folded]);

  useEffect(() => {
    const seen = new Set<string>();
    onOrder(rows.flatMap((r) => (r.kind === 'bot' && !seen.has(r.bot.id) && seen.add(r.bot.id) ? [r.bot] : [])));
  }, [rows, onOrder]);

  const toggleFold = (id: string) => {
    // The thread list under the rail folds itself in the same stored list.
    const next = toggleFolded(readJson<unknown>(STORAGE_KEYS.botsRailFolded, folded), id);
    setFolded(next);
    writeJson(STORAGE_KEYS.botsRailFolded, next);
  };
  const toggleAll = () => {
    setAllOpen(!allOpen);
    writeString(STORAGE_KEYS.botsRailAll, allOpen ? '0' : '1');
    setQuery('');
  };

  const botMenu = (bot: Bot): MenuEntry[] => {
    const items: MenuEntry[] = [];
    if (compact) items.push({ label: ownPins.has(bot.id) ? 'Unpin' : 'Pin to the top', icon: 'pin', onSelect: () => actions.pin(bot) });
    items.push({ label: 'Change icon', icon: 'user', onSelect: () => actions.icon(bot) });
    items.push({ label: 'Rename', icon: 'pencil', onSelect: () => actions.rename(bot) });
    if (!bot.is_standard) items.push('separator', { label: 'Delete', icon: 'trash', danger: true, onSelect: () => actions.remove(bot) });
    return items;
  };

  // Pinned bots are dragged into a new order; it is saved when the drag ends.
  const pinned = compact && rows[0]?.kind === 'head' && rows[0].title === 'Pinned';
  const dragProps = (row: Row & { kind: 'bot' }) => {
    if (!pinned || !row.key.startsWith('t:')) return {};
    const id = row.bot.id;
    return {
      draggable: true,
      onDragStart: (e: DragEvent) => {
        e.dataTransfer.effectAllowed = 'move';
        const pins = (list.rail_pins ?? []).filter((p) => bots.some((b) => b.id === p));
        setDrag({ id, from: pins, order: pins });
      },
      onDragOver: (e: DragEvent) => {
        if (!drag) return;
        e.preventDefault();
        if (id !== drag.id) setDrag({ ...drag, order: movePin(drag.order, drag.id, id) });
      },
      onDrop: (e: DragEvent) => e.preventDefault(),
      onDragEnd: () => {
        if (drag && drag.order.join('\n') !== drag.from.join('\n')) actions.reorderPins(drag.order);
        setDrag(null);
      },
    };
  };

  const render = (row: Row) => {
    switch (row.kind) {
      case 'head':
        return row.group.foldable ? (
          <button type="button" className="rail-head" aria-expanded={!row.folded} onClick={() => toggleFold(row.group.id)}>
            <Icon name={row.folded ? 'expand' : 'collapse'} size={14} />
            {row.title}
          </button>
        ) : (
          <div className="rail-head">{row.title}</div>
        );
      case 'bot': {
        const b = row.bot;
        const mark = railMarker({
          waiting: waiting ? waiting[b.id] ?? 0 : b.pending_approvals,
          working: !!b.active_run_id,
          unread: unread?.has(b.id) ?? false,
          threads: b.id === activeId ? threadCount : null,
        });
        return (
          <div
            className={cx('rail-bot', b.id === activeId && 'active', drag?.id === b.id && 'dragging')}
            style={{ paddingInlineStart: `calc(var(--space-2) + ${row.depth * 12}px)` }}
            {...dragProps(row)}
          >
            <button
              type="button"
              className="rail-pick"
              aria-current={b.id === activeId ? 'true' : undefined}
              title={botLine(b)}
              onClick={() => actions.select(b.id)}
            >
              <BotMark bot={b} size={26} />
              <span className="rail-name">{b.name || 'Unnamed bot'}</span>
              {mark?.kind === 'waiting' ? (
                <span className="rail-count">{botWaitingText(mark.n)}</span>
              ) : mark?.kind === 'working' ? (
                <span className="rail-dot working" role="img" aria-label="Working" />
              ) : mark?.kind === 'unread' ? (
                <span className="rail-dot unread" role="img" aria-label="Unread threads" />
              ) : mark?.kind === 'threads' ? (
                <span className="rail-count">{mark.n}</span>
              ) : null}
            </button>
            <Menu label={`${b.name} actions`} icon="more" variant="ghost" align="end" items={botMenu(b)} className="rail-menu" />
          </div>
        );
      }
      case 'needs':
        return (
          <button type="button" className="rail-needs" onClick={() => actions.select(row.bots[0]!.id)}>
            <Icon name="bell" size={16} />
            {row.bots.length === 1 ? `${row.bots[0]!.name} needs you` : `${row.bots.length} bots need you`}
          </button>
        );
      case 'more':
        return (
          <button type="button" className="rail-more" aria-expanded={row.open} onClick={toggleAll}>
            <Icon name={row.open ? 'collapse' : 'expand'} size={14} />
            {row.open ? 'Fewer bots' : 'See all bots'}
            {!row.open && <span className="rail-count">{row.count}</span>}
          </button>
        );
      case 'find':
        return (
          <div className="rail-find">
            <SearchField label="Find a bot" placeholder="Find a bot" value={query} onChange={setQuery} />
          </div>
        );
      case 'empty':
        return <p className="rail-empty">No bot matches that.</p>;
    }
  };

  return (
    <VirtualList
      items={rows}
      itemKey={(r) => r.key}
      rowHeight={(r) => HEIGHTS[r.kind]}
      label="Bots"
      role="list"
      className="rail-list"
      renderItem={render}
    />
  );
}
