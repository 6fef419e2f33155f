import { useState } from 'react';
import { platformWords } from '../../lib/platform';
import type { Memory, PlanFile } from '../../api/replies/memory';
import { formatCount } from '../../lib/format';
import { Button, Checkbox, Dialog, ErrorLine, Switch } from '../../ui';
import {
  applyChange,
  applyLabel,
  canContinue,
  distill,
  MODES,
  prepareReview,
  saveRemembered,
  type Candidate,
  type ChangeMode,
  type Outcome,
  type Review,
} from './change';

// "Change what Norva knows": remember new facts, rewrite old ones or forget a
// topic, in three steps: write, review, done.

interface Props {
  onClose: () => void;
  initialMode?: ChangeMode;
  /** The memories screen's loaded list: the offline preview matches against it. */
  memories: readonly Memory[];
}

type Step = 'write' | 'review' | 'done';

export function ChangeMemoryDialog({ onClose, initialMode = 'update', memories }: Props) {
  const [mode, setMode] = useState<ChangeMode>(initialMode);
  const [step, setStep] = useState<Step>('write');
  const [text, setText] = useState('');
  const [topic, setTopic] = useState('');
  const [replacement, setReplacement] = useState('');
  const [rewrite, setRewrite] = useState(true);
  const [review, setReview] = useState<Review | null>(null);
  const [unchecked, setUnchecked] = useState<ReadonlySet<string>>(() => new Set());
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);

  const candidates = review?.candidates ?? [];
  const files = rewrite ? (review?.files ?? []) : [];
  const checked = candidates.filter((c) => !unchecked.has(c.key));
  const checkedFiles = files.filter((f) => !unchecked.has(`f:${f.path}`));
  const toggle = (key: string, on: boolean) =>
    setUnchecked((now) => {
      const next = new Set(now);
      if (on) next.delete(key);
      else next.add(key);
      return next;
    });

  const next = async () => {
    setOutcome(null);
    if (mode === 'remember') {
      setReview({ candidates: distill(text), files: [], plan: null });
      setStep('review');
      return;
    }
    setBusy(true);
    const r = await prepareReview(mode, topic, replacement, memories);
    setBusy(false);
    setReview(r);
    setStep('review');
  };

  const apply = async () => {
    setBusy(true);
    const out =
      mode === 'remember'
        ? await saveRemembered(checked)
        : await applyChange({ mode, topic, replacement, rewriteNotes: rewrite, review: review!, checked, checkedFiles });
    setBusy(false);
    setOutcome(out);
    // Nothing remembered: the review stays, with what the user wrote, and says why.
    if (mode === 'remember' && out.error) return;
    setStep('done');
  };

  const title = 'Change what Norva knows';
  let body: React.ReactNode;
  let actions: React.ReactNode;

  if (step === 'write') {
    body = (
      <WriteStep
        mode={mode}
        setMode={setMode}
        text={text}
        setText={setText}
        topic={topic}
        setTopic={setTopic}
        replacement={replacement}
        setReplacement={setReplacement}
        rewrite={rewrite}
        setRewrite={setRewrite}
      />
    );
    actions = (
      <Button variant="primary" disabled={busy || !canContinue(mode, text, topic, replacement)} onClick={() => void next()}>
        {mode === 'remember' ? 'Distill into memories' : 'Preview changes'}
      </Button>
    );
  } else if (step === 'review') {
    body = (
      <ReviewStep
        mode={mode}
        candidates={candidates}
        files={files}
        isChecked={(key) => !unchecked.has(key)}
        toggle={toggle}
        notice={mode === 'remember' ? (outcome?.error ?? null) : null}
      />
    );
    actions = (
      <>
        <Button disabled={busy} onClick={() => setStep('write')}>
          Back
        </Button>
        <Button variant={mode === 'forget' ? 'danger' : 'primary'} disabled={busy || checked.length === 0} onClick={() => void apply()}>
          {applyLabel(mode, checked.length)}
        </Button>
      </>
    );
  } else {
    body = <DoneStep mode={mode} outcome={outcome!} />;
    actions = (
      <Button variant="primary" onClick={onClose}>
        Close
      </Button>
    );
  }

  return (
    <Dialog open wide title={title} onClose={onClose} actions={actions} className="mem-change">
      {body}
    </Dialog>
  );
}

interface WriteProps {
  mode: ChangeMode;
  setMode: (m: ChangeMode) => void;
  text: string;
  setText: (t: string) => void;
  topic: string;
  setTopic: (t: string) => void;
  replacement: string;
  setReplacement: (t: string) => void;
  rewrite: boolean;
  setRewrite: (on: boolean) => void;
}

