import { count, isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the memory, entity, pack and bot commands, read once into typed
// values.

export type PackLookup =
  /** The brain server is not there: nothing to show. */
  | { kind: 'offline' }
  | { kind: 'found'; pack: Obj }
  /** Refused, or an answer that is no pack. */
  | { kind: 'missing' };

/** `pack_by_code`: the pack is the reply's `pack`, or the reply itself. */
export function readPackLookup(reply: unknown): PackLookup {
  if (!isObj(reply) || reply.unavailable === true) return { kind: 'offline' };
  if (reply.ok !== true) return { kind: 'missing' };
  return { kind: 'found', pack: isObj(reply.pack) ? reply.pack : reply };
}

// ---- memories: the list, counts, plans, duplicates, discover ------------

export const MEMORY_KINDS = ['fact', 'preference', 'decision', 'event', 'relationship', 'insight'] as const;

export interface Memory {
  id: number | string | null;
  text: string;
  kind: string;
  status: string;
  /** 0..1, or null when the memory carries none. */
  confidence: number | null;
  /** 1..5; null when missing (it counts as 3 in the score and 0 when sorting by importance). */
  importance: number | null;
  quality: number;
  score: number;
  updatedAt: number;
  createdAt: number;
  noteDate: string | null;
  noteDateSource: string | null;
  sourcePath: string | null;
  sourceTitle: string | null;
  entities: string[];
  supersedes: Memory | null;
}

const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

function idOf(v: unknown): number | string | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  return typeof v === 'string' && v !== '' ? v : null;
}

/** One memory as `list_memories` gives it, with the defaults of missing fields. */
export function readMemory(v: unknown, depth = 0): Memory | null {
  if (!isObj(v)) return null;
  const confidence = finite(v.confidence);
  return {
    id: idOf(v.id),
    text: str(v.text) ?? str(v.fact) ?? '',
    kind: str(v.kind) || 'fact',
    status: str(v.status) ?? 'active',
    confidence: confidence === null ? null : Math.min(1, Math.max(0, confidence)),
    importance: finite(v.importance),
    quality: finite(v.quality) ?? 3,
    score: finite(v.score) ?? 0,
    updatedAt: finite(v.updatedAt) ?? 0,
    createdAt: finite(v.createdAt) ?? 0,
    noteDate: str(v.noteDate),
    noteDateSource: str(v.noteDateSource),
    sourcePath: str(v.sourcePath) || null,
    sourceTitle: str(v.sourceTitle) || null,
    entities: Array.isArray(v.entities)
      ? v.entities.flatMap((e) => {
          const name = typeof e === 'string' ? e : isObj(e) ? str(e.name) : null;
          return name ? [name] : [];
        })
      : [],
    // A chain of replaced memories is followed one step: the screen shows only the one replaced.
    supersedes: depth === 0 ? readMemory(v.supersedes, 1) : null,
  };
}

/** `list_memories`: null when the list could not be read (offline or a malformed reply). */
export function readMemoryList(reply: unknown): Memory[] | null {
  if (!isObj(reply) || reply.unavailable === true || !Array.isArray(reply.memories)) return null;
  return reply.memories.flatMap((m) => {
    const memory = readMemory(m);
    return memory ? [memory] : [];
  });
}

export interface MemoryStats {
  active: number;
  byKind: Record<string, number>;
}

/** `memory_stats`: null while the brain server is down. */
export function readMemoryStats(reply: unknown): MemoryStats | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  const byKind: Record<string, number> = {};
  if (isObj(reply.byKind)) for (const [k, n] of Object.entries(reply.byKind)) byKind[k] = count(n);
  return { active: count(reply.active), byKind };
}

/** One memory of a forget or update plan: what it says now and, for an update, after. */
export interface PlanMemory {
  id: number | string | null;
  text: string;
  newText: string | null;
  /** The entry as the brain server sent it, handed back as it came when applied. */
  raw: Obj;
}

export interface PlanFile {
  path: string;
  name: string;
  matches: number;
  raw: Obj;
}

export interface ForgetPlan {
  memories: PlanMemory[];
  files: PlanFile[];
}

/** `forget_plan`: null when the brain server could not plan (offline or a failed call). */
export function readForgetPlan(reply: unknown): ForgetPlan | null {
  if (!isObj(reply) || reply.unavailable === true || reply.ok === false) return null;
  return {
    memories: objects(reply.memories).map((m) => ({
      id: idOf(m.id),
      text: str(m.text) ?? str(m.fact) ?? '',
      newText: str(m.newText) ?? str(m.newFact),
      raw: m,
    })),
    files: objects(reply.files).flatMap((f) => {
      const path = str(f.path);
      if (path === null) return [];
      return [{ path, name: str(f.name) ?? path.split('/').pop() ?? path, matches: count(f.matches), raw: f }];
    }),
  };
}

export interface DuplicateMember {
  id: number | string | null;
  fact: string;
  sourceTitle: string | null;
  noteDate: string | null;
  confidence: number | null;
}

export interface Duplicates {
  clusters: DuplicateMember[][];
  scanned: number | null;
  withoutEmbeddings: number;
}

export function readDuplicates(reply: unknown): Duplicates {
  const r = isObj(reply) ? reply : {};
  const clusters = Array.isArray(r.clusters)
    ? r.clusters.map((c) =>
        objects(c).map((m) => ({
          id: idOf(m.id),
          fact: str(m.fact) ?? str(m.text) ?? '',
          sourceTitle: str(m.sourceTitle),
          noteDate: str(m.noteDate),
          confidence: finite(m.confidence),
        })),
      )
    : [];
  return {
    clusters: clusters.filter((c) => c.length > 0),
    scanned: finite(r.scanned),
    withoutEmbeddings: count(r.withoutEmbeddings),
  };
}

export interface Suggestion {
  id: string;
  statement: string;
  topic: string | null;
  memAgree: string | null;
  memDisagree: string | null;
}

/** `discover_state`: the niches and the statements to react to. */
export function readDiscover(reply: unknown): { niches: string[]; suggestions: Suggestion[] } {
  const r = isObj(reply) ? reply : {};
  const niches = Array.isArray(r.niches) ? r.niches.filter((n): n is string => typeof n === 'string' && n !== '') : [];
  const suggestions = objects(r.suggestions).flatMap((s) => {
    const id = typeof s.id === 'number' ? String(s.id) : str(s.id);
    const statement = str(s.statement);
    if (!id || !statement) return [];
    return [{ id, statement, topic: str(s.topic), memAgree: str(s.memAgree), memDisagree: str(s.memDisagree) }];
  });
  return { niches, suggestions };
}
