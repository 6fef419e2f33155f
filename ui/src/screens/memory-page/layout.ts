import type { Graph, GraphNode } from '../../api/replies/memoryPage';

export type { Graph, GraphEdge, GraphNode } from '../../api/replies/memoryPage';

// The memory map's own force layout. A general graph library lays nodes out
// by its own rules; this one groups entities by type around fixed anchors and
// keeps the big ones apart, with constants tuned for a map of a few hundred
// nodes that settles in a couple of seconds.

export const MAP_TYPES = [
  ['person', 'People', '#5b8cff'],
  ['company', 'Companies', '#2fae8f'],
  ['product', 'Products', '#f2913d'],
  ['project', 'Projects', '#d96fb0'],
  ['service', 'Services', '#3fb6c8'],
  ['place', 'Places', '#8aa23e'],
  ['topic', 'Topics', '#e0658a'],
  ['event', 'Events', '#caa23a'],
  ['tool', 'Tools', '#8b7cf0'],
  ['other', 'Other', '#8b93a3'],
] as const;

export type MapType = (typeof MAP_TYPES)[number][0];

const TYPE_ORDER = new Map<string, number>(MAP_TYPES.map(([t], i) => [t, i]));

/** A node's type as the map colours it: anything outside the table is `other`. */
export function mapType(type: string | null | undefined): MapType {
  return type && TYPE_ORDER.has(type) ? (type as MapType) : 'other';
}

export function typeColour(type: string): string {
  return MAP_TYPES[TYPE_ORDER.get(mapType(type))!]![2];
}

export function typeLegendLabel(type: string): string {
  return MAP_TYPES[TYPE_ORDER.get(mapType(type))!]![1];
}

const RELATION_WORDS: Record<string, string> = {
  part_of: 'part of',
  member_of: 'member of',
  works_at: 'works at',
  works_on: 'works on',
  client_of: 'client of',
  related_to: 'related to',
};

export function relationWords(relation: string): string {
  return RELATION_WORDS[relation] ?? relation.replace(/_/g, ' ');
}

export interface SimNode extends GraphNode {
  type: MapType;
  r: number;
  x: number;
  y: number;
  vx: number;
  vy: number;
  pinned: boolean;
}

export interface SimEdge {
  a: number;
  b: number;
  strength: number;
  relation: string | null;
}

export interface Sim {
  width: number;
  height: number;
  nodes: SimNode[];
  edges: SimEdge[];
  /** One anchor a type when at least two types are drawn, else none. */
  anchors: Map<string, { x: number; y: number }> | null;
  energy: number;
  /** How many nodes were left after the hidden types, before the cut. */
  shownBefore: number;
  /** The relation of each joined pair, under `pairKey`. */
  relations: Map<string, string | null>;
}

export const pairKey = (a: string, b: string) => (a < b ? `${a}\u0000${b}` : `${b}\u0000${a}`);

/** A small seeded generator, so a layout can be replayed exactly. */
export function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface PrepareOptions {
  width: number;
  height: number;
  max: number;
  hidden?: ReadonlySet<string>;
  random?: () => number;
}

/** The types present in a graph, in the legend's order. */
export function typesPresent(nodes: readonly Pick<GraphNode, 'type'>[]): MapType[] {
  const seen = new Set(nodes.map((n) => mapType(n.type)));
  return MAP_TYPES.map(([t]) => t).filter((t) => seen.has(t));
}

