import type { Coverage, MemoriesStage, Progress } from '../../api/replies/building';
import type { Memory } from '../../api/replies/memoryPage';

// The memory page's wording and grouping rules, apart from the drawing: where
// a memory came from, how old it is, which day it goes under, and how an
// entity is marked and named.

/** "1 memory", "3 memories". */
export const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

const capitalised = (s: string) => (s === '' ? s : s[0]!.toUpperCase() + s.slice(1));

// ---- kinds -----------------------------------------------------------------

export const MEMORY_KINDS = ['fact', 'preference', 'decision', 'insight', 'goal', 'event', 'rule', 'opinion', 'relationship'] as const;

/** "Fact", "Preference", …; no kind reads as "Fact". */
export function kindLabel(kind: string | null | undefined): string {
  return kind ? capitalised(kind) : 'Fact';
}

/** The kind filter of the Memories tab: label and the kind it asks for (null: all). */
export const KIND_FILTERS: readonly (readonly [string, string | null])[] = [
  ['All', null],
  ['Facts', 'fact'],
  ['Preferences', 'preference'],
  ['Decisions', 'decision'],
  ['Insights', 'insight'],
  ['Events', 'event'],
];

/** The kinds a new memory may take, in the editor's order. */
export const NEW_MEMORY_KINDS = ['fact', 'preference', 'decision', 'insight', 'event'] as const;

// ---- sources ---------------------------------------------------------------

const ABSOLUTE_RE = /^(?:[/\\~]|[A-Za-z]:[/\\])/;

/** "chats" without a path, "files" for an absolute path, else the scheme before ":", else "other". */
export function sourceKind(sourcePath: string | null | undefined): string {
  if (!sourcePath) return 'chats';
  if (ABSOLUTE_RE.test(sourcePath)) return 'files';
  const colon = sourcePath.indexOf(':');
  if (colon > 0) return sourcePath.slice(0, colon).toLowerCase();
  return 'other';
}

export interface SourceInfo {
  title: string;
  line: string;
  /** Whether the source has a set-up panel of its own. */
  setup: boolean;
}

export const SOURCE_CATALOG: Readonly<Record<string, SourceInfo>> = {
  files: { title: 'Files and folders', line: 'Markdown notes, Obsidian vaults and PDFs in the folders Norva reads on this device.', setup: true },
  linkedin: { title: 'LinkedIn', line: 'Your own LinkedIn posts.', setup: true },
  brevix: { title: 'Brevix', line: 'Your Brevix voice notes.', setup: true },
  chats: { title: 'Chats', line: 'What you told Norva or your bots in a chat.', setup: false },
  website: { title: 'Website', line: 'Pages from your company website.', setup: true },
  notion: { title: 'Notion', line: 'Your Notion pages.', setup: true },
  willow: { title: 'Willow Voice', line: 'Your Willow Voice transcripts.', setup: true },
  wisprflow: { title: 'Wispr Flow', line: 'Your Wispr Flow dictations.', setup: true },
  gmail: { title: 'Gmail', line: 'Your email.', setup: true },
  gdrive: { title: 'Google Drive', line: 'Files in your Google Drive.', setup: true },
  cloud: { title: 'Cloud sync', line: 'Memories synced to this device from your Norva account.', setup: false },
  'company-brain': { title: 'Company Brain', line: 'Shared with you by your team.', setup: false },
};

/** The sources that are Google's, shown only while their flag is on. */
export const GOOGLE_SOURCES: ReadonlySet<string> = new Set(['gmail', 'gdrive']);

export function sourceTitle(kind: string): string {
  return SOURCE_CATALOG[kind]?.title ?? (kind === '' ? 'Other' : capitalised(kind));
}

export const hasSetup = (kind: string) => SOURCE_CATALOG[kind]?.setup ?? false;

const NOTE_EXT_RE = /\.(?:md|markdown|txt|pdf)$/i;

/** A file's name without its folder and without a note extension. */
export function fileTitle(path: string): string {
  const name = path.split(/[/\\]/).pop() ?? path;
  return name.replace(NOTE_EXT_RE, '');
}

/** How a memory's source reads on its row, and what a click on it opens. */
export function sourceOf(m: Pick<Memory, 'sourcePath' | 'sourceTitle'>): { kind: string; label: string } {
  const kind = sourceKind(m.sourcePath);
  if (kind === 'files') return { kind, label: m.sourceTitle || fileTitle(m.sourcePath!) };
  const title = sourceTitle(kind);
  let rest = (m.sourceTitle ?? '').trim();
  if (rest.toLowerCase().startsWith(title.toLowerCase())) {
    const after = rest.slice(title.length).trimStart();
    if (/^[:·-]/.test(after)) rest = after.slice(1).trim();
  }
  return { kind, label: rest ? `${title} · ${rest}` : title };
}

// ---- times -----------------------------------------------------------------

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

/** "just now", "<n> min ago", "<n>h ago", "yesterday", "<n> days ago". */
export function memoryAge(time: number | null, now: number): string {
  if (time === null) return '';
  const d = Math.max(0, now - time);
  if (d < MIN) return 'just now';
  if (d < HOUR) return `${Math.floor(d / MIN)} min ago`;
  if (d < DAY) return `${Math.floor(d / HOUR)}h ago`;
  if (d < 2 * DAY) return 'yesterday';
  return `${Math.floor(d / DAY)} days ago`;
}

const startOfDay = (t: number) => {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};

