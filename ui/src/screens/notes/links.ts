// How a note's links are read: wiki links become links of their own scheme,
// dangerous destinations are emptied, every link is classed, and a wiki target
// is matched to a note of the index.

import { isRasterData, schemeOf } from '../../lib/links';

export interface IndexedNote {
  path: string;
  base: string;
  name: string;
  title: string;
  dir: string;
  rel: string;
  tags: string[];
  size: number;
  mtime: number;
}

// ---- wiki links --------------------------------------------------------------

/** [[target]] or [[target|label]], neither part holding a newline or "]". */
export const WIKI_LINK = /\[\[([^\]\n|]+)(?:\|([^\]\n]*))?\]\]/g;

export const WIKI_SCHEME = 'wiki:';

export interface WikiPiece {
  label: string;
  url: string;
}

/** Splits a run of text into plain strings and wiki links, in order. */
export function splitWikiLinks(text: string): Array<string | WikiPiece> {
  const out: Array<string | WikiPiece> = [];
  let last = 0;
  for (const m of text.matchAll(WIKI_LINK)) {
    const target = m[1]!;
    const label = m[2] !== undefined && m[2].trim() !== '' ? m[2] : target;
    if (m.index > last) out.push(text.slice(last, m.index));
    out.push({ label, url: WIKI_SCHEME + encodeURIComponent((target.split('#', 1)[0] ?? '').trim()) });
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

// ---- destinations --------------------------------------------------------------

export { safeDestination } from '../../lib/links';

/** Inline images: only raster data in the four common formats, and remote ones only over https. */
export function imageSourceAllowed(src: string): boolean {
  const scheme = schemeOf(src);
  if (scheme === 'data') return isRasterData(src);
  if (scheme !== null) return scheme === 'https' || scheme === 'blob';
  return !src.trim().startsWith('//');
}

const decode = (s: string) => {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
};

export type LinkClass =
  | { kind: 'external'; href: string }
  /** A link to a note: `resolved` null when no resolver was given for a wiki link. */
  | { kind: 'note'; target: string; resolved: boolean | null };

export function classifyLink(url: string | undefined | null, resolve?: (target: string) => IndexedNote | null): LinkClass {
  const href = url ?? '';
  if (href === '' || href.startsWith('#') || href.startsWith('//')) return { kind: 'external', href };
  if (href.toLowerCase().startsWith(WIKI_SCHEME)) {
    const target = decode(href.slice(WIKI_SCHEME.length));
    return { kind: 'note', target, resolved: resolve ? resolve(target) !== null : null };
  }
  if (/^[a-z][a-z0-9+.-]*:/i.test(href)) return { kind: 'external', href };
  const target = decode(href);
  return { kind: 'note', target, resolved: resolve ? resolve(target) !== null : false };
}

// ---- resolving a wiki target ------------------------------------------------------

const normalise = (s: string) => s.trim().toLowerCase().replace(/\.(md|markdown|mdx)$/, '');

/**
 * The note a wiki target names: by file name, title or relative path, then by
 * the target's last path component; the first test that finds one wins.
 */
export function resolveNote(target: string, notes: readonly IndexedNote[]): IndexedNote | null {
  const t = normalise(target);
  const parts = target.split(/[/\\]/);
  const l = normalise(parts[parts.length - 1] ?? '');
  if (t === '') return null;
  const tests: Array<(n: IndexedNote) => boolean> = [
    (n) => normalise(n.base) === t,
    (n) => normalise(n.title) === t,
    (n) => normalise(n.rel) === t,
    (n) => l !== '' && normalise(n.base) === l,
    (n) => l !== '' && normalise(n.title) === l,
    (n) => l !== '' && normalise(n.rel).endsWith(`/${l}`),
  ];
  for (const test of tests) {
    const hit = notes.find(test);
    if (hit) return hit;
  }
  return null;
}

/** Where following a wiki target leads: the target itself when it is an indexed note's path. */
export function wikiDestination(target: string, notes: readonly IndexedNote[]): string | null {
  const exact = notes.find((n) => n.path === target);
  return exact ? exact.path : (resolveNote(target, notes)?.path ?? null);
}
