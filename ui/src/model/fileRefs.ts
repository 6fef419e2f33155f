import { api, callCommand } from '../api/call';
import { isObj, str } from '../lib/json';
import { inShell, shellDialog } from '../shell/bridge';
import { baseName, fileAddress, isRemote, kindOf } from './fileAddress';

// Files named in free text (a bot's answer, a note), and what can be done
// with a file: open it, show it in the file manager, a thumbnail, a saved
// copy, and the head of its text read by byte range.

const PREVIEWABLE = [
  'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif', 'bmp', 'mp4', 'webm', 'mov', 'm4v', 'mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac',
  'html', 'htm', 'pdf', 'md', 'markdown', 'mdx', 'csv', 'tsv', 'xlsx', 'docx', 'pptx', 'key', 'pages', 'numbers', 'doc', 'ppt', 'xls',
];
const REFERENCE = [...PREVIEWABLE, 'json', 'txt'];
const ext = (list: string[]) => `(?:${[...list].sort((a, b) => b.length - a.length).join('|')})`;
const PREV = ext(PREVIEWABLE);
const REF = ext(REFERENCE);

// Stop characters: blanks, ` ' " < > ( ) [ ] { } | *
const STOP = "\\s`'\"<>()[\\]{}|*";
const WEB = new RegExp(`https?:\\/\\/[^\\s<>()\`'"]+\\.${PREV}(?:\\?[^\\s<>()\`'"]*)?(?![A-Za-z0-9])`, 'gi');
const MD_LINK = new RegExp(`\\]\\(\\s*<?([^)>\\s]+\\.${REF})>?\\s*\\)`, 'gi');
const TICKS = new RegExp(`\`([^\`\\n]{1,300}?\\.${REF})\``, 'gi');
const PATH = new RegExp(`(?:^|(?<=[\\s(\\[\`'"<:]))([~/](?:[^${STOP}/]*\\/)*[^${STOP}/]+\\.${REF})(?=$|[\\s)\\]\`'".,;:!?>*])`, 'gim');
const WIN_PATH = new RegExp(`(?:^|(?<=[\\s(\\[\`'"<]))([A-Za-z]:\\\\(?:[^${STOP}\\\\]*\\\\)*[^${STOP}\\\\]+\\.${REF})(?=$|[\\s)\\]\`'".,;:!?>*])`, 'gim');

const MEDIA_ON_WEB = new Set(['image', 'video', 'audio', 'pdf']);

/** File references in a text, in the order the patterns find them; at most `max`. */
export function findReferences(text: string, max = 24): string[] {
  if (!text || text.length > 200_000) return [];
  const found: string[] = [];
  for (const m of text.matchAll(WEB)) found.push(m[0]);
  for (const m of text.matchAll(MD_LINK)) found.push(m[1]!);
  for (const m of text.matchAll(TICKS)) found.push(m[1]!);
  for (const m of text.matchAll(PATH)) found.push(m[1]!);
  for (const m of text.matchAll(WIN_PATH)) found.push(m[1]!);
  const taken = new Set<string>();
  const kept: string[] = [];
  for (const raw of found) {
    const c = raw.trim().replace(/[.,;:!?]+$/, '');
    if (!c || c.length > 600 || taken.has(c)) continue;
    if (isRemote(c)) {
      if (!MEDIA_ON_WEB.has(kindOf(c))) continue;
    } else if (/^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(c) || c.startsWith('//')) {
      // "//host/…" is the tail of an address of some scheme, never a file here.
      continue;
    }
    taken.add(c);
    kept.push(c);
  }
  const remote = kept.filter(isRemote);
  return kept.filter((c) => isRemote(c) || !remote.some((r) => r.includes(c))).slice(0, max);
}

/** "0:07", "1:00", "12:34"; "" unless a positive number of seconds. */
export function durationText(seconds: unknown): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '';
  const s = Math.round(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function failIfNotOk(reply: unknown, fallback: string): Record<string, unknown> {
  const r = isObj(reply) ? reply : {};
  if (r.ok !== true) throw new Error(str(r.error) ?? fallback);
  return r;
}

/** Opens a file with its default app, or a web address in the browser through the checked opener. */
export async function openFile(path: string): Promise<void> {
  if (isRemote(path)) {
    await api.openExternal(path);
    return;
  }
  const reply = await callCommand('preview_open', { path });
  if (!isObj(reply) || reply.ok !== true) throw new Error((isObj(reply) ? str(reply.error) : null) ?? 'Could not open it.');
}

export async function revealFile(path: string): Promise<void> {
  await callCommand('reveal_path', { path });
}

/** A small picture of a document's first page, as a local image path; null when there is none. */
export async function thumbnail(path: string, size = 900): Promise<string | null> {
  if (!inShell()) return null;
  try {
    const r = await callCommand('preview_thumb', { path, size });
    return isObj(r) && r.ok === true ? str(r.path) : null;
  } catch {
    return null;
  }
}

/** Saves a copy where the user picks; null when the dialog was cancelled. */
export async function saveCopy(path: string): Promise<string | null> {
  const to = await shellDialog.save({ defaultPath: baseName(path) });
  if (typeof to !== 'string' || !to) return null;
  const r = failIfNotOk(await callCommand('preview_save_as', { from: path, to }), 'Could not save it.');
  return str(r.path) ?? to;
}

export const TEXT_CAP = 2_097_152;

export interface TextHead {
  text: string;
  truncated: boolean;
  total: number | null;
}

/** The first `cap` bytes of a local file's text, asked by byte range; remote files whole. */
export async function readTextHead(pathOrUrl: string, cap = TEXT_CAP, signal?: AbortSignal): Promise<TextHead> {
  const remote = isRemote(pathOrUrl);
  const url = remote ? pathOrUrl : fileAddress(pathOrUrl);
  const res = await fetch(url, remote ? { signal: signal ?? null } : { headers: { Range: `bytes=0-${cap - 1}` }, signal: signal ?? null });
  if (!res.ok && res.status !== 206) throw new Error(res.status === 403 ? "Norva can't open this file." : 'Could not read this file.');
  const text = await res.text();
  if (remote) return { text, truncated: false, total: null };
  const range = res.headers.get('content-range');
  const after = range ? range.split('/')[1] : undefined;
  const total = after !== undefined && /^\d+$/.test(after.trim()) ? Number(after) : null;
  return { text, truncated: (total !== null && total > cap) || text.length >= cap, total };
}
