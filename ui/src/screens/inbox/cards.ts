import { isObj, objects, str, type Obj } from '../../lib/json';

// The inbox's raw items turned into cards: what each kind of item says, how
// sure the brain is, where it came from, and how the cards filter and sort.

// ---- details text and confidence --------------------------------------------

export interface Details {
  fact: string;
  sourceTitle: string | null;
  score: number | null;
}

const OPEN_QUOTES = '"\u201c';
const CLOSE_QUOTES = '"\u201d';

function stripQuotes(text: string): string {
  const t = text.trim();
  if (t.length >= 2 && OPEN_QUOTES.includes(t[0]!) && CLOSE_QUOTES.includes(t[t.length - 1]!)) return t.slice(1, -1).trim();
  return t;
}

/**
 * A details text such as `"Prefers email" (from "Call notes", 62% sure)`:
 * the quoted fact at its start (else the whole text unquoted), the quoted
 * title after "(from " (else the words after "(from a " up to a comma) and
 * the number before "% sure".
 */
export function parseDetails(detail: string): Details {
  const text = detail.trim();
  let fact = stripQuotes(text);
  if (text !== '' && OPEN_QUOTES.includes(text[0]!)) {
    const end = [...CLOSE_QUOTES].map((q) => text.indexOf(q, 1)).filter((i) => i > 0);
    if (end.length > 0) fact = text.slice(1, Math.min(...end)).trim();
  }
  const quoted = /\(from\s+["\u201c]([^"\u201d]*)["\u201d]/i.exec(text);
  const plain = quoted ? null : /\(from a\s+([^,)]*)/i.exec(text);
  const sourceTitle = (quoted?.[1] ?? plain?.[1])?.trim() || null;
  const score = /(\d+(?:\.\d+)?)\s*%\s*sure/i.exec(text);
  return { fact, sourceTitle, score: score ? Number(score[1]) : null };
}

export type Bucket = 'low' | 'medium' | 'high' | 'unknown';

/** A confidence as a fraction: above 1 is a percentage; clamped to 0…1; null without a number. */
export function confidenceOf(v: unknown): number | null {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (!Number.isFinite(n)) return null;
  const f = n > 1 ? n / 100 : n;
  return Math.min(1, Math.max(0, f));
}

export function bucketOf(confidence: number | null): Bucket {
  if (confidence === null) return 'unknown';
  return confidence < 0.45 ? 'low' : confidence < 0.75 ? 'medium' : 'high';
}

export const BUCKET_LABELS: Record<Bucket, string> = {
  low: 'Needs review',
  medium: 'Partial match',
  high: 'Likely right',
  unknown: 'No score',
};

// ---- where an item came from ---------------------------------------------------

const APPS: readonly (readonly [string, string, string])[] = [
  ['brevix:', 'brevix', 'Brevix'],
  ['wisprflow:', 'wispr', 'Wispr Flow'],
  ['willow:', 'willow', 'Willow Voice'],
  ['notion:', 'notion', 'Notion'],
  ['linkedin:', 'linkedin', 'LinkedIn'],
  ['gmail:', '', 'Gmail'],
  ['gdrive:', '', 'Google Drive'],
  ['packs:', '', 'Pack'],
];

export function sourceApp(sourcePath: string | null, sourceTitle: string | null): string {
  const path = (sourcePath ?? '').toLowerCase();
  const title = (sourceTitle ?? '').toLowerCase();
  for (const [prefix, word, app] of APPS) {
    if (path.startsWith(prefix) || (word !== '' && title.includes(word))) return app;
  }
  return path !== '' ? 'Note' : 'Norva';
}

/** The last part of a path, or the text itself. */
export const fileName = (path: string | null) => (path ? (path.split(/[/\\]/).pop() ?? path) : '');

// ---- cards -----------------------------------------------------------------------

export interface MergePair {
  a: string;
  b: string;
  reason: string | null;
}

export interface ApprovalCard {
  kind: 'memory' | 'merge' | 'request' | 'profile';
  id: string;
  title: string;
  fact: string;
  sourceTitle: string;
  sourcePath: string | null;
  sourceApp: string;
  meta: string | null;
  createdAt: number | null;
  confidence: number | null;
  tags: string[];
  entities: string[];
  memoryKind: string | null;
  impact: string | null;
  mergePairs: MergePair[];
  consequence: string | null;
  /** The chip's own words, for a card that has no confidence to show. */
  chip: string | null;
  /** What an AI app that asks calls itself, when that is not the name its key gives it: a second line, in its own words. */
  says: string | null;
}

export interface QuestionCard {
  kind: 'profile' | 'notes';
  id: string;
  title: string;
  question: string;
  reason: string;
  placeholder: string;
  sourceTitle: string;
  meta: string | null;
  createdAt: number | null;
  tags: string[];
}

const text = (v: unknown) => str(v) ?? (typeof v === 'number' ? String(v) : null);
const nonEmpty = (v: unknown) => text(v)?.trim() || null;
const idOf = (o: Obj) => String(o.id);
const texts = (v: unknown) => (Array.isArray(v) ? v.map(text).filter((x): x is string => !!x) : []);

function timeOf(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string') {
    const t = Date.parse(v);
    return Number.isFinite(t) ? t : null;
  }
  return null;
}

