import { useEffect, useRef, useState } from 'react';
import { api } from '../api/call';
import { readBrainStatus } from '../api/replies/building';

export type Gate = 'checking' | 'starting' | 'ready';

/** Wait before the next probe after the n-th failed one. */
export const backoffMs = (n: number): number => Math.min(2500, 300 + 150 * n);

/** The probe answers `unavailable` true while the brain server is not answering. */
export async function brainAnswers(): Promise<boolean> {
  try {
    return !readBrainStatus(await api.brainStatus()).unavailable;
  } catch {
    return false;
  }
}

// The first probe, sent as the page starts rather than once its root is drawn: the brain
// server's answer comes back while the page builds its first screen, and the gate takes it as
// its own first probe.
let probeAtLoad: Promise<boolean> | null = null;

/** Sends the gate's first probe now; the first gate to start takes its answer. */
export function probeBrainAtLoad(): void {
  probeAtLoad ??= brainAnswers();
}

function takeProbeAtLoad(): Promise<boolean> | null {
  const sent = probeAtLoad;
  probeAtLoad = null;
  return sent;
}

/**
 * Holds the window back until the brain server answers. Probes when shown and
 * on every focus; after a failure, tries again with a growing pause. Once
 * ready it stays ready for the life of the page: a later outage is each
 * screen's business, not a reason to blank the window.
 */
export function useReadiness(startReady: boolean): { gate: Gate; retries: number } {
  const [gate, setGate] = useState<Gate>(startReady ? 'ready' : 'checking');
  const [retries, setRetries] = useState(0);
  const gateRef = useRef<Gate>(gate);
  const n = useRef(0);
  const timer = useRef<number | undefined>(undefined);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    if (gateRef.current === 'ready') return;
    const probe = async (sent: Promise<boolean> | null = null) => {
      const ok = await (sent ?? brainAnswers());
      if (!alive.current || gateRef.current === 'ready') return;
      if (ok) {
        gateRef.current = 'ready';
        n.current = 0;
        window.clearTimeout(timer.current);
        setGate('ready');
        setRetries(0);
        return;
      }
      n.current += 1;
      gateRef.current = 'starting';
      setGate('starting');
      setRetries(n.current);
      // One pending retry at a time: a focus probe during the pause restarts it
      // instead of starting a second chain.
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => void probe(), backoffMs(n.current));
    };
    void probe(takeProbeAtLoad());
    const onFocus = () => {
      if (gateRef.current !== 'ready') void probe();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      alive.current = false;
      window.clearTimeout(timer.current);
      window.removeEventListener('focus', onFocus);
    };
  }, []);

  return { gate, retries };
}
