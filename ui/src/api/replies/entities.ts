import { isObj, objects, str, type Obj } from '../../lib/json';
import { readMemoryList, type Memory } from './memoryPage';

// Replies of the entity commands and the brain pages, read once into typed
// values. Anything missing or of the wrong type reads as empty.

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const whole = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

export interface EntityRow {
  id: number | null;
  canonicalKey: string;
  displayName: string;
  type: string;
  memoryCount: number;
  noteCount: number;
  mentionCount: number;
  confidence: number | null;
  userConfirmed: boolean;
  autoResolved: boolean;
}

export function readEntityRow(o: Obj): EntityRow | null {
  const key = str(o.canonicalKey);
  if (!key) return null;
  return {
    id: typeof o.id === 'number' && Number.isInteger(o.id) ? o.id : null,
    canonicalKey: key,
    displayName: str(o.displayName) || key,
    type: str(o.type) || 'other',
    memoryCount: whole(o.memoryCount),
    noteCount: whole(o.noteCount),
    mentionCount: whole(o.mentionCount),
    confidence: num(o.confidence),
    userConfirmed: o.userConfirmed === true,
    autoResolved: o.autoResolved === true,
  };
}

const rows = (v: unknown) => objects(v).flatMap((o) => readEntityRow(o) ?? []);

export interface EntityList {
  entities: EntityRow[];
  total: number;
  ready: boolean;
  /** The reply's own types, when it brings them. */
  types: { type: string; label: string | null }[] | null;
  sourceNoteCount: number | null;
}

/** `entities_list`. */
export function readEntityList(reply: unknown): EntityList {
  if (!isObj(reply)) return { entities: [], total: 0, ready: false, types: null, sourceNoteCount: null };
  const entities = rows(reply.entities);
  const types = Array.isArray(reply.types)
    ? objects(reply.types).flatMap((t) => {
        const type = str(t.type);
        return type ? [{ type, label: str(t.label) }] : [];
      })
    : null;
  return {
    entities,
    total: typeof reply.total === 'number' ? whole(reply.total) : entities.length,
    ready: reply.ready !== false,
    types,
    sourceNoteCount: num(reply.sourceNoteCount),
  };
}

export interface EntityRef {
  canonicalKey: string;
  displayName: string;
  id: number | null;
  type: string | null;
}

const refs = (v: unknown): EntityRef[] =>
  objects(v).flatMap((o) => {
    const key = str(o.canonicalKey);
    const name = str(o.displayName);
    if (!key && !name) return [];
    return [{ canonicalKey: key ?? '', displayName: name || key || '', id: typeof o.id === 'number' ? o.id : null, type: str(o.type) }];
  });

export interface EntityNote {
  sourcePath: string;
  title: string;
  mentionCount: number;
}

export interface EntityDetail extends EntityRow {
  inferred: boolean;
  confidencePhrase: string | null;
  firstSeenPath: string | null;
  firstSeenTitle: string | null;
  aliases: string[];
  neighbors: EntityRef[];
  memories: Memory[];
  notes: EntityNote[];
  /** `memoryTotal`, else `memoryCount`. */
  memoryTotal: number;
}

/** `entity_detail`: its `entity`, or null when there is none. */
export function readEntityDetail(reply: unknown): EntityDetail | null {
  const e = isObj(reply) && isObj(reply.entity) ? reply.entity : null;
  const row = e && readEntityRow(e);
  if (!e || !row) return null;
  return {
    ...row,
    inferred: e.inferred === true,
    confidencePhrase: str(e.confidencePhrase),
    firstSeenPath: str(e.firstSeenPath),
    firstSeenTitle: str(e.firstSeenTitle),
    aliases: objects(e.aliases).flatMap((a) => str(a.alias) ?? []),
    neighbors: refs(e.neighbors),
    memories: readMemoryList(e.memories),
    notes: objects(e.notes).flatMap((n) => {
      const path = str(n.sourcePath);
      return path ? [{ sourcePath: path, title: str(n.title) || path, mentionCount: whole(n.mentionCount) }] : [];
    }),
    memoryTotal: typeof e.memoryTotal === 'number' ? whole(e.memoryTotal) : row.memoryCount,
  };
}

export interface Relationship {
  id: number;
  from: string;
  to: string;
  relation: string;
  userState: 'confirmed' | 'denied' | null;
  origin: string | null;
}

export interface ScopeEntry {
  displayName: string;
  direction: string;
}

export interface EntityBundle {
  relationships: Relationship[];
  scope: ScopeEntry[];
  neighbors: EntityRef[];
}