const payloadOf = (item: Obj): Obj => (isObj(item.payload) ? item.payload : {});

function memoryOf(item: Obj): Obj | null {
  if (isObj(item.memory)) return item.memory;
  const p = payloadOf(item);
  return p.kind === 'add_memory' && isObj(p.memory) ? p.memory : null;
}

const isAboutMe = (item: Obj) => payloadOf(item).kind === 'about_me';

function pairsOf(p: Obj): MergePair[] {
  const list = p.kind === 'merge_entities_batch' || Array.isArray(p.pairs) ? objects(p.pairs) : [p];
  return list.flatMap((x) => {
    const a = nonEmpty(x.a) ?? nonEmpty(x.survivorKey) ?? nonEmpty(x.survivorId);
    const b = nonEmpty(x.b) ?? nonEmpty(x.loserKey) ?? nonEmpty(x.loserId);
    return a && b ? [{ a, b, reason: nonEmpty(x.reason) }] : [];
  });
}

const MERGE_CONSEQUENCE =
  'Approve folds each suggested pair into one thing, moves its memories and aliases, and keeps your notes unchanged. Not useful leaves everything separate.';
const LINKS_CONSEQUENCE =
  'Approve removes these links from your brain. Your memories and notes are unchanged, and Norva will not add these links again.';
const CLUTTER_CONSEQUENCE =
  'Approve removes these entries from your brain. Your memories and notes are unchanged, and Norva will not add them again.';

