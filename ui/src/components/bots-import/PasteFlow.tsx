import { useEffect, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { readApplyOutcome, readPlan, readRequestText, type CreatedRoutine, type ImportPlan } from '../../api/replies/botsImport';
import { Button, Checkbox, ErrorLine, TextField } from '../../ui';
import { copyText } from '../clipboard';
import { allPicked, instructionsStart, kindTexts, planHead, reviewable, understood, type Picks } from './flows';

// Bringing a bot over by one paste: the user gives the other app a request
// the brain server wrote, pastes its reply, reviews what it holds and ticks
// what comes in. Pasted text is outside text: it is only ever shown as text.

const NAME_MAX = 40;
const COPIED_MS = 2200;
const TAKEN = 'A bot with that name is already in Norva. Pick another name.';

/** The review of an import plan, shared by the paste and the AI-assisted flows. */
export function PlanReview({
  plan,
  name,
  setName,
  busy,
  confirm,
  back,
}: {
  plan: ImportPlan;
  name?: string;
  setName?: (n: string) => void;
  busy: boolean;
  confirm: (picks: Picks) => void;
  back: () => void;
}) {
  const [picks, setPicks] = useState<Picks>(() => allPicked(plan));
  const toggle = (list: keyof Picks, i: number, on: boolean) =>
    setPicks({ ...picks, [list]: on ? [...picks[list], i].sort((a, b) => a - b) : picks[list].filter((x) => x !== i) });
  const routines = understood(plan);
  return (
    <div className="import-review">
      <p>{planHead(plan)}</p>
      {setName && <TextField label="Name for the bot in Norva" value={name ?? ''} maxLength={NAME_MAX} onChange={(v) => setName(v.slice(0, NAME_MAX))} />}
      {plan.instructions && <pre className="grok-message">{instructionsStart(plan.instructions)}</pre>}
      {plan.skills.length > 0 && (
        <fieldset className="import-list">
          <legend>Skills</legend>
          {plan.skills.map((s, i) => (
            <Checkbox key={i} label={s.what ? `${s.name}: ${s.what}` : s.name} checked={picks.skills.includes(i)} onChange={(on) => toggle('skills', i, on)} />
          ))}
        </fieldset>
      )}
      {plan.memory.length > 0 && (
        <fieldset className="import-list">
          <legend>Memory</legend>
          {plan.memory.map((m, i) => (
            <Checkbox key={i} label={m} checked={picks.memory.includes(i)} onChange={(on) => toggle('memory', i, on)} />
          ))}
        </fieldset>
      )}
      {routines.length > 0 && (
        <fieldset className="import-list">
          <legend>Routines, off until you turn them on</legend>
          {routines.map((r, i) => (
            <Checkbox
              key={i}
              label={`${r.name}: ${r.saidAs}. Saved switched off.`}
              checked={picks.routines.includes(i)}
              onChange={(on) => toggle('routines', i, on)}
            />
          ))}
        </fieldset>
      )}
      {plan.warnings.map((w) => (
        <p key={w} className="muted">
          {w}
        </p>
      ))}
      <div className="import-row">
        <Button variant="primary" disabled={busy || (setName !== undefined && !(name ?? '').trim())} onClick={() => confirm(picks)}>
          Confirm and add to Norva
        </Button>
        <Button variant="ghost" onClick={back}>
          Back
        </Button>
      </div>
    </div>
  );
}

/** Routines an import created, each turned on only by the user. */
export function CreatedRoutines({ routines, grok = false }: { routines: CreatedRoutine[]; grok?: boolean }) {
  const [on, setOn] = useState<Record<string, boolean>>({});
  const [error, setError] = useState<string | null>(null);
  const turnOn = async (id: string) => {
    setError(null);
    try {
      await botsCall('bots_job_pause', { id, paused: false });
      setOn((s) => ({ ...s, [id]: true }));
    } catch (e) {
      setError(grok ? 'Could not turn it on.' : routeErrorText(e) || 'Could not turn it on.');
    }
  };
  if (routines.length === 0) return null;
  return (
    <>
      <ul className="import-routines">
        {routines.map((r) => {
          const enabled = r.enabled || !!on[r.id];
          return (
            <li key={r.id} className="import-row">
              <strong>{r.name}</strong>
              <span className="muted">{`${r.when}. ${enabled ? 'On.' : 'Off until you turn it on.'}`}</span>
              {!enabled && <Button onClick={() => void turnOn(r.id)}>Turn on</Button>}
            </li>
          );
        })}
      </ul>
      <ErrorLine>{error}</ErrorLine>
    </>
  );
}

/** The manual flow for one request kind. */
export function PasteFlow({ kind, onImported }: { kind: string; onImported: () => void }) {
  const t = kindTexts(kind);
  const [request, setRequest] = useState<string | null>(null);
  const [requestError, setRequestError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const [name, setName] = useState('');
  const [reply, setReply] = useState('');
  const [plan, setPlan] = useState<ImportPlan | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<{ text: string; routines: CreatedRoutine[] } | null>(null);

  useEffect(() => {
    let alive = true;
    botsCall('bots_importfrom_request', { kind }).then(
      (d) => alive && setRequest(readRequestText(d)),
      (e: unknown) => alive && setRequestError(routeErrorText(e) || 'Could not get the request.'),
    );
    return () => {
      alive = false;
    };
  }, [kind]);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    if (!request) return;
    const ok = await copyText(request);
    setCopied(ok);
    setBlocked(!ok);
  };

  const review = async () => {
    setBusy(true);
    setError(null);
    setDone(null);
    try {
      const p = readPlan(await botsCall('bots_importfrom_preview', { text: reply }));
      if (!p.ok) setError(p.error || 'Could not read that.');
      else setPlan(p);
    } catch (e) {
      setError(routeErrorText(e) || 'Could not read that.');
    } finally {
      setBusy(false);
    }
  };

  const confirm = async (pick: Picks) => {
    setBusy(true);
    setError(null);
    try {
      const out = readApplyOutcome(await botsCall('bots_importfrom_apply', { name: name.trim(), text: reply, kind, pick }));
      if (out.created.length === 0) {
        setError(TAKEN);
        return;
      }
      const added = out.created[0] ?? name.trim();
      setDone({ text: `Added ${added}.${out.rules > 0 ? ` ${out.rules} memory lines saved.` : ''}`, routines: out.routines });
      setPlan(null);
      setName('');
      setReply('');
      onImported();
    } catch (e) {
      setError(routeErrorText(e) || 'Could not add it.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="import-flow">
      <h3>Bring a bot over from {t.where}</h3>
      <p className="muted">{t.line}</p>
      {plan ? (
        <PlanReview plan={plan} name={name} setName={setName} busy={busy} confirm={(p) => void confirm(p)} back={() => setPlan(null)} />
      ) : (
        <>
          <ol className="grok-steps">
            <li>
              <p>Copy the request.</p>
              <ErrorLine>{requestError}</ErrorLine>
              {request !== null && (
                <>
                  <pre className="grok-message">{request}</pre>
                  <Button icon="copy" onClick={() => void copy()}>
                    {copied ? 'Copied' : 'Copy request'}
                  </Button>
                  {blocked && <p className="muted">Select the request below and copy it by hand.</p>}
                </>
              )}
            </li>
            <li>
              <p>{t.steps[0]}</p>
            </li>
            <li>
              <p>{t.steps[1]}</p>
            </li>
          </ol>
          <TextField label="Name for the bot in Norva" value={name} maxLength={NAME_MAX} onChange={(v) => setName(v.slice(0, NAME_MAX))} />
          <textarea
            className="grok-reply"
            aria-label={`Paste the reply from ${t.where}`}
            placeholder={`Paste the reply from ${t.where}`}
            value={reply}
            onChange={(e) => setReply(e.target.value)}
          />
          <Button variant="primary" disabled={busy || !reviewable(name, reply)} onClick={() => void review()}>
            Review what it contains
          </Button>
        </>
      )}
      <ErrorLine>{error}</ErrorLine>
      {done && (
        <>
          <p role="status">{done.text}</p>
          <CreatedRoutines routines={done.routines} />
        </>
      )}
    </div>
  );
}

/** Pasting one bot's instructions from any AI app. */
export function PasteOne({ onImported }: { onImported: () => void }) {
  const [name, setName] = useState('');
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const add = async () => {
    setBusy(true);
    setStatus(null);
    setError(null);
    try {
      const out = readApplyOutcome(await botsCall('bots_import_paste', { name: name.trim(), instructions: text }));
      if (out.created.length === 0) {
        setError('You already have a bot with that name in Norva. Pick another name.');
        return;
      }
      setStatus(`Added ${out.created[0] || name.trim()}.`);
      setName('');
      setText('');
      onImported();
    } catch (e) {
      setError(routeErrorText(e) || 'Could not add it.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="import-flow">
      <h3>Paste one bot's instructions</h3>
      <p className="muted">Copy the instructions from any AI app, give the bot a name, and it becomes a Norva bot.</p>
      <TextField label="Bot name" value={name} maxLength={NAME_MAX} onChange={(v) => setName(v.slice(0, NAME_MAX))} />
      <textarea
        className="grok-reply"
        aria-label="Paste the instructions here"
        placeholder="Paste the instructions here"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <Button variant="primary" disabled={busy || !reviewable(name, text)} onClick={() => void add()}>
        {busy ? 'Adding...' : 'Add as bot'}
      </Button>
      {status && <p role="status">{status}</p>}
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}
