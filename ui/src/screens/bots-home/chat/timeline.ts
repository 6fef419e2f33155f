import type { BotMessage, ChatModelView, RunState } from '../../../api/replies/bots';
import { baseName } from '../../../model/fileAddress';
import { DAY_GAP_MS, dayLine, resetWhen } from './text';

// The conversation laid out: messages in order, day lines, decided approvals
// gathered into one line, and the messages that wait taken out to the bottom.

export type Item =
  | { type: 'day'; key: string; text: string }
  | { type: 'message'; key: string; message: BotMessage }
  | { type: 'approvals'; key: string; messages: BotMessage[]; text: string }
  | { type: 'ship'; key: string; run: string };

export interface Waiting {
  message: BotMessage;
  folded: boolean;
  position: number;
}

/** Which user messages wait: folded into the live answer, or queued. Cancelled and dropped ones never do. */
export function waitingOf(messages: readonly BotMessage[], runstate: RunState | null): Map<number, Waiting> {
  const folded = new Set([...(runstate?.live?.followups ?? []), ...(runstate?.running.flatMap((r) => r.followups) ?? [])]);
  const queued = new Map((runstate?.queued ?? []).filter((q) => q.message_id !== null).map((q) => [q.message_id!, q.position]));
  const out = new Map<number, Waiting>();
  for (const m of messages) {
    if (m.role !== 'user' || m.data.cancelled === true || m.data.dropped === true) continue;
    if (folded.has(m.id)) out.set(m.id, { message: m, folded: true, position: 0 });
    else if (queued.has(m.id)) out.set(m.id, { message: m, folded: false, position: queued.get(m.id)! });
  }
  return out;
}

const decided = (m: BotMessage) => !!m.approval?.status && m.approval.status !== 'pending';

const allowed = (m: BotMessage) => m.approval?.status === 'approved';

/** "<n> allowed, <m> denied", "<m> requests closed", "<n> permissions granted". */
export function approvalsLine(ms: readonly BotMessage[]): string {
  const yes = ms.filter(allowed).length;
  const no = ms.length - yes;
  if (yes > 0 && no > 0) return `${yes} allowed, ${no} denied`;
  if (yes === 0) return `${no} ${no === 1 ? 'request' : 'requests'} closed`;
  return `${yes} ${yes === 1 ? 'permission' : 'permissions'} granted`;
}

/** What the user decided on one request, in the words the folded line lists. */
export function decisionWords(m: BotMessage): string {
  const card = m.approval;
  switch (card?.status) {
    case 'superseded':
      return 'Replaced by a newer request';
    case 'expired':
      return 'Ended before you answered';
    case 'edit_requested':
      return 'You asked for changes';
    case 'approved': {
      if (card?.job_id) return 'Allowed for this task';
      const decision = card?.decision;
      return decision === 'app' ? 'All actions in this app allowed' : decision === 'always' ? 'Allowed from now on' : 'Allowed once';
    }
    default:
      return 'Denied';
  }
}

/**
 * The items of the pane, top to bottom (the waiting rows come separately).
 * A session note that names a shown message stands right before it;
 * `shipAfter` names the messages a thread's ship panel follows.
 */
export function layout(
  messages: readonly BotMessage[],
  waiting: ReadonlyMap<number, Waiting>,
  now: number,
  locale?: string,
  shipAfter: ReadonlyMap<number, string> = new Map(),
): Item[] {
  const shown = messages.filter((m) => !waiting.has(m.id));
  const ids = new Set(shown.map((m) => m.id));
  const before = new Map<number, BotMessage[]>();
  const ordered: BotMessage[] = [];
  for (const m of shown) {
    const target = m.role === 'system' && m.data.marker === 'session' ? (m.data.before ?? null) : null;
    if (target !== null && ids.has(target) && target !== m.id) {
      const list = before.get(target) ?? [];
      list.push(m);
      before.set(target, list);
    }
  }
  const movedNotes = new Set([...before.values()].flat().map((m) => m.id));
  for (const m of shown) {
    if (movedNotes.has(m.id)) continue;
    ordered.push(...(before.get(m.id) ?? []), m);
  }
  const items: Item[] = [];
  let prevAt: number | null = null;
  for (const m of ordered) {
    if (prevAt !== null && m.created_at - prevAt > DAY_GAP_MS) items.push({ type: 'day', key: `day-${m.id}`, text: dayLine(m.created_at, now, locale) });
    prevAt = m.created_at;
    const last = items[items.length - 1];
    if (decided(m)) {
      if (last?.type === 'approvals') {
        last.messages.push(m);
        last.text = approvalsLine(last.messages);
      } else items.push({ type: 'approvals', key: `ap-${m.id}`, messages: [m], text: approvalsLine([m]) });
    } else items.push({ type: 'message', key: String(m.id), message: m });
    const ship = shipAfter.get(m.id);
    if (ship) items.push({ type: 'ship', key: `ship-${ship}`, run: ship });
  }
  return items;
}

