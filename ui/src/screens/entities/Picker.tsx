import { useEffect, useId, useRef, useState } from 'react';
import { api } from '../../api/call';
import { Newest } from '../../api/latest';
import { readEntityList, type EntityRow } from '../../api/replies/entities';

// A field that finds an entity by name as the user types, leaving out the
// one being edited; picking one empties the field.

const PICKER_WAIT_MS = 180;

export function EntityPicker({ label, exclude, onPick }: { label: string; exclude: string | null; onPick: (e: EntityRow) => void }) {
  const [text, setText] = useState('');
  const [found, setFound] = useState<EntityRow[]>([]);
  const calls = useRef(new Newest());
  const id = useId();

  useEffect(() => {
    const q = text.trim();
    if (q === '') {
      calls.current.drop();
      return;
    }
    const timer = window.setTimeout(() => {
      const current = calls.current.begin();
      api.listEntities(q, null, 'active', 8, 0, false).then(
        (r) => current() && setFound(readEntityList(r).entities.filter((e) => e.canonicalKey !== exclude)),
        () => current() && setFound([]),
      );
    }, PICKER_WAIT_MS);
    return () => window.clearTimeout(timer);
  }, [text, exclude]);

  return (
    <div className="entity-picker">
      <label htmlFor={id} className="sr-only">
        {label}
      </label>
      <input id={id} placeholder={label} value={text} onChange={(e) => setText(e.target.value)} autoComplete="off" />
      {text.trim() !== '' && found.length > 0 && (
        <ul className="picker-results" aria-label="Matches">
          {found.map((e) => (
            <li key={e.canonicalKey}>
              <button
                type="button"
                className="link-button"
                onClick={() => {
                  setText('');
                  setFound([]);
                  onPick(e);
                }}
              >
                {e.displayName} · {e.type}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
