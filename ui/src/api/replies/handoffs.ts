import { isObj, objects, str } from '../../lib/json';

// The reply of `bots_delegations`: the work one bot's runs handed to other
// bots, by asking run. A field of the wrong type reads as its default.

export interface Delegation {
  /** The bot that was asked; an id of "" when the stand-in no longer knows it. */
  bot: { id: string; name: string };
  /** Its run, "" before it has one. */
  run_id: string;
  ask: string;
  answer: string;
  status: string;
  step: { name: string; label: string } | null;
  error: string;
  /** Approvals it waits on; one without an id cannot be reviewed and is left out. */
  approvals: { id: string; title: string }[];
  started_at: number | null;
  ended_at: number | null;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

function readDelegation(d: Record<string, unknown>): Delegation {
  const bot = isObj(d.bot) ? d.bot : {};
  return {
    bot: { id: str(bot.id) ?? '', name: str(bot.name) || 'A bot' },
    run_id: str(d.run_id) ?? '',
    ask: str(d.ask) ?? '',
    answer: str(d.answer) ?? '',
    status: str(d.status) ?? '',
    step: isObj(d.step) ? { name: str(d.step.name) ?? '', label: str(d.step.label) ?? '' } : null,
    error: str(d.error) ?? '',
    approvals: objects(d.approvals).flatMap((a) => {
      const id = str(a.id);
      return id ? [{ id, title: str(a.title) ?? '' }] : [];
    }),
    started_at: num(d.started_at),
    ended_at: num(d.ended_at),
  };
}

/** `bots_delegations`: the hand-offs of the asking run `run`. */
export function readDelegations(reply: unknown, run: string): Delegation[] {
  return objects(isObj(reply) ? reply[run] : null).map(readDelegation);
}
