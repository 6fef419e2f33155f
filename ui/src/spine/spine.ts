import type { ApprovalItem } from '../api/replies/approvals';
import type { Bot, ThreadSummary } from '../api/replies/bots';
import { leadBots } from '../model/rail';

// What the Spine's rail and card show, derived from the three polled replies
// on every change: each bot's requests, threads and waiting count, its face
// state, which bots the rail shows, and the short texts of the card.

export const BUSY_MS = 4000;
export const IDLE_MS = 15_000;
export const RAIL_SHUT_MS = 3000;
export const ANSWER_RELOAD_MS = 700;

export interface SpineData {
  bots: Bot[] | null;
  pins: string[] | null;
  threads: Record<string, ThreadSummary[]> | null;
  items: ApprovalItem[] | null;
}

export const EMPTY_DATA: SpineData = { bots: null, pins: null, threads: null, items: null };

export const requestsOf = (data: SpineData, botId: string) => (data.items ?? []).filter((i) => i.bot.id === botId);
export const threadsOf = (data: SpineData, botId: string) => data.threads?.[botId] ?? [];

/** The larger of the bot's requests and its threads that need the user. */
export function waitingOf(data: SpineData, botId: string): number {
  const needs = threadsOf(data, botId).filter((t) => t.status === 'needs').length;
  return Math.max(requestsOf(data, botId).length, needs);
}

export function totalWaiting(data: SpineData): number {
  return (data.bots ?? []).reduce((n, b) => n + waitingOf(data, b.id), 0);
}

export function isBusy(data: SpineData): boolean {
  return (data.items ?? []).length > 0 || (data.bots ?? []).some((b) => !!b.active_run_id || b.pending_approvals > 0);
}

export type FaceState = 'working' | 'look' | 'paused' | 'idle';

export function faceState(data: SpineData, bot: Bot): FaceState {
  if (bot.active_run_id) return 'working';
  if (waitingOf(data, bot.id) > 0) return 'look';
  if (bot.paused) return 'paused';
  return 'idle';
}

/** The rail's pinned bots: the user's pins that exist, in pin order; else the lead bots. */
export function pinnedBots(bots: Bot[], pins: string[] | null): Bot[] {
  const own = (pins ?? []).flatMap((id) => bots.filter((b) => b.id === id));
  return own.length > 0 ? own : leadBots(bots);
}

/** Bots not pinned that wait on the user, in list order. */
export function extraBots(data: SpineData, pinned: Bot[]): Bot[] {
  const ids = new Set(pinned.map((b) => b.id));
  return (data.bots ?? []).filter(
    (b) =>
      !ids.has(b.id) &&
      (b.pending_approvals > 0 || requestsOf(data, b.id).length > 0 || threadsOf(data, b.id).some((t) => t.status === 'needs')),
  );
}

export const badgeText = (n: number, cap: number) => (n > cap ? `${cap}+` : String(n));

export function pillName(total: number): string {
  return total > 0 ? `Open Norva, ${total} waiting on you` : 'Open Norva';
}

export function faceName(data: SpineData, bot: Bot): string {
  const n = waitingOf(data, bot.id);
  if (n > 0) return `${bot.name}, ${n} waiting on you`;
  if (bot.active_run_id) return `${bot.name}, working`;
  return bot.name;
}

// Halves round upwards, also below zero.
const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** "now", "<m>m", "<h>h" or "<d>d"; empty for a time that is invalid or zero. */
export function ageText(time: number | string | null | undefined, now: number): string {
  const t = typeof time === 'number' ? time : typeof time === 'string' ? Date.parse(time) : NaN;
  if (!Number.isFinite(t) || t === 0) return '';
  const s = Math.max(0, roundHalfUp((now - t) / 1000));
  if (s < 60) return 'now';
  const m = roundHalfUp(s / 60);
  if (m < 60) return `${m}m`;
  const h = roundHalfUp(m / 60);
  if (h < 24) return `${h}h`;
  return `${roundHalfUp(h / 24)}d`;
}

/** A message as one plain line of at most 180 characters. */
export function excerpt(text: string): string {
  const plain = text
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*_`#>|]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  return plain.length > 180 ? `${plain.slice(0, 179).trimEnd()}...` : plain;
}

function rankOf(t: ThreadSummary): number {
  if (t.status === 'needs') return 0;
  if (t.status === 'live') return 1;
  if (t.unread) return 2;
  return t.status === 'queued' ? 3 : 4;
}

/** The card's threads: needing the user, live, unread, queued, then the rest; ties keep their order. */
export function rankThreads(threads: ThreadSummary[]): ThreadSummary[] {
  return threads
    .map((t, i) => ({ t, i, r: rankOf(t) }))
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .map((x) => x.t);
}

/** The card's status line and its tone. */
export function statusLine(data: SpineData, bot: Bot, now: number): { text: string; tone: 'accent' | 'warning' | null } {
  const live = threadsOf(data, bot.id).filter((t) => t.status === 'live');
  if (bot.active_run_id) {
    if (live.length > 1) return { text: `Working on ${live.length} things`, tone: 'accent' };
    return { text: live[0]?.title ? `Working: ${live[0].title}` : 'Working', tone: 'accent' };
  }
  const n = requestsOf(data, bot.id).length;
  if (n > 0) return { text: `${n} waiting on you`, tone: 'warning' };
  if (bot.paused) return { text: 'Paused', tone: null };
  if (bot.last_message) return { text: `Idle, last active ${ageText(bot.last_message.created_at, now)} ago`, tone: null };
  return { text: 'Idle', tone: null };
}

export function threadRight(t: ThreadSummary, now: number): string {
  if (t.status === 'needs') return 'Needs you';
  if (t.status === 'live') return 'Working';
  if (t.status === 'queued') return 'Queued';
  if (t.unread) return 'New';
  return ageText(t.at, now);
}

export function sendErrorText(text: string): string {
  return text === 'empty_message' ? 'Type something first.' : text || 'Something went wrong.';
}

/** The theme a Spine view applies: the given one, else the stored one, else light; other words follow the system. */
export function spineTheme(given: unknown, stored: string | null, systemDark: boolean): 'light' | 'dark' {
  const t = typeof given === 'string' && given ? given : stored || 'light';
  if (t === 'light' || t === 'dark') return t;
  return systemDark ? 'dark' : 'light';
}
