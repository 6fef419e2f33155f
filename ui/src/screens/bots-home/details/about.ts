import { apiValue, tokens } from '../routines/rules';
import type { UsageWindow } from '../../../api/replies/botDetails';

// The About group's and the usage line's words.

/** A path with the user's home folder shown as "~" (also a Windows home, either slash). */
export function homeShort(path: string, home: string | null): string {
  if (!home || !path) return path;
  const h = home.replace(/[\\/]+$/, '');
  const norm = (s: string) => s.replace(/\\/g, '/').toLowerCase();
  const win = /^[A-Za-z]:[\\/]/.test(h);
  const same = win ? norm(path).startsWith(norm(h)) : path.startsWith(h);
  if (!same) return path;
  const rest = path.slice(h.length);
  return rest === '' ? '~' : /^[\\/]/.test(rest) ? `~${rest}` : path;
}

const TITLE = "What these runs would cost at API prices, as the AI reported it. On a Claude plan you don't pay this.";

export function usageLine(u: { d7: UsageWindow; today: UsageWindow }): { text: string; title: string } {
  if (u.d7.runs === 0) return { text: 'No runs in the last 7 days', title: TITLE };
  const parts = ['Usage, 7 days', u.d7.tokens !== null && u.d7.tracked > 0 ? `${tokens(u.d7.tokens)} tokens` : 'Not tracked'];
  if (u.d7.cost !== null && u.d7.tracked > 0) parts.push(apiValue(u.d7.cost));
  if (u.today.tracked > 0 && u.today.tokens !== null) parts.push(`Today ${tokens(u.today.tokens)}`);
  return { text: parts.join(' · '), title: u.d7.estimated ? `${TITLE} Estimated from the model's list price.` : TITLE };
}