// ---- the thread's own copy -------------------------------------------------------------

/** "<project> · <branch> from <base>" when the newest answer worked on the thread's own copy of a project. */
export function copyLine(messages: readonly BotMessage[], projectHome: string | null): { text: string; title: string } | null {
  const newest = [...messages].reverse().find((m) => m.role === 'bot');
  const copy = newest?.data.copy;
  if (!copy) return null;
  const project = copy.project ?? (projectHome ? baseName(projectHome) : null);
  const from = copy.base ? ` from ${copy.base}` : '';
  return {
    text: `${project ? `${project} · ` : ''}${copy.branch}${from}`,
    title: `This thread works on its own copy of ${project ?? 'the project'}, on the branch ${copy.branch}${copy.base ? `, made from ${copy.base}` : ''}. Your own folder is not touched until you ship.`,
  };
}

// ---- the usage-limit card -------------------------------------------------------

export interface LimitCard {
  /** One line instead of the card, when the work went on. */
  line: string | null;
  message: string;
  note: string | null;
  pending: boolean;
  offer: { ai: string; name: string } | null;
}

export function limitCard(m: BotMessage, now: number, locale?: string): LimitCard {
  const d = m.data;
  const e = d.error;
  const retryAt = d.retry_at ?? null;
  const pending = retryAt !== null && d.retry_cancelled !== true && d.retried !== true;
  const failover = e?.failover ?? null;
  const offer = e?.offer ?? null;
  let line: string | null = null;
  if (failover && pending) line = `${failover.from ?? 'It'} hit its plan limit. Continued on ${failover.to ?? 'another AI'}.`;
  else if (d.retried === true) {
    if (failover) line = `${failover.from ?? 'It'} hit its plan limit. Continued on ${failover.to ?? 'another AI'}.`;
    else line = d.resumed_at !== undefined ? `Hit the plan limit, picked it up again at ${resetWhen(d.resumed_at, now, locale)}.` : 'Hit the plan limit, picked it up again.';
  }
  const note = pending
    ? d.retry_known === false
      ? `Reset time unknown. I'll try again at ${resetWhen(retryAt ?? now, now, locale)}, and keep trying.`
      : `Paused until ${resetWhen(retryAt ?? now, now, locale)}, I'll pick it up then.`
    : d.retry_cancelled === true
      ? "Won't resume by itself. Try again when you're ready."
      : (e?.hint ?? null);
  return {
    line,
    message: e?.message ?? 'Hit the plan limit.',
    note,
    pending,
    offer: d.retried === true ? null : offer,
  };
}

// ---- rewind --------------------------------------------------------------------------

/**
 * Whether a user message offers "Edit" (rewind), and whether its thread works now. Only a question
 * whose key through the run aliases is its thread's key offers it, not one joined to a thread
 * titled alike: rewinding that would replace another thread's work.
 */
export function rewindOffer(m: BotMessage, keys: ReadonlyMap<number, string | null>, aliased: ReadonlyMap<number, string | null>, busyRuns: ReadonlySet<string>): 'no' | 'busy' | 'yes' {
  if (m.role !== 'user' || m.data.ask_run_id !== undefined || m.data.cancelled === true || m.data.dropped === true) return 'no';
  const key = keys.get(m.id) ?? null;
  if (key === null || key !== (aliased.get(m.id) ?? null)) return 'no';
  return busyRuns.has(key) ? 'busy' : 'yes';
}

export function rewindError(code: string): string {
  if (code === 'thread_busy') return 'Wait for the bot to finish, or stop it first.';
  if (code === 'rewind_target_not_found') return "That message is gone, so it can't be edited.";
  return code || "That didn't send. Try again.";
}

// ---- the working line ----------------------------------------------------------------

export function workingStatus(m: BotMessage | null, liveStatus: string | null, liveText: boolean): string {
  if (liveStatus) return liveStatus;
  const steps = m?.data.steps ?? [];
  const last = steps[steps.length - 1];
  const label = last ? last.label ?? last.name : null;
  if (label) return label;
  return liveText ? 'Writing' : 'Thinking';
}

export function moreWorking(n: number): string {
  if (n <= 0) return '';
  return n === 1 ? '1 more thread working' : `${n} more threads working`;
}

// ---- another model after an unsupported-model error ------------------------------------

/** The failing AI's first four models, the ones the card offers to switch to. */
export function retryModels(view: ChatModelView, ai: string): { id: string; label: string }[] {
  const group = view.groups.find((g) => g.ai === ai);
  return group ? group.models.slice(0, 4).map(({ id, label }) => ({ id, label })) : [];
}