const CHANGE_CONSEQUENCE = 'Approve changes this memory to the new words, and they stay when its note is read again. Not useful leaves it as it is.';
const FORGET_CONSEQUENCE = 'Approve forgets this memory, and Norva will not learn it again from its note. Not useful leaves it as it is.';
const GONE_CONSEQUENCE = 'This memory is no longer there, so approving changes nothing.';

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function approvalCard(item: Obj): ApprovalCard {
  const detail = nonEmpty(item.detail) ?? '';
  const parsed = parseDetails(detail);
  const base = {
    id: idOf(item),
    meta: nonEmpty(item.meta),
    createdAt: timeOf(item.createdAt),
    entities: [] as string[],
    memoryKind: null,
    impact: null,
    mergePairs: [] as MergePair[],
    consequence: null,
    confidence: null,
    chip: null,
    says: null,
  };
  const memory = memoryOf(item);
  const p = payloadOf(item);

  if (memory) {
    const kind = nonEmpty(memory.kind);
    const sourcePath = nonEmpty(memory.sourcePath);
    const sourceTitle = nonEmpty(memory.sourceTitle) ?? parsed.sourceTitle ?? (fileName(sourcePath) || nonEmpty(item.source) || '');
    const confidence = confidenceOf(memory.confidence) ?? confidenceOf(parsed.score);
    const entities = texts(memory.entities);
    const importance = text(memory.importance);
    const quality = text(memory.quality);
    const app = sourceApp(sourcePath, sourceTitle);
    const bucket = bucketOf(confidence);
    return {
      ...base,
      kind: 'memory',
      title: 'Memory candidate',
      fact: nonEmpty(memory.fact) ?? nonEmpty(memory.text) ?? (parsed.fact || detail),
      sourceTitle,
      sourcePath,
      sourceApp: app,
      confidence,
      entities,
      memoryKind: kind,
      tags: [
        kind ?? 'memory',
        ...entities.slice(0, 5),
        ...(bucket === 'unknown' ? [] : [`${bucket} confidence`]),
        ...(importance ? [`importance ${importance}`] : []),
        ...(quality ? [`quality ${quality}`] : []),
        app,
      ],
      impact: [kind, importance && `importance ${importance}`, quality && `quality ${quality}`].filter(Boolean).join(' · ') || null,
    };
  }

  if (p.kind === 'merge_entities_batch' || p.kind === 'merge_entities') {
    const pairs = pairsOf(p);
    return {
      ...base,
      kind: 'merge',
      title: nonEmpty(item.title) ?? `${pairs.length} possible duplicate ${pairs.length === 1 ? 'thing' : 'things'} to merge`,
      fact: pairs
        .slice(0, 6)
        .map((x) => `${x.a} + ${x.b}${x.reason ? `: ${x.reason}` : ''}`)
        .join('\n'),
      sourceTitle: 'Entity review',
      sourcePath: null,
      sourceApp: 'Norva',
      tags: ['merge review', plural(pairs.length, 'pair', 'pairs')],
      mergePairs: pairs,
      consequence: MERGE_CONSEQUENCE,
    };
  }

  if (p.kind === 'deny_relationships_batch' || p.kind === 'delete_entities_batch') {
    const links = p.kind === 'deny_relationships_batch';
    const lines = links ? objects(p.relationships).flatMap((r) => nonEmpty(r.label) ?? []) : objects(p.entities).flatMap((e) => nonEmpty(e.name) ?? []);
    return {
      ...base,
      kind: 'request',
      title: nonEmpty(item.title) ?? (links ? 'Links that look wrong' : 'Entries that look like clutter'),
      fact: lines.join('\n'),
      sourceTitle: 'Weekly tidy',
      sourcePath: null,
      sourceApp: 'Norva',
      tags: links ? ['link review', plural(lines.length, 'link', 'links')] : ['clutter review', plural(lines.length, 'entry', 'entries')],
      consequence: links ? LINKS_CONSEQUENCE : CLUTTER_CONSEQUENCE,
    };
  }

  if (p.kind === 'update_memory' || p.kind === 'forget_memory') {
    const change = p.kind === 'update_memory';
    const app = nonEmpty(p.app) ?? nonEmpty(item.client) ?? 'An AI app';
    const oldText = nonEmpty(p.oldText) ?? '';
    const reason = nonEmpty(p.reason);
    return {
      ...base,
      kind: 'request',
      title: nonEmpty(item.title) ?? (change ? 'Change a memory' : 'Forget a memory'),
      fact: change ? `${oldText} \u2192 ${nonEmpty(p.newText) ?? ''}` : oldText,
      sourceTitle: app,
      sourcePath: null,
      sourceApp: app,
      meta: reason ? `Why: ${reason}` : base.meta,
      tags: [change ? 'change request' : 'forget request', app],
      consequence:
        p.gone === true ? GONE_CONSEQUENCE : change ? CHANGE_CONSEQUENCE : FORGET_CONSEQUENCE,
      chip: 'AI app suggestion',
      says: saysLine(p.appSays, app),
    };
  }

  if (isAboutMe(item)) {
    const value = nonEmpty(p.value);
    const section = nonEmpty(p.section);
    return {
      ...base,
      kind: 'profile',
      title: 'Profile detail suggestion',
      fact: value ? `${nonEmpty(p.label) ?? 'Fact'}: ${value}` : detail,
      sourceTitle: section ?? 'About Me',
      sourcePath: 'about_me',
      sourceApp: 'Norva',
      tags: ['profile fact', ...(section ? [section] : []), ...(nonEmpty(p.key) ? [nonEmpty(p.key)!] : [])],
    };
  }

  const sourcePath = nonEmpty(item.sourcePath) ?? nonEmpty(item.source);
  const sourceTitle = parsed.sourceTitle ?? fileName(sourcePath);
  return {
    ...base,
    kind: 'request',
    title: nonEmpty(item.title) ?? 'Review request',
    fact: parsed.fact || detail,
    sourceTitle,
    sourcePath,
    sourceApp: sourceApp(sourcePath, sourceTitle),
    confidence: confidenceOf(parsed.score),
    tags: ['review'],
  };
}

