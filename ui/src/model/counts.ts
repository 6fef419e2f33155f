import { formatCount } from '../lib/format';

// How the background work writes its numbers beyond the shared formatters:
// token estimates, download sizes, counted nouns and percentages.

/** An estimate in tokens: "850", "42k", "1.5M", "12M". */
export function tokens(n: number, locale?: string): string {
  if (n >= 10_000_000) return `${formatCount(Math.round(n / 1_000_000), locale)}M`;
  if (n >= 1_000_000) {
    const m = Math.round(n / 100_000) / 10;
    return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(m)}M`;
  }
  if (n >= 1000) return `${formatCount(Math.round(n / 1000), locale)}k`;
  return formatCount(n, locale);
}

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

/** A download size: "0 MB", whole megabytes, and from 1 GiB gigabytes with one decimal. */
export function downloadSize(bytes: number, locale?: string): string {
  if (!(bytes > 0)) return '0 MB';
  if (bytes >= GIB) {
    return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(bytes / GIB)} GB`;
  }
  return `${formatCount(Math.round(bytes / MIB), locale)} MB`;
}

/** "1 file", "3 files"; `word` is the singular, `plural` when it is not word + "s". */
export function counted(n: number, word: string, plural = `${word}s`, locale?: string): string {
  return `${formatCount(n, locale)} ${n === 1 ? word : plural}`;
}

/** min(100, round(done / total × 100)) when there is a total, else null. */
export function percentOf(done: number, total: number): number | null {
  return total > 0 ? Math.min(100, Math.round((done / total) * 100)) : null;
}