/** `entity_bundle`: the bundle is the reply's `bundle`, or the reply itself. */
export function readEntityBundle(reply: unknown): EntityBundle | null {
  if (!isObj(reply) || reply.ok === false || reply.unavailable === true) return null;
  const b = isObj(reply.bundle) ? reply.bundle : 'bundle' in reply ? null : reply;
  if (!b) return null;
  const name = (v: unknown) => (isObj(v) ? str(v.displayName) : null);
  return {
    relationships: objects(b.relationships).flatMap((r) => {
      const from = name(r.from);
      const to = name(r.to);
      const relation = str(r.relation);
      if (typeof r.id !== 'number' || from === null || to === null || !relation) return [];
      const state = r.userState === 'confirmed' || r.userState === 'denied' ? r.userState : null;
      return [{ id: r.id, from, to, relation, userState: state, origin: str(r.origin) }];
    }),
    scope: objects(b.scope).flatMap((s) => {
      const n = str(s.displayName);
      return n ? [{ displayName: n, direction: str(s.direction) ?? '' }] : [];
    }),
    neighbors: refs(b.neighbors),
  };
}

export interface MergeSuggestion {
  a: string;
  b: string;
  reason: string | null;
  survivorKey: string;
  loserKey: string;
}

/** `entity_merge_suggestions`. */
export function readMergeSuggestions(reply: unknown): MergeSuggestion[] {
  if (!isObj(reply)) return [];
  return objects(reply.suggestions).flatMap((s) => {
    const survivorKey = str(s.survivorKey);
    const loserKey = str(s.loserKey);
    if (!survivorKey || !loserKey) return [];
    return [{ a: str(s.a) ?? survivorKey, b: str(s.b) ?? loserKey, reason: str(s.reason), survivorKey, loserKey }];
  });
}

export interface EntityRun {
  phase: string;
  op: string | null;
  label: string | null;
  done: number;
  total: number;
  paid: boolean;
  error: string | null;
}

/** `tovak_progress`: its `entities` run, or null. */
export function readEntityRun(reply: unknown): EntityRun | null {
  const r = isObj(reply) && isObj(reply.entities) ? reply.entities : null;
  if (!r) return null;
  return {
    phase: str(r.phase) ?? 'idle',
    op: str(r.op),
    label: str(r.label),
    done: whole(r.done),
    total: whole(r.total),
    paid: r.paid === true,
    error: str(r.error),
  };
}

export interface Team {
  id: string;
  name: string;
}

/** `teams_list`: no teams when the reply is a failure. */
export function readTeams(reply: unknown): Team[] {
  if (!isObj(reply) || reply.ok === false) return [];
  return objects(reply.teams).flatMap((t) => {
    const id = typeof t.id === 'number' ? String(t.id) : str(t.id);
    return id ? [{ id, name: str(t.name) || id }] : [];
  });
}

export interface Share {
  entityId: number;
  teamId: string;
}

/** `entity_team_shares`. */
export function readShares(reply: unknown): Share[] {
  if (!isObj(reply)) return [];
  return objects(reply.shares).flatMap((s) => {
    const teamId = typeof s.teamId === 'number' ? String(s.teamId) : str(s.teamId);
    return typeof s.entityId === 'number' && teamId ? [{ entityId: s.entityId, teamId }] : [];
  });
}

// ---- brain pages --------------------------------------------------------

export interface BrainPageRef {
  relPath: string;
  type: string | null;
}

export interface BrainPageList {
  pages: BrainPageRef[];
  ready: boolean;
  generatedAt: number | null;
}

/** `brain_pages_list`. */
export function readBrainPages(reply: unknown): BrainPageList {
  if (!isObj(reply)) return { pages: [], ready: false, generatedAt: null };
  const pages = objects(reply.pages).flatMap((p) => {
    const relPath = str(p.relPath);
    return relPath ? [{ relPath, type: str(p.type) }] : [];
  });
  return { pages, ready: reply.ready === true, generatedAt: num(reply.generatedAt) };
}

export type BrainPageRead = { ok: true; content: string; generatedAt: number | null } | { ok: false; error: string | null };

/** `brain_page_read`. */
export function readBrainPage(reply: unknown): BrainPageRead {
  if (!isObj(reply) || reply.ok === false || typeof reply.content !== 'string') {
    return { ok: false, error: isObj(reply) ? str(reply.error) : null };
  }
  return { ok: true, content: reply.content, generatedAt: num(reply.generatedAt) };
}
