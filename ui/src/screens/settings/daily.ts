import { isObj, str } from '../../lib/json';

// The daily report: the times it can go out by, and the line about the last one.

export interface ReportSettings {
  enabled: boolean;
  by: string;
  email: boolean;
}
export interface LastReport {
  at: number;
  emailed: boolean;
  to: string | null;
  reason: string | null;
}

const TIMES = ['12:00', '14:00', '16:00', '17:00', '18:00', '19:00', '20:00', '21:00', '22:00', '23:00'];

/** The offered times, with a stored time that is not among them put in its place. */
export function reportTimes(stored: string | null): string[] {
  const all = stored && /^\d{2}:\d{2}$/.test(stored) && !TIMES.includes(stored) ? [...TIMES, stored] : TIMES;
  return [...all].sort();
}

export function readReport(reply: unknown): { settings: ReportSettings; last: LastReport | null } | null {
  if (!isObj(reply)) return null;
  const s = isObj(reply.settings) ? reply.settings : {};
  const l = isObj(reply.last) && typeof reply.last.at === 'number' ? reply.last : null;
  return {
    settings: { enabled: s.enabled === true, by: str(s.by) ?? '18:00', email: s.email !== false },
    last: l ? { at: l.at as number, emailed: l.emailed === true, to: str(l.to), reason: str(l.reason) } : null,
  };
}

const WHY: Record<string, string> = {
  not_signed_in: 'sign in to Norva to get it by email',
  email_off: 'saved in the app',
};

export function lastReportLine(last: LastReport): string {
  const when = new Date(last.at).toLocaleString(undefined, { weekday: 'long', hour: 'numeric', minute: '2-digit' });
  if (last.emailed) return `Last report: ${when}, emailed${last.to ? ` to ${last.to}` : ''}.`;
  const why = (last.reason && Object.hasOwn(WHY, last.reason) ? WHY[last.reason] : null) ?? 'the email did not go out';
  return `Last report: ${when}, ${why}.`;
}

export function sentLine(reply: unknown): string {
  return isObj(reply) && isObj(reply.result) && reply.result.emailed === true
    ? 'Sent. Check your inbox.'
    : 'Saved, but it was not emailed. Are you signed in?';
}
