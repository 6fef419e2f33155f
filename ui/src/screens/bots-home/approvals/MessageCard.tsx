import { useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../../api/bots';
import { readDecisionRun, type ApprovalCard, type ChoiceCard, type EmailDraft } from '../../../api/replies/approvals';
import type { BotMessage } from '../../../api/replies/bots';
import { platform } from '../../../lib/platform';
import { Button, cx } from '../../../ui';
import { RequestAnswers, RequestBody } from '../../../components/approvals/cards';
import {
  chatHead, closedDraftText, decidedText, draftEdited, draftHead, draftOpen, editedDrafts, emailErrorText, foldThread, mailLine,
  answerErrorText, senderName, splitAddresses, whenText, ENDED_TEXT, type DraftFields,
} from '../../../model/approvals';
import '../../../components/approvals/approvals.css';
import { useChatApprovals } from '../../../components/approvals/context';

// The cards a chat message can carry: a request for permission, a question,
// an e-mail draft and a set of posts to review. Null for any other message.

export function MessageCard({ message }: { message: BotMessage }) {
  if (message.kind === 'approval') return message.approval ? <ApprovalMessage card={message.approval} /> : null;
  if (message.kind === 'content') return <ContentMessage message={message} />;
  if (message.data.choice) return <ChoiceMessage choice={message.data.choice} />;
  if (message.data.email) return <EmailDraftCard message={message} draft={message.data.email} />;
  return null;
}

function ApprovalMessage({ card }: { card: ApprovalCard }) {
  const ctx = useChatApprovals();
  const decided = decidedText(card);
  const bot = ctx.botName;
  return (
    <div className="chat-card" role="group" aria-label={chatHead(card)}>
      <p className="chat-card-head">{chatHead(card)}</p>
      <RequestBody card={card} />
      {decided ? (
        <p className="muted">{decided}</p>
      ) : card.approval_id ? (
        <RequestAnswers
          id={card.approval_id}
          card={card}
          bot={bot}
          compact={false}
          onRun={(run) => ctx.botId && ctx.follow(ctx.botId, run)}
          after={ctx.reload}
        />
      ) : null}
    </div>
  );
}

const LETTERS = 'ABCDEFGH';

function choiceSummary(c: ChoiceCard): string {
  if (c.status === 'superseded') return 'Replaced by a newer question';
  if (c.status === 'replied') return 'You replied in the chat';
  if (c.status === 'expired') return 'Ended before you answered';
  return c.answer.length > 0 ? c.answer.join(', ') : 'Answered';
}

function ChoiceMessage({ choice }: { choice: ChoiceCard }) {
  const ctx = useChatApprovals();
  const [chosen, setChosen] = useState<string[]>([]);
  const [own, setOwn] = useState('');
  const [unfolded, setUnfolded] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const sent = useRef(false);
  const open = !choice.status || choice.status === 'pending';
  const several = choice.mode === 'multi' || choice.mode === 'many';
  const id = choice.approval_id;

  const answer = async (args: Record<string, unknown>) => {
    if (sent.current || !id) return;
    sent.current = true;
    setBusy(true);
    try {
      const run = readDecisionRun(await botsCall('bots_approval', { id, ...args }));
      if (run && ctx.botId) ctx.follow(ctx.botId, run);
      setLine(null);
    } catch (e) {
      const text = routeErrorText(e);
      setLine(answerErrorText(text));
      if (text !== 'approval_not_pending') sent.current = false;
    }
    setBusy(false);
    ctx.reload();
  };

  if (!open) {
    if (!unfolded) {
      return (
        <button type="button" className="chat-card chat-fold" onClick={() => setUnfolded(true)}>
          <span>{choice.question}</span>
          <span className="muted">{choiceSummary(choice)}</span>
        </button>
      );
    }
    return (
      <div className="chat-card" role="group" aria-label={choice.question}>
        <p className="request-title">{choice.question}</p>
        {choice.status === 'superseded' ? (
          <p className="muted">Replaced by a newer question below</p>
        ) : choice.status === 'expired' ? (
          <p className="muted">{ENDED_TEXT}</p>
        ) : (
          <>
            <p className="muted">You answered.</p>
            <p>{choice.other ? choice.answer[0] : choiceSummary(choice)}</p>
          </>
        )}
        <Button variant="ghost" onClick={() => setUnfolded(false)}>
          Fold
        </Button>
      </div>
    );
  }

  return (
    <div className="chat-card" role="group" aria-label={choice.question || 'A question'}>
      <p className="request-title">{choice.question}</p>
      {choice.why && choice.why !== choice.question && <p className="muted">{choice.why}</p>}
      <p className="muted">{several ? 'Choose all that apply' : 'Pick one, or write your own'}</p>
      <div className="question-options">
        {choice.options.slice(0, LETTERS.length).map((o, i) => {
          const on = chosen.includes(o);
          return (
            <button
              key={o}
              type="button"
              className={cx('option', on && 'on')}
              aria-pressed={several ? on : undefined}
              disabled={busy}
              onClick={() => (several ? setChosen(on ? chosen.filter((x) => x !== o) : [...chosen, o]) : void answer({ answer: [o] }))}
            >
              <strong>{LETTERS[i]}</strong> {o}
            </button>
          );
        })}
      </div>
      <form
        className="request-actions"
        onSubmit={(e) => {
          e.preventDefault();
          if (own.trim()) void answer({ decision: 'other', answer: own.trim() });
        }}
      >
        <input className="check-answer" aria-label="Something else? Type it here" placeholder="Something else? Type it here" value={own} onChange={(e) => setOwn(e.target.value)} />
        {own.trim() ? (
          <Button type="submit" variant="primary" disabled={busy}>
            Send
          </Button>
        ) : (
          several && (
            <Button variant="primary" disabled={busy || chosen.length === 0} onClick={() => void answer({ answer: chosen })}>
              {chosen.length > 0 ? `Go with ${chosen.length}` : 'Choose'}
            </Button>
          )
        )}
      </form>
      {line && <p className="request-error" role="alert">{line}</p>}
    </div>
  );
}

const fieldsOf = (d: EmailDraft): DraftFields => ({ to: d.to, cc: d.cc, subject: d.subject, body: d.body });
const modEnter = (e: { key: string; metaKey: boolean; ctrlKey: boolean }) => e.key === 'Enter' && (platform() === 'mac' ? e.metaKey : e.ctrlKey);

function MailThread({ draft }: { draft: EmailDraft }) {
  const [opened, setOpened] = useState<number[]>([]);
  const [all, setAll] = useState(false);
  const n = draft.thread.length;
  const rows = all ? draft.thread.map((_, index) => ({ kind: 'mail' as const, index })) : foldThread(n);
  return (
    <ol className="mail-thread">
      {rows.map((r) =>
        r.kind === 'gap' ? (
          <li key="gap">
            <Button variant="ghost" onClick={() => setAll(true)}>
              {r.label}
            </Button>
          </li>
        ) : (
          <li key={r.index}>
            <button type="button" className="mail-line" aria-expanded={r.index === n - 1 || opened.includes(r.index)} onClick={() => setOpened([...opened, r.index])}>
              <strong>{senderName(draft.thread[r.index]!.from, draft.from)}</strong>
              {draft.thread[r.index]!.date && <span className="muted"> {draft.thread[r.index]!.date}</span>}
            </button>
            {(r.index === n - 1 || opened.includes(r.index)) && <p className="mail-text">{mailLine(draft.thread[r.index]!.text)}</p>}
          </li>
        ),
      )}
    </ol>
  );
}

function EmailDraftCard({ message, draft }: { message: BotMessage; draft: EmailDraft }) {
  const ctx = useChatApprovals();
  const bot = fieldsOf(draft);
  const [to, setTo] = useState(draft.to.join(', '));
  const [cc, setCc] = useState(draft.cc.join(', '));
  const [showCc, setShowCc] = useState(draft.cc.length > 0);
  const [subject, setSubject] = useState(draft.subject);
  const [body, setBody] = useState(draft.body);
  const [busy, setBusy] = useState<'discard' | 'skip' | 'send' | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [unfolded, setUnfolded] = useState(false);
  const running = useRef(false);
  const now: DraftFields = { to: splitAddresses(to), cc: splitAddresses(cc), subject, body };
  const edited = draftEdited(bot, now);
  const isOpen = draftOpen(draft);
  // The ship panel sends what the user changed here.
  const key = JSON.stringify([isOpen, bot, now]);
  useEffect(() => {
    const [open, mine, current] = JSON.parse(key) as [boolean, DraftFields, DraftFields];
    if (open) editedDrafts.note(message.id, mine, current);
    else editedDrafts.forget(message.id);
  }, [key, message.id]);

  const act = async (action: 'discard' | 'skip' | 'send') => {
    if (running.current || (action === 'send' && now.to.length === 0)) return;
    running.current = true;
    setBusy(action);
    try {
      const r = await botsCall('bots_email', { message_id: message.id, action, ...(action === 'send' ? { email: now } : {}) });
      const run = readDecisionRun(r);
      if (run && ctx.botId) ctx.follow(ctx.botId, run);
      setLine(null);
    } catch (e) {
      setLine(emailErrorText(routeErrorText(e)));
    }
    running.current = false;
    setBusy(null);
    ctx.reload();
  };
  const reset = () => {
    setTo(bot.to.join(', '));
    setCc(bot.cc.join(', '));
    setSubject(bot.subject);
    setBody(bot.body);
  };

  if (draft.status === 'sent') {
    const f = draft.final ?? bot;
    return (
      <div className="chat-card" role="group" aria-label="Email">
        <dl className="email-lines">
          {draft.from && <div><dt>From</dt><dd>{draft.from}</dd></div>}
          <div><dt>To</dt><dd>{f.to.join(', ')}</dd></div>
          {f.cc.length > 0 && <div><dt>Cc</dt><dd>{f.cc.join(', ')}</dd></div>}
          <div><dt>Subject</dt><dd>{f.subject}</dd></div>
        </dl>
        <p className="email-text">{f.body}</p>
        <p className="muted">{`${draft.edited ? 'Edited and sent' : 'Sent'} · ${ctx.botName} sends it from ${draft.channel ?? 'your inbox'}`}</p>
      </div>
    );
  }
  if (!isOpen) {
    const title = draft.subject || (draft.thread.length > 0 ? 'Reply' : 'Email draft');
    return unfolded ? (
      <div className="chat-card" role="group" aria-label={title}>
        <p className="request-title">{title}</p>
        <p className="email-text">{draft.body}</p>
        <Button variant="ghost" onClick={() => setUnfolded(false)}>Fold</Button>
      </div>
    ) : (
      <button type="button" className="chat-card chat-fold" onClick={() => setUnfolded(true)}>
        <span>{title}</span>
        <span className="muted">{closedDraftText(draft.status)}</span>
      </button>
    );
  }

  return (
    <div className="chat-card email-draft" role="group" aria-label={draftHead(draft)}>
      <p className="chat-card-head">
        {draftHead(draft)}
        {draft.channel && <span className="muted">{` · ${draft.channel}`}</span>}
        {draft.queue && <span className="chip">{draft.queue}</span>}
      </p>
      {draft.thread.length > 0 && <MailThread draft={draft} />}
      {draft.from && (
        <p className="draft-field">
          <span className="muted">From</span> {draft.from}
        </p>
      )}
      <label className="draft-field">
        <span className="muted">To</span>
        <input value={to} onChange={(e) => setTo(e.target.value)} />
      </label>
      {showCc ? (
        <label className="draft-field">
          <span className="muted">Cc</span>
          <input value={cc} onChange={(e) => setCc(e.target.value)} />
        </label>
      ) : (
        <Button variant="ghost" onClick={() => setShowCc(true)}>Cc</Button>
      )}
      <label className="draft-field">
        <span className="muted">Subject</span>
        <input value={subject} onChange={(e) => setSubject(e.target.value)} />
      </label>
      <textarea
        className="draft-body"
        aria-label="Body"
        value={body}
        rows={Math.max(4, body.split('\n').length + 1)}
        onChange={(e) => setBody(e.target.value)}
        onKeyDown={(e) => {
          if (modEnter(e)) {
            e.preventDefault();
            void act('send');
          }
        }}
      />
      <div className="request-actions">
        {edited && (
          <Button variant="ghost" title="Put back what the bot wrote" onClick={reset}>
            Edited
          </Button>
        )}
        <Button disabled={busy !== null} onClick={() => void act('discard')}>
          {busy === 'discard' ? 'Discarding' : 'Discard'}
        </Button>
        {draft.queue && (
          <Button disabled={busy !== null} onClick={() => void act('skip')}>
            {busy === 'skip' ? 'Skipping' : 'Skip'}
          </Button>
        )}
        <Button variant="primary" disabled={busy !== null || now.to.length === 0} onClick={() => void act('send')}>
          {busy === 'send' ? 'Sending' : edited ? 'Send edited' : 'Send'}
        </Button>
      </div>
      {line && <p className="request-error" role="alert">{line}</p>}
    </div>
  );
}

function ContentMessage({ message }: { message: BotMessage }) {
  const ctx = useChatApprovals();
  const setId = message.data.set_id ?? null;
  const name = message.data.set_name ?? 'Posts';
  const first = message.data.first_at ?? null;
  const posts = message.data.posts ?? 0;
  const [approved, setApproved] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const running = useRef(false);
  const set = ctx.list?.sets.find((s) => s.id === setId) ?? null;
  const done = approved || (set !== null && set.waiting === 0);
  if (done) return <p className="chat-card muted">{`${name}: reviewed. All done.`}</p>;
  const approveAll = async () => {
    if (running.current || !setId) return;
    running.current = true;
    try {
      await botsCall('bots_content_decide', { set_id: setId, action: 'approve' });
      setApproved(true);
    } catch (e) {
      const t = routeErrorText(e);
      setLine(t === 'not_found' ? 'Nothing left to decide there.' : t || 'Something went wrong.');
      running.current = false;
    }
    ctx.reload();
  };
  return (
    <div className="chat-card" role="group" aria-label="Needs your OK">
      <p className="chat-card-head">Needs your OK</p>
      {message.text && <p>{message.text}</p>}
      <p>{first ? `${name}. First one goes out ${whenText(first)}.` : `${name}.`}</p>
      <div className="request-actions">
        <Button onClick={ctx.openApprovals}>Review</Button>
        <Button variant="primary" disabled={!setId} onClick={() => void approveAll()}>{`Approve all ${posts}`}</Button>
      </div>
      {line && <p className="request-error" role="alert">{line}</p>}
    </div>
  );
}
