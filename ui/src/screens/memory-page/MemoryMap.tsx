import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { api } from '../../api/call';
import { readGraph, readMemories, type Graph, type Memory } from '../../api/replies/memoryPage';
import { Button } from '../../ui';
import {
  HOME_VIEW,
  dragTo,
  focusView,
  inlineHeight,
  labelWeight,
  mapType,
  mentioning,
  neighbours,
  pairKey,
  prepare,
  relationWords,
  running,
  settle,
  step,
  toWorld,
  typeColour,
  typeLegendLabel,
  typesPresent,
  wake,
  zoomAt,
  type Sim,
  type SimNode,
  type View,
} from './layout';
import { counted, entityTypeLabel, kindLabel } from './model';

// The memory map: the names the memories share, drawn as a graph grouped by
// type, laid out by our own force layout (layout.ts) and drawn in SVG.

export interface MemoryMapProps {
  /** The overlay draws 760 × 520 units and up to 220 nodes; inline 1120 wide and up to 110. */
  variant: 'overlay' | 'inline';
  openNote: (path: string) => void;
  /** Opening a note from the overlay closes it. */
  onLeave?: () => void;
}

const SIZES = { overlay: { width: 760, height: 520, max: 220 }, inline: { width: 1120, height: 620, max: 110 } } as const;
const MOVE_SLOP = 2;

const prefersReducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

interface Press {
  id: number;
  node: SimNode | null;
  startX: number;
  startY: number;
  view: View;
  moved: boolean;
}

