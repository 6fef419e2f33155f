import { useId, useState, type KeyboardEvent } from 'react';
import { api, failureOf } from '../../api/call';
import { botsCall } from '../../api/bots';
import { readOk } from '../../api/replies/bots';
import type { EntityRow } from '../../api/replies/entities';
import { readMemoryLinks, type LinkedEntity, type Memory } from '../../api/replies/memoryPage';
import { isObj } from '../../lib/json';
import { platformWords } from '../../lib/platform';
import { Button, ErrorLine } from '../../ui';
import { editRows, kindLabel, linkTarget, memoryAge, sourceOf } from './model';

// One memory as every list of the memory page shows it: its words, kind,
// source and age, and the edit, link and forget actions in place.

export interface MemoryRowProps {
  memory: Memory;
  now: number;
  /** The page's entities, for the link field's suggestions and its match. */
  entities: readonly EntityRow[];
  openNote: (path: string) => void;
  openSource: (kind: string) => void;
  /** The row after an edit (new text) or a forget (null). */
  onChange: (memory: Memory | null) => void;
  /** A memory is gone from the brain: the page's counts follow. */
  onForgotten?: () => void;
}

const SUGGESTIONS = 400;

export function MemoryRow({ memory, now, entities, openNote, openSource, onChange, onForgotten }: MemoryRowProps) {
  const [mode, setMode] = useState<'view' | 'edit' | 'link' | 'forget'>('view');
  const [draft, setDraft] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [links, setLinks] = useState<LinkedEntity[] | null>(null);
  const [linkText, setLinkText] = useState('');
  const ids = useId();
  const source = sourceOf(memory);

  const close = () => {
    setMode('view');
    setError(null);
  };

  const startEdit = () => {
    setDraft(memory.text);
    setError(null);
    setMode('edit');
  };

  const saveEdit = async () => {
    const text = draft.trim();
    if (text === '' || text === memory.text.trim()) {
      close();
      return;
    }
    setBusy(true);
    try {
      const r = await api.forgetApply('edit', 'update', [{ id: memory.id, action: 'update', newFact: text }], []);
      if (!failureOf(r) && isObj(r) && typeof r.updated === 'number' && r.updated > 0) {
        onChange({ ...memory, text });
        close();
      } else setError('Could not save that. Try again.');
    } catch {
      setError('Could not save that. Try again.');
    } finally {
      setBusy(false);
    }
  };

  const editKeys = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
    } else if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
      e.preventDefault();
      void saveEdit();
    }
  };

  const loadLinks = () => {
    setLinks(null);
    botsCall('bots_memory_links', { memoryId: memory.id }).then(
      (d) => setLinks(readMemoryLinks(d)),
      () => setLinks([]),
    );
  };

  const openLinks = () => {
    setError(null);
    setLinkText('');
    setMode('link');
    loadLinks();
  };

  const unlink = async (e: LinkedEntity) => {
    if (typeof memory.id !== 'number') return;
    setBusy(true);
    try {
      await api.detachMemory(e.canonicalKey, memory.id, e.id);
    } catch {
      // The list below shows whether the link went.
    } finally {
      setBusy(false);
      loadLinks();
    }
  };

  const link = async () => {
    const target = linkTarget(linkText, entities);
    if (!target) {
      setError('No one by that name yet. Pick a name from the list.');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (readOk(await botsCall('bots_memory_link', { memoryId: memory.id, key: target.canonicalKey }))) {
        setLinkText('');
        loadLinks();
      } else setError('Could not link that. Try again.');
    } catch {
      setError('Could not link that. Try again.');
    } finally {
      setBusy(false);
    }
  };

  const forget = async () => {
    setBusy(true);
    try {
      const r = await api.forgetApply('forget', 'forget', [{ id: memory.id, action: 'delete' }], []);
      if (!failureOf(r) && isObj(r) && typeof r.deleted === 'number' && r.deleted > 0) {
        onChange(null);
        onForgotten?.();
        return;
      }
      setError('Could not forget it. Try again.');
    } catch {
      setError('Could not forget it. Try again.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="memory-row">
      {mode === 'edit' ? (
        <div className="memory-edit">
          <label htmlFor={`${ids}-edit`} className="sr-only">
            Edit this memory
          </label>
          <textarea id={`${ids}-edit`} rows={editRows(draft)} value={draft} autoFocus onChange={(e) => setDraft(e.target.value)} onKeyDown={editKeys} />
          <div className="row-actions">
            <Button variant="primary" disabled={busy} onClick={() => void saveEdit()} title={`${platformWords().modifier}+Enter`}>
              {busy ? 'Saving…' : 'Save'}
            </Button>
            <Button variant="ghost" onClick={close}>
              Cancel
            </Button>
            <span className="muted">Bots and AI apps see the new wording right away.</span>
          </div>
        </div>
      ) : (
        <p className="memory-text">{memory.text}</p>
      )}
      <div className="memory-meta muted">
        <span className="chip">{kindLabel(memory.kind)}</span>
        {source.kind === 'files' && memory.sourcePath ? (
          <button type="button" className="link-button" onClick={() => openNote(memory.sourcePath!)}>
            {source.label}
          </button>
        ) : (
          <button type="button" className="link-button" onClick={() => openSource(source.kind)}>
            {source.label}
          </button>
        )}
        {memory.time !== null && <span>{memoryAge(memory.time, now)}</span>}
        {mode === 'view' && (
          <span className="row-actions">
            <Button variant="ghost" onClick={startEdit}>
              Edit
            </Button>
            <Button variant="ghost" onClick={openLinks}>
              Link
            </Button>
            <Button
              variant="ghost"
              onClick={() => {
                setError(null);
                setMode('forget');
              }}
            >
              Forget
            </Button>
          </span>
        )}
      </div>
      {mode === 'forget' && (
        <div className="memory-confirm" role="group" aria-label="Forget this memory">
          <span>Forget this memory? The note it came from stays.</span>
          <Button variant="danger" disabled={busy} onClick={() => void forget()}>
            {busy ? 'Forgetting…' : 'Forget it'}
          </Button>
          <Button variant="ghost" onClick={close}>
            Keep
          </Button>
        </div>
      )}
      {mode === 'link' && (
        <div className="memory-links" role="group" aria-label="Link this memory">
          <h4>About</h4>
          {links === null ? (
            <p className="muted">Loading…</p>
          ) : links.length === 0 ? (
            <p className="muted">Not linked to anyone yet.</p>
          ) : (
            <ul>
              {links.map((e) => (
                <li key={e.canonicalKey}>
                  {e.displayName}{' '}
                  <Button variant="ghost" disabled={busy || typeof memory.id !== 'number'} onClick={() => void unlink(e)}>
                    Unlink
                  </Button>
                </li>
              ))}
            </ul>
          )}
          <div className="row-actions">
            <label htmlFor={`${ids}-link`} className="sr-only">
              Link a person, company or topic
            </label>
            <input
              id={`${ids}-link`}
              list={`${ids}-names`}
              placeholder="Link a person, company or topic"
              value={linkText}
              onChange={(e) => setLinkText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void link();
                }
              }}
            />
            <datalist id={`${ids}-names`}>
              {entities.slice(0, SUGGESTIONS).map((e) => (
                <option key={e.canonicalKey} value={e.displayName} />
              ))}
            </datalist>
            <Button disabled={busy} onClick={() => void link()}>
              Link
            </Button>
            <Button variant="ghost" onClick={close}>
              Done
            </Button>
          </div>
        </div>
      )}
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}
