import type { ApprovalItem } from '../../../api/replies/approvals';
import type { OpenThread } from '../useBotsHome';

// Requests of other bots that this bot's work led to: a bot asked another
// one, and that one now waits on the user. They are shown at the end of the
// asking conversation, so the user sees what holds this work up.

/** The runs whose asks count: the focused thread's, any run in the main chat (null), none in a new thread. */
export function focusRuns(open: OpenThread): ReadonlySet<string> | null {
  if (open === null) return null;
  if (open === 'new') return new Set();
  return new Set([open.run, ...open.runs]);
}

export function requestsFromOthers(items: readonly ApprovalItem[], botId: string, runs: ReadonlySet<string> | null): ApprovalItem[] {
  return items.filter(
    (i) => i.kind === 'request' && i.bot.id !== botId && i.origins.some((o) => o.bot_id === botId && (runs === null || runs.has(o.run_id))),
  );
}
