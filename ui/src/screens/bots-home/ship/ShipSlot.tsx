import { useCallback, useMemo, type ReactNode } from 'react';
import type { ContentSet } from '../../../api/replies/approvals';
import type { BotMessage } from '../../../api/replies/bots';
import { threadKeys } from '../threads/model';
import { groupByThread, type ShipGroup } from './ship';
import { ShipPanel, useShip } from './ShipPanel';

// The chat's ship slot: the conversation places it after each thread's last
// message once the thread rests, and this fills it with that thread's panel.

const NO_SETS: readonly ContentSet[] = [];

export function useShipSlot(
  botId: string | null,
  botName: string | null,
  messages: readonly BotMessage[],
  sets: readonly ContentSet[] | null | undefined,
): (run: string) => ReactNode {
  // Only the bot's own sets can be in its ship state; a change to them asks again.
  const all = sets ?? NO_SETS;
  const ownSets = useMemo(() => all.filter((s) => s.bot.id === botId).map((s) => ({ id: s.id, waiting: s.waiting })), [all, botId]);
  const ship = useShip(botId, messages, ownSets);
  // The same thread keys the conversation lays itself out by.
  const keys = useMemo(() => threadKeys(messages), [messages]);
  const groups = useMemo(
    () => (ship.state ? groupByThread(ship.state, messages, (m) => keys.get(m.id) ?? null) : new Map<string, ShipGroup>()),
    [ship.state, messages, keys],
  );
  const { done, reload, addTo } = ship;
  return useCallback(
    (run: string) =>
      botId && (groups.has(run) || done[run]) ? (
        <ShipPanel key={run} botId={botId} botName={botName} thread={run} group={groups.get(run)} done={done[run]} reload={reload} addTo={addTo} />
      ) : null,
    [botId, botName, groups, done, reload, addTo],
  );
}
