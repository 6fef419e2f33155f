import { isObj, objects, str } from '../../../lib/json';

// The empty chat's introduction: what the bot looks after, in words, with its
// routines' schedules and when the next one runs.

export interface Job {
  name: string;
  enabled: boolean;
  rrule: string | null;
  when: string | null;
  next_run_at: number | null;
}

export function readJobs(reply: unknown): Job[] {
  const r = isObj(reply) ? reply : {};
  return objects(r.jobs).map((j) => ({
    name: str(j.name) ?? '',
    enabled: j.enabled === true,
    rrule: str(j.rrule),
    when: str(j.when),
    next_run_at: typeof j.next_run_at === 'number' ? j.next_run_at : null,
  }));
}

const cap = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);
const two = (n: number) => String(n).padStart(2, '0');
const DAYS: Record<string, [string, string]> = {
  MO: ['Monday', 'Mon'], TU: ['Tuesday', 'Tue'], WE: ['Wednesday', 'Wed'], TH: ['Thursday', 'Thu'],
  FR: ['Friday', 'Fri'], SA: ['Saturday', 'Sat'], SU: ['Sunday', 'Sun'],
};

export function joinAnd(parts: readonly string[]): string {
  if (parts.length <= 1) return parts.join('');
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

const ordinal = (n: number) => {
  const teen = n % 100 >= 11 && n % 100 <= 13;
  const suffix = teen ? 'th' : ({ 1: 'st', 2: 'nd', 3: 'rd' } as Record<number, string>)[n % 10] ?? 'th';
  return `${n}${suffix}`;
};

function ruleParts(rule: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const line of rule.split(/\r?\n/)) {
    const body = line.replace(/^RRULE:/i, '');
    if (/^DTSTART/i.test(body)) {
      out.DTSTART = body.slice(body.indexOf(':') + 1);
      continue;
    }
    for (const part of body.split(';')) {
      const [k, v] = part.split('=');
      if (k && v !== undefined) out[k.toUpperCase()] = v;
    }
  }
  return out;
}

const atTime = (p: Record<string, string>) => {
  if (p.BYHOUR === undefined) return '';
  const h = Number(p.BYHOUR.split(',')[0]);
  const m = Number((p.BYMINUTE ?? '0').split(',')[0]);
  return ` at ${two(h)}:${two(m)}`;
};

/** A routine's schedule in words ("Weekdays at 09:00", "Every 2 hours", "On a schedule"). */
export function scheduleWords(job: { rrule: string | null; when: string | null }): string {
  const fallback = job.when?.trim() ? cap(job.when.trim()) : 'On a schedule';
  if (!job.rrule?.trim()) return fallback;
  const rules = job.rrule.split(/\r?\n(?=RRULE:|FREQ=)/i).filter((r) => r.trim());
  const parts = rules.map(ruleParts);
  if (parts.length > 1) {
    if (!parts.every((p) => p.FREQ === 'DAILY' && p.BYHOUR !== undefined)) return fallback;
    if (parts.length > 3) return `${parts.length} times a day`;
    return `Daily at ${joinAnd(parts.map((p) => atTime(p).slice(4)))}`;
  }
  const p = parts[0] ?? {};
  if (p.DTSTART && p.COUNT === '1') {
    const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})/.exec(p.DTSTART);
    if (!m) return fallback;
    const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    return `Once, ${d.toLocaleDateString(undefined, { weekday: 'short' })} ${d.getDate()} ${d.toLocaleDateString(undefined, { month: 'short' })} at ${m[4]}:${m[5]}`;
  }
  const n = Number(p.INTERVAL ?? '1') || 1;
  switch (p.FREQ) {
    case 'MINUTELY':
      return n === 1 ? 'Every minute' : `Every ${n} minutes`;
    case 'HOURLY':
      return n === 1 ? 'Every hour' : `Every ${n} hours`;
    case 'DAILY':
      return (n === 1 ? 'Daily' : `Every ${n} days`) + atTime(p);
    case 'WEEKLY': {
      const days = (p.BYDAY ?? '').split(',').filter((d) => d in DAYS);
      const words =
        days.length === 0 ? 'Weekly'
          : days.length === 7 ? 'Daily'
            : days.join(',') === 'MO,TU,WE,TH,FR' ? 'Weekdays'
              : days.length === 1 ? `Every ${DAYS[days[0]!]![0]}`
                : days.map((d) => DAYS[d]![1]).join(', ');
      return words + atTime(p);
    }
    case 'MONTHLY': {
      const days = (p.BYMONTHDAY ?? '').split(',').filter((d) => /^\d+$/.test(d)).map(Number);
      return `Monthly${days.length > 0 ? ` on the ${joinAnd(days.map(ordinal))}` : ''}${atTime(p)}`;
    }
    default:
      return fallback;
  }
}

