import { api, failureOf } from '../../api/call';
import { readForgetPlan, type ForgetPlan, type Memory, type PlanFile } from '../../api/replies/memory';
import { isObj } from '../../lib/json';
import { HAND_MEMORY_UNAVAILABLE, REPLACEMENT_NOT_KEPT } from '../../model/handMemory';

// The rules of "Change what Norva knows": distilling the user's words into
// memories, the local preview of a topic, and applying exactly what the user
// reviewed.

export type ChangeMode = 'remember' | 'update' | 'forget';

export const MODES: ReadonlyArray<{ mode: ChangeMode; label: string; hint: string }> = [
  { mode: 'remember', label: 'Remember', hint: 'Tell it something new, in your own words' },
  { mode: 'update', label: 'Update', hint: "Rewrite old facts to what's true now" },
  { mode: 'forget', label: 'Forget', hint: 'Remove a topic everywhere' },
];

export interface Candidate {
  /** Unique within one review. */
  key: string;
  /** The memory's id, for changes to stored memories. */
  id: number | string | null;
  text: string;
  kind: string;
  /** Update: the memory's text after the change. */
  newText: string | null;
}

const MAX_DISTILLED = 6;
const MAX_PREVIEW = 8;

function kindOfSentence(s: string): string {
  const t = s.toLowerCase();
  if (['believe', 'prefer', 'like', 'hate'].some((w) => t.includes(w))) return 'preference';
  if (['will', 'next', 'plan', 'moving', 'launch', 'decide'].some((w) => t.includes(w))) return 'decision';
  return 'fact';
}

/** The user's words as at most six candidate memories, one a sentence. */
export function distill(text: string): Candidate[] {
  return text
    .split(/(?<=[.!?])\s+|\n+/)
    .map((piece) => piece.trim().replace(/[.!?]$/, ''))
    .filter((piece) => piece.length > 8)
    .slice(0, MAX_DISTILLED)
    .map((piece) => ({
      key: `r:${piece}`,
      id: null,
      text: `${piece[0]!.toUpperCase()}${piece.slice(1)}.`,
      kind: kindOfSentence(piece),
      newText: null,
    }));
}

/** The topic's words: lower-cased, longer than three characters. */
export const topicWords = (topic: string) =>
  topic
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w.length > 3);

