import { failureOf } from '../api/call';
import { isObj } from '../lib/json';

// `local_models_set` answers the settings as they stand even when the brain
// server refused the change (the refusal's own words do not come back), so a
// save is judged by what the answer shows.

type Same = (saved: unknown, sent: unknown) => boolean;

/** Two addresses that name the same place ("http://h:1/" and "http://h:1"). */
export const sameAddress: Same = (saved, sent) => {
  if (typeof saved !== 'string' || typeof sent !== 'string') return saved === sent;
  try {
    return new URL(saved).href === new URL(sent.trim()).href;
  } catch {
    return saved === sent;
  }
};

/**
 * Whether the answer shows what was sent. A view without settings says
 * nothing either way; a failure or the offline view is a save that did not
 * happen; `same` compares the keys the server writes in its own form.
 */
export function savedChoice(reply: unknown, sent: Record<string, unknown>, same: Record<string, Same> = {}): boolean {
  if (failureOf(reply)) return false;
  if (!isObj(reply) || !isObj(reply.settings)) return true;
  const settings = reply.settings;
  return Object.entries(sent).every(([k, v]) => settings[k] === undefined || (same[k] ?? Object.is)(settings[k], v));
}
