// A routine's schedule in words, read from its recurrence rules (several
// rules joined by "|" for several times a day). Shared by every list and
// panel that names when a routine runs.

const DAY_NAMES: Record<string, string> = { MO: 'Monday', TU: 'Tuesday', WE: 'Wednesday', TH: 'Thursday', FR: 'Friday', SA: 'Saturday', SU: 'Sunday' };
const WEEKDAYS = ['MO', 'TU', 'WE', 'TH', 'FR'];
const SHORT_DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const pad = (n: number) => String(n).padStart(2, '0');
const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

type Rule = Map<string, string>;

function parseRule(text: string): Rule {
  const rule: Rule = new Map();
  for (const pair of text.split(';')) {
    const at = pair.indexOf('=');
    if (at > 0) rule.set(pair.slice(0, at).trim().toUpperCase(), pair.slice(at + 1).trim().toUpperCase());
  }
  return rule;
}

const numbers = (v: string | undefined) => (v ? v.split(',').map((x) => Number(x)).filter((n) => Number.isInteger(n) && n >= 0) : []);

/** Every BYHOUR combined with every BYMINUTE (default 0), as sorted "HH:MM" without repeats. */
export function ruleTimes(rule: Rule): string[] {
  const hours = numbers(rule.get('BYHOUR')).filter((h) => h < 24);
  const minutes = numbers(rule.get('BYMINUTE')).filter((m) => m < 60);
  const ms = minutes.length > 0 ? minutes : [0];
  return [...new Set(hours.flatMap((h) => ms.map((m) => `${pad(h)}:${pad(m)}`)))].sort();
}

/** "a", "a and b", "a, b and c". */
export function joinAnd(items: string[]): string {
  return items.length <= 1 ? (items[0] ?? '') : `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`;
}

export function ordinal(n: number): string {
  const teen = n % 100 >= 11 && n % 100 <= 13;
  const suffix = teen ? 'th' : n % 10 === 1 ? 'st' : n % 10 === 2 ? 'nd' : n % 10 === 3 ? 'rd' : 'th';
  return `${n}${suffix}`;
}

export function parseRules(rrule: string): Rule[] {
  return rrule.split('|').map((r) => r.trim()).filter(Boolean).map(parseRule);
}

function oneRule(rule: Rule): string | null {
  const interval = Math.max(1, Number(rule.get('INTERVAL') ?? '1') || 1);
  const times = ruleTimes(rule);
  const at = times.length > 0 ? ` at ${joinAnd(times)}` : '';
  switch (rule.get('FREQ')) {
    case 'MINUTELY':
      return interval === 1 ? 'Every minute' : `Every ${interval} minutes`;
    case 'HOURLY':
      return interval === 1 ? 'Every hour' : `Every ${interval} hours`;
    case 'DAILY':
      return `${interval === 1 ? 'Daily' : `Every ${interval} days`}${at}`;
    case 'WEEKLY': {
      const days = (rule.get('BYDAY') ?? '').split(',').filter((d) => d in DAY_NAMES);
      const set = new Set(days);
      const words =
        days.length === 0
          ? 'Weekly'
          : set.size === 5 && WEEKDAYS.every((d) => set.has(d))
            ? 'Weekdays'
            : set.size === 7
              ? 'Daily'
              : set.size === 1
                ? `Every ${DAY_NAMES[days[0]!]}`
                : [...set].map((d) => DAY_NAMES[d]!.slice(0, 3)).join(', ');
      return `${words}${at}`;
    }
    case 'MONTHLY': {
      const days = numbers(rule.get('BYMONTHDAY')).filter((d) => d >= 1 && d <= 31);
      return `Monthly${days.length > 0 ? ` on the ${joinAnd(days.map(ordinal))}` : ''}${at}`;
    }
    default:
      return null;
  }
}

/** When a routine runs, in words; `when` (as the user said it) when the rules cannot be read. */
export function scheduleWords(rrule: string | null, when: string | null): string {
  const fallback = when && when.trim() ? capital(when.trim()) : 'On a schedule';
  if (!rrule || !rrule.trim()) return fallback;
  const rules = parseRules(rrule);
  const first = rules[0];
  if (!first) return fallback;
  if (first.has('DTSTART') && first.get('COUNT') === '1') {
    const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})/.exec(first.get('DTSTART') ?? '');
    if (!m) return fallback;
    const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    if (d.getMonth() !== Number(m[2]) - 1) return fallback;
    return `Once, ${SHORT_DAYS[d.getDay()]}, ${d.getDate()} ${SHORT_MONTHS[d.getMonth()]} at ${m[4]}:${m[5]}`;
  }
  if (rules.length === 1) return oneRule(first) ?? fallback;
  if (rules.every((r) => r.get('FREQ') === 'DAILY' && r.has('BYHOUR'))) {
    const times = [...new Set(rules.flatMap(ruleTimes))].sort();
    return times.length <= 3 ? `Daily at ${joinAnd(times)}` : `${times.length} times a day`;
  }
  return fallback;
}
