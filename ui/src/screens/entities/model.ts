import type { EntityRow, EntityRun, MergeSuggestion } from '../../api/replies/entities';

// The entities screen's rules apart from the drawing: types and relations,
// the order of a page, what may be selected, and the messages that actions
// and runs leave behind.

export const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export const ENTITY_TYPES: readonly (readonly [string, string])[] = [
  ['person', 'People'],
  ['company', 'Companies'],
  ['product', 'Products'],
  ['feature', 'Features'],
  ['project', 'Projects'],
  ['service', 'Services'],
  ['place', 'Places'],
  ['topic', 'Topics'],
  ['event', 'Events'],
  ['tool', 'Tools'],
  ['model', 'Models'],
  ['publication', 'Publications'],
  ['other', 'Other'],
];

const BUILT_IN = new Map(ENTITY_TYPES);

/** The type tabs: the reply's own list when it brings one (labels from the built-in names when known). */
export function typeTabs(replyTypes: readonly { type: string; label: string | null }[] | null): { type: string; label: string }[] {
  if (!replyTypes || replyTypes.length === 0) return ENTITY_TYPES.map(([type, label]) => ({ type, label }));
  return replyTypes.map((t) => ({ type: t.type, label: BUILT_IN.get(t.type) ?? t.label ?? t.type }));
}

/** A tab's label for a type. */
export const typeLabel = (type: string) => BUILT_IN.get(type) ?? type;

export const RELATIONS: readonly (readonly [string, string])[] = [
  ['part_of', 'is part of'],
  ['member_of', 'is a member of'],
  ['works_at', 'works at'],
  ['works_on', 'works on'],
  ['founder_of', 'is a founder of'],
  ['client_of', 'is a client of'],
  ['created_by', 'was created by'],
  ['uses', 'uses'],
  ['built_with', 'is built with'],
  ['integrates_with', 'integrates with'],
  ['competitor_of', 'is a competitor of'],
  ['employs', 'employs'],
  ['located_in', 'is located in'],
  ['invested_in', 'invested in'],
  ['related_to', 'is related to'],
];

const PHRASES = new Map(RELATIONS);

/** The phrase between two names; a relation of the user's own reads as it stands. */
export const relationPhrase = (relation: string) => PHRASES.get(relation) ?? relation;

/** The relation a picker choice sends: the user's own word, trimmed, or `related_to` when empty. */
export function chosenRelation(choice: string, ownWord: string): string {
  if (choice !== OWN_WORD) return choice;
  const word = ownWord.trim();
  return word === '' ? 'related_to' : word;
}

/** The picker's "something else…" choice. */
export const OWN_WORD = '__own__';

export const reviewed = (e: Pick<EntityRow, 'userConfirmed' | 'autoResolved'>) => e.userConfirmed || e.autoResolved;

/** Unreviewed first, then by memories, confidence and mentions (most first), then by name. */
export function sortPage<E extends EntityRow>(rows: readonly E[]): E[] {
  const n = (v: number | null) => v ?? 0;
  return [...rows].sort(
    (a, b) =>
      Number(reviewed(a)) - Number(reviewed(b)) ||
      b.memoryCount - a.memoryCount ||
      n(b.confidence) - n(a.confidence) ||
      b.mentionCount - a.mentionCount ||
      a.displayName.localeCompare(b.displayName),
  );
}

/** With teams every row may be ticked (to share it); without, only those still to review. */
export const selectable = (e: EntityRow, hasTeams: boolean) => hasTeams || !reviewed(e);

/**
 * The selection after a tick on `key`. With shift and a last-clicked row on
 * the page, every selectable row between the two takes the new state of the
 * ticked one.
 */
export function tick(rows: readonly EntityRow[], selected: ReadonlySet<string>, key: string, last: string | null, shift: boolean, hasTeams: boolean): Set<string> {
  const next = new Set(selected);
  const on = !selected.has(key);
  const i = rows.findIndex((r) => r.canonicalKey === key);
  const j = last === null ? -1 : rows.findIndex((r) => r.canonicalKey === last);
  if (shift && i >= 0 && j >= 0) {
    for (const r of rows.slice(Math.min(i, j), Math.max(i, j) + 1)) {
      if (!selectable(r, hasTeams)) continue;
      if (on) next.add(r.canonicalKey);
      else next.delete(r.canonicalKey);
    }
  } else if (on) next.add(key);
  else next.delete(key);
  return next;
}

/** Selected rows that can no longer be ticked after a reload drop out. */
export function keepSelectable(rows: readonly EntityRow[], selected: ReadonlySet<string>, hasTeams: boolean): Set<string> {
  const ok = new Set(rows.filter((r) => selectable(r, hasTeams)).map((r) => r.canonicalKey));
  return new Set([...selected].filter((k) => ok.has(k)));
}

