import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import { Newest } from '../../api/latest';
import { readInbox, type Inbox as InboxData } from '../../api/replies/inbox';
import type { ClassicScreenProps } from '../../frame/screens';
import { useNow } from '../../lib/useNow';
import { Button, EmptyState, ErrorLine, Tabs } from '../../ui';
import {
  CANDIDATE_FILTERS,
  CANDIDATE_SORTS,
  QUESTION_FILTERS,
  QUESTION_SORTS,
  approvalCard,
  approveLabel,
  candidates,
  confidenceChip,
  contextLines,
  metaLine,
  questionCard,
  questions,
  type ApprovalCard,
  type CandidateFilter,
  type CandidateSort,
  type QuestionCard,
  type QuestionFilter,
  type QuestionSort,
} from './cards';
import './inbox.css';

// The inbox: what the brain is unsure about, as cards to save, skip or
// answer. Every answer reloads the inbox; one that did not settle its item
// leaves it in place, and one the brain refused says why.

type Tab = 'candidates' | 'questions';
type Busy = { id: string; action: 'approve' | 'dismiss' | 'answer' } | null;

export default function Inbox({ onCount }: Partial<ClassicScreenProps>) {
  const [inbox, setInbox] = useState<InboxData | null>(null);
  const [tab, setTab] = useState<Tab>('candidates');
  const [cFilter, setCFilter] = useState<CandidateFilter>('All');
  const [cSort, setCSort] = useState<CandidateSort>('Review first');
  const [qFilter, setQFilter] = useState<QuestionFilter>('All');
  const [qSort, setQSort] = useState<QuestionSort>('Newest first');
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<Busy>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const newest = useRef(new Newest());

  const load = useCallback(() => {
    const current = newest.current.begin();
    api.inboxList().then(
      (r) => {
        const next = readInbox(r);
        // A failed read keeps the inbox we had.
        if (current() && next) setInbox(next);
      },
      () => {},
    );
  }, []);
  useEffect(load, [load]);

  useEffect(() => {
    if (inbox) onCount?.(inbox.counts.total);
  }, [inbox, onCount]);

  const now = useNow();
  const approvalCards = useMemo(() => (inbox?.approvals ?? []).map(approvalCard), [inbox]);
  const questionCards = useMemo(() => (inbox?.questions ?? []).map(questionCard), [inbox]);
  const shownCandidates = useMemo(() => candidates(approvalCards, cFilter, cSort), [approvalCards, cFilter, cSort]);
  const shownQuestions = useMemo(() => questions(questionCards, qFilter, qSort), [questionCards, qFilter, qSort]);

  const switchTab = (t: Tab) => {
    setTab(t);
    setCFilter('All');
    setCSort('Review first');
    setQFilter('All');
    setQSort('Newest first');
  };

  const resolve = async (id: string, action: 'approve' | 'dismiss' | 'answer', answer: string | null) => {
    if (busy) return;
    setBusy({ id, action });
    setRefusal(null);
    try {
      await api.inboxResolve(id, action, answer);
    } catch (e) {
      // The brain's refusal, in its words; the reload shows the item still there.
      setRefusal(errorText(e) || null);
    } finally {
      setAnswers((a) => {
        const { [id]: _, ...rest } = a;
        return rest;
      });
      setBusy(null);
      load();
    }
  };

  const count = (n: number | undefined) => (n && n > 0 ? ` · ${n}` : '');
  const total = tab === 'candidates' ? approvalCards.length : questionCards.length;
  const shown = tab === 'candidates' ? shownCandidates.length : shownQuestions.length;

  return (
    <section className="inbox" data-screen="inbox" aria-label="Inbox">
      <header className="inbox-head">
        <h1>Inbox</h1>
        <p className="muted">Review memory candidates and answer only the facts that make future recall cleaner.</p>
      </header>
      {refusal !== null && <ErrorLine>{refusal}</ErrorLine>}
      <Tabs<Tab>
        label="Inbox"
        value={tab}
        onChange={switchTab}
        tabs={[
          { id: 'candidates', label: `Candidates${count(inbox?.counts.approvals)}` },
          { id: 'questions', label: `Questions${count(inbox?.counts.questions)}` },
        ]}
      >
        {total > 0 && (
          <div className="inbox-controls">
            {tab === 'candidates' ? (
              <>
                <Choice label="Filter" value={cFilter} options={CANDIDATE_FILTERS} onChange={setCFilter} />
                <Choice label="Sort" value={cSort} options={CANDIDATE_SORTS} onChange={setCSort} />
              </>
            ) : (
              <>
                <Choice label="Filter" value={qFilter} options={QUESTION_FILTERS} onChange={setQFilter} />
                <Choice label="Sort" value={qSort} options={QUESTION_SORTS} onChange={setQSort} />
              </>
            )}
          </div>
        )}
        {inbox !== null && total === 0 ? (
          <EmptyState icon="inbox" title={tab === 'candidates' ? 'No memory candidates to review.' : 'No questions need your input.'}>
            <p>Quiet means Norva has nothing uncertain to ask you about right now.</p>
          </EmptyState>
        ) : total > 0 && shown === 0 ? (
          <EmptyState
            icon="filter"
            title="No items match this view."
            action={
              <Button
                onClick={() => {
                  setCFilter('All');
                  setQFilter('All');
                }}
              >
                Clear filters
              </Button>
            }
          >
            <p>Switch filters to see the rest of the inbox.</p>
          </EmptyState>
        ) : (
          <ul className="inbox-cards">
            {tab === 'candidates'
              ? shownCandidates.map((c) => (
                  <CandidateCard
                    key={c.id}
                    card={c}
                    now={now}
                    busy={busy}
                    text={answers[c.id] ?? c.fact}
                    setText={(t) => setAnswers((a) => ({ ...a, [c.id]: t }))}
                    onApprove={() => void resolve(c.id, 'approve', c.kind === 'memory' ? (answers[c.id] ?? c.fact).trim() : null)}
                    onSkip={() => void resolve(c.id, 'dismiss', null)}
                  />
                ))
              : shownQuestions.map((q) => (
                  <QuestionCardView
                    key={q.id}
                    card={q}
                    now={now}
                    busy={busy}
                    text={answers[q.id] ?? ''}
                    setText={(t) => setAnswers((a) => ({ ...a, [q.id]: t }))}
                    onAnswer={() => void resolve(q.id, 'answer', (answers[q.id] ?? '').trim())}
                    onSkip={() => void resolve(q.id, 'dismiss', null)}
                  />
                ))}
          </ul>
        )}
      </Tabs>
    </section>
  );
}

