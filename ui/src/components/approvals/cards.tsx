import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { api } from '../../api/call';
import { isSafeExternalUrl } from '../../lib/links';
import { readDecisionRun, type ApprovalCard, type ApprovalEmail, type ChoiceCard } from '../../api/replies/approvals';
import { platform } from '../../lib/platform';
import { Button, cx, Icon } from '../../ui';
import { Markdown } from '../markdown/PageMarkdown';
import { answerErrorText, answersOf, exactCommand, frameHeight, previewBody, previewLines, requestTitle, resultText, RESULT_MS, type Answer, type Decision } from '../../model/approvals';
import { emailDocument } from './sanitize';

// The request and question cards: on the Approvals screen (compact) and in
// the chat (full). Every card answers at most once: a second click, or the
// same card shown twice, finds the answer already on its way.

const themeNow = (): 'light' | 'dark' => (document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light');

/** The e-mail's HTML in a frame that runs no script and loads nothing; its links open outside. */
export function EmailFrame({ html }: { html: string }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState(180);
  const [theme] = useState(themeNow);
  const onLoad = () => {
    const doc = frame.current?.contentDocument;
    if (!doc) return;
    setHeight(frameHeight(doc.documentElement.scrollHeight));
    doc.addEventListener('click', (e) => {
      const a = e.target instanceof Element ? e.target.closest('a') : null;
      if (!a) return;
      e.preventDefault();
      const href = a.getAttribute('href');
      if (isSafeExternalUrl(href)) void api.openExternal(href).catch(() => {});
    });
  };
  return (
    <iframe
      ref={frame}
      className="email-frame"
      title="Email preview"
      sandbox="allow-same-origin"
      srcDoc={emailDocument(html, theme)}
      style={{ height }}
      onLoad={onLoad}
    />
  );
}

export function EmailPreview({ email }: { email: ApprovalEmail }) {
  const body = previewBody(email);
  return (
    <div className="email-preview">
      <dl className="email-lines">
        {previewLines(email).map((l) => (
          <div key={l.label}>
            <dt>{l.label}</dt>
            <dd>{l.value}</dd>
          </div>
        ))}
      </dl>
      {body.kind === 'html' ? <EmailFrame html={body.html} /> : <p className="email-text">{body.text}</p>}
    </div>
  );
}

/** What a request asks: title, why, detail, the e-mail and the exact command. */
export function RequestBody({ card }: { card: ApprovalCard }) {
  const command = exactCommand(card);
  return (
    <div className="request-body">
      <p className="request-title">{requestTitle(card)}</p>
      {card.why && <p className="request-why">{card.why}</p>}
      {card.detail && !card.email && <p className="request-detail muted">{card.detail}</p>}
      {card.email && <EmailPreview email={card.email} />}
      {command && (
        <details className="request-command">
          <summary>Show the exact command</summary>
          <pre>{command}</pre>
        </details>
      )}
    </div>
  );
}

export type AnswerArgs = { decision?: Decision; answer?: string | string[] };

/**
 * One answer to `bots_approval` for request `id`, at most once: the result or
 * the error shows, and `after` (the reloads) runs `RESULT_MS` later.
 */
export function useAnswer(id: string, onRun: (run: string) => void, after: () => void) {
  const sent = useRef(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<{ text: string; error: boolean } | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const answer = async (args: AnswerArgs, result: string) => {
    if (sent.current) return;
    sent.current = true;
    setBusy(true);
    try {
      const run = readDecisionRun(await botsCall('bots_approval', { id, ...args }));
      if (run) onRun(run);
      setLine({ text: result, error: false });
    } catch (e) {
      const text = routeErrorText(e);
      setLine({ text: answerErrorText(text), error: true });
      // Only an answer that was refused for a reason of its own may be tried again.
      if (text !== 'approval_not_pending') sent.current = false;
    }
    setBusy(false);
    timer.current = window.setTimeout(after, RESULT_MS);
  };
  return { answer, busy, line };
}

const modEnter = (e: KeyboardEvent) => e.key === 'Enter' && (platform() === 'mac' ? e.metaKey : e.ctrlKey);

export interface RequestCardProps {
  id: string;
  card: ApprovalCard;
  bot: string;
  compact: boolean;
  onRun: (run: string) => void;
  after: () => void;
}

/** A permission request's answers, and the box for the changes an e-mail needs. */
export function RequestAnswers({ id, card, bot, compact, onRun, after }: RequestCardProps) {
  const { answer, busy, line } = useAnswer(id, onRun, after);
  const [note, setNote] = useState<string | null>(null);
  const noteId = useId();
  const pick = (a: Answer) => {
    if (a.asksNote) {
      setNote('');
      return;
    }
    void answer({ decision: a.decision }, resultText('request', card.email !== null, bot, a.decision));
  };
  const sendNote = () => {
    const t = (note ?? '').trim();
    if (t) void answer({ decision: 'edit', answer: t }, resultText('request', true, bot, 'edit'));
  };
  if (line && !line.error) return <p className="request-result" role="status">{line.text}</p>;
  return (
    <>
      {note !== null && (
        <div className="request-note">
          <label className="sr-only" htmlFor={noteId}>{`What should ${bot} change?`}</label>
          <textarea
            id={noteId}
            autoFocus
            rows={3}
            value={note}
            placeholder={`What should ${bot} change? For example: shorter, and mention the call on Monday.`}
            onChange={(e) => setNote(e.target.value)}
            onKeyDown={(e) => {
              if (modEnter(e)) {
                e.preventDefault();
                sendNote();
              }
            }}
          />
          <Button variant="primary" disabled={busy || !note.trim()} onClick={sendNote}>
            {`Send to ${bot}`}
          </Button>
        </div>
      )}
      <div className="request-actions">
        {answersOf(card, compact).map((a) => (
          <Button key={a.label} variant={a.primary ? 'primary' : 'secondary'} disabled={busy} onClick={() => pick(a)}>
            {a.label}
          </Button>
        ))}
      </div>
      {line && <p className="request-error" role="alert">{line.text}</p>}
    </>
  );
}

/** A question with its options as buttons; in `multi` mode options toggle and "Send" answers. */
export function QuestionAnswers({ id, choice, bot, onRun, after }: { id: string; choice: ChoiceCard; bot: string; onRun: (run: string) => void; after: () => void }) {
  const { answer, busy, line } = useAnswer(id, onRun, after);
  const [chosen, setChosen] = useState<string[]>([]);
  const multi = choice.mode === 'multi';
  const send = (answers: string[]) => void answer({ answer: answers }, resultText('choice', false, bot, null));
  if (line && !line.error) return <p className="request-result" role="status">{line.text}</p>;
  return (
    <>
      <div className="question-options" role={multi ? 'group' : undefined} aria-label={multi ? 'Options' : undefined}>
        {choice.options.map((o) => {
          const on = chosen.includes(o);
          return (
            <button
              key={o}
              type="button"
              className={cx('option', on && 'on')}
              aria-pressed={multi ? on : undefined}
              disabled={busy}
              onClick={() => (multi ? setChosen(on ? chosen.filter((x) => x !== o) : [...chosen, o]) : send([o]))}
            >
              {multi && <Icon name={on ? 'check' : 'add'} size={14} />}
              {o}
            </button>
          );
        })}
      </div>
      {multi && (
        <div className="request-actions">
          <Button variant="primary" disabled={busy || chosen.length === 0} onClick={() => send(chosen)}>
            Send
          </Button>
        </div>
      )}
      {line && <p className="request-error" role="alert">{line.text}</p>}
    </>
  );
}

export function QuestionBody({ choice, bot }: { choice: ChoiceCard; bot: string }) {
  return (
    <div className="request-body">
      <p className="request-title">{choice.question || 'A question'}</p>
      {choice.why && choice.why !== choice.question && <p className="request-why">{choice.why}</p>}
      {choice.context && (
        <details className="question-context">
          <summary>{`Show what ${bot} wrote`}</summary>
          <Markdown text={choice.context} />
        </details>
      )}
    </div>
  );
}
