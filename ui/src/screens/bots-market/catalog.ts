import type { Listing, Owned, Purchase, Sample } from '../../api/replies/market';

// The catalogue's rules: which listings a search shows, which one is
// featured, the order of a listing's samples, and the words of its cards.

/** "s" except after a count of 1. */
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The cover sample first, then the others in their order; a cover outside the list means the first. */
export function orderedSamples(samples: readonly Sample[], cover: number): Sample[] {
  if (samples.length === 0) return [];
  const at = Number.isInteger(cover) && cover >= 0 && cover < samples.length ? cover : 0;
  return [samples[at]!, ...samples.filter((_, i) => i !== at)];
}

/** The categories that occur, in first-seen order. Chips show only when there are two or more. */
export function categoriesOf(listings: readonly Listing[]): string[] {
  const seen: string[] = [];
  for (const l of listings) if (l.category && !seen.includes(l.category)) seen.push(l.category);
  return seen;
}

/** In the chosen category (null: all) and, with search text, holding it in name, tagline, category or a capability. */
export function matches(l: Listing, category: string | null, search: string): boolean {
  if (category !== null && l.category !== category) return false;
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [l.name, l.tagline, l.category, ...l.capabilities].some((t) => t.toLowerCase().includes(q));
}

/** The first listing the user does not have, not coming soon, with 2 demo turns, a sample and a price. */
export function featuredListing(listings: readonly Listing[], ownedIds: ReadonlySet<string>): Listing | null {
  return listings.find((l) => !ownedIds.has(l.id) && !l.comingSoon && l.demo.length >= 2 && l.samples.length > 0 && l.priceCents > 0) ?? null;
}

/** A demo turn cut to 147 characters and "..." when longer than 150. */
export const cutTurn = (t: string) => (t.length > 150 ? `${t.slice(0, 147)}...` : t);

export const ratingText = (r: { avg: number; count: number }) => `${r.avg.toFixed(1)} (${r.count})`;

/** Dollars for a price in cents: whole dollars without decimals. */
export function money(cents: number): string {
  return cents % 100 === 0 ? `$${cents / 100}` : `$${(cents / 100).toFixed(2)}`;
}

/** The acquired bot that the rating banner asks about: may be rated, used, and not rated yet. */
export function bannerPurchase(owned: Owned): Purchase | null {
  return owned.purchases.find((p) => p.canRate && p.useCount > 0 && p.myRating === null) ?? null;
}

/** "today", "yesterday", "<n> days ago" under 30 days, else day and month. */
export function boughtWhen(at: string | number | null, now = Date.now()): string {
  if (at === null) return '';
  const t = typeof at === 'number' ? (at < 1e12 ? at * 1000 : at) : Date.parse(at);
  if (!Number.isFinite(t)) return '';
  const days = Math.round((new Date(now).setHours(0, 0, 0, 0) - new Date(t).setHours(0, 0, 0, 0)) / 86_400_000);
  if (days <= 0) return 'today';
  if (days === 1) return 'yesterday';
  if (days < 30) return `${days} days ago`;
  return new Date(t).toLocaleDateString(undefined, { day: 'numeric', month: 'short' });
}

const RUNNABLE = /\.(sh|bash|zsh|py|js|mjs|cjs|ts|rb|pl|php|ps1|bat|cmd|command|html?|svg|exe|app|jar)$/i;

/** The files of a listing that can run on the buyer's computer or in a browser: scripts and web pages. */
export function runnableFiles(files: readonly string[]): string[] {
  return files.filter((f) => RUNNABLE.test(f));
}

/** The files grouped by top folder ("<folder>/" and its count); files at the top stand alone. */
export function fileGroups(files: readonly string[]): { name: string; count: number }[] {
  const groups = new Map<string, number>();
  for (const f of files) {
    const slash = f.indexOf('/');
    const key = slash > 0 ? `${f.slice(0, slash)}/` : f;
    groups.set(key, (groups.get(key) ?? 0) + 1);
  }
  return [...groups].map(([name, count]) => ({ name, count }));
}

/** "On <Provider>", or the link's host without "www.". */
export function videoSource(video: { url: string; provider: string }): string {
  if (video.provider) return `On ${video.provider}`;
  try {
    return new URL(video.url).host.replace(/^www\./, '');
  } catch {
    return '';
  }
}

/** An address shown by its host. */
export function hostOf(url: string): string {
  try {
    return new URL(url).host.replace(/^www\./, '');
  } catch {
    return url;
  }
}

export type GetState =
  | { kind: 'installing' }
  | { kind: 'owned'; purchase: Purchase; installedId: string | null }
  | { kind: 'comingSoon' }
  | { kind: 'getFree' }
  | { kind: 'notForSale' }
  | { kind: 'signIn' };

/**
 * What the get box offers. A paid listing has no way to be bought from the
 * app: it shows its price with "Not for sale yet", signed in or not.
 */
export function getState(l: Listing, owned: Owned, installing: boolean, installedHere: string | null): GetState {
  if (installing) return { kind: 'installing' };
  const purchase = owned.purchases.find((p) => p.botId === l.id);
  if (purchase) return { kind: 'owned', purchase, installedId: installedHere ?? purchase.installedId };
  if (l.comingSoon) return { kind: 'comingSoon' };
  if (l.priceCents > 0) return { kind: 'notForSale' };
  return owned.signedIn ? { kind: 'getFree' } : { kind: 'signIn' };
}
