import { providerOf, type Account, type Accounts, type UsageWindow } from './accounts';

// The words of plan usage: when a window resets, how full each window of an
// account is, the one-line summary beside an assistant, and the plan named
// in an engine's summary line.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "resets now", "resets in 2h 5m", "resets in 2h", "resets in 40m", or "resets Mon, Jun 3". */
export function resetText(resetsAt: number, now: number = Date.now()): string {
  const left = resetsAt - now;
  if (left <= MINUTE) return 'resets now';
  if (left < DAY) {
    const minutes = Math.round(left / MINUTE);
    const h = Math.floor(minutes / 60);
    const m = minutes % 60;
    if (h === 0) return `resets in ${m}m`;
    return m === 0 ? `resets in ${h}h` : `resets in ${h}h ${m}m`;
  }
  return `resets ${new Date(resetsAt).toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric' })}`;
}

const timeOfDay = (at: number) => new Date(at).toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });

/** A limit's end: the time when it is today, else the short weekday and the time. */
export function limitTimeText(at: number, now: number = Date.now()): string {
  const d = new Date(at);
  const t = timeOfDay(at);
  return d.toDateString() === new Date(now).toDateString() ? t : `${d.toLocaleDateString('en-US', { weekday: 'short' })} ${t}`;
}

export type BarLevel = 'ok' | 'high' | 'full';

export interface WindowLine {
  id: string;
  label: string;
  /** Rounded and kept within 0..100. */
  percent: number;
  level: BarLevel;
  used: string;
  reset: string;
}

const percentOf = (w: UsageWindow) => Math.min(100, Math.max(0, Math.round(w.usedPercent ?? 0)));

function windowLine(w: UsageWindow, now: number): WindowLine {
  const percent = percentOf(w);
  return {
    id: w.id,
    label: w.label,
    percent,
    level: percent >= 90 ? 'full' : percent >= 70 ? 'high' : 'ok',
    used: w.idle ? 'Not started' : `${percent}% used`,
    reset: w.idle ? 'starts with your next message' : w.resetsAt !== null ? resetText(w.resetsAt, now) : '',
  };
}

/** How one account's plan stands: a sentence, or one line per usage window. */
export type AccountUsage = { text: string } | { windows: WindowLine[] };

const REASON_TEXTS: Record<string, (name: string) => string> = {
  not_signed_in: () => 'Not signed in yet.',
  not_subscription: () => 'Signed in with an API key, so there is no plan limit to show.',
  unsupported: (name) => `This version of ${name} can't report plan usage. Updating it should fix that.`,
  timed_out: () => "Didn't answer in time. Try Refresh.",
  not_installed: (name) => `${name} isn't installed.`,
  not_supported: (name) => `Usage not available for ${name} yet.`,
};

export function accountUsage(account: Account, providerName: string, now: number = Date.now()): AccountUsage {
  if (!account.isDefault && !account.signedIn) return { text: REASON_TEXTS.not_signed_in!(providerName) };
  const usage = account.usage;
  if (!usage) return { text: 'Checking…' };
  if (!usage.available) {
    const text = (usage.reason !== null && REASON_TEXTS[usage.reason]) || (() => "Couldn't read usage right now.");
    return { text: text(providerName) };
  }
  if (usage.windows.length === 0) return { text: 'No limits reported for this plan.' };
  return { windows: usage.windows.map((w) => windowLine(w, now)) };
}

/** A time of the model menu: a limit's end as `limitTimeText` writes it, but "tomorrow <time>" for tomorrow. */
function dayTime(at: number, now: number): string {
  const tomorrow = new Date(now);
  tomorrow.setDate(tomorrow.getDate() + 1);
  return new Date(at).toDateString() === tomorrow.toDateString() ? `tomorrow ${timeOfDay(at)}` : limitTimeText(at, now);
}

/**
 * How much of one account's plan is left, as the model menu writes it beside
 * a row or an account button: "limit, resets <time>", "at limit", "<n>% left",
 * or null when nothing says; `atLimit` marks the account.
 */
export function planLeft(account: Pick<Account, 'limitedUntil' | 'usage'>, now: number = Date.now()): { text: string; atLimit: boolean } | null {
  if (account.limitedUntil !== null && account.limitedUntil > now) return { text: `limit, resets ${dayTime(account.limitedUntil, now)}`, atLimit: true };
  const counted = (account.usage?.windows ?? []).filter((w) => !w.idle && w.id !== 'extra_usage' && w.usedPercent !== null);
  if (counted.length === 0) return null;
  const most = counted.reduce((a, b) => ((b.usedPercent ?? 0) > (a.usedPercent ?? 0) ? b : a));
  const used = most.usedPercent ?? 0;
  if (used >= 100) return { text: most.resetsAt !== null ? `limit, resets ${dayTime(most.resetsAt, now)}` : 'at limit', atLimit: true };
  return { text: `${Math.round(100 - used)}% left`, atLimit: false };
}

export interface UsageLinePart {
  text: string;
  title?: string;
}

const LINE_REASONS: Record<string, (name: string) => string> = {
  not_supported: (name) => `Usage not available for ${name} yet`,
  not_signed_in: () => 'Plan usage shows once signed in',
  not_subscription: () => 'API key, no plan limit',
};

/**
 * The short plan line beside an assistant, from its provider's first
 * account; null while the accounts are not loaded or it is not installed.
 */
export function usageLine(accounts: Accounts | null, aiId: string, now: number = Date.now()): UsageLinePart[] | null {
  const key = providerOf(aiId);
  const provider = accounts?.providers.find((p) => p.provider === key);
  if (!provider || !provider.installed) return null;
  const [first, ...others] = provider.accounts;
  const parts: UsageLinePart[] = [];
  const usage = first?.usage ?? null;
  if (!usage) {
    parts.push({ text: 'Checking plan…' });
  } else if (!usage.available) {
    const text = (usage.reason !== null && LINE_REASONS[usage.reason]) || (() => 'Plan usage not available right now');
    parts.push({ text: text(provider.name) });
  } else if (usage.windows.length === 0) {
    parts.push({ text: 'No plan limits reported' });
  } else {
    usage.windows.forEach((w, i) => {
      if (i > 0) parts.push({ text: '·' });
      const p = percentOf(w);
      const reset = w.resetsAt !== null ? resetText(w.resetsAt, now) : '';
      parts.push(
        w.idle
          ? { text: `${w.label} not started`, title: `${w.label}: not started` }
          : { text: `${w.label} ${p}% used`, title: reset ? `${w.label}: ${p}% used, ${reset}` : `${w.label}: ${p}% used` },
      );
    });
  }
  if (others.length > 0) parts.push({ text: `+${others.length} ${others.length === 1 ? 'account' : 'accounts'}` });
  return parts;
}

const SIGNED_IN_AS = /signed in as (\S+@[^\s()]+) \(([^()]+?) plan\)/i;

/**
 * An engine's summary with the plan of the matching account (same e-mail, or
 * the only account) when the summary names another one.
 */
export function planInSummary(summary: string, accounts: Account[]): string {
  const m = SIGNED_IN_AS.exec(summary);
  if (!m) return summary;
  const [whole, email, plan] = m as unknown as [string, string, string];
  const match = accounts.find((a) => a.email !== null && a.email.toLowerCase() === email.toLowerCase()) ?? (accounts.length === 1 ? accounts[0] : undefined);
  if (!match?.plan || match.plan.toLowerCase() === plan.toLowerCase()) return summary;
  return summary.replace(whole, whole.replace(`(${plan} plan)`, `(${match.plan} plan)`));
}