/** The first eight loaded memories that mention any word of the topic. */
export function previewMatches(memories: readonly Memory[], topic: string): Candidate[] {
  const words = topicWords(topic);
  if (words.length === 0) return [];
  return memories
    .filter((m) => {
      const t = m.text.toLowerCase();
      return words.some((w) => t.includes(w));
    })
    .slice(0, MAX_PREVIEW)
    .map((m, i) => ({ key: `m:${m.id ?? `#${i}`}`, id: m.id, text: m.text, kind: m.kind, newText: null }));
}

export function canContinue(mode: ChangeMode, text: string, topic: string, replacement: string): boolean {
  if (mode === 'remember') return text.trim().length > 10;
  return topic.trim().length > 2 && (mode !== 'update' || replacement.trim().length > 2);
}

/** "Save 2 memories", "Apply to 1 memory". */
export function applyLabel(mode: ChangeMode, n: number): string {
  const what = `${n} ${n === 1 ? 'memory' : 'memories'}`;
  return mode === 'remember' ? `Save ${what}` : `Apply to ${what}`;
}

// A memory keeps its key across reviews, so what the user unchecked stays unchecked after Back.
const planKey = (m: { id: number | string | null }, i: number) => `m:${m.id ?? `#${i}`}`;

// ---- the review -----------------------------------------------------------------

export interface Review {
  candidates: Candidate[];
  /** Notes the brain server would rewrite (only with a plan, and only while rewriting is on). */
  files: PlanFile[];
  /** The brain server's plan; null when it could not plan and the local preview stands in. */
  plan: ForgetPlan | null;
}

/**
 * Asks the brain server for its plan first, so the review lists exactly what
 * applying would touch; only when it cannot plan does the local preview of
 * the loaded list stand in.
 */
export async function prepareReview(mode: Exclude<ChangeMode, 'remember'>, topic: string, replacement: string, memories: readonly Memory[]): Promise<Review> {
  let plan: ForgetPlan | null;
  try {
    plan = readForgetPlan(await api.forgetPlan(topic.trim(), mode, mode === 'update' ? replacement.trim() : null, null));
  } catch {
    plan = null;
  }
  if (!plan) {
    // The offline way forgets these and, for an update, saves the new wording as a memory of its own.
    const after = mode === 'update' ? replacement.trim() : null;
    return { candidates: previewMatches(memories, topic).map((c) => ({ ...c, newText: after })), files: [], plan: null };
  }
  return {
    candidates: plan.memories.map((m, i) => ({ key: planKey(m, i), id: m.id, text: m.text, kind: 'fact', newText: m.newText })),
    files: plan.files,
    plan,
  };
}

// ---- applying -------------------------------------------------------------------

export interface Outcome {
  /** What went wrong, shown instead of the success line; null when all went through. */
  error: string | null;
  /** Memories saved (remember). */
  saved: number;
  filesRewritten: number;
  /** Notes the brain was asked to rewrite and left as they were, each with why. */
  filesLeft: LeftNote[];
  /** Rewriting was asked for but the notes were left alone (the offline way). */
  notesSkipped: boolean;
}

export interface LeftNote {
  path: string;
  reason: string | null;
}

function leftNotes(reply: unknown): LeftNote[] {
  if (!isObj(reply) || !Array.isArray(reply.filesLeft)) return [];
  return reply.filesLeft.flatMap((f: unknown) => {
    if (typeof f === 'string') return [{ path: f, reason: null }];
    if (isObj(f) && typeof f.path === 'string') return [{ path: f.path, reason: typeof f.reason === 'string' ? f.reason : null }];
    return [];
  });
}

const NOT_CHANGED = 'Nothing was changed: the brain could not forget those memories. Turn on the Norva brain and try again.';

/** A reply that did its work: not rejected, not offline, not `ok` false. */
function went(reply: unknown): boolean {
  return failureOf(reply) === null;
}

const errorOf = (reply: unknown) => (isObj(reply) && typeof reply.error === 'string' && reply.error !== '' ? reply.error : null);

// A reply that kept none of what it was given kept nothing, whatever else it says.
const keptNone = (reply: unknown) => isObj(reply) && reply.saved === 0;

async function call(p: () => Promise<unknown>): Promise<{ ok: boolean; reply: unknown }> {
  try {
    const reply = await p();
    return { ok: went(reply), reply };
  } catch {
    // A rejection is the native side's own wording (an unknown command, a
    // panicked task): the dialog says what happened in its own words instead.
    return { ok: false, reply: null };
  }
}

export async function saveRemembered(checked: readonly Candidate[]): Promise<Outcome> {
  const items = checked.map((c) => ({ kind: c.kind, text: c.text, entities: [], confidence: 0.9, sourceTitle: 'You told Norva' }));
  const r = await call(() => api.remember(items));
  return r.ok && !keptNone(r.reply)
    ? { error: null, saved: checked.length, filesRewritten: 0, filesLeft: [], notesSkipped: false }
    : { error: errorOf(r.reply) ?? HAND_MEMORY_UNAVAILABLE, saved: 0, filesRewritten: 0, filesLeft: [], notesSkipped: false };
}

const numericIds = (checked: readonly Candidate[]) =>
  checked.flatMap((c) => {
    const n = typeof c.id === 'number' ? c.id : typeof c.id === 'string' && /^\d+$/.test(c.id) ? Number(c.id) : null;
    return n === null ? [] : [n];
  });

export interface ApplyRequest {
  mode: Exclude<ChangeMode, 'remember'>;
  topic: string;
  replacement: string;
  rewriteNotes: boolean;
  review: Review;
  checked: readonly Candidate[];
  checkedFiles: readonly PlanFile[];
}

/**
 * With a plan, sends only the plan's entries the user left checked (never the
 * plan's whole list); without one, or when that fails, forgets the checked
 * memories by id and, for an update, remembers the new wording.
 */
export async function applyChange(req: ApplyRequest): Promise<Outcome> {
  const { mode, review } = req;
  if (review.plan) {
    const keys = new Set(req.checked.map((c) => c.key));
    const memories = review.plan.memories.filter((m, i) => keys.has(planKey(m, i))).map((m) => m.raw);
    const files = req.rewriteNotes ? req.checkedFiles.map((f) => f.raw) : [];
    const r = await call(() => api.forgetApply(req.topic.trim(), mode, memories, files));
    if (r.ok) {
      const changed = isObj(r.reply) && typeof r.reply.filesChanged === 'number' ? r.reply.filesChanged : files.length;
      return { error: null, saved: 0, filesRewritten: changed, filesLeft: leftNotes(r.reply), notesSkipped: false };
    }
  }
  const forgot = await call(() => api.forget(numericIds(req.checked)));
  if (!forgot.ok) return { error: NOT_CHANGED, saved: 0, filesRewritten: 0, filesLeft: [], notesSkipped: false };
  const outcome: Outcome = { error: null, saved: 0, filesRewritten: 0, filesLeft: [], notesSkipped: req.rewriteNotes };
  if (mode === 'update' && req.replacement.trim() !== '') {
    const item = { kind: 'fact', text: req.replacement.trim(), entities: [], confidence: 0.95, sourceTitle: 'You updated this' };
    const saved = await call(() => api.remember([item]));
    if (!saved.ok || keptNone(saved.reply)) outcome.error = REPLACEMENT_NOT_KEPT;
  }
  return outcome;
}
