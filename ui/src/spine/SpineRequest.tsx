import { useEffect, useRef, useState, type FormEvent } from 'react';
import { botsCall, routeErrorText, type BotsRouteArgs } from '../api/bots';
import type { ApprovalItem } from '../api/replies/approvals';
import { answerErrorText } from '../model/approvals';
import { Button, cx } from '../ui';
import { RequestBody } from '../components/approvals/cards';
import { ANSWER_RELOAD_MS } from './spine';

// A request in the card's waiting section. It answers once: further clicks
// while an answer is on its way are ignored, and once answered the card
// becomes a line with the result until the data load again.

type Args = Omit<BotsRouteArgs['bots_approval'], 'id'>;

export function SpineRequest({ item, bot, reload }: { item: ApprovalItem; bot: string; reload: () => void }) {
  const sending = useRef(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [own, setOwn] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const answer = async (args: Args, result: string) => {
    if (sending.current) return;
    sending.current = true;
    setBusy(true);
    try {
      await botsCall('bots_approval', { id: item.id, ...args });
      setLine(result);
    } catch (e) {
      const text = routeErrorText(e);
      setLine(text === 'approval_not_pending' ? 'Already handled.' : answerErrorText(text));
    }
    setBusy(false);
    timer.current = window.setTimeout(reload, ANSWER_RELOAD_MS);
  };

  if (line !== null) return <p className="spine-answered" role="status">{line}</p>;

  if (item.kind === 'choice' && item.choice) {
    const c = item.choice;
    const multi = c.mode === 'multi';
    const answered = `Answered. ${bot} is on it.`;
    const submit = (e?: FormEvent) => {
      e?.preventDefault();
      if (multi && chosen.length > 0 && !own.trim()) void answer({ answer: chosen }, answered);
      else if (own.trim()) void answer({ decision: 'other', answer: own.trim() }, answered);
    };
    return (
      <div className="spine-request">
        <p className="spine-request-title">{c.question || 'A question'}</p>
        {c.why && c.why !== c.question && <p className="spine-muted">{c.why}</p>}
        <div className="spine-options">
          {c.options.map((o) => {
            const on = chosen.includes(o);
            return (
              <button
                key={o}
                type="button"
                className={cx('spine-chip', on && 'on')}
                aria-pressed={multi ? on : undefined}
                disabled={busy}
                onClick={() => (multi ? setChosen(on ? chosen.filter((x) => x !== o) : [...chosen, o]) : void answer({ answer: [o] }, answered))}
              >
                {o}
              </button>
            );
          })}
        </div>
        <form className="spine-own" onSubmit={submit}>
          <input aria-label="Your own answer" placeholder={multi ? 'Or type your own answer' : 'Or answer in your own words'} value={own} onChange={(e) => setOwn(e.target.value)} />
          {multi && chosen.length > 0 && !own.trim() ? (
            <Button type="submit" variant="primary" disabled={busy}>{`Send ${chosen.length}`}</Button>
          ) : (
            <Button type="submit" variant="primary" disabled={busy || !own.trim()}>
              Send
            </Button>
          )}
        </form>
      </div>
    );
  }

  const card = item.card;
  const email = card.email !== null && !card.email.draft;
  return (
    <div className="spine-request">
      <div className="spine-request-box">
        <RequestBody card={card} />
      </div>
      {note !== null && (
        <form
          className="spine-own"
          onSubmit={(e) => {
            e.preventDefault();
            if (note.trim()) void answer({ decision: 'edit', answer: note.trim() }, `Sent your changes to ${bot}.`);
          }}
        >
          <input aria-label="What should change?" placeholder="What should change?" autoFocus value={note} onChange={(e) => setNote(e.target.value)} />
          <Button type="submit" variant="primary" disabled={busy || !note.trim()}>
            Send
          </Button>
        </form>
      )}
      <div className="spine-actions">
        {email ? (
          <>
            <Button disabled={busy} onClick={() => void answer({ decision: 'deny' }, 'Discarded. Nothing was sent.')}>
              Discard
            </Button>
            <Button disabled={busy} onClick={() => setNote('')}>
              Request edits
            </Button>
            <Button variant="primary" disabled={busy} onClick={() => void answer({ decision: 'once' }, `Sending. ${bot} is on it.`)}>
              Send
            </Button>
          </>
        ) : (
          <>
            <Button disabled={busy} onClick={() => void answer({ decision: 'deny' }, "Okay, it won't.")}>
              Not now
            </Button>
            <Button variant="primary" disabled={busy} onClick={() => void answer({ decision: 'once' }, `Allowed. ${bot} is carrying on.`)}>
              {card.job_id ? 'Allow for this task' : 'Allow once'}
            </Button>
          </>
        )}
      </div>
    </div>
  );
}
