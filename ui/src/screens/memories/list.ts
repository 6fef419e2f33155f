import { MEMORY_KINDS, type Memory, type MemoryStats } from '../../api/replies/memory';

// The memories screen's list rules: filters, sort, kind tabs, the header and
// the dates a row shows. Both faces of the screen go through these.

export type Kind = (typeof MEMORY_KINDS)[number];
export type KindFilter = 'all' | Kind;
export type When = 'any' | 'day' | 'week' | 'month' | 'quarter';
export type ConfidenceFilter = 'any' | 'high' | 'medium' | 'review';
export type Sort = 'best' | 'newest' | 'confidence' | 'importance';

export interface Filters {
  kind: KindFilter;
  when: When;
  confidence: ConfidenceFilter;
  sort: Sort;
}

export const DEFAULT_FILTERS: Filters = { kind: 'all', when: 'any', confidence: 'any', sort: 'best' };

export const WHEN_OPTIONS: ReadonlyArray<{ value: When; label: string }> = [
  { value: 'any', label: 'Any time' },
  { value: 'day', label: '24h' },
  { value: 'week', label: '7d' },
  { value: 'month', label: '30d' },
  { value: 'quarter', label: '90d' },
];
export const CONFIDENCE_OPTIONS: ReadonlyArray<{ value: ConfidenceFilter; label: string }> = [
  { value: 'any', label: 'Any confidence' },
  { value: 'high', label: 'High' },
  { value: 'medium', label: 'Medium+' },
  { value: 'review', label: 'Needs review' },
];
export const SORT_OPTIONS: ReadonlyArray<{ value: Sort; label: string }> = [
  { value: 'best', label: 'Best first' },
  { value: 'newest', label: 'Newest' },
  { value: 'confidence', label: 'Confidence' },
  { value: 'importance', label: 'Importance' },
];

export const PAGE = 50;

const DAY_MS = 24 * 60 * 60 * 1000;
const WHEN_DAYS: Record<Exclude<When, 'any'>, number> = { day: 1, week: 7, month: 30, quarter: 90 };

export const COMPANY_PREFIX = 'company-brain:';
export const isCompany = (m: Memory) => m.sourcePath?.startsWith(COMPANY_PREFIX) === true;

/** When a memory last changed: `updatedAt`, else `createdAt`, else 0. */
export const rowTime = (m: Memory) => (m.updatedAt > 0 ? m.updatedAt : m.createdAt > 0 ? m.createdAt : 0);

export function scoreOf(m: Memory): number {
  return (m.importance ?? 3) * 4 + m.quality * 2 + (m.confidence ?? 0.6) * 5 + m.score * 4;
}

/** A note date written yyyy-mm-dd that names a real day, at noon local time; else null. */
export function noteDateTime(date: string | null): number | null {
  if (date === null) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const t = new Date(y, mo - 1, d, 12);
  return t.getFullYear() === y && t.getMonth() === mo - 1 && t.getDate() === d ? t.getTime() : null;
}

const noteTime = (m: Memory) => noteDateTime(m.noteDate) ?? rowTime(m);

const numericId = (m: Memory) => {
  const n = typeof m.id === 'number' ? m.id : Number(m.id);
  return Number.isFinite(n) ? n : -Infinity;
};

export function passes(m: Memory, f: Filters, now: number): boolean {
  if (f.kind !== 'all' && (m.kind || 'fact') !== f.kind) return false;
  if (f.when !== 'any' && now - rowTime(m) > WHEN_DAYS[f.when] * DAY_MS) return false;
  if (f.confidence !== 'any') {
    const c = m.confidence;
    // A memory that says nothing about its confidence is neither sure nor doubtful.
    if (c === null) return f.confidence === 'medium';
    if (f.confidence === 'high' && c < 0.8) return false;
    if (f.confidence === 'medium' && c < 0.6) return false;
    if (f.confidence === 'review' && c >= 0.6) return false;
  }
  return true;
}

const desc = (a: number, b: number) => b - a;

export function compare(sort: Sort): (a: Memory, b: Memory) => number {
  switch (sort) {
    case 'best':
      return (a, b) => desc(scoreOf(a), scoreOf(b)) || desc(noteTime(a), noteTime(b));
    case 'newest':
      return (a, b) => desc(rowTime(a), rowTime(b)) || desc(numericId(a), numericId(b));
    case 'confidence':
      return (a, b) => desc(a.confidence ?? -1, b.confidence ?? -1) || desc(scoreOf(a), scoreOf(b));
    case 'importance':
      return (a, b) => desc(a.importance ?? 0, b.importance ?? 0) || desc(scoreOf(a), scoreOf(b));
  }
}