/** Nodes placed at their start, edges kept between kept nodes, energy 1. */
export function prepare(graph: Graph, opts: PrepareOptions): Sim {
  const { width, height, max } = opts;
  const random = opts.random ?? Math.random;
  const shown = graph.nodes.map((n) => ({ ...n, type: mapType(n.type) })).filter((n) => !opts.hidden?.has(n.type));
  const kept = [...shown].sort((a, b) => b.weight - a.weight).slice(0, Math.max(0, max));
  const heaviest = kept.reduce((m, n) => Math.max(m, n.weight), 0);
  const cx = width / 2;
  const cy = height / 2;
  const side = Math.min(width, height);
  const types = typesPresent(kept);
  let anchors: Sim['anchors'] = null;
  if (types.length >= 2) {
    anchors = new Map();
    types.forEach((t, i) => {
      const angle = (i / types.length) * 2 * Math.PI - Math.PI / 2;
      anchors!.set(t, { x: cx + 0.3 * side * Math.cos(angle), y: cy + 0.3 * side * Math.sin(angle) });
    });
  }
  const jitter = (span: number) => (random() * 2 - 1) * span;
  const nodes: SimNode[] = kept.map((n, i) => {
    const r = 8 + 16 * Math.sqrt(heaviest > 0 ? Math.max(0, n.weight) / heaviest : 0);
    let x: number;
    let y: number;
    const anchor = anchors?.get(n.type);
    if (anchor) {
      x = anchor.x + jitter(22);
      y = anchor.y + jitter(22);
    } else {
      const angle = (i / Math.max(1, kept.length)) * 2 * Math.PI;
      x = cx + 0.32 * side * Math.cos(angle) + jitter(4);
      y = cy + 0.32 * side * Math.sin(angle) + jitter(4);
    }
    return { ...n, r, x, y, vx: 0, vy: 0, pinned: false };
  });
  const index = new Map(nodes.map((n, i) => [n.id, i]));
  const joined = graph.edges.filter((e) => index.has(e.source) && index.has(e.target) && e.source !== e.target);
  const heaviestEdge = joined.reduce((m, e) => Math.max(m, e.weight), 0);
  const relations = new Map<string, string | null>();
  const edges = joined.map((e) => {
    const key = pairKey(e.source, e.target);
    if (!relations.has(key) || relations.get(key) === null) relations.set(key, e.relation);
    return {
      a: index.get(e.source)!,
      b: index.get(e.target)!,
      strength: heaviestEdge > 0 ? Math.max(0, e.weight) / heaviestEdge : 0,
      relation: e.relation,
    };
  });
  return { width, height, nodes, edges, anchors, energy: 1, shownBefore: shown.length, relations };
}

const REPULSE_RANGE = 220;
const BORDER = 56;

/** One step of the layout. */
export function step(sim: Sim): void {
  const { nodes, edges, width, height } = sim;
  const e = sim.energy;
  const n = nodes.length;
  if (n === 0) return;
  const k = Math.min(1, 60 / n);

  for (let i = 0; i < n; i++) {
    const p = nodes[i]!;
    for (let j = i + 1; j < n; j++) {
      const q = nodes[j]!;
      let dx = q.x - p.x;
      let dy = q.y - p.y;
      let d = Math.hypot(dx, dy);
      if (d >= REPULSE_RANGE) continue;
      if (d < 0.01) {
        // Two nodes on one spot: part them along a fixed direction.
        dx = 0.01 * ((i % 2) * 2 - 1);
        dy = 0.01;
        d = Math.hypot(dx, dy);
      }
      const f = (((260 * k * (p.r * q.r)) / REPULSE_RANGE) / d) * e;
      const ux = dx / d;
      const uy = dy / d;
      p.vx -= ux * f;
      p.vy -= uy * f;
      q.vx += ux * f;
      q.vy += uy * f;
    }
  }

  for (const edge of edges) {
    const p = nodes[edge.a]!;
    const q = nodes[edge.b]!;
    const dx = q.x - p.x;
    const dy = q.y - p.y;
    const d = Math.hypot(dx, dy) || 0.01;
    const rest = p.r + q.r + 46 - 16 * edge.strength;
    const f = (d - rest) * 0.045 * (0.4 + edge.strength) * e;
    const ux = dx / d;
    const uy = dy / d;
    p.vx += ux * f;
    p.vy += uy * f;
    q.vx -= ux * f;
    q.vy -= uy * f;
  }

  const cx = width / 2;
  const cy = height / 2;
  for (const p of nodes) {
    const anchor = sim.anchors?.get(p.type);
    if (anchor) {
      p.vx += (anchor.x - p.x) * 0.018 * e;
      p.vy += (anchor.y - p.y) * 0.018 * e;
    } else if (!sim.anchors) {
      p.vx += (cx - p.x) * 0.0016 * e;
      p.vy += (cy - p.y) * 0.0016 * e;
    }
    if (p.x < BORDER) p.vx += (BORDER - p.x) * 0.06 * e;
    if (p.x > width - BORDER) p.vx -= (p.x - (width - BORDER)) * 0.06 * e;
    if (p.y < BORDER) p.vy += (BORDER - p.y) * 0.06 * e;
    if (p.y > height - BORDER) p.vy -= (p.y - (height - BORDER)) * 0.06 * e;
  }

  for (let i = 0; i < n; i++) {
    const p = nodes[i]!;
    for (let j = i + 1; j < n; j++) {
      const q = nodes[j]!;
      const dx = q.x - p.x;
      const dy = q.y - p.y;
      const d = Math.hypot(dx, dy);
      const min = p.r + q.r + 4;
      if (d >= min || d < 1e-6) continue;
      const half = (min - d) / 2;
      const ux = dx / d;
      const uy = dy / d;
      if (!p.pinned) {
        p.x -= ux * half;
        p.y -= uy * half;
      }
      if (!q.pinned) {
        q.x += ux * half;
        q.y += uy * half;
      }
    }
  }

  for (const p of nodes) {
    if (p.pinned) {
      p.vx = 0;
      p.vy = 0;
      continue;
    }
    p.vx *= 0.84;
    p.vy *= 0.84;
    p.x = clamp(p.x + p.vx, p.r + 6, width - p.r - 6);
    p.y = clamp(p.y + p.vy, p.r + 6, height - p.r - 14);
  }
  sim.energy = Math.max(0, e * 0.965 - 0.0006);
}

