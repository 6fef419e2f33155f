import type { Delegation } from '../../../api/replies/handoffs';
import type { Step } from '../../../api/replies/bots';

export type { Delegation };

// Work one bot handed to others: each hand-off's state and line, and the
// summary of a group of them.

export type HandoffState = 'needs' | 'working' | 'queued' | 'done' | 'failed' | 'paused' | 'stopped';

export const STATE_LABEL: Record<HandoffState, string> = {
  queued: 'Queued', working: 'Working', needs: 'Needs you', done: 'Done', failed: 'Failed', stopped: 'Stopped', paused: 'Paused',
};

/** Whether a message's steps include the ask-another-bot tool. */
export function asksBots(steps: readonly Pick<Step, 'name'>[]): boolean {
  return steps.some((s) => /^mcp__norva[^_]*__ask_bot$/.test(s.name));
}

export function handoffState(d: Pick<Delegation, 'approvals' | 'status'>): HandoffState {
  if (d.approvals.length > 0) return 'needs';
  switch (d.status) {
    case 'working':
    case 'queued':
    case 'done':
      return d.status;
    case 'error':
      return 'failed';
    case 'waiting_limit':
      return 'paused';
    default:
      return 'stopped';
  }
}

export const isActive = (s: HandoffState) => s === 'queued' || s === 'working' || s === 'needs';

const MARKUP = /[*_#>`~[\]]/g;

export function firstLine(t: string): string {
  return (
    t
      .split('\n')
      .map((l) => l.trim())
      .find(Boolean) ?? ''
  );
}

/** The first line of an answer without title markers, markup characters and link targets. */
export function plainLine(t: string): string {
  const cleaned = t.replace(/\[\[title:[^\]]*\]\]/g, '').replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
  return firstLine(cleaned).replace(MARKUP, '').trim();
}

export function askLine(ask: string): { text: string; cut: boolean } {
  const line = firstLine(ask).replace(MARKUP, '').trim();
  const cut = line.length > 140 || ask.trim() !== firstLine(ask);
  return { text: line.length > 140 ? `${line.slice(0, 139)}…` : line, cut };
}

export function handoffLine(d: Delegation): string {
  const s = handoffState(d);
  switch (s) {
    case 'needs':
      return d.approvals.length === 1 ? `Wants your OK: ${d.approvals[0]!.title}` : `${d.approvals.length} things need your OK`;
    case 'working':
      return d.step?.label || 'On it';
    case 'queued':
      return 'Waiting to start';
    case 'done':
      return plainLine(d.answer) || 'Finished, with no written answer';
    case 'failed': {
      const e = firstLine(d.error);
      return e ? `Did not finish: ${e}` : 'Did not finish';
    }
    case 'paused':
      return 'Paused at a usage limit';
    default:
      return 'Stopped before it finished';
  }
}

/** Empty while queued; from the start to now while active, else to the end. */
export function duration(d: Delegation, now: number): string {
  const s = handoffState(d);
  if (s === 'queued' || d.started_at === null) return '';
  const end = isActive(s) ? now : (d.ended_at ?? now);
  const secs = Math.max(0, Math.round((end - d.started_at) / 1000));
  if (secs < 60) return `${secs}s`;
  const m = Math.floor(secs / 60);
  if (m < 60) return `${m}m ${secs % 60}s`;
  return `${Math.floor(m / 60)}h ${m % 60}m`;
}

export function groupSummary(list: readonly Delegation[]): { line: string; state: HandoffState; start: number | null; end: number | null; active: boolean } {
  const states = list.map(handoffState);
  const n = (...which: HandoffState[]) => states.filter((s) => which.includes(s)).length;
  const parts: string[] = [];
  const needs = n('needs');
  if (needs > 0) parts.push(`${needs} ${needs === 1 ? 'needs' : 'need'} you`);
  if (n('working') > 0) parts.push(`${n('working')} working`);
  if (n('queued') > 0) parts.push(`${n('queued')} queued`);
  if (n('done') > 0) parts.push(`${n('done')} done`);
  if (n('failed') > 0) parts.push(`${n('failed')} did not finish`);
  if (n('stopped', 'paused') > 0) parts.push(`${n('stopped', 'paused')} stopped`);
  const state: HandoffState = needs > 0 ? 'needs' : n('working', 'queued') > 0 ? 'working' : n('failed') > 0 ? 'failed' : 'done';
  const active = states.some(isActive);
  const starts = list.map((d) => d.started_at).filter((x): x is number => x !== null);
  const ends = list.map((d) => d.ended_at).filter((x): x is number => x !== null);
  return {
    line: parts.join(', '),
    state,
    active,
    start: starts.length > 0 ? Math.min(...starts) : null,
    end: active ? null : ends.length > 0 ? Math.max(...ends) : null,
  };
}

/** Whether to ask again in 4 s. */
export function keepPolling(streaming: boolean, list: readonly Delegation[] | null): boolean {
  return streaming || list === null || list.some((d) => isActive(handoffState(d)));
}

// ---- "Review and approve" ------------------------------------------------------------

/** Marks the card of an approval request in the conversation with the request's id. */
export const APPROVAL_CARD_ATTR = 'data-approval-id';

/** The first card under `root` of one of these requests, in the hand-off's order. */
export function approvalCard(root: ParentNode, ids: readonly string[]): HTMLElement | null {
  const cards = Array.from(root.querySelectorAll<HTMLElement>(`[${APPROVAL_CARD_ATTR}]`));
  for (const id of ids) {
    const card = cards.find((c) => c.getAttribute(APPROVAL_CARD_ATTR) === id);
    if (card) return card;
  }
  return null;
}

/** Brings the requests' cards into view when the conversation shows them; else the Approvals screen opens. */
export function reviewApprovals(root: ParentNode, ids: readonly string[], openApprovals: () => void): void {
  const card = approvalCard(root, ids);
  if (!card) {
    openApprovals();
    return;
  }
  card.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
  // Keyboard users land on the card they were sent to.
  if (!card.hasAttribute('tabindex')) card.tabIndex = -1;
  card.focus({ preventScroll: true });
}