/** The loaded list through the filters, in the chosen order. */
export function visibleMemories(list: readonly Memory[], f: Filters, now: number): Memory[] {
  return list.filter((m) => passes(m, f, now)).sort(compare(f.sort));
}

export const isDefault = (f: Filters) =>
  f.kind === DEFAULT_FILTERS.kind && f.when === DEFAULT_FILTERS.when && f.confidence === DEFAULT_FILTERS.confidence && f.sort === DEFAULT_FILTERS.sort;

export interface KindTab {
  key: KindFilter;
  label: string;
  count: number;
}

/** "All" with the loaded count, then each kind the list (or else the statistics) has. */
export function kindTabs(list: readonly Memory[], stats: MemoryStats | null): KindTab[] {
  const tabs: KindTab[] = [{ key: 'all', label: 'All', count: list.length }];
  for (const kind of MEMORY_KINDS) {
    const loaded = list.filter((m) => (m.kind || 'fact') === kind).length;
    const n = loaded > 0 ? loaded : (stats?.byKind[kind] ?? 0);
    if (n > 0) tabs.push({ key: kind, label: `${kind[0]!.toUpperCase()}${kind.slice(1)}s`, count: n });
  }
  return tabs;
}

export function listHeader(query: string, sort: Sort, shown: number, loaded: number): string {
  const head = query.trim() !== '' ? `Matching "${query.trim()}"` : SORT_OPTIONS.find((o) => o.value === sort)!.label;
  return shown < loaded ? `${head} · ${shown} of ${loaded}` : head;
}

/** A row of the list: a memory, or (with Show replaced on) the older memory it replaced. */
export interface ListRow {
  memory: Memory;
  dimmed: boolean;
  /** Shown as the memory that the row above replaced. */
  replaced: boolean;
}

export function listRows(memories: readonly Memory[], showReplaced: boolean): ListRow[] {
  const rows: ListRow[] = [];
  for (const m of memories) {
    rows.push({ memory: m, dimmed: m.status !== 'active', replaced: false });
    if (showReplaced && m.supersedes) rows.push({ memory: { ...m.supersedes, kind: 'fact' }, dimmed: true, replaced: true });
  }
  return rows;
}

// ---- dates -------------------------------------------------------------------

export function mediumDate(ms: number): string {
  return new Date(ms).toLocaleDateString(undefined, { dateStyle: 'medium' });
}

/** How the note's date was found, in the row's tooltip. */
export function noteDateHow(source: string | null): string {
  switch (source) {
    case 'frontmatter':
      return 'dated in the note';
    case 'filename':
      return 'from the filename';
    case 'created':
      return 'file created';
    default:
      return 'file last edited';
  }
}

/** The expanded row's sentence about the note's date. */
export function noteDateSentence(source: string | null, date: string): string {
  switch (source) {
    case 'frontmatter':
      return `From a note dated ${date}`;
    case 'filename':
      return `From a note dated ${date} (from its filename)`;
    case 'created':
      return `From a note created ${date}`;
    default:
      return `From a note last edited ${date}`;
  }
}

/** importance ≥ 5 is high, ≤ 1 low, else med. */
export function level(m: Memory): 'high' | 'med' | 'low' {
  const i = m.importance ?? 3;
  return i >= 5 ? 'high' : i <= 1 ? 'low' : 'med';
}

// ---- the empty list ----------------------------------------------------------

export type Face = 'compact' | 'classic';

export interface EmptyInputs {
  loading: boolean;
  /** Rows are loaded, and the filters hide them all. */
  loaded: boolean;
  searching: boolean;
  /** A build or the notes index is at work. */
  reading: boolean;
  serverUp: boolean;
}

/** What an empty list says, the first that applies. */
export function emptyText(face: Face, s: EmptyInputs): string {
  if (s.loading) return 'Loading your memories...';
  if (s.loaded) return 'No memories match these filters.';
  if (s.searching) return 'Nothing remembered about that yet.';
  if (s.reading) {
    return face === 'classic'
      ? 'Reading your notes and building memories. New ones appear here as they land.'
      : 'Reading your notes. New memories appear here as they land.';
  }
  if (!s.serverUp) return face === 'classic' ? 'Connecting to your brain…' : 'Connecting to your memory...';
  return face === 'classic'
    ? 'No memories yet. Add one with Remember, or open the ... menu and choose Build memories to read your notes.'
    : 'No memories yet. Press Remember or edit to add one, or Build memories to read your notes.';
}
