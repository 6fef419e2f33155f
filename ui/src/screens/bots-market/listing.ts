import type { Terms } from '../../api/replies/market';
import { money, plural } from './catalog';

// The listing form's rules: each step's check, the video link, the price,
// the samples' limits and order, the card buyers will see and the payload
// that is saved. Kept apart from the form so each rule is tested on its own.

export const MB = 1024 * 1024;
export const LIMITS = {
  maxSamples: 12,
  imageBytes: 4 * MB,
  videoBytes: 12 * MB,
  totalBytes: 30 * MB,
  caption: 200,
  thumbnailBytes: 4 * MB,
  iconBytes: 1 * MB,
  extraFileBytes: 200 * 1024,
  maxTurns: 16,
  maxCapabilities: 8,
  maxTools: 12,
};

export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif', 'image/avif'];
export const VIDEO_TYPES = ['video/mp4', 'video/webm', 'video/quicktime'];
/** The one accept list of the samples picker. */
export const SAMPLE_ACCEPT = [...IMAGE_TYPES, ...VIDEO_TYPES].join(',');
export const EXTRA_FILE_ACCEPT = '.md,.txt,.json,.csv,.yaml,.yml,.py,.js,.mjs,.ts,.sh,.html,.css,.svg';

export interface Turn {
  role: 'user' | 'bot';
  text: string;
}

export interface ToolRow {
  name: string;
  required: boolean;
  note: string;
}

export interface Draft {
  id: string | null;
  name: string;
  tagline: string;
  description: string;
  category: string;
  publisherName: string;
  publisherWebsite: string;
  publisherLinkedin: string;
  instructions: string;
  capabilities: string[];
  demo: Turn[];
  needsAi: string;
  needsConnectors: string;
  needsSetup: string;
  priceCents: number;
  tools: ToolRow[];
  extraFiles: { path: string; content: string }[];
  videoUrl: string;
  whatsNew: string;
  liveVersion: string | null;
}

export function emptyDraft(terms: Terms): Draft {
  return {
    id: null,
    name: '',
    tagline: '',
    description: '',
    category: '',
    publisherName: '',
    publisherWebsite: '',
    publisherLinkedin: '',
    instructions: '',
    capabilities: [],
    demo: [
      { role: 'user', text: '' },
      { role: 'bot', text: '' },
    ],
    needsAi: 'Claude, through Claude Code',
    needsConnectors: '',
    needsSetup: '',
    priceCents: terms.defaultCents,
    tools: [{ name: 'Claude Code', required: true, note: '' }],
    extraFiles: [],
    videoUrl: '',
    whatsNew: '',
    liveVersion: null,
  };
}

export interface SampleFile {
  name: string;
  type: string;
  size: number;
  data: string;
  caption: string;
  poster: string | null;
}

// ---- the video link ------------------------------------------------------

/**
 * The link as it will be saved ("https://" put in front when no scheme is
 * given), or null when it is not a page of one of the video sites: the host
 * is one of `domains` or a subdomain of one, and the path is longer than "/".
 */
