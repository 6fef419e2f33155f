import { count, isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the two marketplaces: the shared Claude setups (packs, the
// public link) and the bots marketplace routes (catalogue, acquired bots,
// listing rules, the seller's listings), read once into typed values.

const text = (v: unknown): string => str(v) ?? '';
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const lines = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

// ---- shared setups ------------------------------------------------------

export interface Pack {
  code: string;
  name: string;
  creator: string;
  description: string;
  category: string;
  tags: string[];
  itemCount: number;
  installCount: number;
}

export type PackList = { ok: true; packs: Pack[] } | { ok: false; error: string | null };

/** `marketplace_list`: the packs with a code; a reply without `packs` is an empty list. */
export function readPacks(reply: unknown): PackList {
  if (isObj(reply) && reply.ok === false) return { ok: false, error: str(reply.error) };
  const r = isObj(reply) ? reply : {};
  const packs = objects(r.packs)
    .filter((p) => str(p.code))
    .map((p) => {
      const creator = isObj(p.creator) ? p.creator : {};
      return {
        code: text(p.code),
        name: text(p.name) || 'Untitled pack',
        creator: text(creator.name) || text(creator.handle),
        description: text(p.description),
        category: text(p.category).replace(/_/g, ' '),
        tags: lines(p.tags).map((t) => t.replace(/_/g, ' ')),
        itemCount: count(p.itemCount),
        installCount: count(p.installCount),
      };
    });
  return { ok: true, packs };
}

/** One thing a pack would add; an MCP server names what Claude would run. */
export interface PackItem {
  type: string;
  name: string;
  /** For an MCP server: its command line or address. */
  runs: string | null;
}

export type PackCheck =
  | { kind: 'offline' }
  | { kind: 'refused'; error: string | null }
  | { kind: 'ok'; count: number; items: PackItem[] };

function mcpRuns(item: Obj): string | null {
  const url = str(item.url) ?? str(item.address);
  if (url) return url;
  const cmd = str(item.command);
  if (!cmd) return null;
  return [cmd, ...lines(item.args)].join(' ');
}

/** `pack_by_code`: what the pack holds, item by item when the reply lists them. */
export function readPackCheck(reply: unknown): PackCheck {
  if (!isObj(reply) || reply.unavailable === true) return { kind: 'offline' };
  if (reply.ok !== true) return { kind: 'refused', error: str(reply.error) };
  const pack = isObj(reply.pack) ? reply.pack : reply;
  const items = objects(pack.items).map((it) => {
    const type = text(it.type) || 'item';
    const config = isObj(it.config) ? it.config : it;
    return { type, name: text(it.name) || text(it.title), runs: type === 'mcp' ? (mcpRuns(config) ?? '') : null };
  });
  const given = num(pack.itemCount);
  return { kind: 'ok', count: given !== null && given >= 0 ? Math.floor(given) : items.length, items };
}

export interface ShareSummary {
  agents: number;
  skills: number;
  commands: number;
  companyFacts: number;
  heldBack: { title: string; categories: string[] }[];
}

/** `team_brain_summary`; a failure counts as an empty setup. */
export function readShareSummary(reply: unknown): ShareSummary {
  const r = isObj(reply) && reply.ok !== false ? reply : {};
  return {
    agents: count(r.agents),
    skills: count(r.skills),
    commands: count(r.commands),
    companyFacts: count(r.companyFacts),
    heldBack: objects(r.secretsExcludedItems).map((i) => ({ title: text(i.title), categories: lines(i.categories) })),
  };
}

export interface Bucket {
  id: string;
  label: string;
  facts: number;
  defaultOn: boolean;
}

/** `team_brain_buckets`: the list itself or under `buckets`; a failure is none. */
export function readBuckets(reply: unknown): Bucket[] {
  const list = Array.isArray(reply) ? reply : isObj(reply) ? reply.buckets : [];
  return objects(list)
    .filter((b) => str(b.id))
    .map((b) => ({ id: text(b.id), label: text(b.label) || text(b.id), facts: count(b.facts), defaultOn: b.defaultOn === true }));
}

/** `claude_mcp_list`: the names of the user's MCP servers. */
export function readMcpNames(reply: unknown): string[] {
  const r = isObj(reply) ? reply : {};
  return objects(r.servers)
    .map((s) => text(s.name))
    .filter(Boolean);
}

export type LinkResult =
  | { ok: true; url: string; itemCount: number; listed: boolean; secretsExcluded: number }
  | { ok: false; error: string | null };

/** `share_link_create`. */
export function readLinkResult(reply: unknown): LinkResult {
  if (!isObj(reply) || reply.ok !== true || !str(reply.url)) return { ok: false, error: isObj(reply) ? str(reply.error) : null };
  return {
    ok: true,
    url: text(reply.url),
    itemCount: count(reply.itemCount),
    listed: reply.listed === true,
    secretsExcluded: count(reply.secretsExcluded),
  };
}

// ---- bots marketplace ----------------------------------------------------

export interface Sample {
  type: 'image' | 'video';
  src: string;
  poster: string | null;
  caption: string;
}

export interface Tool {
  name: string;
  required: boolean;
  note: string;
}

export interface Needs {
  ai: string;
  connectors: string[];
  setup: string[];
  firstResult: string;
}

export interface Listing {
  id: string;
  name: string;
  tagline: string;
  description: string;
  category: string;
  version: string;
  priceCents: number;
  currency: string;
  comingSoon: boolean;
  publisher: { name: string; website: string; linkedin: string };
  icon: string | null;
  thumbnail: string | null;
  samples: Sample[];
  cover: number;
  demo: { role: 'user' | 'bot'; text: string }[];
  capabilities: string[];
  tools: Tool[];
  needs: Needs;
  examples: { kind: string; title: string; input: string; body: string }[];
  weekly: { when: string; what: string }[];
  changelog: { version: string; date: string; note: string }[];
  video: { url: string; provider: string } | null;
  rating: { avg: number; count: number } | null;
  fileList: string[];
  fileCount: number;
  /** The seller's chosen bot mark, as a bot's `avatar`. */
  avatar: Obj | null;
}

function readNeeds(v: unknown): Needs {
  // The older form is a plain list of connectors.
  if (Array.isArray(v)) return { ai: '', connectors: lines(v), setup: [], firstResult: '' };
  const n = isObj(v) ? v : {};
  return { ai: text(n.ai), connectors: lines(n.connectors), setup: lines(n.setup), firstResult: text(n.firstResult) };
}

export function readListing(v: unknown): Listing | null {
  if (!isObj(v) || !str(v.id)) return null;
  const pub = isObj(v.publisher) ? v.publisher : {};
  const rating = isObj(v.rating) ? v.rating : null;
  const video = isObj(v.video) && str(v.video.url) ? v.video : null;
  const fileList = lines(v.fileList);
  return {
    id: text(v.id),
    name: text(v.name) || 'Untitled bot',
    tagline: text(v.tagline),
    description: text(v.description),
    category: text(v.category),
    version: text(v.version),
    priceCents: count(v.priceCents),
    currency: text(v.currency) || 'usd',
    comingSoon: v.comingSoon === true,
    publisher: { name: text(pub.name), website: text(pub.website), linkedin: text(pub.linkedin) },
    icon: str(v.icon) || null,
    thumbnail: str(v.thumbnail) || null,
    samples: objects(v.samples)
      .filter((s) => str(s.src))
      .map((s) => ({ type: s.type === 'video' ? 'video' : 'image', src: text(s.src), poster: str(s.poster) || null, caption: text(s.caption) })),
    cover: typeof v.cover === 'number' && Number.isInteger(v.cover) ? v.cover : 0,
    demo: objects(v.demo).map((t) => ({ role: t.role === 'bot' ? 'bot' : 'user', text: text(t.text) })),
    capabilities: lines(v.capabilities),
    tools: objects(v.tools)
      .filter((t) => str(t.name))
      .map((t) => ({ name: text(t.name), required: t.required !== false, note: text(t.note) })),
    needs: readNeeds(v.needs),
    examples: objects(v.examples).map((e) => ({ kind: text(e.kind), title: text(e.title), input: text(e.input), body: text(e.body) })),
    weekly: objects(v.weekly).map((w) => ({ when: text(w.when), what: text(w.what) })),
    changelog: objects(v.changelog).map((c) => ({ version: text(c.version), date: text(c.date), note: text(c.note) })),
    video: video ? { url: text(video.url), provider: text(video.provider) } : null,
    rating: rating && num(rating.avg) !== null ? { avg: num(rating.avg) ?? 0, count: count(rating.count) } : null,
    fileList,
    fileCount: count(v.fileCount) || fileList.length,
    avatar: isObj(v.avatar) ? v.avatar : null,
  };
}

/** `bots_market_catalog`: the listings. */
export function readCatalog(reply: unknown): Listing[] {
  const r = isObj(reply) ? reply : {};
  return (Array.isArray(r.bots) ? r.bots : []).map(readListing).filter((l): l is Listing => l !== null);
}

export interface Purchase {
  botId: string;
  bot: Listing | null;
  installedId: string | null;
  version: string;
  updateAvailable: string | null;
  canRate: boolean;
  useCount: number;
  myRating: number | null;
  myNote: string;
  paidAt: string | number | null;
}

export interface Owned {
  signedIn: boolean;
  purchases: Purchase[];
}

/** `bots_market_owned`. `updateAvailable` is the newer version, or true without one named. */
export function readOwned(reply: unknown): Owned {
  const r = isObj(reply) ? reply : {};
  return {
    signedIn: r.signedIn === true,
    purchases: objects(r.purchases)
      .filter((p) => str(p.botId))
      .map((p) => ({
        botId: text(p.botId),
        bot: readListing(p.bot),
        installedId: str(p.installedId) || null,
        version: text(p.version),
        updateAvailable: typeof p.updateAvailable === 'string' ? p.updateAvailable || null : p.updateAvailable === true ? '' : null,
        canRate: p.canRate === true,
        useCount: count(p.useCount),
        myRating: num(p.myRating),
        myNote: text(p.myNote),
        paidAt: typeof p.paidAt === 'string' || typeof p.paidAt === 'number' ? p.paidAt : null,
      })),
  };
}

export interface Terms {
  minCents: number;
  maxCents: number;
  defaultCents: number;
  categories: string[];
  minSamples: number;
  minCapabilities: number;
  minDemoTurns: number;
}

export const DEFAULT_TERMS: Terms = {
  minCents: 500,
  maxCents: 29900,
  defaultCents: 2900,
  categories: ['Growth', 'Social', 'Content', 'Video', 'Sales', 'Support', 'Research', 'Operations', 'Finance', 'Engineering', 'Personal'],
  minSamples: 3,
  minCapabilities: 2,
  minDemoTurns: 2,
};

/** `bots_market_terms`: each rule over its default. */
export function readTerms(reply: unknown): Terms {
  const r = isObj(reply) ? reply : {};
  const n = (k: keyof Terms) => {
    const v = num(r[k]);
    return v !== null && v >= 0 ? Math.floor(v) : (DEFAULT_TERMS[k] as number);
  };
  const cats = lines(r.categories).filter(Boolean);
  return {
    minCents: n('minCents'),
    maxCents: n('maxCents'),
    defaultCents: n('defaultCents'),
    categories: cats.length > 0 ? cats : DEFAULT_TERMS.categories,
    minSamples: n('minSamples'),
    minCapabilities: n('minCapabilities'),
    minDemoTurns: n('minDemoTurns'),
  };
}

export type ListingStatus = 'draft' | 'review' | 'live' | 'rejected' | 'unlisted';

export interface MyListing {
  id: string;
  name: string;
  status: ListingStatus;
  pendingUpdate: string | null;
  priceCents: number;
  category: string;
  coverSrc: string | null;
  submittedAt: string | number | null;
  reviewedAt: string | number | null;
  updatedAt: string | number | null;
  ready: boolean;
  problem: string;
  url: string | null;
  rating: { count: number; avg: number; notes: string[] } | null;
  reviewNote: string;
  sales: number;
}

const when = (v: unknown) => (typeof v === 'string' || typeof v === 'number' ? v : null);
const STATUSES: readonly ListingStatus[] = ['draft', 'review', 'live', 'rejected', 'unlisted'];

/** `bots_market_listings` → `listings`. */
export function readMyListings(reply: unknown): MyListing[] {
  const r = isObj(reply) ? reply : {};
  return objects(r.listings)
    .filter((l) => str(l.id))
    .map((l) => {
      const rating = isObj(l.rating) ? l.rating : null;
      const status = STATUSES.find((s) => s === l.status) ?? 'draft';
      const pending = typeof l.pendingUpdate === 'string' ? l.pendingUpdate : isObj(l.pendingUpdate) ? text(l.pendingUpdate.status) : null;
      return {
        id: text(l.id),
        name: text(l.name) || 'Untitled bot',
        status,
        pendingUpdate: pending || null,
        priceCents: count(l.priceCents),
        category: text(l.category),
        coverSrc: str(l.coverSrc) || null,
        submittedAt: when(l.submittedAt),
        reviewedAt: when(l.reviewedAt),
        updatedAt: when(l.updatedAt),
        ready: l.ready === true,
        problem: text(l.problem),
        url: str(l.url) || null,
        rating: rating ? { count: count(rating.count), avg: num(rating.avg) ?? 0, notes: lines(rating.notes) } : null,
        reviewNote: text(l.reviewNote),
        sales: count(l.sales) || count(l.salesCount),
      };
    });
}

// ---- bots marketplace actions ---------------------------------------------

const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** `bots_market_install` and `bots_market_save`: the id the reply names, null when none. */
export function readMarketId(reply: unknown): string | null {
  return isObj(reply) ? nonEmpty(reply.id) : null;
}

/** `bots_market_checkout`: whether a free listing went straight to the user's bots. */
export function readCheckout(reply: unknown): { free: boolean } {
  return { free: isObj(reply) && reply.free === true };
}

export interface MarketUpdate {
  id: string | null;
  version: string;
  /** Files the user had edited, kept aside in update-backups. */
  keptCopies: string[];
}

/** `bots_market_update`. */
export function readMarketUpdate(reply: unknown): MarketUpdate {
  const r = isObj(reply) ? reply : {};
  return { id: nonEmpty(r.id), version: text(r.version), keptCopies: lines(r.keptCopies) };
}

/** `bots_market_preview`: the preview page's address, null when none. */
export function readPreviewUrl(reply: unknown): string | null {
  return isObj(reply) ? nonEmpty(reply.url) : null;
}

/** `bots_market_remove`: deleted, or else unlisted. */
export function readRemoved(reply: unknown): { deleted: boolean } {
  return { deleted: isObj(reply) && reply.deleted === true };
}
