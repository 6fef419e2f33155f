import { count, isObj, objects, str, type Obj } from '../../lib/json';
import { figure } from './linkedin';

// The websites panel's words: the relationship choices, each site's scan
// state and what a scan or a removal answered.

export interface RelationOption {
  id: string;
  label: string;
  hint: string | null;
}

export const DEFAULT_RELATIONS: readonly RelationOption[] = [
  { id: 'own', label: 'I own it', hint: 'My company, product, or service.' },
  { id: 'employer', label: 'I work there', hint: 'My employer, but I do not own it.' },
  { id: 'client', label: 'It belongs to a client', hint: 'A customer or client I work with.' },
  { id: 'vendor', label: 'It is a vendor or tool I use', hint: 'Software or a supplier I buy from or build on.' },
  { id: 'other', label: 'Something else', hint: 'I follow it, research it, or track it.' },
];

/** The reply's relationship options when it names any, else the built-in ones. */
export function relationOptions(status: unknown): readonly RelationOption[] {
  const given = objects(isObj(status) ? status.relationOptions : null).flatMap((o) => {
    const id = str(o.id);
    const label = str(o.label);
    return id && label ? [{ id, label, hint: str(o.hint) }] : [];
  });
  return given.length > 0 ? given : DEFAULT_RELATIONS;
}

export function hostOf(site: Obj): string {
  const given = str(site.host);
  if (given) return given;
  try {
    return new URL(str(site.url) ?? '').host;
  } catch {
    return str(site.url) ?? 'this site';
  }
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The scan line of one site card. */
export function scanStateText(site: Obj, when: (at: unknown) => string): string {
  if (site.syncing === true) {
    const total = count(site.syncTotal);
    const progress = total > 0 ? ` · ${count(site.syncDone)} / ${total} sections read` : '';
    return `Scanning now${progress}. This keeps running even if you leave this page.`;
  }
  if (site.lastScanAt === null || site.lastScanAt === undefined) return 'Not scanned yet.';
  let line = `Last scanned ${when(site.lastScanAt)}.`;
  if (site.singlePage === true) {
    line += ' This is a single-page site, so Norva read the whole homepage rather than hunting for more pages.';
  } else if (typeof site.pagesChosen === 'number') {
    const n = count(site.pagesChosen);
    line += ` Norva picked the ${n} most useful page${plural(n, '', 's')} and skipped ${count(site.pagesSkipped)} others (blog posts, legal, careers).`;
  }
  return line;
}

/** One line of "Which pages?". */
export function pageLine(page: Obj): string {
  const chars = count(page.chars);
  if (page.unchanged === true) return `${str(page.url) ?? ''}: ${chars} characters, unchanged since the last scan so it was not re-read`;
  const passes = count(page.passes);
  const cut = typeof page.planned === 'number' && count(page.planned) > chars ? ` of ${count(page.planned)} (the rest was left for the next scan)` : '';
  return `${str(page.url) ?? ''}: ${chars}${cut} characters, read in ${passes} pass${plural(passes, '', 'es')}`;
}

/** What a scan answered, in a sentence. */
export function scanOutcome(reply: unknown, host: string, when: (at: unknown) => string): string {
  const r: Obj = isObj(reply) ? reply : {};
  if (r.error === 'already_syncing') return `Already scanning ${str(r.busyWith) ?? 'a site'}. Sites scan one at a time, so try again when it finishes.`;
  if (r.error === 'force_limit') return `${str(r.note) ?? ''} You can force one again ${when(r.nextForceAt)}.`.trim();
  if (!isObj(reply) || r.ok === false || r.error) {
    // The brain's own reason, when it gives one, is the one to act on.
    const reason = str(r.reason);
    if (reason) return `Could not scan the site: ${reason}`;
    return 'Could not scan the site. Check the address and that your AI (Ollama or your cloud key) is set up.';
  }
  const read = figure(r, 'pagesRead');
  const unchanged = figure(r, 'pagesUnchanged');
  if (read === 0 && unchanged > 0) {
    return `Nothing on ${host} has changed since the last scan, so Norva kept the ${figure(r, 'memoryCount')} memories it already has and skipped re-reading it.`;
  }
  let line = r.singlePage === true ? 'It is a single-page site, so Norva read the whole page' : `Read ${read} page${plural(read, '', 's')}`;
  line += ` and learned ${figure(r, 'memoriesInserted')} memories about ${host}.`;
  if (unchanged > 0) line += ` ${unchanged} unchanged page${plural(unchanged, ' was', 's were')} skipped.`;
  line += ` ${figure(r, 'inboxCandidates')} are waiting in your inbox to review.`;
  return line;
}

/** The full re-read's tooltip. */
export function forceTitle(status: Obj, when: (at: unknown) => string): string {
  const left = count(status.forceScansRemaining);
  if (left === 0) {
    return `You have used both full re-reads this month. The next one is available ${when(status.forceScansNextAt)}. A normal scan still picks up every page that changed.`;
  }
  return `Ignores what Norva already read and starts over. ${left} of ${count(status.forceScansAllowed) || 2} left this month. A normal scan already picks up anything that changed.`;
}
