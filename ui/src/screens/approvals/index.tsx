import { useEffect, useRef, useState, type ReactNode } from 'react';
import { botsCall } from '../../api/bots';
import type { ApprovalItem, ApprovalsList, ContentSet } from '../../api/replies/approvals';
import type { Bot } from '../../api/replies/bots';
import { relativeTime } from '../../lib/format';
import { Button } from '../../ui';
import { BotMark } from '../../components/bot-mark/BotMark';
import { QuestionAnswers, QuestionBody, RequestAnswers, RequestBody, useAnswer } from '../../components/approvals/cards';
import { ContentReview } from './ContentReview';
import {
  clock, CONFETTI_MS, CONFETTI_PIECES, earnsBurst, GROUP_TITLES, groupRequests, headline, MOVING_MS, resultText, waitingTotal,
} from '../../model/approvals';
import '../../components/approvals/approvals.css';

// The Approvals screen: everything bots wait on the user for, newest first,
// with content sets to review on top and the requests nobody needs any more
// folded away at the bottom.

export interface ApprovalsScreenProps {
  list: ApprovalsList | null;
  reload: () => void;
  bots: Bot[];
  openBot: (id: string) => void;
  /** A run an answer started, for the chat to follow. */
  onRun: (botId: string, run: string) => void;
}

function Confetti() {
  return (
    <div className="confetti" aria-hidden="true">
      {Array.from({ length: CONFETTI_PIECES }, (_, i) => (
        <i key={i} style={{ ['--i' as string]: i, ['--x' as string]: `${((i * 37) % 100) - 50}px` }} />
      ))}
    </div>
  );
}

function BotLine({ bots, id, name, extra }: { bots: Bot[]; id: string; name: string; extra?: ReactNode }) {
  const bot = bots.find((b) => b.id === id);
  return (
    <div className="approval-who">
      {bot && <BotMark bot={bot} size={22} />}
      <span className="approval-bot">{bot?.name ?? name ?? 'A bot'}</span>
      {extra}
    </div>
  );
}

function NotNeeded({ item, after }: { item: ApprovalItem; after: () => void }) {
  const { answer, busy, line } = useAnswer(item.id, () => {}, after);
  if (line && !line.error) return <span role="status">{line.text}</span>;
  return (
    <Button variant="ghost" disabled={busy} onClick={() => void answer({ decision: 'dismiss' }, resultText('request', false, item.bot.name, 'dismiss'))}>
      Not needed
    </Button>
  );
}

function RequestItem({ item, props, decided }: { item: ApprovalItem; props: ApprovalsScreenProps; decided: () => void }) {
  const bot = item.bot.name || props.bots.find((b) => b.id === item.bot.id)?.name || 'Your bot';
  const after = () => props.reload();
  const onRun = (run: string) => props.onRun(item.bot.id, run);
  const answered = () => {
    decided();
    after();
  };
  return (
    <article className="approval-card" aria-label={item.kind === 'choice' ? item.choice?.question || 'A question' : bot}>
      <BotLine
        bots={props.bots}
        id={item.bot.id}
        name={bot}
        extra={
          <>
            {item.from_bot && <span className="muted">{`for ${item.from_bot}`}</span>}
            {item.created_at > 0 && <span className="muted approval-age">{relativeTime(item.created_at)}</span>}
          </>
        }
      />
      {item.kind === 'choice' && item.choice ? <QuestionBody choice={item.choice} bot={bot} /> : <RequestBody card={item.card} />}
      {item.count > 1 && <p className="approval-count muted">{`Asked ${item.count} times, shown once`}</p>}
      {item.stale ? (
        <div className="request-actions">
          <NotNeeded item={item} after={answered} />
        </div>
      ) : item.kind === 'choice' && item.choice ? (
        <QuestionAnswers id={item.id} choice={item.choice} bot={bot} onRun={onRun} after={answered} />
      ) : (
        <RequestAnswers id={item.id} card={item.card} bot={bot} compact onRun={onRun} after={answered} />
      )}
      <div className="approval-foot">
        <Button variant="ghost" icon="chat" onClick={() => props.openBot(item.bot.id)}>
          Open chat
        </Button>
      </div>
    </article>
  );
}

