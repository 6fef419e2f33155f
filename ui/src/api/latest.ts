import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { deepEqual } from '../lib/equal';
import { errorText } from './call';

// Screens poll instead of subscribing, so an older request can answer after a
// newer one. Only the newest answer of a repeated call is applied, and held
// state is replaced only when the answer differs, so an unchanged poll does
// not re-render the screen or lose its scroll and selection.

/** Hands out tickets; only the latest ticket is still current. */
export class Newest {
  private seq = 0;
  begin(): () => boolean {
    const id = ++this.seq;
    return () => id === this.seq;
  }
  /** Makes every outstanding ticket stale (a view that is gone). */
  drop(): void {
    this.seq++;
  }
}

/** State whose setter keeps the held value when the new one is deep-equal. */
export function useDeepState<T>(initial: T): [T, (next: T) => void] {
  const [value, setValue] = useState(initial);
  const set = useCallback((next: T) => setValue((prev) => (deepEqual(prev, next) ? prev : next)), []);
  return [value, set];
}

export interface Polled<T> {
  data: T | undefined;
  error: string | null;
  refresh: () => void;
}

/**
 * Run `load` when shown, then every `periodMs` (0: once), applying only the
 * newest answer while the component is mounted.
 */
export function usePolled<T>(load: () => Promise<T>, periodMs = 0, enabled = true): Polled<T> {
  const [data, setData] = useDeepState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const newest = useRef(new Newest());
  // The newest `load`, for a refresh started by a timer or by a caller.
  const loadRef = useRef(load);
  useLayoutEffect(() => {
    loadRef.current = load;
  });

  const refresh = useCallback(() => {
    const current = newest.current.begin();
    loadRef.current().then(
      (v) => {
        if (!current()) return;
        setData(v);
        setError(null);
      },
      (e: unknown) => {
        if (current()) setError(errorText(e));
      },
    );
  }, [setData]);

  useEffect(() => {
    if (!enabled) return;
    const tickets = newest.current;
    refresh();
    const timer = periodMs > 0 ? window.setInterval(refresh, periodMs) : undefined;
    return () => {
      window.clearInterval(timer);
      tickets.drop();
    };
  }, [enabled, periodMs, refresh]);

  return { data, error, refresh };
}