/** A job's words: its name up to ":" or "(", a capital dropped when it starts a plain word. */
export function jobWords(name: string): string {
  const t = name.split(/[:(]/, 1)[0]!.trim();
  if (!t) return 'a scheduled task';
  return /^[A-Z][a-z]/.test(t) ? t.charAt(0).toLowerCase() + t.slice(1) : t;
}

const hm = (t: number, locale?: string) => new Date(t).toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });

/** When the next run is: "in a moment", "in 5 min", "in 3 hours", "today at …", "tomorrow at …", "Mon, Mar 3 at …". */
export function nextWhen(at: number, now: number, locale?: string): string {
  const ahead = at - now;
  if (ahead < 60_000) return 'in a moment';
  if (ahead < 3_600_000) return `in ${Math.floor(ahead / 60_000)} min`;
  if (ahead < 12 * 3_600_000) {
    const h = Math.floor(ahead / 3_600_000);
    return `in ${h} hour${h === 1 ? '' : 's'}`;
  }
  const day = new Date(at);
  const today = new Date(now);
  const tomorrow = new Date(now);
  tomorrow.setDate(tomorrow.getDate() + 1);
  const same = (a: Date, b: Date) => a.toDateString() === b.toDateString();
  if (same(day, today)) return `today at ${hm(at, locale)}`;
  if (same(day, tomorrow)) return `tomorrow at ${hm(at, locale)}`;
  return `${day.toLocaleDateString(locale, { weekday: 'short' })}, ${day.toLocaleDateString(locale, { month: 'short' })} ${day.getDate()} at ${hm(at, locale)}`;
}

const lowerFirst = (t: string) => t.charAt(0).toLowerCase() + t.slice(1);

/** The one line the empty chat introduces the bot with. */
export function introLine(jobs: readonly Job[], now: number, locale?: string): string {
  if (jobs.length === 0) return 'What should I take care of?';
  const on = jobs.filter((j) => j.enabled);
  if (on.length === 0) {
    if (jobs.length <= 3) {
      const paused = jobs.length === 1 ? "It's paused for now." : jobs.length === 2 ? 'Both are paused for now.' : 'All three are paused for now.';
      return `I look after your ${joinAnd(jobs.map((j) => jobWords(j.name)))}. ${paused}`;
    }
    return `I look after ${jobs.length} scheduled tasks, like your ${joinAnd(jobs.slice(0, 2).map((j) => jobWords(j.name)))}. All are paused for now.`;
  }
  if (on.length === 1) {
    const j = on[0]!;
    const rest = jobs.length - 1;
    return (
      `I run your ${jobWords(j.name)}, ${lowerFirst(scheduleWords(j))}.` +
      (j.next_run_at !== null ? ` Next run ${nextWhen(j.next_run_at, now, locale)}.` : '') +
      (rest === 1 ? ' The other one is paused.' : rest > 1 ? ` The other ${rest} are paused.` : '')
    );
  }
  const next = on.filter((j) => j.next_run_at !== null).sort((a, b) => a.next_run_at! - b.next_run_at!)[0];
  return `I look after ${jobs.length} scheduled tasks for you.` + (next ? ` Next up: ${jobWords(next.name)}, ${nextWhen(next.next_run_at!, now, locale)}.` : '');
}

export function starters(jobs: readonly Job[]): string[] {
  return [
    'What can you do for me?',
    jobs.length > 0 ? 'What did you get done this week?' : 'Set up something you can do every week for me.',
    'What do you need from me to do a better job?',
  ];
}
