import { describe, expect, it } from 'vitest';
import {
  focusView,
  inlineHeight,
  labelWeight,
  mentioning,
  neighbours,
  prepare,
  relationWords,
  seeded,
  settle,
  step,
  typeColour,
  zoomAt,
  type Graph,
  type GraphNode,
  type MapType,
  type Sim,
} from './layout';

const node = (id: string, type: MapType, weight: number, aliases: string[] = []): GraphNode => ({
  id,
  label: id,
  type,
  aliases,
  confidencePhrase: null,
  weight,
});

// Three types, a hub and its spokes, and a pair on their own.
function graph(): Graph {
  const nodes = [
    node('Jane', 'person', 12),
    node('Omar', 'person', 4),
    node('Lee', 'person', 2),
    node('Acme', 'company', 9),
    node('Kite', 'company', 3),
    node('Pricing', 'topic', 6),
    node('Hiring', 'topic', 1),
  ];
  const edges = [
    { source: 'Jane', target: 'Acme', relation: 'works_at', weight: 8 },
    { source: 'Omar', target: 'Acme', relation: null, weight: 2 },
    { source: 'Jane', target: 'Pricing', relation: null, weight: 4 },
    { source: 'Lee', target: 'Kite', relation: 'client_of', weight: 1 },
    { source: 'Hiring', target: 'Gone', relation: null, weight: 5 },
  ];
  return { nodes, edges, totalMemories: 40 };
}

const positions = (sim: Sim) => sim.nodes.map((n) => [n.x, n.y]);
const kinetic = (before: number[][], sim: Sim) =>
  sim.nodes.reduce((s, n, i) => s + Math.hypot(n.x - before[i]![0]!, n.y - before[i]![1]!), 0);

describe('preparing the map', () => {
  it('keeps the heaviest nodes up to the limit, sized by weight, and edges only between kept nodes', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 5, random: seeded(1) });
    expect(sim.nodes.map((n) => n.id)).toEqual(['Jane', 'Acme', 'Pricing', 'Omar', 'Kite']);
    expect(sim.shownBefore).toBe(7);
    expect(sim.nodes[0]!.r).toBeCloseTo(24);
    expect(sim.nodes[3]!.r).toBeCloseTo(8 + 16 * Math.sqrt(4 / 12));
    // Lee–Kite lost Lee; Hiring–Gone never had both ends.
    expect(sim.edges.map((e) => [sim.nodes[e.a]!.id, sim.nodes[e.b]!.id, e.strength])).toEqual([
      ['Jane', 'Acme', 1],
      ['Omar', 'Acme', 0.25],
      ['Jane', 'Pricing', 0.5],
    ]);
    expect(sim.relations.get('Acme\u0000Jane')).toBe('works_at');
  });

  it('starts each type near its own anchor on a circle when two or more types are drawn', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 220, random: seeded(7) });
    expect([...sim.anchors!.keys()]).toEqual(['person', 'company', 'topic']);
    const person = sim.anchors!.get('person')!;
    // The first anchor sits straight above the centre, 0.3 of the smaller side out.
    expect(person.x).toBeCloseTo(380);
    expect(person.y).toBeCloseTo(260 - 0.3 * 520);
    for (const n of sim.nodes) {
      const a = sim.anchors!.get(n.type)!;
      expect(Math.abs(n.x - a.x)).toBeLessThanOrEqual(22);
      expect(Math.abs(n.y - a.y)).toBeLessThanOrEqual(22);
    }
  });

  it('places a single type on one circle without anchors, and hidden types are left out', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 220, hidden: new Set(['company', 'topic']), random: seeded(3) });
    expect(sim.anchors).toBeNull();
    expect(sim.nodes.map((n) => n.type)).toEqual(['person', 'person', 'person']);
    for (const n of sim.nodes) expect(Math.abs(Math.hypot(n.x - 380, n.y - 260) - 0.32 * 520)).toBeLessThanOrEqual(6);
  });

  it('is the same layout for the same seed', () => {
    const run = () => {
      const sim = prepare(graph(), { width: 760, height: 520, max: 220, random: seeded(42) });
      for (let i = 0; i < 50; i++) step(sim);
      return positions(sim);
    };
    expect(run()).toEqual(run());
  });
});

