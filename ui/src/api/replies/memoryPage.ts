import { isObj, objects, str, type Obj } from '../../lib/json';

// Replies that the memory page, the memory map and the entity screens read:
// memories, their sources, the graph of names and entity rows, read once into
// typed values. Anything missing or of the wrong type reads as empty.

/** A memory id as the brain gives it: a whole number here, a text from some servers. */
export type MemoryId = number | string;

export interface Memory {
  id: MemoryId;
  text: string;
  kind: string | null;
  sourcePath: string | null;
  sourceTitle: string | null;
  /** Milliseconds: `createdAt`, else `updatedAt`, else `noteDate` read as a date, else null. */
  time: number | null;
  entities: string[];
  importance: number | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function timeOf(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v) && v > 0) return v;
  if (typeof v === 'string' && v.trim() !== '') {
    const t = Date.parse(v);
    return Number.isFinite(t) ? t : null;
  }
  return null;
}

export function readMemory(o: Obj): Memory | null {
  const id = typeof o.id === 'number' && Number.isFinite(o.id) ? o.id : typeof o.id === 'string' && o.id !== '' ? o.id : null;
  if (id === null) return null;
  return {
    id,
    text: str(o.text) ?? str(o.fact) ?? '',
    kind: str(o.kind),
    sourcePath: str(o.sourcePath) || null,
    sourceTitle: str(o.sourceTitle) || null,
    time: timeOf(o.createdAt) ?? timeOf(o.updatedAt) ?? timeOf(o.noteDate),
    entities: texts(o.entities),
    importance: num(o.importance),
  };
}

export function readMemoryList(v: unknown): Memory[] {
  return objects(v).flatMap((o) => readMemory(o) ?? []);
}

/** `list_memories`: its `memories`. */
export const readMemories = (reply: unknown): Memory[] => (isObj(reply) ? readMemoryList(reply.memories) : []);

/**
 * `list_memories` with a query: its `memories`, the first `words` of them holding the query's
 * words and the rest found by meaning alone (all of them by words when the reply does not say).
 */
export function readMemorySearch(reply: unknown): { memories: Memory[]; words: number } {
  const memories = readMemories(reply);
  const words = isObj(reply) && typeof reply.words === 'number' && Number.isInteger(reply.words) ? reply.words : memories.length;
  return { memories, words: Math.max(0, Math.min(words, memories.length)) };
}

/** `bots_memories_page` data: one page and whether another follows. */
export function readMemoriesPage(data: unknown): { memories: Memory[]; more: boolean } {
  return isObj(data) ? { memories: readMemoryList(data.memories), more: data.more === true } : { memories: [], more: false };
}

export interface SourceKindCount {
  kind: string;
  count: number;
  lastAt: number | null;
}

export interface SourceFolder {
  path: string;
  name: string;
  obsidian: boolean;
  count: number;
}

export interface MemorySources {
  kinds: SourceKindCount[];
  folders: SourceFolder[];
}

const whole = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

/** `bots_memory_sources` data. */
export function readMemorySources(data: unknown): MemorySources {
  if (!isObj(data)) return { kinds: [], folders: [] };
  const kinds = objects(data.kinds).flatMap((k) => {
    const kind = str(k.kind);
    return kind === null ? [] : [{ kind, count: whole(k.count), lastAt: timeOf(k.lastAt) }];
  });
  const folders = objects(data.folders).flatMap((f) => {
    const path = str(f.path);
    if (!path) return [];
    return [{ path, name: str(f.name) || path, obsidian: f.obsidian === true, count: whole(f.count) }];
  });
  return { kinds, folders };
}

/** `memory_stats`: the active count, or null when the reply has none. */
export function readActiveCount(reply: unknown): number | null {
  return isObj(reply) && typeof reply.active === 'number' && Number.isFinite(reply.active) ? Math.max(0, Math.floor(reply.active)) : null;
}

const companyOrType = (t: string | null) => (t === 'org' || t === 'organization' ? 'company' : t ?? 'other');

/** `memory_graph`: nodes with an id, edges with both ends; a failure reads as an empty graph. */
export function readGraph(reply: unknown): Graph {
  if (!isObj(reply) || reply.unavailable === true || reply.ok === false) return { nodes: [], edges: [], totalMemories: 0 };
  const seen = new Set<string>();
  const nodes: GraphNode[] = objects(reply.nodes).flatMap((n) => {
    const id = typeof n.id === 'number' ? String(n.id) : str(n.id);
    if (!id || seen.has(id)) return [];
    seen.add(id);
    return [
      {
        id,
        label: str(n.label) || id,
        type: companyOrType(str(n.type)),
        aliases: texts(n.aliases),
        confidencePhrase: str(n.confidencePhrase),
        weight: num(n.weight) ?? 1,
      },
    ];
  });
  const end = (v: unknown) => (typeof v === 'number' ? String(v) : str(v));
  const edges: GraphEdge[] = objects(reply.edges).flatMap((e) => {
    const source = end(e.source) ?? end(e.from);
    const target = end(e.target) ?? end(e.to);
    if (!source || !target) return [];
    return [{ source, target, relation: str(e.relation), weight: num(e.weight) ?? 1 }];
  });
  return { nodes, edges, totalMemories: whole(reply.totalMemories) };
}

export interface GraphNode {
  id: string;
  label: string;
  /** As the reply names it, `org` and `organization` read as `company`. */
  type: string;
  aliases: string[];
  confidencePhrase: string | null;
  weight: number;
}

export interface GraphEdge {
  source: string;
  target: string;
  relation: string | null;
  weight: number;
}

export interface Graph {
  nodes: GraphNode[];
  edges: GraphEdge[];
  totalMemories: number;
}

export interface LinkedEntity {
  id: number | null;
  canonicalKey: string;
  displayName: string;
  type: string;
}

/** `bots_memory_links` data: the entities linked to a memory. */
export function readMemoryLinks(data: unknown): LinkedEntity[] {
  if (!isObj(data)) return [];
  return objects(data.entities).flatMap((e) => {
    const key = str(e.canonicalKey);
    if (!key) return [];
    return [{ id: typeof e.id === 'number' ? e.id : null, canonicalKey: key, displayName: str(e.displayName) || key, type: str(e.type) ?? 'other' }];
  });
}