/** Sets whose last waiting post was just decided, kept a little longer before they move to Done. */
function useMoving(sets: ContentSet[]): Set<string> {
  const [prevSets, setPrevSets] = useState(sets);
  const [moving, setMoving] = useState<Set<string>>(() => new Set());
  // Worked out while drawing, so the set never shows under Done in between.
  if (sets !== prevSets) {
    const dropped = sets.filter((s) => s.waiting === 0 && (prevSets.find((p) => p.id === s.id)?.waiting ?? 0) > 0).map((s) => s.id);
    setPrevSets(sets);
    if (dropped.length > 0) setMoving(new Set([...moving, ...dropped]));
  }
  useEffect(() => {
    if (moving.size === 0) return;
    const ids = [...moving];
    const t = window.setTimeout(() => setMoving((m) => new Set([...m].filter((id) => !ids.includes(id)))), MOVING_MS);
    return () => window.clearTimeout(t);
  }, [moving]);
  return moving;
}

export default function ApprovalsScreen(props: ApprovalsScreenProps) {
  const { list, reload } = props;
  const lastDecision = useRef<number | null>(null);
  const decided = () => {
    lastDecision.current = clock();
  };
  const total = list ? waitingTotal(list) : null;
  const prevTotal = useRef<number | null>(null);
  const [burst, setBurst] = useState(false);
  const [cleared, setCleared] = useState(false);
  useEffect(() => {
    if (total === null) return;
    const earned = prevTotal.current !== null && earnsBurst(prevTotal.current, total, lastDecision.current, clock());
    prevTotal.current = total;
    if (!earned && total === 0) return;
    const t = window.setTimeout(() => {
      setCleared(earned);
      setBurst(earned);
    }, 0);
    return () => window.clearTimeout(t);
  }, [total]);
  useEffect(() => {
    if (!burst) return;
    const t = window.setTimeout(() => setBurst(false), CONFETTI_MS);
    return () => window.clearTimeout(t);
  }, [burst]);

  const sets = list?.sets ?? [];
  const moving = useMoving(sets);
  const [clearing, setClearing] = useState(false);
  const groups = groupRequests(list?.items ?? []);
  const toReview = sets.filter((s) => s.waiting > 0 || moving.has(s.id));
  const done = sets.filter((s) => s.waiting === 0 && !moving.has(s.id));

  const clearAll = async () => {
    if (clearing) return;
    setClearing(true);
    decided();
    for (const item of groups.stale) {
      try {
        await botsCall('bots_approval', { id: item.id, decision: 'dismiss' });
      } catch {
        /* one that cannot be cleared does not stop the rest */
      }
    }
    setClearing(false);
    reload();
  };

  const review = (s: ContentSet) => (
    <ContentReview key={s.id} set={s} bots={props.bots} moving={moving.has(s.id)} reload={reload} decided={decided} openBot={props.openBot} />
  );

  return (
    <section className="approvals" data-screen="approvals" aria-labelledby="approvals-title">
      <header className="approvals-head">
        <h1 id="approvals-title">Approvals</h1>
        <p className="muted">{headline(list)}</p>
      </header>
      <div className="approvals-body">
        {total === 0 && (
          <div className="approvals-empty">
            {burst && <Confetti />}
            {cleared && <p className="approvals-clear">All clear. Your bots are unblocked.</p>}
            <p className="muted">When a bot needs your OK to send, post or change something, it shows up here.</p>
          </div>
        )}
        {toReview.length > 0 && (
          <section aria-labelledby="approvals-content">
            <h2 id="approvals-content">Content to review</h2>
            {toReview.map(review)}
          </section>
        )}
        {done.length > 0 && (
          <details className="approvals-fold">
            <summary>{`Done recently (${done.length})`}</summary>
            <p className="muted">Everything here is decided. Open one to change your mind: Undo puts a post back in the queue.</p>
            {done.map(review)}
          </details>
        )}
        {(['today', 'week', 'older'] as const).map(
          (g) =>
            groups[g].length > 0 && (
              <section key={g} aria-labelledby={`approvals-${g}`}>
                <h2 id={`approvals-${g}`}>{GROUP_TITLES[g]}</h2>
                {groups[g].map((item) => (
                  <RequestItem key={item.id} item={item} props={props} decided={decided} />
                ))}
              </section>
            ),
        )}
        {groups.stale.length > 0 && (
          <details className="approvals-fold">
            <summary>{`Probably no longer needed (${groups.stale.length})`}</summary>
            <p className="muted">The bot carried on, or you replied in the chat, after these were asked. They stay until you clear them.</p>
            <div className="request-actions">
              <Button disabled={clearing} onClick={() => void clearAll()}>
                {clearing ? 'Clearing...' : 'Clear all'}
              </Button>
            </div>
            {groups.stale.map((item) => (
              <RequestItem key={item.id} item={item} props={props} decided={decided} />
            ))}
          </details>
        )}
      </div>
    </section>
  );
}