export function normalVideoUrl(raw: string, domains: readonly string[]): string | null {
  const given = raw.trim();
  if (!given) return null;
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(given) ? given : `https://${given}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  const host = url.hostname.toLowerCase();
  if (!domains.some((d) => host === d || host.endsWith(`.${d}`))) return null;
  if (url.pathname.length <= 1) return null;
  return url.toString();
}

/** Empty, or a page of a video site. */
export const videoLinkValid = (raw: string, domains: readonly string[]) => !raw.trim() || normalVideoUrl(raw, domains) !== null;

// ---- price ----------------------------------------------------------------

export const PRICE_PRESETS = [0, 900, 1900, 2900, 4900, 9900];

/** Cents from the dollar field (digits and a point), or null when it is no amount. */
export function parsePrice(text: string): number | null {
  const t = text.trim();
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(t)) return null;
  return Math.round(Number(t) * 100);
}

export const priceValid = (cents: number | null, terms: Terms) => cents === 0 || (cents !== null && cents >= terms.minCents && cents <= terms.maxCents);

/** The dollar field's text for a price in cents. */
export const priceField = (cents: number) => (cents % 100 === 0 ? String(cents / 100) : (cents / 100).toFixed(2));

export function priceHint(cents: number | null, terms: Terms): string {
  return priceValid(cents, terms)
    ? `Not sure? ${money(terms.defaultCents)} is a good start. You can change it any time.`
    : `Pick Free or a price from ${money(terms.minCents)} to ${money(terms.maxCents)}.`;
}

// ---- samples ----------------------------------------------------------------

/** Sizes in MB with one decimal below 10 MB, else whole. */
export const sizeMb = (bytes: number) => {
  const mb = bytes / MB;
  return mb < 10 ? `${mb.toFixed(1)} MB` : `${Math.round(mb)} MB`;
};

export interface Picked {
  name: string;
  type: string;
  size: number;
}

/**
 * Which of the picked files are taken, in order, and the first problem: files
 * past the 12th are left, a file of the wrong kind or size is refused, and one
 * that would bring the total to 30 MB is refused.
 */
export function takeSamples<F extends Picked>(have: readonly Picked[], picked: readonly F[]): { taken: F[]; error: string | null } {
  const taken: F[] = [];
  let error: string | null = null;
  const note = (e: string) => {
    error ??= e;
  };
  let total = have.reduce((s, f) => s + f.size, 0);
  let n = have.length;
  for (const f of picked) {
    if (n >= LIMITS.maxSamples) {
      note(`${LIMITS.maxSamples} samples at most.`);
      break;
    }
    const image = IMAGE_TYPES.includes(f.type);
    const video = VIDEO_TYPES.includes(f.type);
    if (!image && !video) {
      note(`${f.name} is not an image or an MP4, WebM or QuickTime video.`);
      continue;
    }
    const cap = image ? LIMITS.imageBytes : LIMITS.videoBytes;
    if (f.size > cap) {
      note(`${f.name} is ${sizeMb(f.size)}. ${image ? 'Images' : 'Videos'} must be under ${sizeMb(cap)}.`);
      continue;
    }
    if (total + f.size >= LIMITS.totalBytes) {
      note(`Samples must add up to under ${sizeMb(LIMITS.totalBytes)}.`);
      continue;
    }
    total += f.size;
    n += 1;
    taken.push(f);
  }
  return { taken, error };
}

/** Moves a sample; the cover stays on the same sample. */
export function moveSample<T>(list: readonly T[], cover: number, from: number, to: number): { list: T[]; cover: number } {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return { list: [...list], cover };
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  const coverItem = list[cover];
  const at = next.indexOf(coverItem as T);
  return { list: next, cover: at < 0 ? 0 : at };
}

/** Removes a sample; the cover stays on its sample, or goes to the first when it was the cover. */
export function removeSample<T>(list: readonly T[], cover: number, at: number): { list: T[]; cover: number } {
  const next = list.filter((_, i) => i !== at);
  if (at === cover) return { list: next, cover: 0 };
  return { list: next, cover: at < cover ? cover - 1 : cover };
}

/** Image advice: an icon that is not square, a thumbnail narrower than 1200 px. */
export function iconAdvice(w: number, h: number): string | null {
  return Math.abs(w - h) > 2 ? `This one is ${w} x ${h}. A square icon looks best.` : null;
}
export function thumbnailAdvice(w: number): string | null {
  return w < 1200 ? `This one is ${w} px wide. 1200 px or more stays sharp.` : null;
}

/** The thumbnail or icon picker's refusal, or null. */
export function pictureRefusal(kind: 'Thumbnail' | 'Icon', file: Picked): string | null {
  if (!IMAGE_TYPES.includes(file.type)) return 'Use a PNG, JPG, WebP, GIF or AVIF image.';
  const cap = kind === 'Icon' ? LIMITS.iconBytes : LIMITS.thumbnailBytes;
  if (file.size > cap) return `${kind} must be under ${cap / MB} MB. This one is ${(file.size / MB).toFixed(1)} MB.`;
  return null;
}

/** An extra file's stored path, or its refusal. */
export function extraFilePath(file: Picked): { path: string } | { error: string } {
  if (file.size > LIMITS.extraFileBytes) return { error: `${file.name} is over 200 KB. Bots are plain text files.` };
  const name = file.name.replace(/[^A-Za-z0-9_.-]+/g, '-');
  if (!name || name.startsWith('.')) return { error: `${file.name} can't go in a bot. Hidden files are left out.` };
  return { path: `files/${name}` };
}

