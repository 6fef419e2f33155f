import { baseName, extensionOf, fileAddress, isRemote, kindOf, KIND_LABELS, sizeText, type FileKind } from '../../../model/fileAddress';

// What the viewer shows: the items as given, made whole, and the words of
// its header.

export interface PreviewInput {
  path?: string;
  url?: string;
  name?: string;
  kind?: string;
  remote?: boolean;
  size?: number;
  modified?: number;
}

export interface PreviewItem {
  path: string;
  url: string;
  name: string;
  kind: FileKind;
  remote: boolean;
  size: number | null;
  modified: number | null;
}

const KINDS = new Set(Object.keys(KIND_LABELS));

export function normalise(input: PreviewInput): PreviewItem | null {
  const path = (input.path ?? input.url ?? '').trim();
  if (!path) return null;
  const name = input.name?.trim() ? baseName(input.name.trim()) : baseName(path.split('?', 1)[0] ?? path);
  const kind = input.kind && input.kind !== 'other' && KINDS.has(input.kind) ? (input.kind as FileKind) : kindOf(name);
  const remote = input.remote ?? isRemote(path);
  return {
    path, name, kind, remote,
    url: input.url ?? (remote ? path : fileAddress(path)),
    size: typeof input.size === 'number' ? input.size : null,
    modified: typeof input.modified === 'number' ? input.modified : null,
  };
}

export const CAPS = { markdown: 3_145_728, table: 2_097_152, json: 4_194_304, text: 2_097_152 } as const;

export function badge(item: PreviewItem): string {
  return (extensionOf(item.name) || item.kind).slice(0, 4).toUpperCase();
}

function modifiedText(t: number, now: number, locale?: string): string {
  const d = new Date(t);
  const time = d.toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
  if (d.toDateString() === new Date(now).toDateString()) return `Today, ${time}`;
  const sameYear = d.getFullYear() === new Date(now).getFullYear();
  return `${d.toLocaleDateString(locale, { month: 'short', day: 'numeric', ...(sameYear ? {} : { year: 'numeric' }) })}, ${time}`;
}

/** The meta line: kind, extension, dimensions, duration, size, modified time. */
export function metaLine(item: PreviewItem, extra: { dims?: string; duration?: string }, now: number, locale?: string): string {
  const ext = extensionOf(item.name).toUpperCase();
  return [KIND_LABELS[item.kind], ext, extra.dims, extra.duration, item.size !== null ? sizeText(item.size) : '', item.modified !== null ? modifiedText(item.modified, now, locale) : '']
    .filter((p): p is string => !!p)
    .join('  ·  ');
}
