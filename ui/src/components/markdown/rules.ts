// What a Markdown text written by a bot may reach: links only out through the
// checked opener, images only from allowed sources, and local pictures by
// the file address.

import { isRasterData, schemeOf } from '../../lib/links';

export { isSafeExternalUrl, safeDestination } from '../../lib/links';

export type ImageSource = { kind: 'inline'; url: string } | { kind: 'web'; url: string } | { kind: 'local'; path: string } | { kind: 'blocked' };

const decode = (s: string) => {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
};

/** Joins a relative path to a folder, with "." and ".." resolved. */
export function joinPath(folder: string, rel: string): string {
  const parts = folder.replace(/\/+$/, '').split('/');
  for (const p of rel.split('/')) {
    if (p === '' || p === '.') continue;
    if (p === '..') {
      if (parts.length > 1) parts.pop();
    } else parts.push(p);
  }
  return parts.join('/') || '/';
}

/**
 * Where an image comes from. Web images only over https, data only as PNG,
 * JPEG, GIF or WebP, blobs as they are; file URLs and absolute paths are local;
 * a relative source joins the base folder; "~/" and other schemes are not loaded.
 */
export function imageSource(src: string, base: string | null): ImageSource {
  const s = src.trim();
  const scheme = schemeOf(s);
  // The window's page policy loads no web images, so those are offered as links.
  if (scheme === 'https') return { kind: 'web', url: s };
  if (scheme === 'blob') return { kind: 'inline', url: s };
  if (scheme === 'data') return isRasterData(s) ? { kind: 'inline', url: s } : { kind: 'blocked' };
  if (scheme === 'file') return { kind: 'local', path: decode(s.replace(/^file:\/\/(localhost)?/i, '')) };
  if (scheme !== null || s.startsWith('~/') || s.startsWith('//')) return { kind: 'blocked' };
  if (s.startsWith('/')) return { kind: 'local', path: decode(s) };
  return base ? { kind: 'local', path: joinPath(base, decode(s)) } : { kind: 'blocked' };
}

const PLATFORMS = ['linkedin', 'x', 'twitter', 'x thread', 'threads', 'instagram', 'youtube', 'tiktok', 'facebook', 'bluesky', 'newsletter', 'email'];

/** A table cell that is only platform names ("LinkedIn + X") reads as pills. */
export function platformPills(text: string): string[] | null {
  const t = text.trim();
  if (!t || t.length > 60) return null;
  const parts = t.split(/\s*(?:\+|,|\/|&|\band\b)\s*/i).map((p) => p.trim().toLowerCase()).filter(Boolean);
  return parts.length > 0 && parts.every((p) => PLATFORMS.includes(p)) ? parts : null;
}

/** Platform styles: x, twitter and "x thread" share one; newsletter and email another. */
export const platformStyle = (p: string): string => (p === 'twitter' || p === 'x thread' ? 'x' : p === 'newsletter' ? 'email' : p.replace(/\s+/g, '-'));

/** A quote that asks something of the user reads as a call-out. */
export const isCallout = (text: string): boolean => /^\s*(needs you|needs your|action|to do|decide|your call|heads up)\b/i.test(text);

const NOTE_PATH_RE = /[/\\].*\.md$/i;

/** Inline code that names a note: a "/" or "\\" followed by text ending in `.md`. */
export const looksLikeNotePath = (code: string) => NOTE_PATH_RE.test(code.trim());
