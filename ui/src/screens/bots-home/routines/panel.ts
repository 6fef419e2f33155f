import type { Run } from '../../../api/replies/routines';
import { parseRules, ruleTimes } from './schedule';

// The routine panel's rules: which times can be edited, and the message
// that asks a bot to fix a routine that failed.

/** The times of a routine whose every rule is daily, weekly or monthly without a fixed start; else null. */
export function editableTimes(rrule: string | null): string[] | null {
  if (!rrule) return null;
  const rules = parseRules(rrule);
  if (rules.length === 0) return null;
  const ok = rules.every((r) => ['DAILY', 'WEEKLY', 'MONTHLY'].includes(r.get('FREQ') ?? '') && !r.has('DTSTART') && !r.has('COUNT'));
  if (!ok) return null;
  return [...new Set(rules.flatMap(ruleTimes))].sort();
}

export function fixRequest(name: string, last: Run | null): string {
  const why = last?.error_text || last?.error_code || 'it stopped before finishing';
  return `Your routine "${name}" didn't finish last time (${why}). Please look into it, fix it, and tell me what you changed.`;
}

/** The bot that sets routines up: the standard bot, else the first of team "lead", else the first bot. */
export function leadBot<B extends { is_standard: boolean; team: string | null }>(bots: B[]): B | null {
  return bots.find((b) => b.is_standard) ?? bots.find((b) => b.team === 'lead') ?? bots[0] ?? null;
}

/** A new routine's save error in words. */
export function newRoutineError(error: string): string {
  if (error === 'schedule_not_understood') return 'I could not read that schedule. Try "Every weekday at 09:00".';
  return error || 'Could not save it.';
}

export interface OwnContext {
  brief: string;
  apps: string[];
  folder: string;
}

const sameSet = (a: string[], b: string[]) => {
  const x = [...new Set(a)].sort();
  const y = [...new Set(b)].sort();
  return x.length === y.length && x.every((v, i) => v === y[i]);
};

/** Whether the own context differs from the held one: brief and folder trimmed, apps as a set. */
export function contextChanged(held: OwnContext, draft: OwnContext): boolean {
  return held.brief.trim() !== draft.brief.trim() || held.folder.trim() !== draft.folder.trim() || !sameSet(held.apps, draft.apps);
}

export const hasOwnContext = (c: OwnContext) => c.brief.trim() !== '' || c.apps.length > 0 || c.folder.trim() !== '';
