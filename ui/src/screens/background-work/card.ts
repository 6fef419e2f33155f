import { readCoverage, type Coverage } from '../../api/replies/building';
import { formatCount } from '../../lib/format';
import { counted } from '../../model/counts';
import { engineReasonText } from '../../model/engineReasons';

// The card that says why memories are not being built. Its state comes from
// the last coverage reading; the user's "×" hides one exact situation (its
// signature) and the card returns as soon as anything in it changes.

export type CardState = 'error' | 'no_engine' | 'resume';

export interface Card {
  state: CardState;
  reason: string | null;
  pending: number;
  failed: number;
  transientFailed: number;
  workerPhase: string | null;
  workerError: string | null;
  engineWaitUntil: number | null;
  /** Memories already built: an outage then stops adding to them, it did not keep them from being built. */
  memories: number;
}

export function cardOf(c: Coverage | null): Card | null {
  if (!c) return null;
  let state: CardState | null = null;
  if (c.workerPhase === 'error') state = 'error';
  else if (c.workerPhase !== 'running') {
    if (!c.engineUsable && (c.pending > 0 || c.failed > 0)) state = 'no_engine';
    else if (c.transientFailed > 0) state = 'resume';
  }
  if (state === null) return null;
  return {
    state,
    reason: c.engineReason,
    pending: c.pending,
    failed: c.failed,
    transientFailed: c.transientFailed,
    workerPhase: c.workerPhase,
    workerError: c.workerError,
    engineWaitUntil: c.engineWaitUntil,
    memories: c.memoriesActive,
  };
}

/** What the "×" hides: the card comes back when any of these change. */
export function cardSignature(card: Card): string {
  return JSON.stringify([card.state, card.reason, card.pending, card.failed, card.transientFailed, card.workerPhase]);
}

export interface CardModel {
  /** The last coverage reading the card goes by (replies while the brain is down are ignored). */
  coverage: Coverage | null;
  dismissed: string | null;
}

export type CardEvent =
  | { type: 'reply'; reply: unknown }
  | { type: 'dismiss' }
  /** A retry or resume was accepted: the worker counts as running until the next reading. */
  | { type: 'restarted' };

export const initialCard: CardModel = { coverage: null, dismissed: null };

export function cardReducer(m: CardModel, e: CardEvent): CardModel {
  switch (e.type) {
    case 'reply': {
      const coverage = readCoverage(e.reply);
      return coverage ? { ...m, coverage } : m;
    }
    case 'dismiss': {
      const card = cardOf(m.coverage);
      return card ? { ...m, dismissed: cardSignature(card) } : m;
    }
    case 'restarted':
      return m.coverage ? { ...m, coverage: { ...m.coverage, workerPhase: 'running' } } : m;
  }
}

/** The card shown for a model, or null. */
export function shownCard(m: CardModel): Card | null {
  const card = cardOf(m.coverage);
  return card && cardSignature(card) !== m.dismissed ? card : null;
}

export const reasonText = engineReasonText;

// Counted as notes, as every other line about the build counts what it reads.
const waitingLine = (n: number) => `${formatCount(n)} note${n === 1 ? ' is' : 's are'} waiting.`;

// Reasons of an AI that is set up but not answering: setting it up again is not what it needs.
const AWAY = new Set(['ollama_not_running']);

export interface CardWords {
  title: string;
  lines: string[];
  action: { label: string; busy: string; does: 'retry' | 'settings' } | null;
}

export function cardWords(card: Card, clock: (ms: number) => string = hourMinute): CardWords {
  const n = card.failed > 0 ? card.failed : card.pending;
  switch (card.state) {
    case 'error':
      return {
        title: 'Building your memories ran into a problem.',
        lines: [`${card.workerError ? card.workerError.slice(0, 120) : 'The build stopped before finishing.'} Nothing was lost.`],
        action: { label: 'Retry', busy: 'Retrying...', does: 'retry' },
      };
    case 'no_engine':
      if (card.reason === 'engine_resting') {
        const when = card.engineWaitUntil !== null ? ` around ${clock(card.engineWaitUntil)}` : ' when it resets';
        return {
          title: 'Your AI has reached its plan limit.',
          lines: [`${waitingLine(n)} Memories resume on their own${when}.`],
          action: null,
        };
      }
      return {
        title: card.memories > 0 ? "Norva can't add to your memories right now." : "Norva hasn't built your file memories yet.",
        lines: [reasonText(card.reason), card.reason !== null && AWAY.has(card.reason) ? `${waitingLine(n)} They are read once it runs again.` : waitingLine(n)],
        action: card.reason !== null && AWAY.has(card.reason) ? null : { label: 'Set up your AI', busy: 'Set up your AI', does: 'settings' },
      };
    case 'resume':
      return {
        title: `${counted(card.transientFailed, 'note')} couldn't be added last time.`,
        lines: ['Your AI is ready now. Resume to finish building your memories. Nothing was lost.'],
        action: { label: 'Resume', busy: 'Resuming...', does: 'retry' },
      };
  }
}

export function hourMinute(ms: number): string {
  return new Date(ms).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
}
