import { count, isObj, str } from '../../../lib/json';

// The files page: how far the index has come since this scan began.

export interface IndexProgress {
  phase: string | null;
  done: number;
  total: number;
}

/** The `index` of `tovak_progress`, counted only when it was updated since a second before the scan began. */
export function indexSince(reply: unknown, startedAt: number): IndexProgress | null {
  const index = isObj(reply) && isObj(reply.index) ? reply.index : null;
  if (!index) return null;
  const at = typeof index.updatedAt === 'number' ? index.updatedAt : typeof index.updatedAt === 'string' ? Date.parse(index.updatedAt) : NaN;
  if (!(at >= startedAt - 1000)) return null;
  return { phase: str(index.phase), done: count(index.done), total: count(index.total) };
}

export const progressPercent = (done: number, total: number): number =>
  Math.min(100, Math.max(4, Math.round(total > 0 ? (done / total) * 100 : 0)));

/** Finished: the index says "done", or it went away after one was seen. */
export const scanFinished = (now: IndexProgress | null, seenBefore: boolean): boolean => now?.phase === 'done' || (now === null && seenBefore);

export interface DetectedChip {
  label: string;
  detail?: string;
}

export interface Detected {
  scan: unknown;
  notion: unknown;
  brevix: unknown;
  dictation: unknown;
}

const n = (v: unknown, key: string) => (isObj(v) ? count(v[key]) : 0);

export function detectedChips({ scan, notion, brevix, dictation }: Detected): DetectedChip[] {
  const chips: DetectedChip[] = [];
  const md = n(scan, 'markdownLoose') + n(scan, 'markdownInVaults');
  if (md > 0) chips.push({ label: 'Markdown files', detail: String(md) });
  if (n(scan, 'pdf') > 0) chips.push({ label: 'PDF files', detail: String(n(scan, 'pdf')) });
  const vaults = n(scan, 'vaultCount');
  if (vaults > 0) chips.push({ label: vaults === 1 ? 'Obsidian vault' : 'Obsidian vaults', detail: `${n(scan, 'markdownInVaults')} notes` });
  const pages = n(notion, 'pageCount');
  if (pages > 0) chips.push({ label: 'Notion pages', detail: String(pages) });
  const notes = n(brevix, 'noteCount');
  if (notes > 0) chips.push({ label: 'Brevix notes', detail: String(notes) });
  for (const [key, fallback] of [
    ['wisprflow', 'Wispr Flow'],
    ['willow', 'Willow Voice'],
  ] as const) {
    const s = isObj(dictation) && isObj(dictation[key]) ? dictation[key] : null;
    const c = s ? count(s.noteCount) : 0;
    if (s && c > 0) chips.push({ label: str(s.label) || fallback, detail: String(c) });
  }
  return chips;
}
