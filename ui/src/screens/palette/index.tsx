import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { api } from '../../api/call';
import { readSearch, type SearchHit } from '../../api/replies/notes';
import type { PaletteProps } from '../../frame/screens';
import { baseName } from '../../model/fileAddress';
import { Dialog, Icon } from '../../ui';
import { rankActions, readQuery, type PaletteAction } from './rank';
import './palette.css';

// The search palette: notes by words, by tag or by meaning, and the views to
// jump to. Typing waits a moment before searching, and only the newest
// search is shown.

export const SEARCH_DELAY_MS = 90;
const LIMIT = 6;

type Found = { results: SearchHit[]; semantic: boolean };
type Choice = { kind: 'note'; hit: SearchHit } | { kind: 'action'; action: PaletteAction };

export default function CommandPalette({ home, go, openSource, close, notesOnly = false }: PaletteProps) {
  const [text, setText] = useState('');
  const [meaning, setMeaning] = useState(false);
  const [found, setFound] = useState<{ key: string; value: Found | null } | null>(null);
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const listId = useId();
  const query = readQuery(text);
  const byMeaning = meaning && !query.tag;
  const searchable = query.q.trim().length >= 2 && home !== null;
  const key = `${byMeaning}\n${text}`;

  useEffect(() => {
    if (!searchable || !home) return;
    let alive = true;
    const timer = window.setTimeout(() => {
      const search = byMeaning ? api.searchSemantic(home, query.q, LIMIT) : api.searchNotes(home, query.q, LIMIT);
      search.then(
        (r) => alive && setFound({ key, value: readSearch(r) }),
        () => alive && setFound({ key, value: null }),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      alive = false;
      window.clearTimeout(timer);
    };
  }, [searchable, home, byMeaning, query.q, key]);

  const current = searchable && found?.key === key ? found.value : null;
  const waiting = searchable && found?.key !== key;
  const notes = current?.results ?? [];
  const actions = useMemo(() => (notesOnly ? [] : rankActions(text)), [text, notesOnly]);
  const choices: Choice[] = [...notes.map((hit): Choice => ({ kind: 'note', hit })), ...actions.map((action): Choice => ({ kind: 'action', action }))];
  const at = Math.min(active, Math.max(choices.length - 1, 0));

  const choose = (c: Choice) => {
    close();
    if (c.kind === 'note') openSource(c.hit.path);
    else go(c.action.target);
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = choices.length;
      if (n > 0) setActive((at + (e.key === 'ArrowDown' ? 1 : -1) + n) % n);
    } else if (e.key === 'Enter' && choices[at]) {
      e.preventDefault();
      choose(choices[at]);
    }
  };

  const heading = query.tag ? 'Tagged notes' : current?.semantic ? 'Notes by meaning · on-device AI' : 'Notes';
  const optionId = (i: number) => `${listId}-${i}`;

  return (
    <Dialog open title="Search" onClose={close} closeLabel={null} initialFocus={input} className="palette">
      <div className="palette-field">
        <Icon name={query.tag ? 'tag' : 'search'} size={18} />
        <input
          ref={input}
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={choices.length > 0 ? optionId(at) : undefined}
          aria-label={notesOnly ? 'Search your notes' : 'Search notes, memories and actions'}
          placeholder={query.tag ? 'Filter notes by tag…' : notesOnly ? 'Search your notes…  (# for tags)' : 'Search notes, memories, actions…  (# for tags)'}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setActive(0);
          }}
          onKeyDown={onKey}
        />
        {!query.tag && (
          <button
            type="button"
            className="palette-meaning"
            aria-pressed={meaning}
            title="Search by meaning (on-device AI)"
            onClick={() => {
              setMeaning((m) => !m);
              input.current?.focus();
            }}
          >
            <Icon name="sparkle" size={14} /> Meaning
          </button>
        )}
      </div>
      <div id={listId} role="listbox" aria-label="Results" className="palette-results">
        {(notes.length > 0 || (waiting && byMeaning)) && (
          <div role="group" aria-label={heading}>
            <p className="palette-heading" aria-hidden="true">
              {current?.semantic && !query.tag ? (
                <>
                  Notes by meaning · <Icon name="sparkle" size={12} /> on-device AI
                </>
              ) : (
                heading
              )}
            </p>
            {waiting && byMeaning && notes.length === 0 && <p className="muted small palette-wait">Searching by meaning…</p>}
            {notes.map((hit, i) => (
              <div
                key={hit.path}
                id={optionId(i)}
                role="option"
                aria-selected={at === i}
                className="palette-option"
                onMouseEnter={() => setActive(i)}
                onClick={() => choose({ kind: 'note', hit })}
              >
                <span className="palette-title">{hit.title}</span>
                {hit.snippet && <span className="muted small palette-snippet">{hit.snippet}</span>}
                <span className="muted small">
                  {baseName(hit.rel ?? hit.path)}
                  {current?.semantic && hit.score !== null && ` · ${Math.round(hit.score * 100)}% match`}
                </span>
              </div>
            ))}
          </div>
        )}
        {actions.length > 0 && (
          <div role="group" aria-label="Actions">
            <p className="palette-heading" aria-hidden="true">
              Actions
            </p>
            {actions.map((action, j) => {
              const i = notes.length + j;
              return (
                <div
                  key={action.label}
                  id={optionId(i)}
                  role="option"
                  aria-selected={at === i}
                  className="palette-option action"
                  onMouseEnter={() => setActive(i)}
                  onClick={() => choose({ kind: 'action', action })}
                >
                  {action.label}
                </div>
              );
            })}
          </div>
        )}
      </div>
    </Dialog>
  );
}
