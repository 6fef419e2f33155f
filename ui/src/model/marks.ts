import type { Bot } from '../api/replies/bots';

// How a bot's square mark is chosen: its own picture when it has one, else a
// picture from the icon pack in use (each bot holding its own slot), else a
// shape and glyph generated from its team, name and role.

export const PACKS = ['default', 'veg', 'animal', 'anime'] as const;
/** Each pack's name and line, as the Account page offers them. */
export const PACK_WORDS: Record<(typeof PACKS)[number], { label: string; line: string }> = {
  default: { label: 'Default', line: "Norva's own marks" },
  veg: { label: 'Vegetables', line: 'Cute vegetable characters' },
  animal: { label: 'Animals', line: 'Small, friendly animals' },
  anime: { label: 'Anime', line: 'Original anime-style characters' },
};
export const SLOTS = [
  'lead', 'inbox', 'video', 'seo', 'social', 'linkedin', 'x', 'newsletter', 'writer', 'outreach', 'research', 'design',
  'support', 'finance', 'analytics', 'code', 'notes', 'ops', 'community', 'story', 'growth', 'hello', 'coffee', 'idea',
] as const;
export type Slot = (typeof SLOTS)[number];

export const CUTS = [
  'play', 'ring', 'lens', 'dots', 'headline', 'stroke', 'line', 'half', 'text', 'note', 'chevron', 'dot', 'bar', 'cross', 'slash', 'tri',
] as const;
export type Cut = (typeof CUTS)[number];
export type Shape = 'circle' | 'square' | 'arch' | 'diamond' | 'pill';
export const TINTS = ['blue', 'teal', 'green', 'amber', 'orange', 'rose', 'violet', 'ink'] as const;

/** h = h × 31 + code over the code points, as a 32-bit signed integer, then its absolute value. */
export function hashText(text: string): number {
  let h = 0;
  for (const ch of text) h = (Math.imul(h, 31) + ch.codePointAt(0)!) | 0;
  return Math.abs(h);
}

type MarkBot = Pick<Bot, 'id' | 'name' | 'role' | 'team' | 'is_standard'> & { avatar?: Bot['avatar'] };

export function isLead(bot: MarkBot): boolean {
  return bot.is_standard || (bot.team ?? '').toLowerCase() === 'lead';
}

export function markShape(bot: MarkBot): Shape {
  const team = (bot.team ?? '').toLowerCase();
  if (isLead(bot) || !team) return 'circle';
  if (/market|brand|social/.test(team)) return 'square';
  if (/seo|content|blog|writ/.test(team)) return 'arch';
  if (/growth|sales|outreach|revenue/.test(team)) return 'diamond';
  return (['square', 'arch', 'diamond', 'pill'] as const)[hashText(bot.team ?? '') % 4]!;
}

const GLYPH_RULES: [RegExp, Cut][] = [
  [/youtube|video|shorts|publisher/, 'play'],
  [/comment/, 'ring'],
  [/seo|doctor|audit|rank/, 'lens'],
  [/carousel|slides/, 'dots'],
  [/newsletter/, 'headline'],
  [/tweet|\bx\b|thread/, 'stroke'],
  [/linkedin/, 'line'],
  [/drama|story|film/, 'half'],
  [/article|blog|writer|copy/, 'text'],
  [/note|founder|journal/, 'note'],
  [/outreach|email|cold|sales|pitch/, 'chevron'],
];
const AVATAR_GLYPHS: Record<string, Cut> = { sprout: 'dot', leaf: 'slash', pumpkin: 'ring', smile: 'bar', eye: 'cross', bun: 'tri' };

/** The generated glyph: 'lead' (two concentric circles) for the lead, else one of the cuts. */
export function markGlyph(bot: MarkBot): Cut | 'lead' {
  if (isLead(bot)) return 'lead';
  const words = `${bot.name} ${bot.role}`.toLowerCase();
  for (const [re, cut] of GLYPH_RULES) if (re.test(words)) return cut;
  return AVATAR_GLYPHS[bot.avatar?.glyph ?? ''] ?? 'dot';
}

// ---- pack slots ------------------------------------------------------------

