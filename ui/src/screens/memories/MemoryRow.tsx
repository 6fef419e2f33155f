import { useState } from 'react';
import { api, failureOf } from '../../api/call';
import type { Memory } from '../../api/replies/memory';
import { relativeTime } from '../../lib/format';
import { isObj } from '../../lib/json';
import { Button, ErrorLine } from '../../ui';
import { isCompany, level, mediumDate, noteDateHow, noteDateSentence, noteDateTime, rowTime, type ListRow } from './list';

// One memory in the list: its text and where it came from; expanded, what it
// is about and how sure the brain is, with Forget and "Hide the source note".

interface Props {
  row: ListRow;
  expanded: boolean;
  now: number;
  onOpenSource?: (path: string) => void;
  onForgotten: () => void;
  onHideSource: (m: Memory) => void;
}

/** The `forget_apply` of one memory: its text (cut to 200 characters) names the topic. */
export function forgetOne(m: Memory) {
  const topic = m.text.trim().slice(0, 200) || 'forgotten memory';
  return api.forgetApply(topic, 'forget', [{ id: m.id, action: 'delete' }], []);
}

export function MemoryRow({ row, expanded, now, onOpenSource, onForgotten, onHideSource }: Props) {
  const m = row.memory;
  const company = isCompany(m);
  const [confirm, setConfirm] = useState(false);
  const [forgetting, setForgetting] = useState(false);
  const [failed, setFailed] = useState(false);

  const date = noteDateTime(m.noteDate);
  const dateText = date !== null ? mediumDate(date) : relativeTime(rowTime(m), now);
  const chip = row.dimmed ? 'superseded' : company ? 'company' : m.kind;
  const source = m.sourceTitle ?? (company ? 'Company Brain' : 'a note');
  const open = !company && m.sourcePath !== null && onOpenSource ? () => onOpenSource(m.sourcePath!) : null;

  const forget = async () => {
    setForgetting(true);
    setFailed(false);
    const ok = await forgetOne(m).then(
      (reply) => failureOf(reply) === null && !(isObj(reply) && reply.applied === false),
      () => false,
    );
    setForgetting(false);
    setConfirm(false);
    setFailed(!ok);
    onForgotten();
  };

  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  const details = [
    row.dimmed ? null : level(m),
    row.dimmed || m.confidence === null ? null : `${Math.round(m.confidence * 100)}% confident`,
    dateText,
  ].filter(Boolean);

  return (
    <article className={row.dimmed ? 'mem-row dimmed' : 'mem-row'} aria-expanded={expanded} data-memory={String(m.id)}>
      <p className="mem-text">{m.text}</p>
      <p className="mem-meta">
        <span className="chip">{chip}</span>
        {open ? (
          <button
            type="button"
            className="link"
            onClick={(e) => {
              stop(e);
              open();
            }}
            onKeyDown={stop}
          >
            {source}
          </button>
        ) : (
          <span>{source}</span>
        )}
        <span title={date !== null ? `Source note ${noteDateHow(m.noteDateSource)}: ${dateText}` : undefined}>{dateText}</span>
      </p>
      {expanded && (
        <div className="mem-more">
          {m.entities.length > 0 && <p>About: {m.entities.join(', ')}</p>}
          {date !== null && <p>{noteDateSentence(m.noteDateSource, dateText)}</p>}
          <p className="muted">{details.join(' · ')}</p>
          {company ? (
            <p className="muted">Read-only. Shared by your team.</p>
          ) : (
            m.sourcePath !== null && (
              <Button
                variant="ghost"
                icon="eye"
                onClick={(e) => {
                  stop(e);
                  onHideSource(m);
                }}
                onKeyDown={stop}
              >
                Hide the source note
              </Button>
            )
          )}
        </div>
      )}
      {!company && !row.dimmed && (
        <div className="mem-actions" onClick={stop} onKeyDown={stop}>
          {confirm ? (
            <>
              <Button variant="danger" disabled={forgetting} onClick={() => void forget()}>
                {forgetting ? 'Forgetting...' : 'Forget it'}
              </Button>
              <Button disabled={forgetting} onClick={() => setConfirm(false)}>
                Cancel
              </Button>
            </>
          ) : (
            <Button variant="ghost" icon="trash" title="Forget this one memory. The note it came from stays." onClick={() => setConfirm(true)}>
              Forget
            </Button>
          )}
        </div>
      )}
      {failed && <ErrorLine>Could not forget this memory. Try again.</ErrorLine>}
    </article>
  );
}