function WriteStep(p: WriteProps) {
  return (
    <>
      <p className="muted">Across your memories. You&apos;ll see every change before anything happens.</p>
      <div role="radiogroup" aria-label="What to change" className="mem-modes">
        {MODES.map((m) => (
          <label key={m.mode} className={m.mode === p.mode ? 'mem-mode on' : 'mem-mode'}>
            <input type="radio" name="mem-change-mode" checked={m.mode === p.mode} onChange={() => p.setMode(m.mode)} />
            <span className="mem-mode-label">{m.label}</span>
            <span className="muted">{m.hint}</span>
          </label>
        ))}
      </div>
      {p.mode === 'remember' ? (
        <div className="field">
          <label htmlFor="mem-remember">What should Norva remember?</label>
          <textarea
            id="mem-remember"
            rows={6}
            value={p.text}
            onChange={(e) => p.setText(e.target.value)}
            placeholder={
              "Write as much as you like - it gets distilled into separate memories.\n\ne.g. The launch moved to next Friday. We hired a second designer. We're dropping the webinar idea."
            }
          />
        </div>
      ) : (
        <>
          <div className="field">
            <label htmlFor="mem-topic">{p.mode === 'forget' ? 'What should be forgotten?' : "What's out of date?"}</label>
            <input
              id="mem-topic"
              value={p.topic}
              onChange={(e) => p.setTopic(e.target.value)}
              placeholder={p.mode === 'forget' ? 'Describe the topic in your own words' : 'e.g. the old $30 per month pricing'}
            />
          </div>
          {p.mode === 'update' && (
            <div className="field">
              <label htmlFor="mem-now">What&apos;s true now?</label>
              <input id="mem-now" value={p.replacement} onChange={(e) => p.setReplacement(e.target.value)} placeholder="e.g. we charge $50 per month since June" />
            </div>
          )}
          <Switch checked={p.rewrite} onChange={p.setRewrite} label="Also rewrite the source notes" />
          <p className="muted">
            {p.mode === 'forget'
              ? 'Remove this topic from the notes themselves, not just the memories.'
              : 'Update the wording in the notes themselves, not just the memories.'}{' '}
            A backup of each note is saved first.
          </p>
        </>
      )}
    </>
  );
}

interface ReviewProps {
  mode: ChangeMode;
  candidates: Candidate[];
  files: PlanFile[];
  isChecked: (key: string) => boolean;
  toggle: (key: string, on: boolean) => void;
  /** Why the checked memories were not remembered. */
  notice?: string | null;
}

function ReviewStep({ mode, candidates, files, isChecked, toggle, notice }: ReviewProps) {
  if (mode === 'remember') {
    return (
      <>
        <h3 className="mem-step-title">Here&apos;s what it understood</h3>
        <p className="muted">Your words, distilled. Uncheck anything that&apos;s off - nothing is saved yet.</p>
        {candidates.length === 0 ? (
          <p>Couldn&apos;t find a clear fact in that - try adding a bit more detail.</p>
        ) : (
          <ul className="mem-review">
            {candidates.map((c) => (
              <li key={c.key}>
                <Checkbox checked={isChecked(c.key)} onChange={(on) => toggle(c.key, on)} label={c.text} />
                <span className="chip">{c.kind}</span>
              </li>
            ))}
          </ul>
        )}
        <ErrorLine>{notice}</ErrorLine>
      </>
    );
  }
  return (
    <>
      <h3 className="mem-step-title">Review every change</h3>
      <p className="muted">Nothing happens until you apply.</p>
      <p className="eyebrow">Memories · {formatCount(candidates.length)}</p>
      {candidates.length === 0 ? (
        <p>No matching memories found for that topic.</p>
      ) : (
        <ul className="mem-review">
          {candidates.map((c) => (
            <li key={c.key} className="mem-change-row">
              <Checkbox
                checked={isChecked(c.key)}
                onChange={(on) => toggle(c.key, on)}
                label={
                  <span className="mem-before-after">
                    <span>
                      <span className="mem-tag">now</span> {c.text}
                    </span>
                    <span>
                      <span className="mem-tag">after</span>{' '}
                      {mode === 'forget' || c.newText === null ? <em>removed entirely - and never re-learned</em> : c.newText}
                    </span>
                  </span>
                }
              />
            </li>
          ))}
        </ul>
      )}
      {files.length > 0 && (
        <>
          <p className="eyebrow">Notes · {formatCount(files.length)}</p>
          <ul className="mem-review">
            {files.map((f) => (
              <li key={f.path}>
                <Checkbox
                  checked={isChecked(`f:${f.path}`)}
                  onChange={(on) => toggle(`f:${f.path}`, on)}
                  label={
                    <span className="mem-before-after">
                      <span>{f.name}</span>
                      <span className="muted">{f.path}</span>
                    </span>
                  }
                />
              </li>
            ))}
          </ul>
        </>
      )}
    </>
  );
}

function DoneStep({ mode, outcome }: { mode: ChangeMode; outcome: Outcome }) {
  if (outcome.error) return <ErrorLine>{outcome.error}</ErrorLine>;
  const n = outcome.filesRewritten;
  const line =
    mode === 'remember'
      ? `${formatCount(outcome.saved)} new ${outcome.saved === 1 ? 'memory is' : 'memories are'} saved - searchable, recallable, forgettable.`
      : mode === 'forget'
        ? "That topic is gone from your memories - and it won't be re-learned."
        : 'The old facts now read the way you wrote them.';
  return (
    <>
      <h3 className="mem-step-title">Done.</h3>
      <p>{line}</p>
      {n > 0 && (
        <p>
          {`${formatCount(n)} source note${n === 1 ? '' : 's'} ${mode === 'forget' ? 'cleaned up' : 'rewritten'} too. A backup of each was saved to `}
          <code>{platformWords().homePath('.norva/snapshots')}</code> first.
        </p>
      )}
      {outcome.filesLeft.length > 0 && (
        <>
          <p>{`${outcome.filesLeft.length === 1 ? 'This note was' : 'These notes were'} left as ${outcome.filesLeft.length === 1 ? 'it was' : 'they were'}:`}</p>
          <ul className="mem-left-notes">
            {outcome.filesLeft.map((f) => (
              <li key={f.path}>
                <code>{f.path}</code>
                {f.reason && <span className="muted">{` - ${f.reason}`}</span>}
              </li>
            ))}
          </ul>
        </>
      )}
      {outcome.notesSkipped && (
        <p>
          The memories were changed, but the source notes were <strong>not</strong> rewritten because the local AI brain is offline. Turn on the Norva brain and
          run this again to also update the notes themselves (a backup is always saved first).
        </p>
      )}
    </>
  );
}
