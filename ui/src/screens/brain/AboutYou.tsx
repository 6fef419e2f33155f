import { useCallback, useEffect, useRef, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { Newest } from '../../api/latest';
import { readAboutYou, type AboutFact } from '../../api/replies/library';
import { Button, Dialog, ErrorLine } from '../../ui';

// About you: the most defining facts about the user, as the page IDENTITY.md
// stands for them, to fix, drop from the list, or forget for good.

export interface AboutYouProps {
  /** After a change: the brain pages read their list again. */
  onChanged?: () => void;
}

type Action = { kind: 'edit' | 'remove' | 'forget'; id: number };

export function AboutYou({ onChanged }: AboutYouProps) {
  const [facts, setFacts] = useState<AboutFact[] | null>(null);
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  const [asking, setAsking] = useState<AboutFact | null>(null);
  const [busy, setBusy] = useState<Action | null>(null);
  const [error, setError] = useState<string | null>(null);
  const newest = useRef(new Newest());

  const load = useCallback(() => {
    const current = newest.current.begin();
    api.aboutYouList().then(
      (r) => current() && setFacts(readAboutYou(r)),
      () => current() && setFacts([]),
    );
  }, []);
  useEffect(load, [load]);

  const run = async (action: Action, call: () => Promise<unknown>, rejected: string) => {
    if (busy) return false;
    setBusy(action);
    setError(null);
    try {
      const reply = await call();
      const failed = failureOf(reply);
      if (failed) {
        setError(failed.error || 'That did not work.');
        return false;
      }
      load();
      onChanged?.();
      return true;
    } catch (e) {
      setError(errorText(e) || rejected);
      return false;
    } finally {
      setBusy(null);
    }
  };

  const save = async () => {
    if (!editing) return;
    const text = editing.text.trim();
    if (text === '') {
      setError('Give it some text first.');
      return;
    }
    if (await run({ kind: 'edit', id: editing.id }, () => api.aboutYouEdit(editing.id, text), 'Could not save.')) setEditing(null);
  };

  const remove = async (f: AboutFact) => {
    setAsking(null);
    await run({ kind: 'remove', id: f.id }, () => api.aboutYouRemove(f.id), 'Could not remove.');
  };

  const forget = async (f: AboutFact) => {
    setAsking(null);
    const topic = f.fact.trim().slice(0, 200) || 'forgotten fact';
    await run({ kind: 'forget', id: f.id }, () => api.forgetApply(topic, 'forget', [{ id: f.id, action: 'delete' }], []), 'Could not forget.');
  };

  return (
    <section className="about-you" aria-label="About you">
      <h2>About you</h2>
      <p className="muted">
        The highest-signal things Norva knows about you, pulled from your own notes. Fix or remove anything that is off. Removing keeps the memory but drops it
        from here; Forget deletes it for good.
      </p>
      <ErrorLine>{error}</ErrorLine>
      {facts !== null && facts.length === 0 && (
        <p className="muted">Nothing here yet. As you write notes, Norva lifts the most defining facts about you into About you.</p>
      )}
      <ul className="about-facts">
        {facts?.map((f) => (
          <li key={f.id} className="about-fact">
            {editing?.id === f.id ? (
              <div className="about-edit">
                <label className="sr-only" htmlFor={`about-${f.id}`}>
                  Edit this fact
                </label>
                <textarea id={`about-${f.id}`} rows={2} value={editing.text} onChange={(e) => setEditing({ id: f.id, text: e.target.value })} />
                <div className="row-actions">
                  <Button variant="primary" disabled={busy !== null} onClick={() => void save()}>
                    {busy?.kind === 'edit' ? 'Saving…' : 'Save'}
                  </Button>
                  <Button variant="ghost" onClick={() => setEditing(null)}>
                    Cancel
                  </Button>
                </div>
              </div>
            ) : (
              <>
                <span className="about-text">{f.fact}</span>
                <span className="row-actions">
                  <Button
                    variant="ghost"
                    disabled={busy !== null}
                    onClick={() => {
                      setError(null);
                      setEditing({ id: f.id, text: f.fact });
                    }}
                  >
                    Edit
                  </Button>
                  <Button variant="ghost" disabled={busy !== null} onClick={() => setAsking(f)}>
                    Remove
                  </Button>
                </span>
              </>
            )}
          </li>
        ))}
      </ul>
      <Dialog
        open={asking !== null}
        title="Remove from About you?"
        onClose={() => setAsking(null)}
        actions={
          asking && (
            <>
              <Button title="Keeps the memory, just drops it from About you" onClick={() => void remove(asking)}>
                Remove
              </Button>
              <Button variant="danger" title="Delete this memory everywhere" onClick={() => void forget(asking)}>
                Forget entirely
              </Button>
              <Button variant="ghost" onClick={() => setAsking(null)}>
                Cancel
              </Button>
            </>
          )
        }
      >
        <p>{asking?.fact}</p>
      </Dialog>
    </section>
  );
}