const PROFILE_QUESTIONS: Record<string, readonly [string, string, string]> = {
  calendar_link: [
    'Which booking link should be saved for scheduling?',
    'This lets other AI tools retrieve your booking link from Norva when they need to schedule with you.',
    'Paste the exact booking link...',
  ],
  work_email: [
    'Which work email should be saved for client-facing replies?',
    'This lets other AI tools retrieve the right contact email before drafting client-facing work.',
    'Type the work email to save...',
  ],
  timezone: [
    'Which time zone should be saved for scheduling?',
    'This lets calendar workflows retrieve your scheduling time zone without asking again.',
    'Example: Asia/Karachi',
  ],
};

export function questionCard(item: Obj): QuestionCard {
  const p = payloadOf(item);
  const source = nonEmpty(item.source);
  const base = { id: idOf(item), meta: nonEmpty(item.meta), createdAt: timeOf(item.createdAt) };
  if (source === 'about_me' || isAboutMe(item)) {
    const key = nonEmpty(p.key);
    const section = nonEmpty(p.section);
    const known = key ? PROFILE_QUESTIONS[key] : undefined;
    const [question, reason, placeholder] = known ?? [
      nonEmpty(item.question) ?? nonEmpty(item.detail) ?? 'What should be saved as a reusable profile fact?',
      'This becomes a reusable profile fact for future AI recall.',
      'Type the exact fact to save...',
    ];
    return {
      ...base,
      kind: 'profile',
      title: nonEmpty(p.label) ?? nonEmpty(item.title) ?? 'Profile fact',
      question,
      reason,
      placeholder,
      sourceTitle: 'About Me',
      tags: ['profile fact', section, key, fileName(source)].filter((t): t is string => !!t),
    };
  }
  const name = fileName(nonEmpty(item.sourcePath) ?? source);
  return {
    ...base,
    kind: 'notes',
    title: nonEmpty(item.title) ?? 'Clarify this note',
    question: nonEmpty(item.question) ?? nonEmpty(item.detail) ?? '',
    reason: 'Answer once and Norva will save it as a memory tied to the source note.',
    placeholder: 'Write the answer as a clear memory...',
    sourceTitle: name,
    tags: ['note question', ...(name ? [name] : [])],
  };
}

// ---- filters and sorts -----------------------------------------------------------

export const CANDIDATE_FILTERS = ['All', 'Needs review', 'Profile facts'] as const;
export const CANDIDATE_SORTS = ['Review first', 'Newest first', 'Source'] as const;
export const QUESTION_FILTERS = ['All', 'Profile facts', 'Notes'] as const;
export const QUESTION_SORTS = ['Newest first', 'Profile first', 'Source'] as const;

export type CandidateFilter = (typeof CANDIDATE_FILTERS)[number];
export type CandidateSort = (typeof CANDIDATE_SORTS)[number];
export type QuestionFilter = (typeof QUESTION_FILTERS)[number];
export type QuestionSort = (typeof QUESTION_SORTS)[number];

const newest = (a: { createdAt: number | null }, b: { createdAt: number | null }) => (b.createdAt ?? -Infinity) - (a.createdAt ?? -Infinity) || 0;
const bySource = (a: { sourceTitle: string }, b: { sourceTitle: string }) => a.sourceTitle.localeCompare(b.sourceTitle);

