import type { Job } from '../../../api/replies/routines';
import { joinAnd, scheduleWords as routineSchedule } from '../routines/schedule';

// The empty chat's introduction: what the bot looks after, in words, with its
// routines' schedules and when the next one runs.

export { readJobs, type Job } from '../../../api/replies/routines';

/** A routine's schedule in words, as every list and panel reads it. */
export const scheduleWords = (job: { rrule: string | null; when: string | null }): string => routineSchedule(job.rrule, job.when);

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