/** The day heading of a time, in the local calendar. */
export function dayHeading(time: number | null, now: number): string {
  if (time === null) return 'Earlier';
  const days = Math.round((startOfDay(now) - startOfDay(time)) / DAY);
  if (days <= 0) return 'Today';
  if (days === 1) return 'Yesterday';
  const date = new Date(time);
  if (days <= 6) return date.toLocaleDateString('en-US', { weekday: 'long' });
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  return date.toLocaleDateString('en-US', sameYear ? { month: 'long', day: 'numeric' } : { month: 'long', day: 'numeric', year: 'numeric' });
}

/** Memories under their day headings, in list order; those without a time last, under "Earlier". */
export function byDay<M extends Pick<Memory, 'time'>>(memories: readonly M[], now: number): { heading: string; memories: M[] }[] {
  const groups = new Map<string, M[]>();
  const undated: M[] = [];
  for (const m of memories) {
    if (m.time === null) {
      undated.push(m);
      continue;
    }
    const h = dayHeading(m.time, now);
    const list = groups.get(h);
    if (list) list.push(m);
    else groups.set(h, [m]);
  }
  const out = [...groups].map(([heading, list]) => ({ heading, memories: list }));
  if (undated.length > 0) out.push({ heading: 'Earlier', memories: undated });
  return out;
}

// ---- entities ----------------------------------------------------------------

/** The first letters of the first two words, in capitals; "?" when there are none. */
export function entityMark(name: string): string {
  const mark = name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => [...w][0]!.toUpperCase())
    .join('');
  return mark || '?';
}

const ENTITY_TYPE_LABELS: Record<string, string> = {
  person: 'Person',
  company: 'Company',
  org: 'Company',
  organization: 'Company',
  product: 'Product',
  project: 'Project',
  tool: 'Tool',
  place: 'Place',
  topic: 'Topic',
  service: 'Service',
  event: 'Event',
};

export function entityTypeLabel(type: string | null | undefined): string {
  if (!type) return 'Other';
  return ENTITY_TYPE_LABELS[type] ?? capitalised(type);
}

/** The People tab's type chips: label and the types it takes in (null: all). */
export const PEOPLE_CHIPS: readonly (readonly [string, readonly string[] | null])[] = [
  ['All', null],
  ['People', ['person']],
  ['Companies', ['company', 'org', 'organization']],
  ['Products', ['product']],
  ['Tools', ['tool']],
  ['Topics', ['topic']],
];

/**
 * The entity a typed name links to: the one whose name equals it (any case),
 * else the first whose name starts with it, in list order.
 */
export function linkTarget<E extends { displayName: string }>(text: string, entities: readonly E[]): E | null {
  const t = text.trim().toLowerCase();
  if (t === '') return null;
  return entities.find((e) => e.displayName.toLowerCase() === t) ?? entities.find((e) => e.displayName.toLowerCase().startsWith(t)) ?? null;
}

// ---- search and editing ------------------------------------------------------

/** The heading over search results. */
export function matchesHeading(n: number, query: string): string {
  return `${n === 1 ? '1 match' : `${n} matches`} for \u201c${query}\u201d`;
}

/** Above the memories a search found by meaning alone, which hold none of its words. */
export const CLOSE_IN_MEANING = 'Close in meaning';

/** An edit box grows a row each 110 characters, from 2 to 8 rows. */
export const editRows = (text: string) => Math.min(8, Math.max(2, Math.ceil(text.length / 110)));

// ---- an empty brain ------------------------------------------------------------

/** Why the memory page has no memories yet, as the build's state says; null when nothing is known to say. */
export type EmptyWhy =
  | { kind: 'reading'; done: number; total: number; added: number }
  | { kind: 'waiting'; pending: number }
  | { kind: 'no-engine'; reason: string | null }
  | { kind: 'choose' }
  | { kind: 'unread'; pending: number }
  | { kind: 'nothing'; read: number }
  | null;

/**
 * The first that applies: a build under way; notes held for the user's OK; an AI that cannot
 * build; no folders chosen to read; notes found and not read yet; notes read that gave nothing.
 */
export function emptyWhy(progress: Progress | null, coverage: Coverage | null, needsChoice: boolean | null): EmptyWhy {
  const m = progress?.memories;
  if (m && (m.phase === 'running' || m.phase === 'paused')) return { kind: 'reading', done: m.done, total: m.total, added: m.added };
  const approval = progress?.build.approval;
  if (approval && approval.pending > 0 && !approval.scope.needsChoice) return { kind: 'waiting', pending: approval.pending };
  if (coverage && !coverage.engineUsable) return { kind: 'no-engine', reason: coverage.engineReason };
  if (needsChoice === true || approval?.scope.needsChoice) return { kind: 'choose' };
  if (coverage && coverage.pending > 0) return { kind: 'unread', pending: coverage.pending };
  if (coverage && coverage.done > 0 && coverage.memoriesActive === 0) return { kind: 'nothing', read: coverage.done };
  return null;
}

/**
 * Memories landing while a build runs: `added` is the running build's count
 * of new memories (null with none running), `reload` whether the page should
 * load again since the reading before (`prev`): more landed, or the build ended.
 */
export function landing(prev: number | null, m: MemoriesStage | null | undefined): { added: number | null; reload: boolean } {
  if (m && (m.phase === 'running' || m.phase === 'paused')) return { added: m.added, reload: prev !== null && m.added !== prev };
  return { added: null, reload: prev !== null };
}
