import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { api } from '../../api/call';
import { readSourceMemories, type SourceMemory } from '../../api/replies/notes';
import { Button, Checkbox } from '../../ui';

// The memories that came from one note: each can be forgotten on its own, or,
// in pick mode, checked to be forgotten when the note is hidden.

export interface NoteMemoriesListProps {
  path: string;
  /** Pick mode: check boxes instead of forget buttons. */
  picked?: ReadonlySet<string | number>;
  onPick?: (next: Set<string | number>) => void;
  /** Reports the list once loaded (pick mode checks them all). */
  onLoaded?: (memories: SourceMemory[]) => void;
  /** After a memory was forgotten. */
  onForgot?: () => void;
}

export function NoteMemoriesList({ path, picked, onPick, onLoaded, onForgot }: NoteMemoriesListProps) {
  const [loaded, setLoaded] = useState<{ path: string; list: SourceMemory[] } | null>(null);
  const memories = loaded?.path === path ? loaded.list : null;
  const [confirming, setConfirming] = useState<string | number | null>(null);
  const busy = useRef(false);
  const [forgetting, setForgetting] = useState(false);
  const reportLoaded = useEffectEvent((list: SourceMemory[]) => onLoaded?.(list));

  const [version, setVersion] = useState(0);

  useEffect(() => {
    let alive = true;
    api.memoriesForSource(path).then(
      (r) => alive && setLoaded({ path, list: readSourceMemories(r) }),
      () => alive && setLoaded({ path, list: [] }),
    );
    return () => {
      alive = false;
    };
  }, [path, version]);

  useEffect(() => {
    if (memories) reportLoaded(memories);
  }, [memories]);

  const forget = async (m: SourceMemory) => {
    if (busy.current) return;
    busy.current = true;
    setForgetting(true);
    const topic = m.text.trim().slice(0, 200) || 'forgotten memory';
    await api.forgetApply(topic, 'forget', [{ id: m.id, action: 'delete' }], []).catch(() => {});
    busy.current = false;
    setForgetting(false);
    setConfirming(null);
    setVersion((v) => v + 1);
    onForgot?.();
  };

  if (memories === null) return <p className="muted">Loading…</p>;
  if (memories.length === 0) return <p className="muted">No memories from this note yet.</p>;
  return (
    <ul className="note-memories" aria-label="Memories from this note">
      {memories.map((m) => (
        <li key={String(m.id)} className="note-memory">
          {picked && onPick ? (
            <Checkbox
              label={<span className="note-memory-text">{m.text}</span>}
              checked={picked.has(m.id)}
              title={picked.has(m.id) ? 'Will be forgotten' : 'Will be kept'}
              onChange={(on) => {
                const next = new Set(picked);
                if (on) next.add(m.id);
                else next.delete(m.id);
                onPick(next);
              }}
            />
          ) : (
            <span className="note-memory-text">{m.text}</span>
          )}
          <span className="chip">{m.kind}</span>
          {!picked &&
            (confirming === m.id ? (
              <span className="note-memory-confirm">
                <Button variant="danger" disabled={forgetting} onClick={() => void forget(m)}>
                  Forget
                </Button>
                <Button variant="ghost" disabled={forgetting} onClick={() => setConfirming(null)}>
                  Cancel
                </Button>
              </span>
            ) : (
              <Button variant="ghost" title="Forget this one memory (keeps the note)" disabled={forgetting} onClick={() => setConfirming(m.id)}>
                Forget
              </Button>
            ))}
        </li>
      ))}
    </ul>
  );
}
