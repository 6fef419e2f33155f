// The one rule for where a link or a picture in shown text may lead, under every Markdown view
// (bot answers, brain pages, notes) and the opener of outside pages: script schemes never, pages
// outside the app only over the web or mail, and inline picture data only as common raster formats.

/** ASCII blanks and controls, which browsers skip inside a scheme ("java\tscript:"). */
// eslint-disable-next-line no-control-regex
const SKIPPED = /[\u0000-\u0020\u007f]/g;

/** The URL as a browser reads its scheme: controls skipped, lower case. */
const probe = (url: string) => url.replace(SKIPPED, '').toLowerCase();

/** The scheme of a URL ("https", "data"), or null for a path. */
export function schemeOf(url: string): string | null {
  const m = /^([a-z][a-z0-9+.-]*):/.exec(probe(url));
  return m ? m[1]! : null;
}

/** The destination a link keeps: script schemes and non-image data are emptied. */
export function safeDestination(url: string): string {
  const scheme = schemeOf(url);
  if (scheme === 'javascript' || scheme === 'vbscript') return '';
  if (scheme === 'data' && !probe(url).startsWith('data:image/')) return '';
  return url;
}

/** Pages leave the app only for the web and mail. */
export function isSafeExternalUrl(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' || u.protocol === 'mailto:';
  } catch {
    return false;
  }
}

/** Inline picture data in one of the four common raster formats (never SVG, which can hold script). */
export const isRasterData = (url: string): boolean => /^data:image\/(png|jpeg|jpg|gif|webp)[;,]/.test(probe(url));
