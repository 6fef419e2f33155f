import type { ApprovalCard, ApprovalEmail, ApprovalItem, ApprovalsList, ContentPost, ContentSet, EmailDraft, FactCheck } from '../api/replies/approvals';
import { serverLabel } from './appNames';

// The rules of the Approvals screen and of the request, question, e-mail and
// content cards: what counts as waiting, which answers a card offers, what
// an answer sends and what the card says afterwards.

export const APPROVALS_POLL_MS = 4000;
/** How long a card shows its result before the list reloads. */
export const RESULT_MS = 900;
/** How long a set whose last post was just decided stays among the sets to review. */
export const MOVING_MS = 4500;
/** The window after the user's own last decision in which an emptied list earns the burst. */
export const CLEAR_WINDOW_MS = 20_000;
export const CONFETTI_PIECES = 16;
export const CONFETTI_MS = 2600;

/** The time now; a function of its own so that screens can read it in handlers. */
export const clock = () => Date.now();

export type Decision = 'once' | 'always' | 'app' | 'deny' | 'edit' | 'dismiss' | 'other';

// ---- counts --------------------------------------------------------------------

export function liveRequests(list: ApprovalsList): ApprovalItem[] {
  return list.items.filter((i) => !i.stale);
}

/** What waits for the user in all: requests that are not stale plus every post still to decide. */
export function waitingTotal(list: ApprovalsList): number {
  return liveRequests(list).length + list.sets.reduce((n, s) => n + s.waiting, 0);
}

/** Per bot: its requests that are not stale plus one for each of its sets with posts to decide. */
export function waitingByBot(list: ApprovalsList): Record<string, number> {
  const out: Record<string, number> = {};
  for (const i of liveRequests(list)) if (i.bot.id) out[i.bot.id] = (out[i.bot.id] ?? 0) + 1;
  for (const s of list.sets) if (s.waiting > 0 && s.bot.id) out[s.bot.id] = (out[s.bot.id] ?? 0) + 1;
  return out;
}

export const botWaitingText = (n: number) => (n === 1 ? 'Needs your OK' : `${n} things need your OK`);
export const approvalsButtonText = (n: number) => (n > 0 ? `Approvals: ${n} waiting for you` : 'Approvals: nothing waiting');

export function headline(list: ApprovalsList | null): string {
  if (!list) return 'Loading...';
  const n = waitingTotal(list);
  return n > 0 ? `${n} waiting for you, newest first.` : 'Nothing is waiting for you.';
}

export interface RequestGroups {
  today: ApprovalItem[];
  week: ApprovalItem[];
  older: ApprovalItem[];
  stale: ApprovalItem[];
}

export function groupRequests(items: ApprovalItem[]): RequestGroups {
  const g: RequestGroups = { today: [], week: [], older: [], stale: [] };
  for (const i of items) (i.stale ? g.stale : g[i.group]).push(i);
  return g;
}

export const GROUP_TITLES = { today: 'Today', week: 'Earlier this week', older: 'Older' } as const;

/** The burst plays when the count fell to 0 within the window after the user's own decision. */
export function earnsBurst(before: number, after: number, lastDecisionAt: number | null, now: number): boolean {
  return before > 0 && after === 0 && lastDecisionAt !== null && now - lastDecisionAt <= CLEAR_WINDOW_MS;
}

// ---- a request's card -------------------------------------------------------------

export function requestTitle(card: ApprovalCard): string {
  if (card.title) return card.title;
  if (card.label) return card.label.charAt(0).toUpperCase() + card.label.slice(1);
  return 'Do something';
}

/** The exact command to show behind "Show the exact command", or null. */
export function exactCommand(card: ApprovalCard): string | null {
  if (card.email) return null;
  if (card.command) return card.command;
  if (card.summary && card.summary !== requestTitle(card)) return card.summary;
  return null;
}

/** The connected app a request's tool belongs to, when "Allow all" may be offered for it. */
export function appOf(card: ApprovalCard): string | null {
  if (card.job_id || !card.tool) return null;
  const m = /^mcp__(.+?)__.+$/.exec(card.tool);
  if (!m || /^norva/i.test(m[1]!)) return null;
  return serverLabel(m[1]!);
}

export interface Answer {
  label: string;
  decision: Decision;
  /** The button opens the edit note instead of answering at once. */
  asksNote?: boolean;
  primary?: boolean;
}

const isEmailToSend = (card: ApprovalCard) => card.email !== null && !card.email.draft;

