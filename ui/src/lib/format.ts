// Number, size and age texts shared by the screens. Each takes the value as
// the native side or the brain sends it; a value that is not a finite number
// reads as a dash rather than "NaN" or a made-up zero.

const DASH = '—';

/** A whole count with the locale's grouping: "12,345". */
export function formatCount(n: number, locale?: string): string {
  if (!Number.isFinite(n)) return DASH;
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(n);
}

/** One decimal, a trailing ".0" dropped. */
const oneDecimal = (x: number) => x.toFixed(1).replace(/\.0$/, '');

/**
 * A count in at most four characters: below 1,000 as a whole number, then
 * thousands ("1.5k" with one decimal below 10,000, "12k", "250k"), then
 * millions ("1.5M" below 10,000,000, "12M").
 */
export function compactCount(n: number): string {
  if (!Number.isFinite(n)) return DASH;
  if (n < 0) return `-${compactCount(-n)}`;
  // Rounding can carry a value into the next unit (999.6 -> "1k", 999,700 -> "1M").
  if (Math.round(n) < 1000) return String(Math.round(n));
  if (n < 10_000 && Number(oneDecimal(n / 1000)) < 10) return `${oneDecimal(n / 1000)}k`;
  if (Math.round(n / 1000) < 1000) return `${Math.round(n / 1000)}k`;
  if (n < 10_000_000 && Number(oneDecimal(n / 1e6)) < 10) return `${oneDecimal(n / 1e6)}M`;
  return `${Math.round(n / 1e6)}M`;
}

const BYTE_UNITS = ['KB', 'MB', 'GB', 'TB'] as const;

/** A size in bytes, 1,024 to the step: "512 B", "1.5 KB", "3 MB", "12 GB". */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return DASH;
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  let value = bytes;
  let unit = -1;
  do {
    value /= 1024;
    unit++;
  } while (unit < BYTE_UNITS.length - 1 && Number(value >= 10 ? Math.round(value) : oneDecimal(value)) >= 1024);
  return `${value >= 10 ? Math.round(value) : oneDecimal(value)} ${BYTE_UNITS[unit]}`;
}

export type AgeUnit = 'now' | 'm' | 'h' | 'd' | 'mo' | 'y';

/** A time as milliseconds since the epoch, a Date, or an ISO text. */
export type TimeLike = number | string | Date;

const toMs = (t: TimeLike): number => (t instanceof Date ? t.getTime() : typeof t === 'string' ? Date.parse(t) : t);

/**
 * How long ago `then` was, in its largest whole unit. A time in the future
 * (a clock a little ahead) counts as now. Screens whose wording differs
 * ("5 min ago", "yesterday") build their text from this.
 */
export function age(then: TimeLike, now: TimeLike = Date.now(), justNowSeconds = 60): { unit: AgeUnit; n: number } | null {
  const a = toMs(then);
  const b = toMs(now);
  if (!Number.isFinite(a) || !Number.isFinite(b)) return null;
  const s = Math.max(0, (b - a) / 1000);
  if (s < justNowSeconds) return { unit: 'now', n: 0 };
  const m = Math.floor(s / 60);
  if (m < 60) return { unit: 'm', n: Math.max(1, m) };
  const h = Math.floor(m / 60);
  if (h < 24) return { unit: 'h', n: h };
  const d = Math.floor(h / 24);
  if (d < 30) return { unit: 'd', n: d };
  if (d < 365) return { unit: 'mo', n: Math.floor(d / 30) };
  return { unit: 'y', n: Math.floor(d / 365) };
}

/** "just now", "5m ago", "3h ago", "2d ago", "4mo ago", "1y ago"; empty for a time that cannot be read. */
export function relativeTime(then: TimeLike, now: TimeLike = Date.now(), justNowSeconds = 60): string {
  const a = age(then, now, justNowSeconds);
  if (!a) return '';
  return a.unit === 'now' ? 'just now' : `${a.n}${a.unit} ago`;
}
