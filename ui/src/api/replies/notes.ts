import { isObj, objects, str } from '../../lib/json';

// Replies of the notes index, file and preview commands, read once into typed
// values.

export interface Root {
  name: string;
  path: string;
  kind: string;
}

/** `roots`: the places with a path; others are left out. */
export function readRoots(reply: unknown): Root[] {
  const list = isObj(reply) ? objects(reply.roots) : [];
  return list.flatMap((r) => {
    const path = str(r.path);
    return path === null ? [] : [{ path, name: str(r.name) ?? path, kind: str(r.kind) ?? '' }];
  });
}

/** The home folder among the `roots`, or null when the reply names none. */
export function homeFolder(reply: unknown): string | null {
  return readRoots(reply).find((r) => r.kind === 'home')?.path ?? null;
}

// ---- the notes screen --------------------------------------------------------

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);

/** A note of the index (`build_index`), as the screen keeps it. */
export interface NoteEntry {
  path: string;
  base: string;
  name: string;
  title: string;
  dir: string;
  rel: string;
  tags: string[];
  size: number;
  mtime: number;
}

/** `build_index`: the notes of the root; null for a reply that holds no list (keep the old one). */
export function readNoteIndex(reply: unknown): NoteEntry[] | null {
  if (!isObj(reply) || !Array.isArray(reply.files)) return null;
  return objects(reply.files).flatMap((f) => {
    const path = str(f.path);
    if (path === null) return [];
    const name = str(f.name) ?? path.split(/[/\\]/).pop() ?? path;
    return [
      {
        path,
        base: str(f.base) ?? name.replace(/\.(md|markdown|mdx)$/i, ''),
        name,
        title: str(f.title) ?? name,
        dir: str(f.dir) ?? '',
        rel: str(f.rel) ?? name,
        tags: strings(f.tags),
        size: num(f.size),
        mtime: num(f.mtime),
      },
    ];
  });
}

export interface OpenNote {
  path: string;
  name: string;
  content: string;
}

/** `read_file`: null when the reply is no note (the note then closes). */
export function readOpenNote(reply: unknown, requested: string): OpenNote | null {
  if (!isObj(reply) || reply.unavailable === true || reply.ok === false) return null;
  return {
    path: str(reply.path) ?? requested,
    name: str(reply.name) ?? requested.split(/[/\\]/).pop() ?? requested,
    content: str(reply.content) ?? '',
  };
}

export interface ListedFolder {
  path: string;
  name: string;
  ignored: boolean;
  count: number;
}
export interface ListedFile {
  path: string;
  name: string;
  ignored: boolean;
  size: number;
}
export interface ListedPdf {
  path: string;
  name: string;
  converted: boolean;
}
export interface Listing {
  folders: ListedFolder[];
  files: ListedFile[];
  pdfs: ListedPdf[];
}

const named = <T,>(list: unknown, make: (o: Record<string, unknown>, path: string, name: string) => T): T[] =>
  objects(list).flatMap((o) => {
    const path = str(o.path);
    return path === null ? [] : [make(o, path, str(o.name) ?? path.split(/[/\\]/).pop() ?? path)];
  });

/** `list_dir`: a missing list reads as empty; a reply that is no listing reads as null. */
export function readListing(reply: unknown): Listing | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  return {
    folders: named(reply.folders, (o, path, name) => ({ path, name, ignored: o.ignored === true, count: num(o.count) })),
    files: named(reply.files, (o, path, name) => ({ path, name, ignored: o.ignored === true, size: num(o.size) })),
    pdfs: named(reply.pdfs, (o, path, name) => ({ path, name, converted: o.converted === true })),
  };
}

/** `source_states`: memories a file produced, by path. */
export function readSourceStates(reply: unknown): Record<string, number> {
  const states = isObj(reply) && isObj(reply.states) ? reply.states : {};
  const out: Record<string, number> = {};
  for (const [path, n] of Object.entries(states)) {
    if (typeof n === 'number' && n > 0) out[path] = n;
  }
  return out;
}

export interface Place {
  path: string;
  name: string;
}