export function MemoryMap({ variant, openNote, onLeave }: MemoryMapProps) {
  const [graph, setGraph] = useState<Graph | null>(null);
  const [memories, setMemories] = useState<Memory[]>([]);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [height, setHeight] = useState<number>(SIZES[variant].height);
  const width = SIZES[variant].width;
  const max = SIZES[variant].max;

  useEffect(() => {
    let alive = true;
    api.memoryGraph().then(
      (r) => alive && setGraph(readGraph(r)),
      () => alive && setGraph({ nodes: [], edges: [], totalMemories: 0 }),
    );
    api.listMemories().then(
      (r) => alive && setMemories(readMemories(r)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  // Inline, the map follows the shape of the room it has: its width and the
  // window below its top (never its own drawn height, which it sets itself),
  // measured a moment after a resize and changed only when the shape really moved.
  const box = useRef<HTMLDivElement>(null);
  // The area exists only once there is something to draw.
  const drawn = graph !== null && graph.nodes.length > 0;
  useEffect(() => {
    if (!drawn || variant !== 'inline' || !box.current || typeof ResizeObserver === 'undefined') return;
    const el = box.current;
    let timer = 0;
    const measure = () => {
      const room = window.innerHeight - el.getBoundingClientRect().top;
      const next = inlineHeight(width, el.clientWidth, room, height);
      if (next !== null) setHeight(next);
    };
    const later = () => {
      window.clearTimeout(timer);
      timer = window.setTimeout(measure, 120);
    };
    const observer = new ResizeObserver(later);
    observer.observe(el);
    window.addEventListener('resize', later);
    measure();
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', later);
      window.clearTimeout(timer);
    };
  }, [drawn, variant, width, height]);

  if (graph === null) return <p className="muted map-status">Laying out your memory map...</p>;
  if (graph.nodes.length === 0) {
    return (
      <div className="map-empty">
        <p>
          <strong>Your memory map fills in as Norva learns your notes</strong>
        </p>
        <p className="muted">Once a few entities show up together across your memories, they connect here. Build the brain to populate the map.</p>
      </div>
    );
  }
  return (
    <div ref={box} className={`memory-map ${variant}`}>
      <MapDrawing
        key={`${width}x${height}`}
        graph={graph}
        memories={memories}
        width={width}
        height={height}
        max={max}
        hidden={hidden}
        setHidden={setHidden}
        openNote={(p) => {
          onLeave?.();
          openNote(p);
        }}
      />
    </div>
  );
}

interface DrawingProps {
  graph: Graph;
  memories: Memory[];
  width: number;
  height: number;
  max: number;
  hidden: ReadonlySet<string>;
  setHidden: (h: ReadonlySet<string>) => void;
  openNote: (path: string) => void;
}

function MapDrawing({ graph, memories, width, height, max, hidden, setHidden, openNote }: DrawingProps) {
  // The layout lives as long as this drawing; a change of hidden types lays
  // out afresh, nodes that stay keeping their place.
  const [sim, setSim] = useState<Sim>(() => laidOut(graph, width, height, max, hidden, null));
  const [, setFrame] = useState(0);
  const [awake, setAwake] = useState(0);
  const [view, setView] = useState<View>(HOME_VIEW);
  const [selected, setSelected] = useState<string | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const press = useRef<Press | null>(null);
  const svg = useRef<SVGSVGElement>(null);
  const looping = useRef(false);

  // One layout step an animation frame while the layout still moves or a node is dragged.
  useEffect(() => {
    let id = 0;
    const frame = () => {
      const dragging = press.current?.node != null && press.current.moved;
      if (!running(sim, dragging)) {
        looping.current = false;
        return;
      }
      step(sim);
      setFrame((f) => f + 1);
      id = requestAnimationFrame(frame);
    };
    looping.current = true;
    id = requestAnimationFrame(frame);
    return () => {
      cancelAnimationFrame(id);
      looping.current = false;
    };
  }, [sim, awake]);

  const wakeUp = (atLeast = 0) => {
    if (atLeast > 0) wake(sim, atLeast);
    if (!looping.current) setAwake((a) => a + 1);
  };

  // The wheel zooms around the pointer; the page must not scroll meanwhile.
  useEffect(() => {
    const el = svg.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const p = pointIn(el, e.clientX, e.clientY, width, height);
      setView((v) => zoomAt(v, p.x, p.y, e.deltaY));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [width, height]);

  const near = useMemo(() => neighbours(sim), [sim]);
  const indexOf = useMemo(() => new Map(sim.nodes.map((n, i) => [n.id, i])), [sim]);
  const heaviest = sim.nodes.reduce((m, n) => Math.max(m, n.weight), 0);
  const focusId = selected ?? hovered;
  const focusIndex = focusId !== null ? indexOf.get(focusId) : undefined;
  const focusSet = useMemo(() => (focusIndex === undefined ? null : new Set([focusIndex, ...near[focusIndex]!])), [focusIndex, near]);
  const allTypes = useMemo(() => typesPresent(graph.nodes), [graph]);

  const choose = (id: string | null) => {
    setSelected(id);
    const i = id === null ? undefined : indexOf.get(id);
    if (i !== undefined) setView(focusView(sim, sim.nodes[i]!));
  };

  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    if (e.button !== 0 || !svg.current) return;
    const target = (e.target as Element).closest('[data-node]');
    const id = target?.getAttribute('data-node') ?? null;
    const node = id === null ? null : (sim.nodes[indexOf.get(id) ?? -1] ?? null);
    const p = pointIn(svg.current, e.clientX, e.clientY, width, height);
    press.current = { id: e.pointerId, node, startX: p.x, startY: p.y, view, moved: false };
    svg.current.setPointerCapture?.(e.pointerId);
  };

  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const pr = press.current;
    if (!pr || pr.id !== e.pointerId || !svg.current) return;
    const p = pointIn(svg.current, e.clientX, e.clientY, width, height);
    const dx = p.x - pr.startX;
    const dy = p.y - pr.startY;
    if (!pr.moved && Math.hypot(dx, dy) <= MOVE_SLOP) return;
    pr.moved = true;
    if (pr.node) {
      pr.node.pinned = true;
      const w = toWorld(view, p.x, p.y);
      dragTo(sim, pr.node, w.x, w.y);
      wakeUp(0.35);
      setFrame((f) => f + 1);
    } else {
      setView({ ...pr.view, x: pr.view.x + dx, y: pr.view.y + dy });
    }
  };

  const onPointerUp = (e: PointerEvent<SVGSVGElement>) => {
    const pr = press.current;
    if (!pr || pr.id !== e.pointerId) return;
    press.current = null;
    if (pr.node) {
      pr.node.pinned = false;
      if (!pr.moved) choose(pr.node.id);
      else wakeUp();
    } else if (!pr.moved) {
      setSelected(null);
    }
  };

  const resetView = () => {
    setView(HOME_VIEW);
    setSelected(null);
    wakeUp(0.4);
  };

  const toggleType = (t: string) => {
    const next = new Set(hidden);
    if (next.has(t)) next.delete(t);
    else next.add(t);
    setHidden(next);
    setSim(laidOut(graph, width, height, max, next, sim));
    setSelected(null);
  };

  const labelFrom = labelWeight(heaviest, view.scale);
  const rootScale = Math.sqrt(view.scale);
  const hoverNode = hovered !== null ? sim.nodes[indexOf.get(hovered) ?? -1] : undefined;
  const selectedIndex = selected !== null ? indexOf.get(selected) : undefined;
  const selectedNode = selectedIndex !== undefined ? sim.nodes[selectedIndex] : undefined;
  const subtitle =
    allTypes.length >= 2
      ? `Your people, tools, companies and topics, grouped by type, from ${counted(graph.totalMemories, 'memory', 'memories')}.`
      : `Entities that show up together across ${counted(graph.totalMemories, 'memory', 'memories')}.`;

  const nodeKey = (e: KeyboardEvent, id: string) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      choose(id);
    }
  };

  return (
    <div className="map-layout">
      <div className="map-main">
        <p className="muted map-subtitle">{subtitle}</p>
        <div className="map-area">
          <svg
            ref={svg}
            className="map-svg"
            viewBox={`0 0 ${width} ${height}`}
            role="group"
            aria-label="Memory map"
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
          >
            <rect className="map-bg" x={0} y={0} width={width} height={height} />
            <g transform={`translate(${view.x} ${view.y}) scale(${view.scale})`}>
              {sim.edges.map((e, i) => {
                const a = sim.nodes[e.a]!;
                const b = sim.nodes[e.b]!;
                const touches = focusIndex !== undefined && (e.a === focusIndex || e.b === focusIndex);
                return (
                  <line
                    key={i}
                    x1={a.x}
                    y1={a.y}
                    x2={b.x}
                    y2={b.y}
                    className={touches ? 'map-edge focus' : 'map-edge'}
                    strokeWidth={(0.8 + 3 * e.strength) / rootScale}
                    opacity={focusSet && !touches ? 0.32 : undefined}
                  />
                );
              })}
              {sim.nodes.map((n, i) => {
                const inFocus = !focusSet || focusSet.has(i);
                const showLabel = (focusSet?.has(i) ?? false) || n.id === selected || n.weight >= labelFrom;
                return (
                  <g
                    key={n.id}
                    data-node={n.id}
                    className="map-node"
                    role="button"
                    tabIndex={0}
                    aria-label={`${n.label}, ${entityTypeLabel(n.type)}`}
                    aria-pressed={n.id === selected}
                    opacity={inFocus ? 1 : 0.32}
                    onPointerEnter={() => setHovered(n.id)}
                    onPointerLeave={() => setHovered((h) => (h === n.id ? null : h))}
                    onFocus={() => setHovered(n.id)}
                    onBlur={() => setHovered((h) => (h === n.id ? null : h))}
                    onKeyDown={(e) => nodeKey(e, n.id)}
                  >
                    <circle cx={n.x} cy={n.y} r={n.r} fill={typeColour(n.type)} fillOpacity={inFocus ? 0.9 : 0.45} className={n.id === selected ? 'selected' : undefined} />
                    {showLabel && (
                      <text x={n.x} y={n.y + n.r + 12 / rootScale} textAnchor="middle" fontSize={11 / rootScale} className="map-label">
                        {n.label}
                      </text>
                    )}
                  </g>
                );
              })}
            </g>
          </svg>
          {hoverNode && <HoverCard node={hoverNode} memories={memories} connections={near[indexOf.get(hoverNode.id)!]!.length} />}
          <Button variant="ghost" className="map-reset" icon="refresh" onClick={resetView}>
            Reset view
          </Button>
        </div>
        <div className="map-notes muted">
          {allTypes.length >= 2 && (
            <ul className="map-legend" aria-label="Types">
              {allTypes.map((t) => (
                <li key={t}>
                  <button type="button" aria-pressed={!hidden.has(t)} onClick={() => toggleType(t)}>
                    <span className="map-swatch" style={{ background: typeColour(t) }} />
                    {typeLegendLabel(t)}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <span>bigger = mentioned more</span>
          <span>thicker line = shows up together more</span>
          {sim.nodes.length < sim.shownBefore && (
            <span>
              showing top {sim.nodes.length} of {sim.shownBefore}
            </span>
          )}
        </div>
      </div>
      {selectedNode && (
        <NodePanel
          node={selectedNode}
          sim={sim}
          neighbourIndexes={near[selectedIndex!]!}
          memories={memories}
          choose={choose}
          openNote={openNote}
        />
      )}
    </div>
  );
}

function laidOut(graph: Graph, width: number, height: number, max: number, hidden: ReadonlySet<string>, before: Sim | null): Sim {
  const next = prepare(graph, { width, height, max, hidden });
  if (before) {
    const at = new Map(before.nodes.map((n) => [n.id, n]));
    for (const n of next.nodes) {
      const old = at.get(n.id);
      if (old) Object.assign(n, { x: old.x, y: old.y });
    }
  }
  if (prefersReducedMotion()) settle(next);
  return next;
}

function pointIn(el: SVGSVGElement, clientX: number, clientY: number, width: number, height: number) {
  const r = el.getBoundingClientRect();
  const sx = r.width > 0 ? width / r.width : 1;
  const sy = r.height > 0 ? height / r.height : 1;
  return { x: (clientX - r.left) * sx, y: (clientY - r.top) * sy };
}

function mentionLine(node: SimNode, memories: readonly Memory[], connections: number): string {
  const n = mentioning(node, memories).length;
  const head = n > 0 ? `${counted(n, 'memory', 'memories')} mention this` : `mentioned in ${counted(node.weight, 'memory', 'memories')}`;
  return `${head} · ${counted(connections, 'connection', 'connections')}`;
}

function HoverCard({ node, memories, connections }: { node: SimNode; memories: readonly Memory[]; connections: number }) {
  return (
    <div className="map-hover" role="status">
      <strong>{node.label}</strong>
      <span className="muted">{mentionLine(node, memories, connections)}</span>
    </div>
  );
}

interface PanelProps {
  node: SimNode;
  sim: Sim;
  neighbourIndexes: number[];
  memories: readonly Memory[];
  choose: (id: string) => void;
  openNote: (path: string) => void;
}

function NodePanel({ node, sim, neighbourIndexes, memories, choose, openNote }: PanelProps) {
  const about = mentioning(node, memories);
  const links = neighbourIndexes.length;
  return (
    <aside className="map-panel" aria-label={node.label}>
      <h3>{node.label}</h3>
      <p className="muted">
        {entityTypeLabel(mapType(node.type))} · in {counted(node.weight, 'memory', 'memories')} · {counted(links, 'connection', 'connections')}
      </p>
      {links > 0 && (
        <>
          <h4>Connects to</h4>
          <ul className="map-neighbours">
            {neighbourIndexes.map((i) => {
              const other = sim.nodes[i]!;
              const relation = sim.relations.get(pairKey(node.id, other.id)) ?? null;
              return (
                <li key={other.id}>
                  <button
                    type="button"
                    className="link-button"
                    title={relation ? `${node.label} ${relationWords(relation)} ${other.label}` : `Focus ${other.label}`}
                    onClick={() => choose(other.id)}
                  >
                    <span className="map-swatch" style={{ background: typeColour(other.type) }} />
                    {other.label}
                  </button>
                </li>
              );
            })}
          </ul>
        </>
      )}
      {about.length > 0 ? (
        <>
          <h4>Memories that mention {node.label}</h4>
          <ul className="map-memories">
            {about.map((m) => (
              <li key={String(m.id)}>
                <span className="chip">{kindLabel(m.kind)}</span> {m.text}
                {m.sourceTitle && (
                  <span className="muted">
                    {' '}
                    from{' '}
                    {m.sourcePath ? (
                      <button type="button" className="link-button" onClick={() => openNote(m.sourcePath!)}>
                        {m.sourceTitle}
                      </button>
                    ) : (
                      m.sourceTitle
                    )}
                  </span>
                )}
              </li>
            ))}
          </ul>
        </>
      ) : (
        <p className="muted">
          This entity links to {links === 0 ? 'no' : links} other {links === 1 ? 'entity' : 'entities'} in your map. The memories behind it are not loaded here.
        </p>
      )}
    </aside>
  );
}