describe('stepping the layout', () => {
  it('loses energy every step and its movement dies down', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 220, random: seeded(5) });
    const energies: number[] = [];
    const moves: number[] = [];
    for (let i = 0; i < 200; i++) {
      const before = positions(sim);
      step(sim);
      energies.push(sim.energy);
      moves.push(kinetic(before, sim));
    }
    energies.slice(1).forEach((e, i) => (energies[i]! > 0 ? expect(e).toBeLessThan(energies[i]!) : expect(e).toBe(0)));
    expect(sim.energy).toBeLessThan(0.005);
    const early = moves.slice(0, 20).reduce((a, b) => a + b, 0);
    const late = moves.slice(-20).reduce((a, b) => a + b, 0);
    expect(late).toBeLessThan(early / 20);
  });

  it('ends with no two nodes overlapping and every node inside the area', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 220, random: seeded(9) });
    for (let i = 0; i < 300; i++) step(sim);
    for (const p of sim.nodes) {
      expect(p.x).toBeGreaterThanOrEqual(p.r + 6);
      expect(p.x).toBeLessThanOrEqual(760 - p.r - 6);
      expect(p.y).toBeLessThanOrEqual(520 - p.r - 14);
      for (const q of sim.nodes) if (p !== q) expect(Math.hypot(p.x - q.x, p.y - q.y)).toBeGreaterThan(p.r + q.r);
    }
  });

  it('pulls joined nodes closer than unjoined ones of the same sizes', () => {
    const g: Graph = {
      nodes: [node('A', 'other', 1), node('B', 'other', 1), node('C', 'other', 1), node('D', 'other', 1)],
      edges: [{ source: 'A', target: 'B', relation: null, weight: 1 }],
      totalMemories: 2,
    };
    const sim = prepare(g, { width: 760, height: 520, max: 220, random: seeded(11) });
    for (let i = 0; i < 300; i++) step(sim);
    const [a, b, c, d] = sim.nodes;
    expect(Math.hypot(a!.x - b!.x, a!.y - b!.y)).toBeLessThan(Math.hypot(c!.x - d!.x, c!.y - d!.y));
  });

  it('never moves a pinned node', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 220, random: seeded(2) });
    const held = sim.nodes[0]!;
    held.pinned = true;
    const at = [held.x, held.y];
    for (let i = 0; i < 40; i++) step(sim);
    expect([held.x, held.y]).toEqual(at);
  });

  it('settles at once for reduced motion and keeps a little energy', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 220, random: seeded(4) });
    const steps = settle(sim);
    expect(steps).toBeGreaterThan(50);
    expect(steps).toBeLessThanOrEqual(320);
    expect(sim.energy).toBe(0.04);
  });
});

describe('the view and the drawing rules', () => {
  it('zooms around the pointer and keeps the scale within 0.4 to 4', () => {
    const v = zoomAt({ scale: 1, x: 0, y: 0 }, 200, 100, -200);
    expect(v.scale).toBeCloseTo(Math.exp(0.3));
    // The world point under the pointer stays under it.
    expect((200 - v.x) / v.scale).toBeCloseTo(200);
    expect((100 - v.y) / v.scale).toBeCloseTo(100);
    expect(zoomAt({ scale: 3.9, x: 0, y: 0 }, 0, 0, -5000).scale).toBe(4);
    expect(zoomAt({ scale: 0.5, x: 0, y: 0 }, 0, 0, 5000).scale).toBe(0.4);
  });

  it('centres a focused node at scale 1.7', () => {
    const v = focusView({ width: 760, height: 520 }, { x: 100, y: 50 });
    expect(v.scale).toBe(1.7);
    expect(100 * v.scale + v.x).toBeCloseTo(380);
    expect(50 * v.scale + v.y).toBeCloseTo(260);
  });

  it.each([
    [1, 45],
    [1.3, 22],
    [1.99, 22],
    [2, 0],
  ])('at scale %s labels show from weight %s of 100', (scale, from) => {
    expect(labelWeight(100, scale)).toBeCloseTo(from);
  });

  it.each([
    [1000, 600, 560, 672],
    [1000, 1200, 560, 1008],
    [1000, 100, 560, 426],
    [1000, 510, 560, null],
  ])('a %sx%s area makes the inline map %s high → %s', (w, h, current, want) => {
    expect(inlineHeight(1120, w, h, current)).toBe(want);
  });

  it('lists neighbours heaviest first, each once', () => {
    const sim = prepare(graph(), { width: 760, height: 520, max: 220, random: seeded(1) });
    const byId = (id: string) => sim.nodes.findIndex((n) => n.id === id);
    expect(neighbours(sim)[byId('Jane')]!.map((i) => sim.nodes[i]!.id)).toEqual(['Acme', 'Pricing']);
    expect(neighbours(sim)[byId('Acme')]!.map((i) => sim.nodes[i]!.id)).toEqual(['Jane', 'Omar']);
  });

  it('counts the memories that name a node by label or alias, any case', () => {
    const memories = [{ entities: [' jane doe '] }, { entities: ['JD'] }, { entities: ['Janet'] }, { entities: [] }];
    expect(mentioning({ label: 'Jane Doe', aliases: ['jd'] }, memories)).toHaveLength(2);
  });

  it('colours by type and words relations', () => {
    expect(typeColour('person')).toBe('#5b8cff');
    expect(typeColour('organization')).toBe('#8b93a3');
    expect(relationWords('works_at')).toBe('works at');
    expect(relationWords('invested_in')).toBe('invested in');
  });
});
