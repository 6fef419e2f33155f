// How a bot's answer text is read: the markers it writes, the brief and the
// details, long texts folded, and the small time and count words of the chat.

const META_MARKER = /\[\[\s*(?:title|commit)\s*:[^\]]*\]\]/gi;
const DETAILS_MARKER = /\[\[\s*details\s*\]\]/gi;
const EMAIL_MARKER = /\[\[\s*email\s*\]\]/i;

/** The visible part of an answer: everything from an `[[email]]` marker on belongs to the email card. */
export function cutAtEmail(text: string): string {
  const m = EMAIL_MARKER.exec(text);
  return m ? text.slice(0, m.index) : text;
}

export const stripMeta = (text: string): string => text.replace(META_MARKER, '');

/** A marker still being written at the end of a streaming text ("[[tit") is not shown. */
export function dropUnfinishedMarker(text: string): string {
  const at = text.lastIndexOf('[[');
  if (at < 0) return text;
  return text.slice(at).includes(']]') ? text : text.slice(0, at);
}

const PICTURE_PATH = /(^|[\s(["'`])((?:~|\/)[^\s"'`()<>[\]]*\/([^\s"'`()<>[\]/]+\.(?:mp4|mov|m4v|webm|png|jpe?g|gif|webp)))(?=$|[\s)\]"'`.,;:!?])/gim;

/** Once ended, paths of pictures and videos read as their file names in bold (the files show below). */
export function boldPictureNames(text: string): string {
  return text.replace(PICTURE_PATH, (_all, before: string, _path: string, name: string) => `${before}**${name}**`);
}

export interface BodyParts {
  brief: string | null;
  details: string;
}

/**
 * Brief and details of a bot answer. A stored brief wins; while streaming, the
 * text splits at its last `[[details]]`; without a brief the text is drawn whole.
 */
export function splitBody(text: string, storedBrief: string | null, streaming: boolean): BodyParts {
  const visible = cutAtEmail(text);
  if (storedBrief) return { brief: storedBrief, details: stripMeta(visible) };
  if (streaming) {
    const clean = dropUnfinishedMarker(stripMeta(visible));
    const matches = [...clean.matchAll(DETAILS_MARKER)];
    const last = matches[matches.length - 1];
    if (last) {
      const brief = clean.slice(0, last.index).replace(DETAILS_MARKER, '').trim();
      const details = clean.slice(last.index + last[0].length).replace(DETAILS_MARKER, '').trim();
      if (brief) return { brief, details };
      return { brief: null, details };
    }
    return { brief: null, details: clean };
  }
  return { brief: null, details: boldPictureNames(stripMeta(visible).replace(DETAILS_MARKER, '')) };
}

/** A brief's main lines and its aside (lines that start with "heads up"). */
export function splitAside(brief: string): { main: string; aside: string } {
  const lines = brief.split('\n').map((l) => l.trim()).filter(Boolean);
  const isAside = (l: string) => /^\**\s*heads up/i.test(l);
  const join = (ls: string[]) =>
    ls.reduce((out, l, i) => {
      if (i === 0) return l;
      const list = /^([-*+]|\d+[.)])\s/;
      return out + (list.test(l) && list.test(ls[i - 1]!) ? '\n' : '\n\n') + l;
    }, '');
  return { main: join(lines.filter((l) => !isAside(l))), aside: join(lines.filter(isAside)) };
}

// ---- long text -------------------------------------------------------------------

export const FOLD_AT = 2200;
export const FOLD_MIN = Math.round(FOLD_AT * 1.4);

/** Where a long text is folded: its first blank line after 2,200 characters outside a code fence; null when it is not folded. */
export function foldPoint(text: string): number | null {
  if (text.length < FOLD_MIN) return null;
  let inFence = false;
  let at = 0;
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (/^\s*(```|~~~)/.test(line)) inFence = !inFence;
    else if (!inFence && line.trim() === '' && at > FOLD_AT) return at;
    at += line.length + 1;
  }
  return null;
}

/** "Show the rest (<n> min read)" for the folded part. */
export function restMinutes(rest: string): number {
  const words = rest.split(/\s+/).filter(Boolean).length;
  return Math.max(1, Math.round(words / 200));
}

// ---- times -------------------------------------------------------------------------

/** "<s>s", "<m>m <s>s", "<h>h <m>m" or "<h>h". */
export function durationWords(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return m > 0 ? `${h}h ${m}m` : `${h}h`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

const dayStart = (t: number) => {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};
const DAY = 86_400_000;

export const timeOfDay = (t: number, locale?: string): string =>
  new Date(t).toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });

/** The words of a day line: "Today, 9:05 AM", "Yesterday, …", "Mon, Mar 3, …", "Mar 3, 2025, …". */
export function dayLine(t: number, now: number, locale?: string): string {
  const time = timeOfDay(t, locale);
  const day = dayStart(t);
  const today = dayStart(now);
  if (day === today) return `Today, ${time}`;
  if (day === dayStart(today - DAY / 2)) return `Yesterday, ${time}`;
  const d = new Date(t);
  const month = d.toLocaleDateString(locale, { month: 'short' });
  if (d.getFullYear() === new Date(now).getFullYear()) return `${d.toLocaleDateString(locale, { weekday: 'short' })}, ${month} ${d.getDate()}, ${time}`;
  return `${month} ${d.getDate()}, ${d.getFullYear()}, ${time}`;
}

/** A retry or reset time: the time of day today, "tomorrow <time>", else "<short weekday> <time>". */
export function resetWhen(t: number, now: number, locale?: string): string {
  const time = timeOfDay(t, locale);
  const day = dayStart(t);
  const today = dayStart(now);
  if (day === today) return time;
  if (day === dayStart(today + DAY + DAY / 2)) return `tomorrow ${time}`;
  return `${new Date(t).toLocaleDateString(locale, { weekday: 'short' })} ${time}`;
}

export const DAY_GAP_MS = 2_700_000;

export const plural = (n: number, one: string, many = `${one}s`): string => `${n} ${n === 1 ? one : many}`;