const SLOT_PATTERNS: [Slot, RegExp][] = [
  ['inbox', /inbox|e-?mail|gmail|mail\b/],
  ['video', /youtube|video|shorts|film|publisher/],
  ['seo', /seo|rank|audit|doctor|search console/],
  ['social', /social|trend|post lab|posts?\b/],
  ['linkedin', /linkedin/],
  ['x', /tweet|\bx\b|thread/],
  ['newsletter', /newsletter/],
  ['writer', /article|blog|writer|copy|ghost/],
  ['outreach', /outreach|cold|sales|pitch|prospect/],
  ['research', /research|analyst|insight|study/],
  ['design', /design|carousel|slides|page|brand|image/],
  ['support', /support|help ?desk|ticket|customer/],
  ['finance', /financ|invoice|billing|tax|revenue|money|stripe/],
  ['analytics', /analytic|metric|posthog|report|dashboard|data/],
  ['code', /code|dev|engineer|deploy|infra|security|ops\b/],
  ['notes', /note|journal|founder|memory|diary/],
  ['ops', /ops|routine|schedule|calendar|admin|upkeep|chore/],
  ['community', /comment|community|reply|welcome|engag/],
  ['story', /drama|story|script|launch/],
  ['growth', /growth|marketing|appsumo|campaign|ads?\b|convert/],
];

const namedLikeChief = (name: string) => /chief of staff/i.test(name);

export function candidateSlots(bot: MarkBot): Slot[] {
  const out: Slot[] = [];
  if (bot.is_standard || namedLikeChief(bot.name)) out.push('lead');
  for (const text of [bot.name, bot.role, bot.team ?? '']) {
    const t = text.toLowerCase();
    for (const [slot, re] of SLOT_PATTERNS) if (re.test(t) && !out.includes(slot)) out.push(slot);
  }
  return out;
}

const SPARE: Slot[] = ['hello', 'coffee', 'idea'];

/** Each bot's slot in a pack, so no two bots share a picture while slots last. */
export function packSlots(bots: MarkBot[]): Record<string, Slot> {
  const cands = new Map(bots.map((b) => [b.id, candidateSlots(b)]));
  const weight = (b: MarkBot) => cands.get(b.id)!.length || 99;
  const order = [...bots].sort(
    (a, b) => Number(b.is_standard) - Number(a.is_standard) || weight(a) - weight(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  const taken = new Set<Slot>();
  const out: Record<string, Slot> = {};
  const firstFree = (ring: readonly Slot[], start: number) => {
    for (let i = 0; i < ring.length; i++) {
      const s = ring[(start + i) % ring.length]!;
      if (!taken.has(s)) return s;
    }
    return null;
  };
  for (const bot of order) {
    const mine = cands.get(bot.id)!;
    const h = hashText(bot.id);
    const slot = mine.find((s) => !taken.has(s)) ?? firstFree(SPARE, h % 3) ?? firstFree(SLOTS, h % 24) ?? mine[0] ?? SPARE[h % 3]!;
    taken.add(slot);
    out[bot.id] = slot;
  }
  return out;
}

// ---- what a mark draws -------------------------------------------------------

export type MarkState = 'working' | 'look' | 'paused' | 'idle';

export function markState(bot: Pick<Bot, 'active_run_id' | 'pending_approvals' | 'paused'>, given?: MarkState): MarkState {
  if (given) return given;
  if (bot.active_run_id) return 'working';
  if (bot.pending_approvals > 0) return 'look';
  if (bot.paused) return 'paused';
  return 'idle';
}

export type MarkPicture =
  | { kind: 'pack'; pack: string; slot: string }
  | { kind: 'image'; path: string; v: string | number | null }
  | { kind: 'emoji'; emoji: string; tint: string | null }
  | { kind: 'cut'; cut: Cut; tint: string | null }
  | { kind: 'generated'; shape: Shape; glyph: Cut | 'lead' };

export function generatedMark(bot: MarkBot): MarkPicture {
  return { kind: 'generated', shape: markShape(bot), glyph: markGlyph(bot) };
}

/** The picture a mark draws, in order of the bot's own choice, then the pack in use, then the generated mark. */
export function markPicture(bot: MarkBot, pack: string, slot: string | undefined): MarkPicture {
  const a = bot.avatar;
  if (a?.pack && a.pic && (PACKS as readonly string[]).includes(a.pack) && a.pack !== 'default' && (SLOTS as readonly string[]).includes(a.pic)) {
    return { kind: 'pack', pack: a.pack, slot: a.pic };
  }
  if (a?.src) return { kind: 'image', path: a.src, v: a.v };
  if (a?.emoji) return { kind: 'emoji', emoji: a.emoji, tint: a.tint };
  if (a?.cut && (CUTS as readonly string[]).includes(a.cut)) return { kind: 'cut', cut: a.cut as Cut, tint: a.tint };
  if (pack !== 'default' && (PACKS as readonly string[]).includes(pack) && slot) return { kind: 'pack', pack, slot };
  return generatedMark(bot);
}