/** The answer buttons of a request; `compact` cards (the Approvals list) never offer a whole app. */
export function answersOf(card: ApprovalCard, compact: boolean): Answer[] {
  if (isEmailToSend(card)) {
    return [
      { label: 'Discard', decision: 'deny' },
      { label: 'Request edits', decision: 'edit', asksNote: true },
      { label: 'Send', decision: 'once', primary: true },
    ];
  }
  if (card.job_id) return [{ label: 'Not now', decision: 'deny' }, { label: 'Allow for this task', decision: 'once', primary: true }];
  const app = compact ? null : appOf(card);
  return [
    { label: 'Not now', decision: 'deny' },
    ...(app ? [{ label: `Allow all ${app} actions`, decision: 'app' as const }] : []),
    { label: 'Always allow', decision: 'always' },
    { label: 'Allow once', decision: 'once', primary: true },
  ];
}

/** What a card says once its answer went through. */
export function resultText(kind: 'choice' | 'request', isEmail: boolean, bot: string, decision: Decision | null): string {
  if (decision === 'dismiss') return 'Cleared.';
  if (kind === 'choice') return `Answered. ${bot} is on it.`;
  switch (decision) {
    case 'edit':
      return `Sent your changes to ${bot}. The new version comes back here.`;
    case 'deny':
      return isEmail ? 'Discarded. Nothing was sent.' : "Okay, it won't do that.";
    default:
      return isEmail ? `Sending. ${bot} is on it.` : `Allowed. ${bot} is carrying on.`;
  }
}

/** An error of an answer as the card shows it. */
export function answerErrorText(text: string): string {
  if (text === 'approval_expired') return ENDED_TEXT;
  return text === 'approval_not_pending' ? 'That one was already handled.' : text || 'Something went wrong.';
}

/** A request whose run ended before it was answered: it takes no answer any more. */
export const ENDED_TEXT = 'The task that asked this has ended, so it can no longer be answered. Nothing was done.';

/** The decided state of an approval message in the chat. */
export function decidedText(card: ApprovalCard): string | null {
  const app = appOf(card);
  switch (card.status) {
    case null:
    case 'pending':
      return null;
    case 'superseded':
      return 'Replaced by a newer request.';
    case 'expired':
      return ENDED_TEXT;
    case 'edit_requested':
      return card.edit_note ? `You asked for changes: "${card.edit_note}"` : 'You asked for changes.';
    case 'denied':
      return card.email ? 'Discarded. Nothing was sent.' : 'You said no.';
    default:
      if (card.email) return 'Sent on your OK.';
      if (card.job_id) return 'Allowed for this task. It ran again.';
      if (card.decision === 'app' && app) return `Every ${app} action is allowed from now on.`;
      if (card.decision === 'always') return 'Allowed from now on.';
      return 'Allowed once.';
  }
}

export function chatHead(card: ApprovalCard): string {
  if (card.job_id) return 'During a routine. It paused and is waiting for you.';
  if (card.asked_by) return `Needs your OK, for ${card.asked_by}`;
  return 'Needs your OK';
}

// ---- the e-mail preview of a request ---------------------------------------------------

export interface PreviewLine {
  label: 'From' | 'To' | 'Cc' | 'Subject';
  value: string;
}

export function previewLines(email: ApprovalEmail): PreviewLine[] {
  const from =
    email.from ??
    (email.via === 'Gmail' ? 'Your Gmail account' : email.via && email.via !== 'command' ? `Your ${email.via} account` : 'Your mail account');
  const to = email.to.length > 0 ? email.to.join(', ') : email.is_reply ? 'The person in that email thread' : 'Not set yet';
  const subject = email.subject || (email.is_reply ? 'Reply in the same thread' : email.trigger ? `The "${email.trigger}" email` : 'No subject');
  return [
    { label: 'From', value: from },
    { label: 'To', value: to },
    ...(email.cc.length > 0 ? [{ label: 'Cc' as const, value: email.cc.join(', ') }] : []),
    { label: 'Subject', value: subject },
  ];
}

export type PreviewBody = { kind: 'html'; html: string } | { kind: 'text'; text: string };

export function previewBody(email: ApprovalEmail): PreviewBody {
  if (email.html) return { kind: 'html', html: email.html };
  if (email.text) return { kind: 'text', text: email.text };
  const vars = email.variables ? Object.entries(email.variables) : [];
  if (vars.length > 0) return { kind: 'text', text: vars.map(([k, v]) => `${k}: ${typeof v === 'string' ? v : JSON.stringify(v)}`).join('\n') };
  return { kind: 'text', text: `The body is filled in by ${email.via ?? 'the email app'} when it sends.` };
}

/** The preview frame's height: its content's, kept within 120 to 520 px. */
export const frameHeight = (content: number) => Math.min(520, Math.max(120, Math.ceil(content)));

