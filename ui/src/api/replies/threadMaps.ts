import { isObj } from '../../lib/json';

// The thread maps of the run state, each keyed by run id: when a thread was
// closed, renamed, pinned, marked unread, snoozed or kept open, and whether
// it skips approvals. An entry the map's shape does not allow is left out, so
// one bad entry never hides a thread.

/** A title the user gave and when. */
export type NameMark = readonly [title: string, at: number];
/** A snooze: until when (0: until the thread needs the user), when it was set, and whether the thread worked then. */
export type SnoozeMark = readonly [until: number, at: number, busy: boolean];
/** A thread's own approvals switch and when it was set. */
export type SkipMark = readonly [on: boolean, at: number];

export interface ThreadMaps {
  /** Run → when it was closed (0: reopened in this page). */
  closed: Record<string, number>;
  names: Record<string, NameMark>;
  pins: Record<string, number>;
  unread: Record<string, number>;
  snooze: Record<string, SnoozeMark>;
  keep: Record<string, number>;
  skips: Record<string, SkipMark>;
}

export type MapName = keyof ThreadMaps;
export type MapEntry<K extends MapName> = ThreadMaps[K][string];

export const emptyMaps = (): ThreadMaps => ({ closed: {}, names: {}, pins: {}, unread: {}, snooze: {}, keep: {}, skips: {} });

const time = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function readMap<T>(v: unknown, entry: (e: unknown) => T | null): Record<string, T> {
  const out: Record<string, T> = {};
  if (!isObj(v)) return out;
  for (const [run, e] of Object.entries(v)) {
    const read = entry(e);
    if (read !== null) out[run] = read;
  }
  return out;
}

const timeEntry = (e: unknown) => (time(e) ? e : null);

/** The thread maps of a `bots_runstate` reply. */
export function readThreadMaps(r: unknown): ThreadMaps {
  const o = isObj(r) ? r : {};
  return {
    closed: readMap(o.closed, timeEntry),
    pins: readMap(o.pins, timeEntry),
    unread: readMap(o.unread, timeEntry),
    keep: readMap(o.keep, timeEntry),
    names: readMap(o.names, (e) => (Array.isArray(e) && typeof e[0] === 'string' && time(e[1]) ? ([e[0], e[1]] as const) : null)),
    snooze: readMap(o.snooze, (e) =>
      Array.isArray(e) && time(e[0]) && time(e[1]) ? ([e[0], e[1], e[2] === 1 || e[2] === true] as const) : null,
    ),
    skips: readMap(o.skips, (e) => (Array.isArray(e) && typeof e[0] === 'boolean' && time(e[1]) ? ([e[0], e[1]] as const) : null)),
  };
}

/** The time an entry was set: a plain number is its own time; a list holds it second. */
export function entryTime(v: number | readonly [unknown, number, ...unknown[]]): number {
  return typeof v === 'number' ? v : v[1];
}
