import { isObj, objects, str } from '../../lib/json';

// The reply of `bots_preview_office`: a workbook's sheets, or a document's
// text as slides or paragraphs.

export interface OfficePreview {
  sheets: { name: string; rows: string[][] }[];
  /** "Slide <n>" sections for slides, else paragraphs without a head. */
  sections: { head: string | null; text: string }[];
}

const cell = (c: unknown) => (typeof c === 'string' ? c : typeof c === 'number' || typeof c === 'boolean' ? String(c) : '');

export function readOfficePreview(reply: unknown): OfficePreview {
  const r = isObj(reply) ? reply : {};
  const sheets = objects(r.sheets).map((s) => ({
    name: str(s.name) ?? 'Sheet',
    rows: (Array.isArray(s.rows) ? s.rows : []).filter((row): row is unknown[] => Array.isArray(row)).map((row) => row.map(cell)),
  }));
  // A slide without text keeps its place, so the numbers match the deck.
  const sections =
    r.type === 'slides' && Array.isArray(r.slides)
      ? r.slides.map((t, i) => ({ head: `Slide ${i + 1}`, text: str(t) ?? '' }))
      : Array.isArray(r.paragraphs)
        ? r.paragraphs.filter((p): p is string => typeof p === 'string').map((text) => ({ head: null, text }))
        : [];
  return { sheets, sections };
}
