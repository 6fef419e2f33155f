import {
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type Key,
  type ReactNode,
  type Ref,
} from 'react';
import { cx } from './util';
import './kit.css';

export interface VirtualListHandle {
  /** Scrolls just enough to show the row. */
  scrollToIndex(index: number): void;
  /** Makes the row the active one, shows it and gives it focus. */
  focusIndex(index: number): void;
}

export interface VirtualListProps<T> {
  items: readonly T[];
  /** The row's content; the row element itself (role, focus, position) is the list's. */
  renderItem: (item: T, index: number, state: { active: boolean; selected: boolean }) => ReactNode;
  /** A stable key a row (the index unless given); measured heights follow it. */
  itemKey?: (item: T, index: number) => Key;
  /** A row's height in pixels, or its first guess when `measure` is on. */
  rowHeight: number | ((item: T, index: number) => number);
  /** Rows whose height depends on their content: each drawn row is measured. */
  measure?: boolean;
  /** The list's name. */
  label: string;
  /** "listbox" for picking rows (with aria-selected), "list" for rows that hold their own controls. */
  role?: 'listbox' | 'list';
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
  /** The row the keyboard is on; uncontrolled when absent. */
  activeIndex?: number;
  onActiveChange?: (index: number) => void;
  /** Enter on a row, or a click on it. */
  onActivate?: (item: T, index: number) => void;
  isSelected?: (item: T, index: number) => boolean;
  className?: string;
  style?: CSSProperties;
  ref?: Ref<VirtualListHandle>;
}

/** The first index whose start lies after `y`, less one: the row that covers `y`. */
function rowAt(offsets: Float64Array, count: number, y: number): number {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (offsets[mid + 1]! <= y) lo = mid + 1;
    else hi = mid;
  }
  return Math.min(lo, Math.max(count - 1, 0));
}

/**
 * A list that draws only the rows in view (plus a few either side), so ten
 * thousand rows cost what thirty do. One row is the Tab stop; arrow keys,
 * Home, End, Page Up and Page Down move it, and it stays drawn while it is
 * scrolled out of view so focus is never lost.
 */