function Choice<T extends string>({ label, value, options, onChange }: { label: string; value: T; options: readonly T[]; onChange: (v: T) => void }) {
  return (
    <label className="inbox-choice">
      <span className="muted">{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value as T)}>
        {options.map((o) => (
          <option key={o}>{o}</option>
        ))}
      </select>
    </label>
  );
}

interface CardProps<C> {
  card: C;
  now: number;
  busy: Busy;
  text: string;
  setText: (t: string) => void;
  onSkip: () => void;
}

function CandidateCard({ card, now, busy, text, setText, onApprove, onSkip }: CardProps<ApprovalCard> & { onApprove: () => void }) {
  const merge = card.kind === 'merge';
  const [context, setContext] = useState(merge);
  const lines = contextLines(card);
  const mine = busy?.id === card.id;
  const fieldId = `inbox-fact-${card.id}`;
  return (
    <li className="inbox-card" aria-label={card.title}>
      <div className="inbox-card-head">
        <h2>{card.title}</h2>
        <span className="chip">{confidenceChip(card)}</span>
      </div>
      <p className="muted">{metaLine(card, now)}</p>
      {card.says && <p className="muted">{card.says}</p>}
      {card.kind === 'memory' ? (
        <>
          <label htmlFor={fieldId} className="muted">
            Edit memory before saving
          </label>
          <textarea id={fieldId} rows={3} value={text} onChange={(e) => setText(e.target.value)} />
        </>
      ) : (
        <p className="inbox-fact">{card.fact}</p>
      )}
      {lines.length > 0 && (
        <>
          {!merge && (
            <Button variant="ghost" aria-expanded={context} onClick={() => setContext((o) => !o)}>
              {context ? 'Hide context' : 'Show context'}
            </Button>
          )}
          {context && (
            <ul className="inbox-context muted">
              {lines.map((l, i) => (
                <li key={i}>{l}</li>
              ))}
            </ul>
          )}
        </>
      )}
      <div className="row-actions">
        <Button variant="primary" disabled={busy !== null || (card.kind === 'memory' && text.trim() === '')} onClick={onApprove}>
          {mine && busy.action === 'approve' ? 'Saving...' : approveLabel(card.kind)}
        </Button>
        <Button variant="ghost" disabled={busy !== null} onClick={onSkip}>
          {mine && busy.action === 'dismiss' ? 'Skipping...' : merge ? 'Do not merge' : 'Not useful'}
        </Button>
      </div>
    </li>
  );
}

function QuestionCardView({ card, now, busy, text, setText, onAnswer, onSkip }: CardProps<QuestionCard> & { onAnswer: () => void }) {
  const [details, setDetails] = useState(false);
  const mine = busy?.id === card.id;
  const fieldId = `inbox-answer-${card.id}`;
  return (
    <li className="inbox-card" aria-label={card.title}>
      <div className="inbox-card-head">
        <h2>{card.title}</h2>
        <span className="muted">
          {card.kind === 'profile' ? 'Profile fact' : 'Note question'}
          {card.sourceTitle && ` · ${card.sourceTitle}`}
        </span>
      </div>
      <p className="inbox-fact">{card.question}</p>
      <label htmlFor={fieldId} className="sr-only">
        Your answer
      </label>
      <textarea id={fieldId} rows={2} placeholder={card.placeholder} value={text} onChange={(e) => setText(e.target.value)} />
      <Button variant="ghost" aria-expanded={details} onClick={() => setDetails((o) => !o)}>
        {details ? 'Hide details' : 'Details'}
      </Button>
      {details && (
        <ul className="inbox-context muted">
          <li>{card.reason}</li>
          {(card.meta || card.createdAt !== null) && <li>{[card.meta, metaLine({ sourceApp: '', sourceTitle: '', createdAt: card.createdAt }, now)].filter(Boolean).join(' · ')}</li>}
        </ul>
      )}
      <div className="row-actions">
        <Button variant="primary" disabled={busy !== null || text.trim() === ''} onClick={onAnswer}>
          {mine && busy.action === 'answer' ? 'Saving...' : 'Save answer'}
        </Button>
        <Button variant="ghost" disabled={busy !== null} onClick={onSkip}>
          {mine && busy.action === 'dismiss' ? 'Skipping...' : 'Skip'}
        </Button>
      </div>
    </li>
  );
}
