import { count, isObj, objects, str, type Obj } from '../../lib/json';

// What bots ask of the user: permission requests and questions waiting in
// `bots_approvals_list`, the content sets to review, and the e-mail drafts
// carried on chat messages. Card fields are the bots' own text: they are
// read as plain strings here and drawn as text.

export interface ApprovalEmail {
  from: string | null;
  via: string | null;
  to: string[];
  cc: string[];
  subject: string | null;
  html: string | null;
  text: string | null;
  variables: Obj | null;
  is_reply: boolean;
  trigger: string | null;
  draft: boolean;
}

export interface ApprovalCard {
  title: string | null;
  label: string | null;
  why: string | null;
  detail: string | null;
  command: string | null;
  summary: string | null;
  tool: string | null;
  job_id: string | null;
  email: ApprovalEmail | null;
  status: string | null;
  decision: string | null;
  edit_note: string | null;
  approval_id: string | null;
  asked_by: string | null;
}

export interface ChoiceCard {
  approval_id: string | null;
  question: string;
  why: string | null;
  context: string | null;
  options: string[];
  mode: 'one' | 'multi' | 'many';
  status: string | null;
  answer: string[];
  other: boolean;
}

export interface ApprovalBot {
  id: string;
  name: string;
}

export interface ApprovalItem {
  id: string;
  kind: 'choice' | 'request';
  bot: ApprovalBot;
  from_bot: string | null;
  card: ApprovalCard;
  choice: ChoiceCard | null;
  created_at: number;
  group: 'today' | 'week' | 'older';
  count: number;
  stale: boolean;
  origins: { bot_id: string; run_id: string }[];
}

export interface ContentPost {
  id: string;
  number: number;
  platforms: string[];
  scheduled_at: string | null;
  schedule_label: string | null;
  status: 'pending' | 'approved' | 'held' | 'edit_requested';
  edited: boolean;
  title: string | null;
  note: string | null;
  media: { path: string; label: string | null; exists: boolean }[];
  copy: string[];
  batch: string | null;
}

export interface FactCheck {
  id: string;
  letter: string;
  question: string;
  posts: number[];
  claim: string;
  status: string;
  answer: { verdict: string; via_post: number | null; text: string | null } | null;
}

export interface ContentSet {
  id: string;
  name: string;
  bot: ApprovalBot;
  posts: ContentPost[];
  checks: FactCheck[];
  batches: { id: string; name: string; note: string | null }[];
  waiting: number;
  created_at: number;
}

export interface ApprovalsList {
  items: ApprovalItem[];
  sets: ContentSet[];
}

export interface EmailDraft {
  status: string;
  edited: boolean;
  to: string[];
  cc: string[];
  subject: string;
  body: string;
  from: string | null;
  channel: string | null;
  queue: string | null;
  thread: { from: string; text: string; date: string | null }[];
  final: { to: string[]; cc: string[]; subject: string; body: string } | null;
}

const strs = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const num = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
/** Addresses as a list, also when a brain server sends one text. */
const addresses = (v: unknown): string[] => (typeof v === 'string' ? (v.trim() ? [v] : []) : strs(v));

function readBotRef(v: unknown): ApprovalBot {
  const b = isObj(v) ? v : {};
  return { id: str(b.id) ?? '', name: str(b.name) ?? '' };
}

export function readApprovalEmail(v: unknown): ApprovalEmail | null {
  if (!isObj(v)) return null;
  return {
    from: str(v.from), via: str(v.via), to: addresses(v.to), cc: addresses(v.cc), subject: str(v.subject),
    html: str(v.html), text: str(v.text), variables: isObj(v.variables) ? v.variables : null,
    is_reply: v.is_reply === true, trigger: str(v.trigger), draft: v.draft === true,
  };
}

export function readApprovalCard(v: unknown): ApprovalCard {
  const c = isObj(v) ? v : {};
  return {
    title: str(c.title), label: str(c.label), why: str(c.why), detail: str(c.detail), command: str(c.command),
    summary: str(c.summary), tool: str(c.tool), job_id: str(c.job_id), email: readApprovalEmail(c.email),
    status: str(c.status), decision: str(c.decision), edit_note: str(c.edit_note), approval_id: str(c.approval_id),
    asked_by: isObj(c.asked_by) ? str(c.asked_by.name) : null,
  };
}

export function readChoiceCard(v: unknown): ChoiceCard | null {
  if (!isObj(v)) return null;
  const mode = v.mode === 'multi' || v.mode === 'many' ? v.mode : 'one';
  return {
    approval_id: str(v.approval_id), question: str(v.question) ?? '', why: str(v.why), context: str(v.context),
    options: strs(v.options), mode, status: str(v.status), answer: strs(v.answer), other: v.other === true,
  };
}

