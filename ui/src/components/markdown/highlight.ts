import type { LanguageDescription, LanguageSupport } from '@codemirror/language';
import { classHighlighter, highlightCode } from '@lezer/highlight';

// Code colouring shared by the code view and the Markdown renderer: one set
// of language modes (loaded on first use, each its own chunk) and one
// highlighter, whose token classes the stylesheet colours for both themes.

const ALIASES: Record<string, string> = {
  js: 'javascript', jsx: 'jsx', ts: 'typescript', tsx: 'tsx', py: 'python', sh: 'shell', bash: 'shell', zsh: 'shell',
  yml: 'yaml', md: 'markdown', rb: 'ruby', rs: 'rust', kt: 'kotlin', cs: 'c#', cpp: 'c++', html: 'html', htm: 'html',
  json: 'json', jsonl: 'json',
};

export const COLOUR_LIMIT = 200_000;
const CACHE_LIMIT = 60;

let descriptions: Promise<readonly LanguageDescription[]> | null = null;
const allLanguages = () => (descriptions ??= import('@codemirror/language-data').then((m) => m.languages));

/** The language name a code block's info word stands for. */
export const languageName = (info: string): string => {
  const w = info.trim().split(/\s+/, 1)[0]!.toLowerCase();
  return ALIASES[w] ?? w;
};

/** The language mode for an info word or a file name; null when none is known. */
export async function loadLanguage(by: { info?: string; file?: string }): Promise<LanguageSupport | null> {
  const { LanguageDescription } = await import('@codemirror/language');
  const all = await allLanguages();
  const desc = by.file ? LanguageDescription.matchFilename(all, by.file) : by.info ? LanguageDescription.matchLanguageName(all, languageName(by.info), false) : null;
  if (!desc) return null;
  try {
    return await desc.load();
  } catch {
    return null;
  }
}

export interface Piece {
  text: string;
  cls: string;
}

const cache = new Map<string, Piece[][]>();

/** Lines of coloured pieces; null when the text is too long or the language unknown. */
export async function colour(code: string, info: string): Promise<Piece[][] | null> {
  if (code.length > COLOUR_LIMIT) return null;
  const key = `${languageName(info)}\u0000${code}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const support = await loadLanguage({ info });
  if (!support) return null;
  const lines: Piece[][] = [[]];
  highlightCode(
    code,
    support.language.parser.parse(code),
    classHighlighter,
    (text, cls) => lines[lines.length - 1]!.push({ text, cls }),
    () => lines.push([]),
  );
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(key, lines);
  return lines;
}
