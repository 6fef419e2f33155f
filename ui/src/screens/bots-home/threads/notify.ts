import type { Notice, NotifyKind, NotifyPrefs } from '../../../model/notifications';

// Which changes between two threads overviews the user hears about: each
// thread's notify state compared with the one before, turned into events,
// unread marks and at most a few desktop notifications.

export interface OverviewThread {
  run: string;
  runs: string[];
  title: string;
  status: string;
  end?: string | null;
  at: number;
  unread: boolean;
  asked_by?: string | null;
}

export interface Overview {
  bots: Record<string, OverviewThread[]>;
  at: number;
}

export type NotifyEvent = 'needs' | 'done' | 'failed' | 'limit' | 'resumed';
export type { NotifyKind };

export function notifyState(t: Pick<OverviewThread, 'status' | 'end'>): string {
  // A thread the user stopped ended by their hand: it is no news, least of all "Done".
  if (t.status === 'done' && (t.end === 'failed' || t.end === 'limit' || t.end === 'retrying' || t.end === 'stopped')) return t.end;
  return t.status;
}

export function eventOf(before: string | undefined, now: string): NotifyEvent | null {
  if (before === now) return null;
  if (now === 'needs') return 'needs';
  if (now === 'limit') return 'limit';
  if (before === 'limit' && (now === 'live' || now === 'queued')) return 'resumed';
  if (now === 'failed' && (before === undefined || ['live', 'queued', 'needs', 'retrying'].includes(before))) return 'failed';
  if (now === 'done' && (before === 'live' || before === 'queued' || before === 'needs')) return 'done';
  return null;
}

export interface ThreadEvent {
  bot: string;
  run: string;
  runs: string[];
  title: string;
  event: NotifyEvent;
}

/** Where the user is looking: the chat of `bot`, at `run` (null: the main chat). Null when not looking. */
export type LookingAt = { bot: string; run: string | null; runs: string[] } | null;

/**
 * The events between two overviews. The first overview gives none; `handled`
 * holds the "<bot>:<run>:<event>:<at>" keys already given and is added to.
 */
export function overviewEvents(prev: Overview | null, next: Overview, handled: Set<string>, looking: LookingAt): ThreadEvent[] {
  if (!prev) return [];
  const out: ThreadEvent[] = [];
  for (const [bot, threads] of Object.entries(next.bots)) {
    const before = new Map((prev.bots[bot] ?? []).map((t) => [t.run, notifyState(t)]));
    for (const t of threads) {
      const seen = before.has(t.run);
      if (!seen && !(t.at > prev.at)) continue;
      const event = eventOf(before.get(t.run), notifyState(t));
      if (!event) continue;
      if (t.asked_by && (event === 'done' || event === 'failed')) continue;
      const key = `${bot}:${t.run}:${event}:${t.at}`;
      if (handled.has(key)) continue;
      handled.add(key);
      if (looking && looking.bot === bot && (looking.run === null || looking.run === t.run || looking.runs.includes(t.run))) continue;
      out.push({ bot, run: t.run, runs: t.runs, title: t.title, event });
    }
  }
  return out;
}

// ---- preferences ---------------------------------------------------------------------

export { PRESETS, prefsPreset, readPrefs, type NotifyPrefs } from '../../../model/notifications';

export function allowed(p: NotifyPrefs, event: NotifyEvent): boolean {
  return p.events[event === 'resumed' ? 'limit' : event];
}

export function eventText(event: NotifyEvent, title: string): string {
  switch (event) {
    case 'needs':
      return `Needs you: ${title}`;
    case 'done':
      return `Done: ${title}`;
    case 'failed':
      return `Failed: ${title}`;
    case 'limit':
      return `Paused at plan limit: ${title}`;
    case 'resumed':
      return `Resumed: ${title}`;
    default:
      return `Update: ${title}`;
  }
}

/** Three notifications at most, then one from "Norva" counting the rest. */
export function noticesFor(events: readonly ThreadEvent[], prefs: NotifyPrefs, botName: (id: string) => string | null): Notice[] {
  const wanted = events.flatMap((e) => {
    const name = botName(e.bot);
    return name !== null && allowed(prefs, e.event) ? [{ title: name, body: eventText(e.event, e.title) }] : [];
  });
  const out = wanted.slice(0, 3);
  const more = wanted.length - out.length;
  if (more > 0) out.push({ title: 'Norva', body: more === 1 ? '1 more update from your bots' : `${more} more updates from your bots` });
  return out;
}