export function candidates(cards: readonly ApprovalCard[], filter: CandidateFilter, sort: CandidateSort): ApprovalCard[] {
  const shown = cards.filter((c) => {
    if (filter === 'Needs review') return bucketOf(c.confidence) === 'low';
    if (filter === 'Profile facts') return bucketOf(c.confidence) === 'unknown';
    return true;
  });
  const order =
    sort === 'Newest first'
      ? newest
      : sort === 'Source'
        ? (a: ApprovalCard, b: ApprovalCard) => bySource(a, b) || newest(a, b)
        : (a: ApprovalCard, b: ApprovalCard) =>
            (a.confidence === null ? 1 : 0) - (b.confidence === null ? 1 : 0) || (a.confidence ?? 0) - (b.confidence ?? 0) || newest(a, b);
  return [...shown].sort(order);
}

export function questions(cards: readonly QuestionCard[], filter: QuestionFilter, sort: QuestionSort): QuestionCard[] {
  const shown = cards.filter((c) => (filter === 'Profile facts' ? c.kind === 'profile' : filter === 'Notes' ? c.kind === 'notes' : true));
  const order =
    sort === 'Profile first'
      ? (a: QuestionCard, b: QuestionCard) => (a.kind === 'profile' ? 0 : 1) - (b.kind === 'profile' ? 0 : 1) || newest(a, b)
      : sort === 'Source'
        ? (a: QuestionCard, b: QuestionCard) => bySource(a, b) || newest(a, b)
        : newest;
  return [...shown].sort(order);
}

// ---- what a card shows -------------------------------------------------------------

/** "just now" below 90 s, then "<m>m ago", "<h>h ago", "<d>d ago". */
export function inboxAge(createdAt: number | null, now: number): string {
  if (createdAt === null) return '';
  const s = Math.max(0, (now - createdAt) / 1000);
  if (s < 90) return 'just now';
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.floor(h / 24)}d ago`;
}

/** The source app, the source title when it differs, and the age. */
/** 'Calls itself "<name>"' when the app's own word for itself differs from the name it is shown by. */
export function saysLine(said: unknown, app: string): string | null {
  const s = nonEmpty(said);
  return s && s !== app ? `Calls itself "${s}"` : null;
}

export function metaLine(card: Pick<ApprovalCard, 'sourceApp' | 'sourceTitle' | 'createdAt'>, now: number): string {
  return [card.sourceApp, card.sourceTitle && card.sourceTitle !== card.sourceApp ? card.sourceTitle : null, inboxAge(card.createdAt, now)]
    .filter(Boolean)
    .join(' · ');
}

/** The chip: "Merge review", "Profile fact" without a score, else the bucket and the percentage. */
export function confidenceChip(card: Pick<ApprovalCard, 'kind' | 'confidence'> & { chip?: string | null }): string {
  if (card.chip) return card.chip;
  if (card.kind === 'merge') return 'Merge review';
  if (card.confidence === null) return 'Profile fact';
  return `${BUCKET_LABELS[bucketOf(card.confidence)]} · ${Math.round(card.confidence * 100)}%`;
}

/** The lines behind "Show context". */
export function contextLines(card: ApprovalCard): string[] {
  return [
    card.consequence,
    card.impact && `impact: ${card.impact}`,
    card.memoryKind && `type: ${card.memoryKind}`,
    card.entities.length > 0 ? `mentions: ${card.entities.join(', ')}` : null,
    ...card.mergePairs.slice(0, 10).map((p, i) => `${i + 1}. ${p.a} may duplicate ${p.b}${p.reason ? `, ${p.reason}` : ''}`),
    card.meta,
  ].filter((x): x is string => !!x);
}

export const approveLabel = (kind: ApprovalCard['kind']) =>
  kind === 'memory' ? 'Save memory' : kind === 'profile' ? 'Save fact' : kind === 'merge' ? 'Merge pairs' : 'Approve';