// ---- steps ------------------------------------------------------------------

export const STEPS = ['Basics', 'Samples', 'Demo conversation', 'What it does', 'Price', 'Review and submit'] as const;
export type Step = (typeof STEPS)[number];

const has = (s: string, n: number) => s.trim().length >= n;

/** The six items of the Basics counter, each done or not. */
export function basicsItems(d: Draft): boolean[] {
  return [
    has(d.name, 2),
    has(d.tagline, 4),
    has(d.description, 20),
    has(d.publisherName, 2),
    has(d.publisherWebsite, 1) || has(d.publisherLinkedin, 1),
    has(d.instructions, 1),
  ];
}

export interface FormState {
  draft: Draft;
  samples: readonly { caption: string }[];
  terms: Terms;
  domains: readonly string[];
  /** The price field's value in cents, null when it is no amount. */
  price: number | null;
}

const filledTurns = (d: Draft) => d.demo.filter((t) => t.text.trim());

export function stepValid(step: Step, f: FormState): boolean {
  const d = f.draft;
  switch (step) {
    case 'Basics':
      return basicsItems(d).every(Boolean);
    case 'Samples':
      return f.samples.length >= f.terms.minSamples && f.samples.every((s) => s.caption.trim().length >= 2) && videoLinkValid(d.videoUrl, f.domains);
    case 'Demo conversation': {
      const turns = filledTurns(d);
      return turns.length >= f.terms.minDemoTurns && turns.some((t) => t.role === 'user') && turns.some((t) => t.role === 'bot');
    }
    case 'What it does':
      return d.capabilities.length >= f.terms.minCapabilities && !!d.category && d.tools.some((t) => t.name.trim());
    case 'Price':
      return priceValid(f.price, f.terms);
    case 'Review and submit':
      return STEPS.slice(0, 5).every((s) => stepValid(s, f));
  }
}

/** The review's line for each of the five steps. */
export function reviewLines(f: FormState & { thumbnail: boolean; icon: boolean }): string[] {
  const d = f.draft;
  const done = basicsItems(d).filter(Boolean).length;
  const n = f.samples.filter((s) => s.caption.trim().length >= 2).length;
  const video = d.videoUrl.trim() ? (videoLinkValid(d.videoUrl, f.domains) ? ', demo video' : ', fix the video link') : '';
  const turns = filledTurns(d).length;
  return [
    done === 6 ? 'Name, tagline, description and publisher' : `Basics: ${done} of 6 done`,
    `${n} captioned ${n === 1 ? 'sample' : 'samples'}${f.samples.length < f.terms.minSamples ? `, ${f.terms.minSamples} needed` : ''}${f.thumbnail ? ', thumbnail' : ''}${f.icon ? ', icon' : ''}${video}`,
    `Sample conversation, ${plural(turns, 'turn')}`,
    `${d.capabilities.length} capabilities${d.category ? `, category ${d.category}` : ', pick a category'}`,
    f.price === 0 ? 'Free' : f.price === null ? 'Pick a price' : `${money(f.price)} one-time`,
  ];
}

