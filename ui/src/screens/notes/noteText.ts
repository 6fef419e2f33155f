// What the notes screen reads out of a note's text and how it rewrites the
// front matter, kept apart from the views so each rule is tested on its own.

const NOTE_EXTENSION = /\.(md|markdown|mdx)$/i;

/** A note's name as the user knows it: without its Markdown extension. */
export const noteLabel = (name: string): string => name.replace(NOTE_EXTENSION, '');

// ---- length and outline --------------------------------------------------

const FENCED_BLOCK = /```[\s\S]*?```/g;

/** Words of the prose: code in fenced blocks is not read, so it does not count. */
export function countWords(text: string): number {
  return text.replace(FENCED_BLOCK, ' ').split(/\s+/).filter((w) => w !== '').length;
}

export const readingMinutes = (words: number): number => Math.max(1, Math.round(words / 220));

export function lengthChip(text: string): string {
  const words = countWords(text);
  return `${words} words · ${readingMinutes(words)} min`;
}

export interface Heading {
  level: number;
  text: string;
}

/** Every ATX heading line, marks and closing hashes removed. */
export function outline(text: string): Heading[] {
  const out: Heading[] = [];
  for (const line of text.split('\n')) {
    const m = /^(#{1,6})[ \t](.*)$/.exec(line.replace(/\r$/, ''));
    if (!m) continue;
    const heading = m[2]!.replace(/[ \t]+#+[ \t]*$/, '').replace(/^#+[ \t]*$/, '').trim();
    out.push({ level: m[1]!.length, text: heading });
  }
  return out;
}

// ---- front matter ----------------------------------------------------------

/** The text the renderer shows: a leading front-matter block, when closed, is left out. */
export function dropFrontMatter(text: string): string {
  if (!text.startsWith('---')) return text;
  const close = text.indexOf('\n---', 3);
  if (close < 0) return text;
  const lineEnd = text.indexOf('\n', close + 4);
  if (lineEnd < 0) return '';
  return text.slice(lineEnd + 1).replace(/^\n+/, '');
}

export interface FrontMatter {
  /** Whether the text had a front-matter block. */
  present: boolean;
  lines: string[];
  /** The text after the block; the whole text when there was none. */
  body: string;
}

export function parseFrontMatter(text: string): FrontMatter {
  const close = text.startsWith('---\n') ? text.indexOf('\n---', 3) : -1;
  if (close < 0) return { present: false, lines: [], body: text };
  const inner = text.slice(4, Math.max(4, close));
  const lineEnd = text.indexOf('\n', close + 1);
  return { present: true, lines: inner === '' ? [] : inner.split('\n'), body: lineEnd < 0 ? '' : text.slice(lineEnd + 1) };
}

export function rebuildFrontMatter(fm: FrontMatter): string {
  const block = `---\n${fm.lines.length > 0 ? `${fm.lines.join('\n')}\n` : ''}---\n`;
  return fm.present ? block + fm.body : `${block}\n${fm.body}`;
}

/** A value YAML would misread (a colon or a hash) is written as a quoted string. */
const yamlValue = (value: string) => (/[:#]/.test(value) ? JSON.stringify(value) : value);

function setField(lines: string[], key: 'title' | 'summary', value: string): string[] {
  const line = `${key}: ${yamlValue(value)}`;
  const at = lines.findIndex((l) => l.toLowerCase().startsWith(`${key}:`));
  return at < 0 ? [...lines, line] : lines.map((l, i) => (i === at ? line : l));
}

function cleanName(raw: string): string {
  const t = raw.trim();
  const q = t[0];
  return t.length >= 2 && (q === '"' || q === "'") && t.endsWith(q) ? t.slice(1, -1) : t;
}

function addTags(lines: string[], tags: readonly string[]): string[] {
  const at = lines.findIndex((l) => l.toLowerCase().startsWith('tags:'));
  let names: string[] = [];
  let end = at + 1;
  if (at >= 0) {
    const rest = lines[at]!.slice(5);
    if (rest.trim() !== '') {
      names = rest.replace(/[[\]]/g, '').split(',').map(cleanName);
    } else {
      while (end < lines.length) {
        const item = /^[ \t]*-[ \t]+(.*)$/.exec(lines[end]!);
        if (!item) break;
        names.push(cleanName(item[1]!));
        end++;
      }
    }
  }
  names = names.filter((n) => n !== '');
  for (const t of tags) if (t !== '' && !names.includes(t)) names.push(t);
  const line = `tags: [${names.join(', ')}]`;
  return at < 0 ? [...lines, line] : [...lines.slice(0, at), line, ...lines.slice(end)];
}

export type Enhancement = { kind: 'title' | 'summary'; value: string } | { kind: 'tags'; value: readonly string[] };

/** The note's text with an AI suggestion written into its front matter. */
export function applyEnhancement(text: string, e: Enhancement): string {
  const fm = parseFrontMatter(text);
  const lines = e.kind === 'tags' ? addTags(fm.lines, e.value) : setField(fm.lines, e.kind, e.value);
  return rebuildFrontMatter({ ...fm, lines });
}
