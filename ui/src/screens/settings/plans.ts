import type { Accounts, Provider } from '../../components/plan-usage/accounts';

// The rules of the "Your plans" panel: which providers it lists, the order
// sent when an account moves, what a rename sends and the sign-in answers.

export const LABEL_MAX = 40;

/** Providers that are installed or hold more than one account. */
export const plansProviders = (a: Accounts | null): Provider[] => (a?.providers ?? []).filter((p) => p.installed || p.accounts.length > 1);

/** The account ids with the one at `index` swapped with its neighbour; null when it cannot move that way. */
export function movedOrder(ids: readonly string[], index: number, by: -1 | 1): string[] | null {
  const to = index + by;
  if (index < 0 || index >= ids.length || to < 0 || to >= ids.length) return null;
  const out = [...ids];
  [out[index], out[to]] = [out[to]!, out[index]!];
  return out;
}

/** The label a rename sends, or null when nothing is to be sent (unchanged or empty). */
export function renameTo(typed: string, old: string): string | null {
  const label = typed.trim().slice(0, LABEL_MAX);
  return label && label !== old ? label : null;
}

/** The words under a provider after a sign-in was asked for. */
export function signinAnswer(reply: unknown, name: string): { text: string; command: string | null } {
  const r = reply !== null && typeof reply === 'object' ? (reply as Record<string, unknown>) : {};
  if (r.manual === true && typeof r.command === 'string')
    return { text: `Norva couldn't open a terminal here. Paste this into one to sign in to ${name}, then press Refresh.`, command: r.command };
  if (r.ok === false) {
    if (r.error === 'not_installed') return { text: 'The app is not installed on this computer, so there is nothing to sign in to.', command: null };
    if (r.error === 'unsupported_platform') return { text: "Norva can't open a sign-in window on this system.", command: null };
    return { text: "That didn't work. Try again.", command: null };
  }
  return { text: 'A terminal window opened with the sign-in. Finish it there, then press Refresh.', command: null };
}

export const removeQuestion = (label: string, name: string) => `Remove ${label}? Norva signs ${name} out of it on this computer. Your main account stays as it is.`;