/** `get_bookmarks`. */
export function readBookmarks(reply: unknown): Place[] {
  return named(isObj(reply) ? reply.bookmarks : null, (_o, path, name) => ({ path, name }));
}

export interface DiscoveredFolder extends Place {
  mdCount: number;
}

/** `notes_scan_folders`. */
export function readDiscovered(reply: unknown): DiscoveredFolder[] {
  return named(isObj(reply) ? reply.found : null, (o, path, name) => ({ path, name, mdCount: num(o.mdCount) }));
}

/** `count_markdown`: null when the reply carries no count. */
export function readMarkdownCount(reply: unknown): number | null {
  return isObj(reply) && typeof reply.count === 'number' ? reply.count : null;
}

export interface Connections {
  backlinks: Array<{ title: string; path: string }>;
  related: Array<{ title: string; reason: string; path: string }>;
  semantic: boolean;
}

/** `related_notes`. */
export function readConnections(reply: unknown): Connections {
  const r = isObj(reply) ? reply : {};
  return {
    backlinks: named(r.backlinks, (o, path, name) => ({ path, title: str(o.title) ?? name })),
    related: named(r.related, (o, path, name) => ({ path, title: str(o.title) ?? name, reason: str(o.reason) ?? '' })),
    semantic: r.semantic === true,
  };
}

export type Enhanced =
  | { available: false; reason: string | null }
  | { available: true; kind: 'title' | 'summary'; value: string }
  | { available: true; kind: 'tags'; value: string[] };

/** `note_enhance`: what the local brain suggested, or that it could not (with the brain's reason when it gave one). */
export function readEnhanced(reply: unknown, kind: 'title' | 'tags' | 'summary'): Enhanced {
  const none = { available: false, reason: null } as const;
  if (!isObj(reply) || reply.unavailable === true) return none;
  if (reply.available === false) return { available: false, reason: str(reply.error)?.trim() || null };
  if (kind === 'tags') {
    const tags = strings(reply.tags).map((t) => t.trim().replace(/^#/, '')).filter((t) => t !== '');
    return tags.length > 0 ? { available: true, kind, value: tags } : none;
  }
  const value = str(reply[kind])?.trim() ?? '';
  return value !== '' ? { available: true, kind, value } : none;
}

export interface MemoryCount {
  memories: number;
  files: number | null;
}

/** `ignore_memory_count`: null when the reply is no count (the caller falls back). */
export function readMemoryCount(reply: unknown): MemoryCount | null {
  if (!isObj(reply) || typeof reply.memories !== 'number') return null;
  return { memories: num(reply.memories), files: typeof reply.files === 'number' ? reply.files : null };
}

/** `ignore_cascade`: the text of a cleanup that did not finish, or null. */
export function cascadeProblem(reply: unknown): string | null {
  if (!isObj(reply) || reply.ok !== false) return null;
  return str(reply.error) ?? str(reply.memError) ?? str(reply.indexError);
}

export interface SourceMemory {
  id: string | number;
  text: string;
  kind: string;
}

/** `list_memories` for one note. */
export function readSourceMemories(reply: unknown): SourceMemory[] {
  return objects(isObj(reply) ? reply.memories : null).flatMap((m) => {
    const id = typeof m.id === 'string' || typeof m.id === 'number' ? m.id : null;
    if (id === null) return [];
    return [{ id, text: str(m.fact) ?? str(m.text) ?? '', kind: str(m.kind) ?? 'fact' }];
  });
}

export interface SearchHit {
  path: string;
  rel: string | null;
  title: string;
  snippet: string;
  score: number | null;
}

/** `search_notes` and `search_semantic`. */
export function readSearch(reply: unknown): { results: SearchHit[]; semantic: boolean } {
  const r = isObj(reply) ? reply : {};
  return {
    results: named(r.results, (o, path, name) => ({
      path,
      rel: str(o.rel),
      title: str(o.title) ?? name,
      snippet: str(o.snippet) ?? '',
      score: typeof o.score === 'number' && Number.isFinite(o.score) ? o.score : null,
    })),
    semantic: r.semantic === true,
  };
}
