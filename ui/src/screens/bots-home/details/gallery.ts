import type { OutputFile, OutputsList } from '../../../api/replies/botDetails';
import { sizeText } from '../../../model/fileAddress';

// The outputs gallery's rules: which filters show, what each holds, how many
// come at a time, how each file is drawn and the footer's words.

export const PAGE = 60;

export type FilterId = 'all' | 'image' | 'video' | 'html' | 'docs';

export const FILTERS: readonly { id: FilterId; label: string; kinds: readonly string[] | null }[] = [
  { id: 'all', label: 'All', kinds: null },
  { id: 'image', label: 'Images', kinds: ['image'] },
  { id: 'video', label: 'Video', kinds: ['video'] },
  { id: 'html', label: 'Pages', kinds: ['html'] },
  { id: 'docs', label: 'Documents', kinds: ['pdf', 'doc', 'markdown', 'table', 'audio'] },
];

/** The filters offered with their counts: "All" always, the others only when they hold something. */
export function shownFilters(list: Pick<OutputsList, 'counts' | 'total'>): { id: FilterId; label: string; count: number }[] {
  return FILTERS.flatMap((f) => {
    const count = f.kinds === null ? list.total : f.kinds.reduce((n, k) => n + (list.counts[k] ?? 0), 0);
    return f.kinds === null || count > 0 ? [{ id: f.id, label: f.label, count }] : [];
  });
}

export function filtered(files: readonly OutputFile[], id: FilterId): OutputFile[] {
  const kinds = FILTERS.find((f) => f.id === id)?.kinds ?? null;
  return kinds === null ? [...files] : files.filter((f) => kinds.includes(f.kind));
}

/** Images and videos are tiles, web pages are preview cards, the rest are rows. */
export function shapeOf(kind: string): 'tile' | 'card' | 'row' {
  return kind === 'image' || kind === 'video' ? 'tile' : kind === 'html' ? 'card' : 'row';
}

/** "Show more (<n> left)" when more than the shown pages wait, else null. */
export function moreText(count: number, shown: number): string | null {
  return count > shown ? `Show more (${count - shown} left)` : null;
}

export function footer(list: Pick<OutputsList, 'files' | 'total'>): string {
  const size = list.files.reduce((n, f) => n + (f.size ?? 0), 0);
  const head = list.total > list.files.length ? `Newest ${list.files.length} of ${list.total} files. ` : '';
  return `${head}${sizeText(size) || '0 B'} in all.`;
}
