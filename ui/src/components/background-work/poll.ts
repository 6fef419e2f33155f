import { useEffect, useLayoutEffect, useRef } from 'react';
import { Newest } from '../../api/latest';

/**
 * Calls `load` now and every `periodMs` while mounted and `enabled`, handing
 * every newest answer to `onAnswer`, an unchanged one too (a reducer may need
 * to hear that nothing changed). Failures are ignored: the last state stands.
 */
export function useEveryAnswer<T>(load: () => Promise<T>, periodMs: number, onAnswer: (value: T) => void, enabled = true): void {
  const latest = useRef({ load, onAnswer });
  useLayoutEffect(() => {
    latest.current = { load, onAnswer };
  });
  useEffect(() => {
    if (!enabled) return;
    const tickets = new Newest();
    const run = () => {
      const current = tickets.begin();
      latest.current.load().then(
        (v) => {
          if (current()) latest.current.onAnswer(v);
        },
        () => {},
      );
    };
    run();
    const timer = window.setInterval(run, periodMs);
    return () => {
      window.clearInterval(timer);
      tickets.drop();
    };
  }, [periodMs, enabled]);
}