// ---- e-mail drafts in the chat ----------------------------------------------------------

/** Addresses typed into a field: split at "," or ";", trimmed, empty parts dropped. */
export function splitAddresses(text: string): string[] {
  return text
    .split(/[,;]/)
    .map((a) => a.trim())
    .filter(Boolean);
}

/** "Ann Lee <ann@x.io>" → {name "Ann Lee", address "ann@x.io"}; a bare address is its own name. */
export function parseAddress(entry: string): { name: string; address: string } {
  const m = /^\s*"?([^"<]*?)"?\s*<([^<>]+)>\s*$/.exec(entry);
  if (m) {
    const address = m[2]!.trim();
    return { name: m[1]!.trim() || address, address };
  }
  const address = entry.trim();
  return { name: address, address };
}

export interface DraftFields {
  to: string[];
  cc: string[];
  subject: string;
  body: string;
}

const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** A draft is edited when any of its four fields differs from what the bot wrote. */
export function draftEdited(bot: DraftFields, now: DraftFields): boolean {
  return now.body !== bot.body || now.subject !== bot.subject || !sameList(now.to, bot.to) || !sameList(now.cc, bot.cc);
}

// The user's edits to open drafts, by message id, for the ship panel to send.
const edited = new Map<number, DraftFields>();
const editListeners = new Set<() => void>();

export const editedDrafts = {
  get: (messageId: number): DraftFields | null => edited.get(messageId) ?? null,
  /** Registers `now` when it differs from the bot's version, else forgets the message's edits. */
  note(messageId: number, bot: DraftFields, now: DraftFields): void {
    const had = edited.has(messageId);
    if (draftEdited(bot, now)) edited.set(messageId, now);
    else edited.delete(messageId);
    if (had || edited.has(messageId)) editListeners.forEach((l) => l());
  },
  forget(messageId: number): void {
    if (edited.delete(messageId)) editListeners.forEach((l) => l());
  },
  subscribe(listener: () => void): () => void {
    editListeners.add(listener);
    return () => editListeners.delete(listener);
  },
};

export function draftHead(draft: EmailDraft): string {
  const first = draft.to[0];
  const base = draft.thread.length > 0 ? 'Reply' : 'New email';
  return first ? `${base} to ${parseAddress(first).name}` : base;
}

export type ThreadRow = { kind: 'mail'; index: number } | { kind: 'gap'; hidden: number; label: string };

/** The mail thread's rows: above 4 messages only the first and the last two, with the gap between. */
export function foldThread(length: number): ThreadRow[] {
  if (length <= 4) return Array.from({ length }, (_, index) => ({ kind: 'mail' as const, index }));
  const hidden = length - 3;
  return [
    { kind: 'mail', index: 0 },
    { kind: 'gap', hidden, label: hidden === 1 ? '1 earlier message' : `${hidden} earlier messages` },
    { kind: 'mail', index: length - 2 },
    { kind: 'mail', index: length - 1 },
  ];
}

/** A thread message's text as its line shows it: quoted lines dropped, at most 240 characters. */
export function mailLine(text: string): string {
  return text
    .split('\n')
    .filter((l) => !l.trimStart().startsWith('>'))
    .join('\n')
    .trim()
    .slice(0, 240);
}

/** "You" when the sender's address is the draft's own `from`. */
export function senderName(from: string, draftFrom: string | null): string {
  if (draftFrom && parseAddress(from).address.toLowerCase() === parseAddress(draftFrom).address.toLowerCase()) return 'You';
  return parseAddress(from).name;
}

export function closedDraftText(status: string): string {
  switch (status) {
    case 'discarded':
      return 'Discarded';
    case 'skipped':
      return 'Skipped for now';
    case 'superseded':
      return 'Replaced by a newer draft';
    case 'replied':
      return 'Closed: you replied in the chat';
    default:
      return 'Closed';
  }
}

export const draftOpen = (draft: EmailDraft) => draft.status === 'pending' || draft.status === '';

export function emailErrorText(text: string): string {
  return text === 'email_not_pending' ? 'This draft was already handled.' : text || 'Something went wrong.';
}

// ---- content review ------------------------------------------------------------------------

export const pendingPosts = (set: ContentSet) => set.posts.filter((p) => p.status === 'pending');
export const pendingChecks = (set: ContentSet) => set.checks.filter((c) => c.status === 'pending');

