import type { Bot, Team } from '../api/replies/bots';

// What the rail lists: the grouped list of bots, and above six bots the
// compact rail (pinned or lead bots first, the rest behind "See all bots").

export const COMPACT_ABOVE = 6;

export interface RailGroup {
  id: string;
  title: string | null;
  /** Teams and their subgroups fold; the waiting group and the plain list do not. */
  foldable: boolean;
  bots: Bot[];
  subgroups: RailGroup[];
}

/** When each bot started waiting for the user, for bots with waiting approvals. */
export type WaitingSince = Record<string, number>;

function waitingOf(bots: Bot[], waiting: WaitingSince): Bot[] {
  return bots.filter((b) => waiting[b.id] !== undefined || b.pending_approvals > 0)
    .sort((a, b) => (waiting[a.id] ?? Infinity) - (waiting[b.id] ?? Infinity));
}

/** The grouped list of `bots`. `withWaiting` false leaves the waiting group out (while searching). */
export function groupBots(bots: Bot[], teams: Team[], waiting: WaitingSince, withWaiting = true): RailGroup[] {
  const groups: RailGroup[] = [];
  const waitingBots = withWaiting ? waitingOf(bots, waiting) : [];
  if (waitingBots.length > 0) groups.push({ id: 'waiting', title: 'Waiting for you', foldable: false, bots: waitingBots, subgroups: [] });
  const rest = bots.filter((b) => !waitingBots.includes(b));
  if (teams.length === 0) {
    if (rest.length > 0) {
      groups.push({ id: 'everyone', title: waitingBots.length > 0 ? 'Everyone else' : null, foldable: false, bots: rest, subgroups: [] });
    }
    return groups;
  }
  const teamIds = new Set(teams.map((t) => t.id));
  const teamGroups: RailGroup[] = [];
  for (const team of teams) {
    const members = rest.filter((b) => b.team === team.id);
    if (members.length === 0) continue;
    const inNamed = new Set<string>();
    const subgroups: RailGroup[] = [];
    for (const g of team.groups) {
      const gb = members.filter((b) => g.bots.includes(b.id) && !inNamed.has(b.id));
      gb.forEach((b) => inNamed.add(b.id));
      if (gb.length > 0) subgroups.push({ id: `${team.id}/${g.name}`, title: g.name, foldable: true, bots: gb, subgroups: [] });
    }
    teamGroups.push({
      id: team.id,
      title: `${team.name} ${members.length}`,
      foldable: true,
      bots: members.filter((b) => !inNamed.has(b.id)),
      subgroups,
    });
  }
  const loose = rest.filter((b) => !b.team || !teamIds.has(b.team));
  groups.push(...teamGroups);
  if (loose.length > 0) {
    const only = groups.length === 0;
    groups.push({ id: 'other', title: only ? null : 'Other', foldable: false, bots: loose, subgroups: [] });
  }
  return groups;
}

/** Lead bots: team "lead", the standard bot or a "chief of staff" first; else the standard bots. */
export function leadBots(bots: Bot[]): Bot[] {
  const firstRank = (b: Bot) => (b.is_standard || /chief of staff/i.test(b.name) ? 0 : 1);
  const lead = bots
    .filter((b) => (b.team ?? '').toLowerCase() === 'lead' || b.is_standard || /chief of staff/i.test(b.name))
    .sort((a, b) => firstRank(a) - firstRank(b));
  return lead.length > 0 ? lead : bots.filter((b) => b.is_standard);
}

export interface CompactRail {
  top: { kind: 'pinned' | 'lead'; bots: Bot[] };
  /** Other bots with waiting approvals (the needs row). */
  needs: Bot[];
  /** The active bot when the first group does not show it. */
  active: Bot | null;
  /** The bots behind "See all bots". */
  others: Bot[];
}

export function compactRail(bots: Bot[], pins: string[] | null, activeId: string | null, waiting: WaitingSince): CompactRail {
  const byId = new Map(bots.map((b) => [b.id, b]));
  const pinned = (pins ?? []).map((id) => byId.get(id)).filter((b): b is Bot => b !== undefined);
  const top = pinned.length > 0 ? { kind: 'pinned' as const, bots: pinned } : { kind: 'lead' as const, bots: leadBots(bots) };
  const shown = new Set(top.bots.map((b) => b.id));
  const needs = waitingOf(bots, waiting).filter((b) => !shown.has(b.id));
  const activeBot = activeId ? byId.get(activeId) ?? null : null;
  return {
    top,
    needs,
    active: activeBot && !shown.has(activeBot.id) ? activeBot : null,
    others: bots.filter((b) => !shown.has(b.id)),
  };
}

