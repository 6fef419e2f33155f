import { callCommand } from '../api/call';
import { objects, str } from '../lib/json';
import { fileBase, inShell } from '../shell/bridge';

// What a file is from its name, and the address through which the webview
// loads a local file: shared by every screen that shows files.

export type FileKind = 'image' | 'video' | 'audio' | 'html' | 'pdf' | 'markdown' | 'table' | 'json' | 'doc' | 'code' | 'text' | 'other';

const KINDS: ReadonlyArray<readonly [FileKind, string, readonly string[]]> = [
  ['image', 'Image', ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif', 'bmp']],
  ['video', 'Video', ['mp4', 'webm', 'mov', 'm4v']],
  ['audio', 'Audio', ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac']],
  ['html', 'Web page', ['html', 'htm']],
  ['pdf', 'PDF', ['pdf']],
  ['markdown', 'Markdown', ['md', 'markdown', 'mdx']],
  ['table', 'Table', ['csv', 'tsv', 'xlsx']],
  ['json', 'JSON', ['json', 'jsonl', 'geojson']],
  ['doc', 'Document', ['docx', 'pptx', 'key', 'pages', 'numbers', 'doc', 'ppt', 'xls']],
  [
    'code',
    'Code',
    ['js', 'jsx', 'mjs', 'ts', 'tsx', 'py', 'rb', 'go', 'rs', 'java', 'kt', 'swift', 'c', 'h', 'cpp', 'cs', 'php', 'sh', 'zsh', 'bash', 'css', 'scss', 'sql', 'yaml', 'yml', 'toml', 'xml', 'ini', 'lua', 'r', 'dart', 'vue', 'svelte'],
  ],
  ['text', 'Text', ['txt', 'log', 'rtf', 'srt', 'vtt']],
];

const KIND_OF_EXTENSION = new Map<string, FileKind>(KINDS.flatMap(([kind, , exts]) => exts.map((e) => [e, kind] as const)));

export const KIND_LABELS: Readonly<Record<FileKind, string>> = {
  ...(Object.fromEntries(KINDS.map(([kind, label]) => [kind, label])) as Record<Exclude<FileKind, 'other'>, string>),
  other: 'File',
};

/** The lower-cased extension of a name or address, ignoring any query or fragment; "" when none. */
export function extensionOf(name: string): string {
  const bare = name.split(/[?#]/, 1)[0] ?? '';
  const m = /\.([A-Za-z0-9]+)$/.exec(bare);
  return m ? m[1]!.toLowerCase() : '';
}

export function kindOf(name: string): FileKind {
  return KIND_OF_EXTENSION.get(extensionOf(name)) ?? 'other';
}

/** The last non-empty component of a path or address; the whole text when there is none. */
export function baseName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1]! : path;
}

/** The text before the last separator; the whole text when that is at the start or missing. */
export function folderOf(path: string): string {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at <= 0 ? path : path.slice(0, at);
}

export const isRemote = (text: string): boolean => /^https?:\/\//i.test(text);

const onWindows = () => typeof navigator !== 'undefined' && /Windows/.test(navigator.userAgent);

/**
 * The address through which the webview loads a local file (web, data and blob addresses pass as
 * they are). A shell that serves files elsewhere names its base with `fileBase`, which wins.
 */
export function fileAddress(path: string, windows: boolean = onWindows(), base: string | null = fileBase()): string {
  if (path === '') return '';
  if (/^(https?|data|blob):/i.test(path)) return path;
  const parts = path.replace(/\\/g, '/').split('/');
  const encoded = parts.map((p, i) => (i === 0 && /^[A-Za-z]:$/.test(p) ? p : encodeURIComponent(p))).join('/');
  if (base) return `${base.replace(/\/+$/, '')}/${encoded.replace(/^\//, '')}`;
  if (windows) return `http://norvafile.localhost/${encoded.replace(/^\//, '')}`;
  return `norvafile://localhost${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}

// ---- resolving references ----------------------------------------------

export interface ResolvedFile {
  input: string;
  exists: true;
  path: string;
  name: string;
  kind: FileKind;
  remote?: true;
  size?: number;
  modified?: number;
}

const STAT_CACHE_LIMIT = 400;
const statCache = new Map<string, Promise<ResolvedFile[]>>();

function stat(paths: readonly string[], bases: readonly string[]): Promise<ResolvedFile[]> {
  const key = JSON.stringify([paths, bases]);
  let pending = statCache.get(key);
  if (!pending) {
    pending = callCommand('preview_stat', { paths: [...paths], bases: [...bases] }).then(
      (reply) =>
        objects(reply).flatMap((e) => {
          const path = str(e.path);
          if (e.exists !== true || path === null) return [];
          const name = str(e.name) ?? baseName(path);
          const found: ResolvedFile = { input: str(e.input) ?? path, exists: true, path, name, kind: kindOf(name) };
          if (typeof e.size === 'number') found.size = e.size;
          if (typeof e.modified === 'number') found.modified = e.modified;
          return [found];
        }),
      () => [],
    );
    statCache.set(key, pending);
    if (statCache.size > STAT_CACHE_LIMIT) statCache.clear();
  }
  return pending;
}

/**
 * Which of the given references exist: web addresses as they are, local ones
 * asked of the native side (relative ones against `bases`), in input order,
 * never the same path twice.
 */
export async function resolveReferences(inputs: readonly string[], bases: readonly string[] = []): Promise<ResolvedFile[]> {
  const local = inputs.filter((i) => !isRemote(i));
  const found = local.length > 0 && inShell() ? await stat(local, bases) : [];
  const byInput = new Map(found.map((f) => [f.input, f]));
  const seen = new Set<string>();
  const out: ResolvedFile[] = [];
  for (const input of inputs) {
    const hit: ResolvedFile | undefined = isRemote(input)
      ? { input, exists: true, remote: true, path: input, name: baseName(input.split('?', 1)[0] ?? input), kind: kindOf(input) }
      : byInput.get(input);
    if (!hit || seen.has(hit.path)) continue;
    seen.add(hit.path);
    out.push(hit);
  }
  return out;
}

/** Forget every cached lookup (tests, and a file that was just made). */
export function forgetFileLookups(): void {
  statCache.clear();
}

/** A byte count as people read it: "512 B", "3 KB", "1.5 MB", "2.25 GB"; "" when not a number. */
export function sizeText(size: unknown): string {
  const n = typeof size === 'string' && size.trim() !== '' ? Number(size) : size;
  if (typeof n !== 'number' || !Number.isFinite(n)) return '';
  if (n < 1024) return `${n} B`;
  if (n < 1024 ** 2) return `${Math.round(n / 1024)} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toFixed(1)} MB`;
  return `${(n / 1024 ** 3).toFixed(2)} GB`;
}
