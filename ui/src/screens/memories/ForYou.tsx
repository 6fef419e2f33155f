import { useEffect, useRef, useState } from 'react';
import { api } from '../../api/call';
import { readDiscover, type Suggestion } from '../../api/replies/memory';
import { isObj, str } from '../../lib/json';
import { Button, Icon } from '../../ui';

// "For you": statements about what the user seems into; agreeing or
// disagreeing turns the answer into a memory.

export const SAVED_SHOWN_MS = 2600;

type Reaction = { kind: 'distilling' } | { kind: 'saved'; text: string };

export function ForYou() {
  const [niches, setNiches] = useState<string[]>([]);
  const [items, setItems] = useState<Suggestion[]>([]);
  const [reactions, setReactions] = useState<Record<string, Reaction>>({});
  const timers = useRef<number[]>([]);

  useEffect(() => {
    let alive = true;
    api.discoverState().then(
      (reply) => {
        if (!alive) return;
        const d = readDiscover(reply);
        setNiches(d.niches);
        setItems(d.suggestions);
      },
      () => {},
    );
    const pending = timers.current;
    return () => {
      alive = false;
      pending.forEach((t) => window.clearTimeout(t));
    };
  }, []);

  const drop = (id: string) => setItems((now) => now.filter((s) => s.id !== id));

  const react = async (s: Suggestion, stance: 'agree' | 'disagree') => {
    setReactions((r) => ({ ...r, [s.id]: { kind: 'distilling' } }));
    try {
      const reply = await api.discoverReact(s.id, stance, null);
      const fact = isObj(reply) ? str(reply.fact) : null;
      const text = fact || (stance === 'agree' ? s.memAgree : s.memDisagree) || s.statement;
      setReactions((r) => ({ ...r, [s.id]: { kind: 'saved', text } }));
      timers.current.push(window.setTimeout(() => drop(s.id), SAVED_SHOWN_MS));
    } catch {
      drop(s.id);
    }
  };

  const skip = (s: Suggestion) => {
    api.discoverReact(s.id, 'skip', null).catch(() => {});
    drop(s.id);
  };

  if (items.length === 0) return null;
  return (
    <section className="mem-for-you" aria-labelledby="mem-for-you-title">
      <h2 id="mem-for-you-title">
        <Icon name="sparkle" size={16} /> For you
      </h2>
      {niches.length > 0 && <p className="muted">You seem into: {niches.join(', ')}</p>}
      <ul>
        {items.map((s) => {
          const r = reactions[s.id];
          return (
            <li key={s.id} className="mem-statement">
              <p>{s.statement}</p>
              {r?.kind === 'distilling' ? (
                <p className="muted" role="status">
                  Distilling your position into a memory…
                </p>
              ) : r?.kind === 'saved' ? (
                <p role="status">
                  <Icon name="check" size={14} /> Saved: {`\u201c${r.text}\u201d`}
                </p>
              ) : (
                <div className="mem-statement-actions">
                  <Button onClick={() => void react(s, 'agree')}>Agree</Button>
                  <Button onClick={() => void react(s, 'disagree')}>Disagree</Button>
                  <Button variant="ghost" onClick={() => skip(s)}>
                    Skip
                  </Button>
                  {s.topic && <span className="chip">{s.topic}</span>}
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
