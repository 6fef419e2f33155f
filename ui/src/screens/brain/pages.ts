import type { BrainPageRef } from '../../api/replies/entities';

// The brain pages' naming and linking rules: a page's title from its path,
// the side list's groups, and where a wiki link or a quoted note path leads.

export const INDEX_PAGE = 'INDEX.md';
export const IDENTITY_PAGE = 'IDENTITY.md';

export function pageTitle(relPath: string): string {
  if (relPath === INDEX_PAGE) return 'Index';
  if (relPath === IDENTITY_PAGE) return 'About you';
  const last = relPath.split('/').pop() ?? relPath;
  return last.replace(/\.md$/i, '').replace(/-/g, ' ');
}

/** The special pages first, then the others grouped by type (missing: `other`), groups alphabetical. */
export function pageGroups(pages: readonly BrainPageRef[]): { special: BrainPageRef[]; groups: { type: string; pages: BrainPageRef[] }[] } {
  const special = [INDEX_PAGE, IDENTITY_PAGE].flatMap((p) => pages.filter((x) => x.relPath === p));
  const byType = new Map<string, BrainPageRef[]>();
  for (const p of pages) {
    if (p.relPath === INDEX_PAGE || p.relPath === IDENTITY_PAGE) continue;
    const type = p.type || 'other';
    const list = byType.get(type);
    if (list) list.push(p);
    else byType.set(type, [p]);
  }
  const groups = [...byType.keys()].sort((a, b) => a.localeCompare(b)).map((type) => ({ type, pages: byType.get(type)! }));
  return { special, groups };
}

/** The page opened first: the index, else the first page. */
export const firstPage = (pages: readonly BrainPageRef[]) => (pages.find((p) => p.relPath === INDEX_PAGE) ?? pages[0])?.relPath ?? null;

/** Lower case, every run of characters other than a-z and 0-9 one "-", none at either end. */
export function slug(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

const baseName = (relPath: string) => (relPath.split('/').pop() ?? relPath).replace(/\.md$/i, '');

/** The page a wiki link target opens: a page path as written, else the page whose file name is its slug. */
export function resolveWikiLink(target: string, pages: readonly BrainPageRef[]): string | null {
  let t = target.trim();
  if (t.startsWith('./')) t = t.slice(2);
  if (pages.some((p) => p.relPath === t)) return t;
  const s = slug(t);
  if (s === '') return null;
  return pages.find((p) => baseName(p.relPath) === s)?.relPath ?? null;
}

export { looksLikeNotePath } from '../../components/markdown/rules';

/** A medium US-English date: "Jun 11, 2025". */
export function mediumDate(ms: number | null): string {
  if (ms === null || !Number.isFinite(ms)) return '';
  return new Date(ms).toLocaleDateString('en-US', { dateStyle: 'medium' });
}
