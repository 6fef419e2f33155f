import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { api } from '../../api/call';
import { Newest } from '../../api/latest';
import { readProgress } from '../../api/replies/building';
import { readMemoryList, readMemoryStats, type Memory, type MemoryStats } from '../../api/replies/memory';
import { isObj } from '../../lib/json';

// The memories screen's data: the list and counts (loaded 80 ms after the
// search or the Show replaced switch changes), and a 1.5 s loop over the
// server's state and the build's progress that reloads when memories land.

export const TYPING_DELAY_MS = 80;
export const LOOP_MS = 1500;

export type Server = 'unknown' | 'up' | 'down';

export interface BuildState {
  phase: 'running' | 'paused';
  done: number;
  total: number;
  added: number;
  currentFile: string | null;
}

export type BuildControl = 'pause' | 'resume';

export function useMemories() {
  const [query, setQuery] = useState('');
  const [showReplaced, setShowReplaced] = useState(false);
  const [memories, setMemories] = useState<Memory[] | null>(null);
  const [stats, setStats] = useState<MemoryStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [server, setServer] = useState<Server>('unknown');
  const [build, setBuild] = useState<BuildState | null>(null);
  const [indexing, setIndexing] = useState<{ done: number; total: number } | null>(null);
  const [control, setControl] = useState<BuildControl | null>(null);

  const listTickets = useRef(new Newest());
  const statTickets = useRef(new Newest());
  // What the loop and the loads read between renders.
  const state = useRef<{ query: string; showReplaced: boolean; server: Server; build: BuildState | null; control: BuildControl | null; lastDone: number }>({
    query,
    showReplaced,
    server: 'unknown',
    build: null,
    control,
    lastDone: -1,
  });
  useLayoutEffect(() => {
    state.current.query = query;
    state.current.showReplaced = showReplaced;
    state.current.control = control;
  });

  const load = useCallback((q: string) => {
    const list = listTickets.current.begin();
    const status = state.current.showReplaced ? 'all' : 'active';
    api.listMemories(q, status, 1000).then(
      (reply) => {
        if (!list()) return;
        const read = readMemoryList(reply);
        // A list that could not be read keeps the rows already shown.
        if (read) setMemories(read);
        setLoading(false);
      },
      () => list() && setLoading(false),
    );
    const counts = statTickets.current.begin();
    api.memoryStats().then(
      (reply) => {
        const read = readMemoryStats(reply);
        if (counts() && read) setStats(read);
      },
      () => {},
    );
  }, []);

  /** Load again with the current search. */
  const reload = useCallback(() => load(state.current.query), [load]);

  // "Loading" is the wait for the first answer; later loads keep the rows shown meanwhile.
  useEffect(() => {
    const t = window.setTimeout(() => load(query), TYPING_DELAY_MS);
    return () => window.clearTimeout(t);
  }, [query, showReplaced, load]);

  useEffect(() => {
    let alive = true;
    const lists = listTickets.current;
    const counts = statTickets.current;
    const tick = () => {
      api.tovakUp().then(
        (reply) => {
          if (!alive) return;
          const up = isObj(reply) && reply.up === true;
          if (up && state.current.server !== 'up') load(state.current.query);
          state.current.server = up ? 'up' : 'down';
          setServer(state.current.server);
        },
        () => {
          if (!alive) return;
          state.current.server = 'down';
          setServer('down');
        },
      );
      api.tovakProgress().then(
        (reply) => {
          if (!alive) return;
          const p = readProgress(reply);
          setIndexing(p.index?.phase === 'running' ? { done: p.index.done, total: p.index.total } : null);
          const m = p.memories;
          const s = state.current;
          if (m && (m.phase === 'running' || m.phase === 'paused')) {
            const next: BuildState = { phase: m.phase, done: m.done, total: m.total, added: m.added, currentFile: m.currentFile };
            if ((s.control === 'pause' && m.phase === 'paused') || (s.control === 'resume' && m.phase === 'running')) setControl(null);
            if (m.phase === 'running' && m.done !== s.lastDone && s.query === '') load('');
            s.lastDone = m.done;
            s.build = next;
            setBuild(next);
          } else {
            setControl(null);
            if (s.build) load(s.query);
            s.build = null;
            s.lastDone = -1;
            setBuild(null);
          }
        },
        () => {},
      );
    };
    tick();
    const timer = window.setInterval(tick, LOOP_MS);
    return () => {
      alive = false;
      window.clearInterval(timer);
      lists.drop();
      counts.drop();
    };
  }, [load]);

  return { query, setQuery, showReplaced, setShowReplaced, memories, stats, loading, server, build, indexing, control, setControl, reload };
}
