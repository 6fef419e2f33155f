import { count, flag, isObj, objects, str, type Obj } from '../../../lib/json';
import { plural } from '../../../components/ai-apps/logic';

// The company web site page: the sites' status, and how a read in progress
// moves on from one status poll to the next.

export interface RelationOption {
  id: string;
  label: string;
  hint: string;
}

export const DEFAULT_RELATIONS: RelationOption[] = [
  { id: 'own', label: 'I own it', hint: 'My company, product, or service.' },
  { id: 'employer', label: 'I work there', hint: 'My employer, but I do not own it.' },
  { id: 'client', label: 'It belongs to a client', hint: 'A customer or client I work with.' },
  { id: 'vendor', label: 'It is a vendor or tool I use', hint: 'Software or a supplier I buy from or build on.' },
  { id: 'other', label: 'Something else', hint: 'I follow it, research it, or track it.' },
];

export interface Site {
  id: string;
  url: string | null;
  host: string | null;
  relationKind: string | null;
  relationDetail: string | null;
  syncing: boolean;
  syncDone: number;
  syncTotal: number;
  lastScanError: { error: string | null; at: number | null } | null;
  lastScanAt: number | null;
  pageCount: number;
  brandName: string | null;
  memoryCount: number;
  pending: boolean;
  pendingReason: string | null;
}

export interface SitesStatus {
  sites: Site[];
  url: string | null;
  orphanRelationDetail: string | null;
  relationOptions: RelationOption[];
}

/** A time as milliseconds: a number, or a text a date can be read from. */
export function timeOf(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string') {
    const t = Date.parse(v);
    return Number.isNaN(t) ? null : t;
  }
  return null;
}

function readSite(s: Obj): Site | null {
  const id = str(s.id);
  if (!id) return null;
  const err = isObj(s.lastScanError) ? s.lastScanError : null;
  return {
    id,
    url: str(s.url),
    host: str(s.host),
    relationKind: str(s.relationKind),
    relationDetail: str(s.relationDetail),
    syncing: flag(s.syncing),
    syncDone: count(s.syncDone),
    syncTotal: count(s.syncTotal),
    lastScanError: err ? { error: str(err.error), at: timeOf(err.at) } : null,
    lastScanAt: timeOf(s.lastScanAt),
    pageCount: count(s.pageCount),
    brandName: str(s.brandName),
    memoryCount: count(s.memoryCount),
    pending: flag(s.pending),
    pendingReason: str(s.pendingReason),
  };
}

export function readSitesStatus(reply: unknown): SitesStatus | null {
  if (!isObj(reply)) return null;
  const options = objects(reply.relationOptions).flatMap((o) => {
    const id = str(o.id);
    return id ? [{ id, label: str(o.label) || id, hint: str(o.hint) ?? '' }] : [];
  });
  return {
    sites: objects(reply.sites).flatMap((s) => readSite(s) ?? []),
    url: str(reply.url),
    orphanRelationDetail: str(reply.orphanRelationDetail),
    relationOptions: options.length > 0 ? options : DEFAULT_RELATIONS,
  };
}

export interface ReadState {
  siteId: string | null;
  host: string | null;
  startedAt: number;
  state: 'reading' | 'done' | 'failed';
  done: number;
  total: number;
  pages: number;
  brand: string | null;
  memories: number;
  error: string | null;
}

/** The read state a site shows when the page opens, or null when it was never read. */
export function initialRead(site: Site, now: number): ReadState | null {
  const base = { siteId: site.id, host: site.host, startedAt: now, done: site.syncDone, total: site.syncTotal, pages: site.pageCount, brand: site.brandName, memories: site.memoryCount, error: null };
  if (site.syncing) return { ...base, state: 'reading' };
  if (site.lastScanError) return { ...base, state: 'failed', error: site.lastScanError.error };
  if (site.lastScanAt !== null && site.pageCount > 0) return { ...base, state: 'done' };
  return null;
}

/** One poll of a read in progress: the status's word on the site, counted only from a second before the read began. */
export function advanceRead(read: ReadState, status: SitesStatus): ReadState {
  const site = status.sites.find((s) => s.id === read.siteId);
  if (!site) return read;
  const since = read.startedAt - 1000;
  const seen = { host: site.host ?? read.host, brand: site.brandName, memories: site.memoryCount };
  if (site.syncing) return { ...read, ...seen, state: 'reading', done: site.syncDone, total: site.syncTotal };
  if (site.lastScanError && (site.lastScanError.at ?? -Infinity) >= since)
    return { ...read, ...seen, state: 'failed', error: site.lastScanError.error };
  if (site.pending) return { ...read, ...seen, state: 'failed', error: site.pendingReason || 'ai_unavailable' };
  if (site.lastScanAt !== null && site.lastScanAt >= since) {
    return site.pageCount > 0
      ? { ...read, ...seen, state: 'done', pages: site.pageCount }
      : { ...read, ...seen, state: 'failed', error: 'no_pages', pages: 0 };
  }
  return read;
}

/** The host shown for a typed address: the text with "https://" when it has no scheme. */
export function hostOf(text: string): string | null {
  const t = text.trim();
  if (!t) return null;
  try {
    return new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(t) ? t : `https://${t}`).host || null;
  } catch {
    return null;
  }
}

export const readingLine = (r: ReadState): string =>
  r.total > 0 ? `Reading ${r.host ?? 'that site'}: ${r.done} of ${r.total} pages` : `Reading ${r.host ?? 'that site'}: …`;

export const doneLine = (r: ReadState): string => `Read ${plural(r.pages, 'page')} from ${r.brand || r.host || 'that site'}`;

export const memoriesLine = (r: ReadState): string =>
  r.memories > 0 ? `${plural(r.memories, 'memory', 'memories')} about your business so far.` : 'Turning what it read into memories now.';

export function failureLine(error: string | null, host: string | null): string {
  const h = host || 'that site';
  switch (error) {
    case 'bad_url':
    case 'no_url':
      return 'That does not look like a web site address. Try something like example.com.';
    case 'no_pages':
      return `We opened ${h} but found no pages we could read. If the site is built entirely in JavaScript, Norva may not be able to read it yet.`;
    case 'ai_unavailable':
      return `We saved ${h}, but Norva AI is not reachable right now. It will finish reading the site on its own once it is back.`;
    default:
      return `We could not open ${h}. Check the address is right and the site is online, then try again.`;
  }
}

export function relationFailure(error: string | null): string {
  return error === 'already_syncing'
    ? 'Norva is still reading a site. Try again once it finishes.'
    : 'Could not change that just now. Try again in a moment.';
}