/** The header check box's label. */
export function selectAllLabel(selected: number, selectableCount: number, hasTeams: boolean): string {
  if (selected > 0) return `${selected} selected${hasTeams ? ' on this page' : ''}`;
  return hasTeams ? `Select all ${selectableCount} on this page` : `Select all ${selectableCount} to review on this page`;
}

/** What a bulk approve or reject says, from how many of its calls went through. */
export function bulkMessage(action: 'approve' | 'reject', ok: number, all: number): string {
  const done = action === 'approve' ? 'Approved' : 'Rejected';
  if (ok === all) return `${done} ${counted(all, 'entity', 'entities')}.`;
  const failed = all - ok;
  return `${done} ${ok} of ${all}. ${failed} could not be ${action === 'approve' ? 'approved' : 'rejected'} (kept selected to retry).`;
}

/** A suggestion the user keeps separate is hidden under this key. */
export const suggestionKey = (s: Pick<MergeSuggestion, 'loserKey' | 'survivorKey'>) => `${s.loserKey}:${s.survivorKey}`;

/** "Jane" and "jane" (the same name written two ways) */
export const suggestionText = (s: MergeSuggestion) => `\u201c${s.a}\u201d and \u201c${s.b}\u201d${s.reason ? ` (${s.reason})` : ''}`;

// ---- runs ----------------------------------------------------------------------

export const isRunning = (run: EntityRun | null) => run?.phase === 'running';

export function runLabel(run: EntityRun): string {
  return run.label || (run.op === 'extract' ? 'Reading your notes' : 'Linking your notes');
}

export const runCount = (run: EntityRun) => (run.total > 0 ? `${run.done} / ${run.total}` : 'starting\u2026');

/** What a run that just left `running` says. */
export function runEnded(run: EntityRun): { info?: string; error?: string } {
  if (run.phase === 'done') return { info: run.op === 'extract' ? 'Updated types and connections from your notes.' : 'Refreshed the things in your notes.' };
  if (run.phase === 'error') return { error: `That run didn't finish: ${run.error || 'unknown error'}.` };
  return {};
}

const pages = (n: number) => counted(n, 'brain page', 'brain pages');

/** What a build reply says. */
export function buildMessage(reply: unknown): { info?: string; error?: string } {
  const r = (reply ?? {}) as Record<string, unknown>;
  if (r.ok === false || r.unavailable === true) return { error: 'Could not build entities. Is the brain running?' };
  const summary = (r.summary ?? {}) as Record<string, unknown>;
  const n = [r.promoted, summary.promoted, r.total].find((v): v is number => typeof v === 'number') ?? 0;
  const head = n === 0 ? 'No repeated names found yet. Add more notes, then rebuild.' : `Found ${counted(n, 'thing', 'things')} in your notes.`;
  const p = typeof r.brainPages === 'number' ? r.brainPages : 0;
  return { info: p > 0 ? `${head} Wrote ${pages(p)}.` : head };
}

/** What a "Find types & links" reply says. */
export function extractMessage(reply: unknown): { info?: string; error?: string } {
  const r = (reply ?? {}) as Record<string, unknown>;
  if (r.ok === false || r.unavailable === true) return { error: 'Could not read your notes for types. Is the brain (and Ollama) running?' };
  const s = (r.summary ?? {}) as Record<string, unknown>;
  const n = (v: unknown) => (typeof v === 'number' ? v : 0);
  let text = `Typed ${n(s.entitiesTyped)} things, found ${n(s.relationships)} connections`;
  if (n(s.mergeSuggestions) > 0) text += `, ${n(s.mergeSuggestions)} possible duplicates to review`;
  text += '.';
  const p = n(r.brainPages);
  if (p > 0) text += ` Refreshed ${pages(p)}.`;
  return { info: text };
}

// ---- sharing -------------------------------------------------------------------

export interface ShareReply {
  ok: boolean;
  pending: boolean;
  queued: boolean;
  error: string | null;
}

/** What a share or stop-sharing reply says. `what` is "3 entities" or a name. */
export function shareMessage(reply: ShareReply, shared: boolean, what: string, many: boolean, team: string | null): { info?: string; error?: string } {
  const to = team || 'your team';
  const them = many ? 'them' : 'it';
  if (reply.ok && shared && reply.pending) return { info: `${what} will be shared with ${to} as soon as Norva links memories to ${them}.` };
  if (reply.ok) {
    return shared
      ? { info: `Shared ${what} with ${to}. New memories about ${them} are shared automatically.` }
      : { info: `Stopped sharing ${what} with ${to}.` };
  }
  if (reply.queued) return { info: `Saved. ${reply.error ?? ''}`.trim() };
  return { error: reply.error || 'Could not update sharing.' };
}
