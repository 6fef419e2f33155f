import { useCallback, useEffect, useRef } from 'react';
import { botsCall } from '../api/bots';
import { useDeepState } from '../api/latest';
import { readApprovalsList } from '../api/replies/approvals';
import { readBotsList, readOverview } from '../api/replies/bots';
import { BUSY_MS, EMPTY_DATA, IDLE_MS, isBusy, type SpineData } from './spine';

/**
 * The Spine's shared poller: the bot list, the threads and what waits, asked
 * together; a part that fails keeps what it had. It loads at once whenever it
 * starts, whenever busy flips and whenever `key` changes, then every 4 s while
 * busy and every 15 s otherwise, skipping ticks while the page is hidden.
 */
export function useSpinePoller(active: boolean, key: string | null = null): { data: SpineData; load: () => void } {
  const [data, setData] = useDeepState<SpineData>(EMPTY_DATA);
  // What the last load kept, for a part that fails to keep its value.
  const held = useRef<SpineData>(EMPTY_DATA);
  const load = useCallback(() => {
    void Promise.allSettled([botsCall('bots_list'), botsCall('bots_threads_overview'), botsCall('bots_approvals_list')]).then(([l, t, a]) => {
      const list = l.status === 'fulfilled' ? readBotsList(l.value) : null;
      const d = held.current;
      held.current = {
        bots: list ? list.bots : d.bots,
        pins: list ? list.rail_pins : d.pins,
        threads: t.status === 'fulfilled' ? readOverview(t.value).bots : d.threads,
        items: a.status === 'fulfilled' ? readApprovalsList(a.value).items : d.items,
      };
      setData(held.current);
    });
  }, [setData]);
  const busy = isBusy(data);
  useEffect(() => {
    if (!active) return;
    load();
    const timer = window.setInterval(() => {
      if (!document.hidden) load();
    }, busy ? BUSY_MS : IDLE_MS);
    return () => window.clearInterval(timer);
  }, [active, busy, key, load]);
  return { data, load };
}