function readItem(v: Obj): ApprovalItem | null {
  const id = str(v.id);
  if (!id) return null;
  const group = v.group === 'week' || v.group === 'older' ? v.group : 'today';
  const kind = v.kind === 'choice' ? 'choice' : 'request';
  return {
    id, kind, bot: readBotRef(v.bot), from_bot: isObj(v.from_bot) ? str(v.from_bot.name) : null,
    card: readApprovalCard(v.card), choice: kind === 'choice' ? readChoiceCard(v.card) : null,
    created_at: num(v.created_at), group, count: Math.max(1, count(v.count)), stale: v.stale === true,
    origins: objects(v.origins).flatMap((o) => (str(o.bot_id) && str(o.run_id) ? [{ bot_id: str(o.bot_id)!, run_id: str(o.run_id)! }] : [])),
  };
}

const POST_STATES = ['pending', 'approved', 'held', 'edit_requested'] as const;

function readPost(v: Obj): ContentPost | null {
  const id = str(v.id);
  if (!id) return null;
  const status = POST_STATES.find((s) => s === v.status) ?? 'pending';
  return {
    id, number: num(v.number), platforms: strs(v.platforms), scheduled_at: str(v.scheduled_at), schedule_label: str(v.schedule_label),
    status, edited: v.edited === true, title: str(v.title), note: str(v.note),
    media: objects(v.media).flatMap((m) => (str(m.path) ? [{ path: str(m.path)!, label: str(m.label), exists: m.exists !== false }] : [])),
    copy: strs(v.copy), batch: typeof v.batch === 'number' ? String(v.batch) : str(v.batch),
  };
}

function readCheck(v: Obj): FactCheck | null {
  const id = str(v.id);
  if (!id) return null;
  const a = isObj(v.answer) ? v.answer : null;
  return {
    id, letter: str(v.letter) ?? '', question: str(v.question) ?? '', claim: str(v.claim) ?? '', status: str(v.status) ?? 'pending',
    posts: Array.isArray(v.posts) ? v.posts.filter((n): n is number => typeof n === 'number') : [],
    answer: a ? { verdict: str(a.verdict) ?? '', via_post: typeof a.via_post === 'number' ? a.via_post : null, text: str(a.text) } : null,
  };
}

function readSet(v: Obj): ContentSet | null {
  const id = str(v.id);
  if (!id) return null;
  return {
    id, name: str(v.name) ?? '', bot: readBotRef(v.bot),
    posts: objects(v.posts).map(readPost).filter((p): p is ContentPost => p !== null),
    checks: objects(v.checks).map(readCheck).filter((c): c is FactCheck => c !== null),
    batches: objects(v.batches).flatMap((b) => {
      const bid = typeof b.id === 'number' ? String(b.id) : str(b.id);
      return bid ? [{ id: bid, name: str(b.name) ?? `Batch ${bid}`, note: str(b.note) }] : [];
    }),
    waiting: count(v.waiting), created_at: num(v.created_at),
  };
}

/** `bots_approvals_list`. */
export function readApprovalsList(reply: unknown): ApprovalsList {
  const r = isObj(reply) ? reply : {};
  return {
    items: objects(r.items).map(readItem).filter((i): i is ApprovalItem => i !== null),
    sets: objects(isObj(r.content) ? r.content.sets : null).map(readSet).filter((s): s is ContentSet => s !== null),
  };
}

/** `data.email` of a bot message, or null when there is none. */
export function readEmailDraft(v: unknown): EmailDraft | null {
  if (!isObj(v)) return null;
  const f = isObj(v.final) ? v.final : null;
  return {
    status: str(v.status) ?? 'pending', edited: v.edited === true, to: addresses(v.to), cc: addresses(v.cc),
    subject: str(v.subject) ?? '', body: str(v.body) ?? '', from: str(v.from), channel: str(v.channel), queue: str(v.queue),
    thread: objects(v.thread).map((t) => ({ from: str(t.from) ?? '', text: str(t.text) ?? '', date: str(t.date) })),
    final: f ? { to: addresses(f.to), cc: addresses(f.cc), subject: str(f.subject) ?? '', body: str(f.body) ?? '' } : null,
  };
}

/** The `run` a decision started, if any. */
export function readDecisionRun(reply: unknown): string | null {
  return isObj(reply) && isObj(reply.run) ? str(reply.run.id) : null;
}

/** `changed` of a set action: how many posts it decided. */
export function readChanged(reply: unknown): number {
  return isObj(reply) ? count(reply.changed) : 0;
}