/** The card buyers will see: what fills each place, with the form's stand-ins. */
export function buyersCard(d: Draft, price: number | null, pictures: { thumbnail: string | null; coverSample: { data: string; type: string } | null }) {
  const image = pictures.thumbnail ?? (pictures.coverSample?.type.startsWith('image/') ? pictures.coverSample.data : null);
  return {
    image,
    chip: price === 0 ? 'Free' : d.category || null,
    name: d.name.trim() || "Your bot's name",
    tagline: d.tagline.trim() || 'One line on what the buyer gets.',
    price: price === 0 ? 'Free' : price === null ? '' : money(price),
  };
}

const nonBlankLines = (t: string) =>
  t
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);

export interface PayloadInput {
  draft: Draft;
  price: number;
  samples: readonly SampleFile[];
  cover: number;
  samplesChanged: boolean;
  thumbnail: string | null;
  icon: string | null;
  thumbnailChanged: boolean;
  iconChanged: boolean;
  domains: readonly string[];
  submit: boolean;
}

/** The payload of `bots_market_save`, for a draft and for a submit. */
export function savePayload(p: PayloadInput): Record<string, unknown> {
  const d = p.draft;
  const isNew = d.id === null;
  const out: Record<string, unknown> = {
    name: d.name.trim(),
    tagline: d.tagline.trim(),
    description: d.description.trim(),
    priceCents: p.price,
    publisherName: d.publisherName.trim(),
    publisherWebsite: d.publisherWebsite.trim(),
    publisherLinkedin: d.publisherLinkedin.trim(),
    capabilities: d.capabilities,
    demo: d.demo.filter((t) => t.text.trim()).map((t) => ({ role: t.role, text: t.text.trim() })),
    needs: { ai: d.needsAi.trim(), connectors: nonBlankLines(d.needsConnectors), setup: nonBlankLines(d.needsSetup) },
    tools: d.tools
      .filter((t) => t.name.trim())
      .map((t) => ({ name: t.name.trim(), required: t.required, ...(t.note.trim() ? { note: t.note.trim() } : {}) })),
    files: [...(d.instructions.trim() ? [{ path: 'instructions.md', content: d.instructions }] : []), ...d.extraFiles],
    whatsNew: d.whatsNew,
  };
  if (d.category) out.category = d.category;
  if (d.id) out.id = d.id;
  if (p.samplesChanged || (isNew && p.samples.length > 0)) {
    out.samples = p.samples.map((s) => ({
      type: s.type.startsWith('video/') ? 'video' : 'image',
      data: s.data,
      caption: s.caption.trim(),
      ...(s.type.startsWith('video/') && s.poster ? { poster: s.poster } : {}),
    }));
    out.cover = p.cover;
  }
  if (p.thumbnailChanged || (isNew && p.thumbnail)) out.thumbnail = p.thumbnail ?? '';
  if (p.iconChanged || (isNew && p.icon)) out.icon = p.icon ?? '';
  const video = normalVideoUrl(d.videoUrl, p.domains);
  if (video) out.videoUrl = video;
  if (p.submit) out.submit = true;
  return out;
}

/** "sample-<n>.<ext>" for a saved sample's data URL: the type's subtype, "mov" for QuickTime. */
export function sampleFileName(n: number, dataUrl: string): { name: string; type: string } {
  const type = /^data:([^;,]+)/.exec(dataUrl)?.[1] ?? 'image/png';
  const sub = type === 'video/quicktime' ? 'mov' : (type.split('/')[1] ?? 'png');
  return { name: `sample-${n}.${sub}`, type };
}

/** Bytes a data URL decodes to (for the size limits of samples loaded back from a saved listing). */
export function dataUrlBytes(dataUrl: string): number {
  const comma = dataUrl.indexOf(',');
  if (comma < 0) return 0;
  const body = dataUrl.slice(comma + 1);
  if (!/;base64$/.test(dataUrl.slice(0, comma))) return decodeURIComponent(body).length;
  const pad = body.endsWith('==') ? 2 : body.endsWith('=') ? 1 : 0;
  return Math.floor((body.length * 3) / 4) - pad;
}
