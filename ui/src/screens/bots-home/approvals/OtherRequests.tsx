import { Button } from '../../../ui';
import { RequestAnswers, RequestBody } from '../../../components/approvals/cards';
import '../../../components/approvals/approvals.css';
import type { OpenThread } from '../useBotsHome';
import { APPROVAL_CARD_ATTR } from '../handoffs/handoffs';
import { useChatApprovals } from '../../../components/approvals/context';
import { focusRuns, requestsFromOthers } from './others';

// At the end of a conversation: what other bots, working for this one, wait
// for the user to allow, answerable here or in the asked bot's own chat.

export function OtherRequests({ thread, onOpenBot }: { thread: OpenThread; onOpenBot: (id: string) => void }) {
  const ctx = useChatApprovals();
  if (!ctx.botId || !ctx.list) return null;
  const items = requestsFromOthers(ctx.list.items, ctx.botId, focusRuns(thread));
  if (items.length === 0) return null;
  return (
    <div className="chat-others">
      {items.map((item) => {
        const name = ctx.bots.find((b) => b.id === item.bot.id)?.name || item.bot.name || 'Another bot';
        return (
          <div key={item.id} className="chat-card" role="group" aria-label={`From ${name}`} {...{ [APPROVAL_CARD_ATTR]: item.id }}>
            <p className="chat-card-head">
              <span>{`From ${name}`}</span>
              <span className="muted">Needs your OK</span>
            </p>
            <RequestBody card={item.card} />
            <RequestAnswers id={item.id} card={item.card} bot={name} compact={false} onRun={(run) => ctx.follow(item.bot.id, run)} after={ctx.reload} />
            <Button variant="ghost" onClick={() => onOpenBot(item.bot.id)}>
              {`Open ${name}`}
            </Button>
          </div>
        );
      })}
    </div>
  );
}
