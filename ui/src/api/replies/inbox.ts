import { isObj, objects, type Obj } from '../../lib/json';

// `inbox_list`: the raw items the inbox screen turns into cards, and the
// counts it reports to the frame. Items are kept as the brain sent them: the
// card builders read each field with its own fallbacks.

export interface Inbox {
  approvals: Obj[];
  questions: Obj[];
  counts: { approvals: number; questions: number; total: number };
}

const whole = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : null);

/** The inbox, or null when the reply is a failure (the screen keeps what it had). */
export function readInbox(reply: unknown): Inbox | null {
  if (!isObj(reply) || reply.ok === false || reply.unavailable === true) return null;
  const withId = (v: unknown) => objects(v).filter((o) => typeof o.id === 'string' || typeof o.id === 'number');
  const approvals = withId(reply.approvals);
  const questions = withId(reply.questions);
  const c = isObj(reply.counts) ? reply.counts : {};
  const a = whole(c.approvals) ?? approvals.length;
  const q = whole(c.questions) ?? questions.length;
  return { approvals, questions, counts: { approvals: a, questions: q, total: whole(c.total) ?? a + q } };
}