/** Whether the layout still moves on its own. */
export const running = (sim: Sim, dragging: boolean) => dragging || sim.energy > 0.005;

/** For reduced motion: settle at once, then keep only a little energy for drags. */
export function settle(sim: Sim): number {
  let steps = 0;
  while (steps < 320 && sim.energy >= 0.01) {
    step(sim);
    steps++;
  }
  sim.energy = 0.04;
  return steps;
}

export function wake(sim: Sim, atLeast: number): void {
  sim.energy = Math.max(sim.energy, atLeast);
}

export function clamp(v: number, lo: number, hi: number): number {
  return v < lo ? lo : v > hi ? hi : v;
}

// ---- the view: pan and zoom ------------------------------------------------

/** Screen point = world point × scale + offset. */
export interface View {
  scale: number;
  x: number;
  y: number;
}

export const HOME_VIEW: View = { scale: 1, x: 0, y: 0 };

/** The wheel zooms around the pointer (in drawing units). */
export function zoomAt(view: View, px: number, py: number, deltaY: number): View {
  const scale = clamp(view.scale * Math.exp(-deltaY * 0.0015), 0.4, 4);
  const f = scale / view.scale;
  return { scale, x: px - (px - view.x) * f, y: py - (py - view.y) * f };
}

/** Zoomed on a node at 1.7, the node in the centre of the area. */
export function focusView(sim: Pick<Sim, 'width' | 'height'>, node: { x: number; y: number }): View {
  const scale = 1.7;
  return { scale, x: sim.width / 2 - node.x * scale, y: sim.height / 2 - node.y * scale };
}

export function toWorld(view: View, px: number, py: number): { x: number; y: number } {
  return { x: (px - view.x) / view.scale, y: (py - view.y) / view.scale };
}

/** Where a dragged node may go: under the pointer, 20 units inside the borders. */
export function dragTo(sim: Sim, node: SimNode, x: number, y: number): void {
  node.x = clamp(x, 20, sim.width - 20);
  node.y = clamp(y, 20, sim.height - 20);
  node.vx = 0;
  node.vy = 0;
}

/** The weight from which a node's label shows at a scale. */
export function labelWeight(heaviest: number, scale: number): number {
  if (scale >= 2) return 0;
  return heaviest * (scale >= 1.3 ? 0.22 : 0.45);
}

/** The inline area's height for a measured width-to-height, or null when it should stay. */
export function inlineHeight(width: number, measuredW: number, measuredH: number, current: number): number | null {
  if (measuredW <= 0) return null;
  const ratio = clamp(measuredH / measuredW, 0.38, 0.9);
  const now = current / width;
  if (Math.abs(ratio - now) <= 0.03) return null;
  return Math.round(width * ratio);
}

/** Neighbour indexes of each node, heaviest edge first. */
export function neighbours(sim: Sim): number[][] {
  const out: { i: number; s: number }[][] = sim.nodes.map(() => []);
  for (const e of sim.edges) {
    out[e.a]!.push({ i: e.b, s: e.strength });
    out[e.b]!.push({ i: e.a, s: e.strength });
  }
  return out.map((list) => {
    const seen = new Set<number>();
    return list
      .sort((p, q) => q.s - p.s)
      .filter((x) => (seen.has(x.i) ? false : (seen.add(x.i), true)))
      .map((x) => x.i);
  });
}

/** Memories in a list that mention a node, by its label or an alias. */
export function mentioning<M extends { entities: readonly string[] }>(node: Pick<GraphNode, 'label' | 'aliases'>, memories: readonly M[]): M[] {
  const names = new Set([node.label, ...node.aliases].map((n) => n.trim().toLowerCase()).filter(Boolean));
  return memories.filter((m) => m.entities.some((e) => names.has(e.trim().toLowerCase())));
}
