import { useMemo } from 'react';
import type { BotMessage } from '../../../api/replies/bots';
import type { BotThread } from '../threads/model';
import { groupByThread, type ShipGroup } from './ship';
import { ShipPanel, useShip, type EditedDraft } from './ShipPanel';

// The ship panels of the chat: the open thread's, or on the main chat one for
// each thread that left something, never for a thread that still works.

const noEdits: EditedDraft = () => null;

export function ShipSlot({
  botId, botName, messages, threads, focused, edited = noEdits,
}: {
  botId: string | null;
  botName: string | null;
  messages: readonly BotMessage[];
  threads: readonly BotThread[];
  focused: string | null;
  edited?: EditedDraft;
}) {
  const ship = useShip(botId, messages);
  const byMessage = useMemo(() => {
    const m = new Map<string, string>();
    for (const t of threads) for (const x of [...t.asks, ...t.replies]) m.set(x.id, t.run);
    return m;
  }, [threads]);
  const groups = useMemo(
    () => (ship.state ? groupByThread(ship.state, messages, (m) => byMessage.get(m.id) ?? null) : new Map<string, ShipGroup>()),
    [ship.state, messages, byMessage],
  );
  if (!botId) return null;
  const streaming = (t: BotThread) => t.replies.some((r) => r.data.streaming === true);
  const shown = threads.filter((t) => (focused === null || t.run === focused) && t.state !== 'live' && t.state !== 'queued' && !streaming(t));
  return (
    <>
      {shown.map((t) =>
        groups.has(t.run) || ship.done[t.run] ? (
          <ShipPanel
            key={t.run}
            botId={botId}
            botName={botName}
            thread={t.run}
            group={groups.get(t.run)}
            done={ship.done[t.run]}
            reload={ship.reload}
            addTo={ship.addTo}
            edited={edited}
          />
        ) : null,
      )}
    </>
  );
}