export function VirtualList<T>({
  items,
  renderItem,
  itemKey,
  rowHeight,
  measure = false,
  label,
  role = 'list',
  overscan = 5,
  activeIndex,
  onActiveChange,
  onActivate,
  isSelected,
  className,
  style,
  ref,
}: VirtualListProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const pendingFocus = useRef<number | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(0);
  const [measured, setMeasured] = useState<ReadonlyMap<Key, number>>(() => new Map());
  const [ownActive, setOwnActive] = useState(0);

  const count = items.length;
  const keyOf = (i: number): Key => (itemKey ? itemKey(items[i]!, i) : i);
  const active = Math.min(Math.max(activeIndex ?? ownActive, 0), Math.max(count - 1, 0));

  // Row tops, one past the end holding the total height. Rebuilt when the
  // rows or a measured height change: a pass over numbers, cheap at 10k.
  const offsets = useMemo(() => {
    const out = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) {
      const guess = typeof rowHeight === 'number' ? rowHeight : rowHeight(items[i]!, i);
      const h = measure ? (measured.get(itemKey ? itemKey(items[i]!, i) : i) ?? guess) : guess;
      out[i + 1] = out[i]! + h;
    }
    return out;
  }, [items, rowHeight, measure, itemKey, count, measured]);
  const total = offsets[count]!;

  const first = Math.max(0, rowAt(offsets, count, scrollTop) - overscan);
  const last = count === 0 ? -1 : Math.min(count - 1, rowAt(offsets, count, scrollTop + viewHeight) + overscan);
  const drawn: number[] = [];
  if (count > 0 && active < first) drawn.push(active);
  for (let i = first; i <= last; i++) drawn.push(i);
  if (count > 0 && active > last) drawn.push(active);

  // The view's height, and again whenever it is resized.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setViewHeight(el.clientHeight);
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setViewHeight(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // Measured rows: read each drawn row's height after it is laid out, and
  // again when a row changes size later (an image loading, text wrapping).
  const [resized, setResized] = useState(0);
  useLayoutEffect(() => {
    if (!measure || !scroller.current) return;
    let next: Map<Key, number> | null = null;
    for (const row of scroller.current.querySelectorAll<HTMLElement>('[data-vl-index]')) {
      const i = Number(row.dataset.vlIndex);
      const h = row.offsetHeight;
      if (i >= count || h <= 0) continue;
      const k = itemKey ? itemKey(items[i]!, i) : i;
      if (measured.get(k) !== h) (next ??= new Map(measured)).set(k, h);
    }
    if (next) setMeasured(next);
  }, [measure, items, itemKey, count, measured, first, last, resized]);
  useLayoutEffect(() => {
    if (!measure || typeof ResizeObserver === 'undefined' || !scroller.current) return;
    const ro = new ResizeObserver(() => setResized((n) => n + 1));
    scroller.current.querySelectorAll('[data-vl-index]').forEach((row) => ro.observe(row));
    return () => ro.disconnect();
  }, [measure, first, last, resized]);

  // Focus follows a keyboard move once the row is drawn.
  useLayoutEffect(() => {
    const i = pendingFocus.current;
    if (i === null) return;
    pendingFocus.current = null;
    scroller.current?.querySelector<HTMLElement>(`[data-vl-index="${i}"]`)?.focus({ preventScroll: true });
  });

  const setActive = (i: number) => {
    setOwnActive(i);
    if (i !== active) onActiveChange?.(i);
  };

  const scrollToIndex = (i: number) => {
    const el = scroller.current;
    if (!el || count === 0) return;
    const top = offsets[i]!;
    const bottom = offsets[i + 1]!;
    const view = el.clientHeight;
    const now = el.scrollTop;
    let next = now;
    if (top < next) next = top;
    else if (bottom > next + view) next = bottom - view;
    if (next !== now) {
      el.scrollTop = next;
      setScrollTop(next);
    }
  };

  const moveTo = (i: number) => {
    if (count === 0) return;
    const to = Math.min(Math.max(i, 0), count - 1);
    setActive(to);
    scrollToIndex(to);
    pendingFocus.current = to;
    // Already on that row: nothing re-renders, so focus it now.
    if (to === active) scroller.current?.querySelector<HTMLElement>(`[data-vl-index="${to}"]`)?.focus({ preventScroll: true });
  };

  useImperativeHandle(ref, () => ({ scrollToIndex, focusIndex: moveTo }));

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const row = e.target as HTMLElement;
    // Keys typed into a control inside a row belong to that control.
    if (row.dataset.vlIndex === undefined) return;
    const at = Number(row.dataset.vlIndex);
    const perPage = Math.max(1, Math.floor(viewHeight / (total / Math.max(count, 1))) - 1);
    const to =
      e.key === 'ArrowDown' ? at + 1
      : e.key === 'ArrowUp' ? at - 1
      : e.key === 'Home' ? 0
      : e.key === 'End' ? count - 1
      : e.key === 'PageDown' ? at + perPage
      : e.key === 'PageUp' ? at - perPage
      : null;
    if (to !== null) {
      e.preventDefault();
      moveTo(to);
    } else if (e.key === 'Enter' && onActivate) {
      e.preventDefault();
      onActivate(items[at]!, at);
    }
  };

  const rowRole = role === 'listbox' ? 'option' : 'listitem';
  return (
    <div
      ref={scroller}
      role={role}
      aria-label={label}
      className={cx('vlist', className)}
      style={style}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      onKeyDown={onKeyDown}
    >
      <div role="none" className="vlist-space" style={{ height: total }}>
        {drawn.map((i) => {
          const item = items[i]!;
          const selected = isSelected?.(item, i) ?? false;
          return (
            <div
              key={keyOf(i)}
              data-vl-index={i}
              role={rowRole}
              aria-setsize={count}
              aria-posinset={i + 1}
              aria-selected={role === 'listbox' ? selected : undefined}
              tabIndex={i === active ? 0 : -1}
              className={cx('vlist-row', i === active && 'active', selected && 'selected')}
              style={{ transform: `translateY(${offsets[i]}px)`, height: measure ? undefined : offsets[i + 1]! - offsets[i]! }}
              onFocus={() => {
                if (i !== active) setActive(i);
              }}
              onClick={onActivate ? () => onActivate(item, i) : undefined}
            >
              {renderItem(item, i, { active: i === active, selected })}
            </div>
          );
        })}
      </div>
    </div>
  );
}
