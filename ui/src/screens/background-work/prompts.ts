import type { Approval, Progress } from '../../api/replies/building';
import { formatCount } from '../../lib/format';
import { counted, tokens } from '../../model/counts';

// The prompts that ask before new files are read, and how long the user's
// "not now" holds them back.

export interface Snooze {
  /** When it was stored, ms since the epoch. */
  at: number;
  /** The count it was stored for. */
  count: number;
}

const DAY_MS = 24 * 60 * 60 * 1000;
const WEEK_MS = 7 * DAY_MS;

/** A stored snooze, or null when the stored value is not one. */
export function readSnooze(v: unknown): Snooze | null {
  if (typeof v !== 'object' || v === null) return null;
  const { at, count } = v as Record<string, unknown>;
  if (typeof at !== 'number' || !Number.isFinite(at) || typeof count !== 'number' || !Number.isFinite(count)) return null;
  return { at, count };
}

/** Hidden for a week, unless the count grows to twice the snoozed one (and at least 200 more). */
export function approvalSnoozed(snooze: Snooze | null, count: number, now: number): boolean {
  if (!snooze) return false;
  return now - snooze.at < WEEK_MS && count < Math.max(2 * snooze.count, snooze.count + 200);
}

/**
 * Hidden for a day; after that, a build the user paused stays quiet until
 * the notes waiting pass one and a half times the snoozed count plus 200.
 */
export function waitingSnoozed(snooze: Snooze | null, pending: number, pausedByUser: boolean, now: number): boolean {
  if (!snooze) return false;
  if (now - snooze.at < DAY_MS) return true;
  return pausedByUser && pending < 1.5 * snooze.count + 200;
}

/** Files plus everything the imports bring. */
export function approvalCount(a: Approval): number {
  return a.pending + a.imports.reduce((sum, i) => sum + i.count, 0);
}

export type Prompt =
  | { kind: 'folders'; approval: Approval }
  | { kind: 'approval'; approval: Approval; count: number }
  | { kind: 'waiting'; pending: number; pausedByUser: boolean; forModel: boolean }
  | { kind: 'idle'; pending: number };

export interface Snoozes {
  approval: Snooze | null;
  waiting: Snooze | null;
}

/** Which prompt a reading calls for, when no task is at work. */
export function promptFor(p: Progress, snoozes: Snoozes, now: number): Prompt {
  const a = p.build.approval;
  if (a?.scope.needsChoice) return { kind: 'folders', approval: a };
  if (a) {
    const count = approvalCount(a);
    if (!approvalSnoozed(snoozes.approval, count, now)) return { kind: 'approval', approval: a, count };
  }
  const { pending, pausedByUser, awaitingModel } = p.build;
  // Notes that wait only for the chosen model to answer need nothing from the user.
  const forModel = !pausedByUser && pending > 0 && awaitingModel >= pending;
  if (pending > 0 && !waitingSnoozed(snoozes.waiting, pending, pausedByUser, now)) return { kind: 'waiting', pending, pausedByUser, forModel };
  // Snoozed notes still wait: the dot never says all is caught up while they do.
  return { kind: 'idle', pending };
}

// ---- the approval dialog's words -------------------------------------------

const PROVIDERS: Record<string, string> = { openai: 'OpenAI', anthropic: 'Anthropic', openrouter: 'OpenRouter' };

const files = (n: number) => counted(n, 'file');

/** "a", "a and b", "a, b and c". */
export function joinAnd(parts: readonly string[]): string {
  if (parts.length <= 1) return parts[0] ?? '';
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

export interface ApprovalWords {
  title: string;
  body: string;
  /** The cost line, when the reply carries an estimate. */
  estimate: string | null;
  go: string;
}

/** `machine` is the platform's word: "Mac", "PC" or "computer". */
export function approvalWords(a: Approval, machine: string): ApprovalWords {
  const resume = a.resumable && a.imports.length === 0;
  const total = approvalCount(a);
  let title: string;
  let body: string;
  if (resume) {
    title = 'Pick up where I left off?';
    body = `I stopped part way through reading your files. ${files(a.pending)} are still left. Want me to finish?`;
  } else if (a.imports.length > 0) {
    title = `${counted(total, 'new item')} to read`;
    const list = [
      ...(a.pending > 0 ? [`${files(a.pending)} from folders Norva watches`] : []),
      ...a.imports.map((i) => `${formatCount(i.count)} ${i.label}`),
    ];
    body = `${joinAnd(list)} ${total === 1 ? 'is' : 'are'} ready to read. Want me to go through them for anything worth remembering?`;
  } else {
    title = `${files(a.pending)} waiting`;
    body = `${files(a.pending)} were added or changed in folders Norva watches. Want me to go through them for anything worth remembering?`;
  }
  let estimate: string | null = null;
  if (a.estimate) {
    const e = a.estimate;
    const about = `About ${tokens(e.tokens)} tokens with ${e.model ?? 'your AI'}.`;
    let who: string;
    if (e.billing === 'plan') who = 'Uses your Norva AI plan.';
    else if (e.billing === 'provider') who = `Billed to your ${PROVIDERS[(e.provider ?? '').toLowerCase()] ?? e.provider ?? 'AI provider'} account.`;
    else who = `Runs on this ${machine}, so it's free.`;
    estimate = `${about} ${who}`;
  }
  return { title, body, estimate, go: resume ? 'Resume' : 'Go through them' };
}