/** "3 of 5 posts need your OK, 1 quick check. Next one goes out Mon 9:00." */
export function setSummary(set: ContentSet, when: (scheduled: string) => string): string {
  const g = pendingPosts(set);
  let text: string;
  if (g.length > 0) {
    text = `${g.length} of ${set.posts.length} posts need your OK`;
  } else {
    const parts: string[] = [];
    const k = (s: ContentPost['status']) => set.posts.filter((p) => p.status === s).length;
    if (k('approved')) parts.push(`${k('approved')} approved`);
    if (k('held')) parts.push(`${k('held')} on hold`);
    if (k('edit_requested')) parts.push(`${k('edit_requested')} sent back for edits`);
    text = `All decided: ${parts.length > 0 ? parts.join(', ') : 'nothing to post'}`;
  }
  const c = pendingChecks(set).length;
  if (c > 0) text += `, ${c} quick ${c === 1 ? 'check' : 'checks'}`;
  const next = g
    .map((p) => p.scheduled_at)
    .filter((s): s is string => !!s)
    .sort()[0];
  if (next) text += `. Next one goes out ${when(next)}.`;
  return text;
}

export function changedText(action: 'approve' | 'hold', k: number): string {
  const posts = k === 1 ? 'post' : 'posts';
  return action === 'approve' ? `Approved ${k} ${posts}.` : `Held ${k} ${posts}.`;
}

export const contentErrorText = (text: string) => (text === 'not_found' ? 'Nothing left to decide there.' : text || 'Something went wrong.');

export interface Batch {
  id: string;
  name: string;
  note: string | null;
  posts: ContentPost[];
}

/** The set's batches, or the posts' own `batch` values when the set names none; null when there are none. */
export function batchesOf(set: ContentSet): Batch[] | null {
  const named = set.batches.length > 0 ? set.batches : [...new Set(set.posts.map((p) => p.batch).filter((b): b is string => b !== null))].map((id) => ({ id, name: `Batch ${id}`, note: null }));
  if (named.length === 0) return null;
  return named.map((b) => ({ ...b, posts: set.posts.filter((p) => p.batch === b.id) }));
}

/** Posts that none of the batches holds (no `batch`, or one the set does not name): still there to decide. */
export function postsOutside(set: ContentSet, batches: readonly Batch[] | null): ContentPost[] {
  if (!batches) return [];
  const held = new Set(batches.flatMap((b) => b.posts.map((p) => p.id)));
  return set.posts.filter((p) => !held.has(p.id));
}

export function postState(post: ContentPost): string | null {
  const base = post.status === 'approved' ? 'Approved' : post.status === 'held' ? 'On hold' : post.status === 'edit_requested' ? 'Edit requested' : null;
  if (!base) return post.edited ? 'Copy edited' : null;
  return post.edited ? `${base}, copy edited` : base;
}

export function checkAnswerText(check: FactCheck): string {
  const a = check.answer;
  if (!a) return 'Answered';
  if (a.verdict === 'true') return a.via_post !== null ? `True (you approved post ${a.via_post})` : 'True';
  if (a.verdict === 'cut') return 'Cut it';
  return a.text || 'Answered';
}

/** Splits a post's copy into plain and highlighted runs: each pending claim on this post, once, in any case. */
export function highlightClaims(copy: string, claims: string[]): { text: string; mark: boolean }[] {
  const spans: [number, number][] = [];
  const lower = copy.toLowerCase();
  for (const c of claims) {
    if (!c.trim()) continue;
    const at = lower.indexOf(c.toLowerCase());
    if (at < 0 || spans.some(([a, b]) => at < b && at + c.length > a)) continue;
    spans.push([at, at + c.length]);
  }
  spans.sort((a, b) => a[0] - b[0]);
  const out: { text: string; mark: boolean }[] = [];
  let pos = 0;
  for (const [a, b] of spans) {
    if (a > pos) out.push({ text: copy.slice(pos, a), mark: false });
    out.push({ text: copy.slice(a, b), mark: true });
    pos = b;
  }
  if (pos < copy.length) out.push({ text: copy.slice(pos), mark: false });
  return out;
}

/** A post's schedule: its label, else its date as weekday, month, day and time, else the text as it stands. */
export function scheduleText(post: ContentPost, locale?: string): string {
  if (post.schedule_label) return post.schedule_label;
  if (!post.scheduled_at) return 'Not scheduled';
  return whenText(post.scheduled_at, locale);
}

export function whenText(at: string, locale?: string): string {
  const d = new Date(at);
  if (!/\d{4}-\d{2}-\d{2}/.test(at) || Number.isNaN(d.getTime())) return at;
  return d.toLocaleString(locale, { weekday: 'short', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

/** Rows of a copy part's edit box: one per 70 characters, 3 to 10. */
export const editRows = (text: string) => Math.min(10, Math.max(3, Math.ceil(text.length / 70)));