/** Case-insensitive match on name, role and team. */
export function findBots(bots: Bot[], query: string, teams: Team[]): Bot[] {
  const q = query.trim().toLowerCase();
  if (!q) return bots;
  const teamName = new Map(teams.map((t) => [t.id, t.name]));
  return bots.filter((b) =>
    [b.name, b.role, b.team ?? '', teamName.get(b.team ?? '') ?? ''].some((t) => t.toLowerCase().includes(q)),
  );
}

/**
 * Toggling a bot in the user's own pins: with no own pins yet the lead list is
 * the starting list. Answers the new ordered list and whether the bot is now pinned.
 */
export function togglePin(bots: Bot[], pins: string[] | null, id: string): { pins: string[]; pinned: boolean } {
  const known = new Set(bots.map((b) => b.id));
  const own = (pins ?? []).filter((p) => known.has(p));
  const start = own.length > 0 ? own : leadBots(bots).map((b) => b.id);
  if (start.includes(id)) return { pins: start.filter((p) => p !== id), pinned: false };
  return { pins: [...start, id], pinned: true };
}

export const RAIL_MIN = 200;
export const RAIL_MAX = 520;
export const RAIL_DEFAULT = 300;

export function clampRail(w: number): number {
  return Math.min(RAIL_MAX, Math.max(RAIL_MIN, Math.round(w)));
}

/** A stored width outside 200..520 (or not a number) is ignored. */
export function storedRailWidth(raw: string | null): number | null {
  const n = raw === null ? NaN : Number(raw);
  return Number.isFinite(n) && n >= RAIL_MIN && n <= RAIL_MAX ? n : null;
}

/** A stored zoom outside 0.7..1.6 reads as 1. */
export function storedZoom(raw: string | null): number {
  const n = raw === null ? NaN : Number(raw);
  return Number.isFinite(n) && n >= 0.7 && n <= 1.6 ? n : 1;
}

export function stepZoom(z: number, by: number): number {
  return Math.round(Math.min(1.6, Math.max(0.7, z + by)) * 10) / 10;
}

// ---- what a bot's row shows on its right ---------------------------------------------------

export type RailMarker = { kind: 'waiting'; n: number } | { kind: 'working' } | { kind: 'unread' } | { kind: 'threads'; n: number } | null;

/**
 * Approvals waiting first, then a working run, then unread threads; the
 * number of threads only for the active bot whose thread list is folded
 * (`threads` is null for every other bot).
 */
export function railMarker(o: { waiting: number; working: boolean; unread: boolean; threads: number | null }): RailMarker {
  if (o.waiting > 0) return { kind: 'waiting', n: o.waiting };
  if (o.working) return { kind: 'working' };
  if (o.unread) return { kind: 'unread' };
  if (o.threads !== null && o.threads > 0) return { kind: 'threads', n: o.threads };
  return null;
}

/** Bots with at least one unread thread in the threads overview. */
export function unreadBots(overview: Readonly<Record<string, readonly { unread: boolean }[]>>): Set<string> {
  return new Set(Object.entries(overview).filter(([, threads]) => threads.some((t) => t.unread)).map(([id]) => id));
}

/** The fold id of a bot's thread list among the rail's folded groups. */
export const threadsFoldId = (botId: string) => `th:${botId}`;

/** Folds or unfolds one group in the stored list, keeping what other parts of the rail folded meanwhile. */
export function toggleFolded(stored: unknown, id: string): string[] {
  const now = Array.isArray(stored) ? stored.filter((x): x is string => typeof x === 'string') : [];
  return now.includes(id) ? now.filter((f) => f !== id) : [...now, id];
}

/** The pins with `id` moved to where `over` stands (dragging it down puts it after, up before). */
export function movePin(pins: readonly string[], id: string, over: string): string[] {
  const from = pins.indexOf(id);
  const to = pins.indexOf(over);
  if (from < 0 || to < 0 || from === to) return [...pins];
  const out = pins.filter((p) => p !== id);
  out.splice(to, 0, id);
  return out;
}
