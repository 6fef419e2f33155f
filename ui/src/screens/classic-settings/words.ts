// Pure rules of the settings window.

const s = (n: number) => (n === 1 ? '' : 's');

/** "just now", "<n> minute(s) ago" … "<n> year(s) ago"; null when no time is known. */
export function timeAgo(at: unknown, now = Date.now()): string | null {
  let t: number | null = null;
  if (typeof at === 'number' && at > 0) t = at < 1e12 ? at * 1000 : at;
  else if (typeof at === 'string') {
    const p = Date.parse(at);
    t = Number.isNaN(p) ? null : p;
  }
  if (t === null) return null;
  const sec = (now - t) / 1000;
  if (sec < 45) return 'just now';
  const min = Math.round(sec / 60);
  if (min < 60) return `${min} minute${s(min)} ago`;
  const h = Math.round(min / 60);
  if (h < 24) return `${h} hour${s(h)} ago`;
  const d = Math.round(h / 24);
  if (d < 30) return `${d} day${s(d)} ago`;
  const mo = Math.round(d / 30);
  if (mo < 12) return `${mo} month${s(mo)} ago`;
  const y = Math.round(mo / 12);
  return `${y} year${s(y)} ago`;
}

/** A day field's entry: rounded, at least 1 (at most `max`), or the row's default when unreadable. */
export function dayValue(entry: string, fallback: number, max = Infinity): number {
  const n = Number(entry.trim());
  if (entry.trim() === '' || !Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(1, Math.round(n)));
}

export const everyDays = (n: number) => `${n} day${s(n)}`;

export const TABS = [
  { key: 'general', label: 'General' },
  { key: 'account', label: 'Account' },
  { key: 'agents', label: 'Agents' },
  { key: 'automations', label: 'Automations' },
  { key: 'access', label: 'AI access' },
  { key: 'cloudsync', label: 'Cloud sync' },
] as const;

/** The tabs shown (all, or the listed ones in the window's order) and the one to open. */
export function shownTabs(list: readonly string[] | undefined, current: string): { tabs: (typeof TABS)[number][]; current: string } {
  const tabs = list ? TABS.filter((t) => list.includes(t.key)) : [...TABS];
  const ok = tabs.some((t) => t.key === current);
  return { tabs, current: ok ? current : (tabs[0]?.key ?? 'general') };
}

/** The "Last synced" time: short month, day, two-digit hour and minute. */
export const syncedAt = (t: number | null) =>
  t === null ? 'Never' : new Date(t).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
