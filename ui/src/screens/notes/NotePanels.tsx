import { useEffect, useState } from 'react';
import { api } from '../../api/call';
import { readConnections, readEnhanced, readNoteIndex, type Connections, type Enhanced } from '../../api/replies/notes';
import { Button } from '../../ui';
import { NoteMemoriesList } from './NoteMemoriesList';

// The two side panels of an open note: what it is connected to, and what the
// local brain can suggest for it.

export interface ConnectionsPanelProps {
  root: string | null;
  path: string;
  onOpen: (path: string) => void;
  onTag: (tag: string) => void;
  onForgot: () => void;
}

export function ConnectionsPanel({ root, path, onOpen, onTag, onForgot }: ConnectionsPanelProps) {
  const [links, setLinks] = useState<Connections | null>(null);
  const [tags, setTags] = useState<string[]>([]);

  useEffect(() => {
    let alive = true;
    if (root) {
      api.relatedNotes(root, path).then(
        (r) => alive && setLinks(readConnections(r)),
        () => alive && setLinks(null),
      );
      api.buildIndex(root, false).then(
        (r) => alive && setTags(readNoteIndex(r)?.find((n) => n.path === path)?.tags ?? []),
        () => {},
      );
    }
    return () => {
      alive = false;
    };
  }, [root, path]);

  const none = !links || (links.backlinks.length === 0 && links.related.length === 0);
  return (
    <aside className="note-panel" aria-label="Connections">
      <h3>Tags</h3>
      {tags.length === 0 ? (
        <p className="muted small">none yet</p>
      ) : (
        <div className="chips">
          {tags.map((t) => (
            <button key={t} type="button" className="chip" onClick={() => onTag(t)}>
              #{t}
            </button>
          ))}
        </div>
      )}
      <h3>Memories from this note</h3>
      <NoteMemoriesList path={path} onForgot={onForgot} />
      {links && links.backlinks.length > 0 && (
        <>
          <h3>Linked mentions</h3>
          <ul className="plain-list">
            {links.backlinks.map((b) => (
              <li key={b.path}>
                <button type="button" className="linkish" onClick={() => onOpen(b.path)}>
                  {b.title}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      {links && links.related.length > 0 && (
        <>
          <h3>Related notes</h3>
          {links.semantic && <p className="muted small">ranking improved by on-device AI</p>}
          <ul className="plain-list">
            {links.related.map((r) => (
              <li key={r.path}>
                <button type="button" className="linkish" onClick={() => onOpen(r.path)}>
                  {r.title}
                </button>
                {r.reason && <span className="muted small"> {r.reason}</span>}
              </li>
            ))}
          </ul>
        </>
      )}
      {none && <p className="muted small">As you write more notes, connections appear here on their own.</p>}
    </aside>
  );
}

const ACTIONS = [
  { kind: 'title', label: 'Suggest title' },
  { kind: 'tags', label: 'Extract tags' },
  { kind: 'summary', label: 'Write summary' },
] as const;

type Kind = (typeof ACTIONS)[number]['kind'];

export const BRAIN_OFF_TEXT =
  'Turn on your brain to suggest titles, tags and summaries. It runs on a small local engine (Ollama) and takes about 2 minutes. Your notes and search work without it.';

export interface EnhancePanelProps {
  text: string;
  /** Writes the suggestion into the note's front matter and saves it. */
  apply: (s: Exclude<Enhanced, { available: false }>) => Promise<boolean>;
}

export function EnhancePanel({ text, apply }: EnhancePanelProps) {
  const [thinking, setThinking] = useState<Kind | null>(null);
  const [result, setResult] = useState<Enhanced | null>(null);
  const [applied, setApplied] = useState(false);

  const ask = async (kind: Kind) => {
    setThinking(kind);
    setApplied(false);
    let reply: unknown;
    try {
      reply = await api.noteEnhance(text, kind);
    } catch {
      reply = null;
    }
    setResult(readEnhanced(reply, kind));
    setThinking(null);
  };

  return (
    <aside className="note-panel" aria-label="Enhance this note">
      <h3>Enhance this note</h3>
      <p className="muted small">Runs on this device with your local model. Nothing is sent anywhere.</p>
      <div className="enhance-actions">
        {ACTIONS.map((a) => (
          <Button key={a.kind} icon="sparkle" disabled={thinking !== null} onClick={() => void ask(a.kind)}>
            {thinking === a.kind ? 'Thinking…' : a.label}
          </Button>
        ))}
      </div>
      {/* A brain that answered with its reason is on: telling the user to turn it on would mislead. */}
      {result && !result.available && <p className="card small">{result.reason ?? BRAIN_OFF_TEXT}</p>}
      {result?.available && (
        <div className="card enhance-result">
          {result.kind === 'tags' ? (
            <div className="chips">
              {result.value.map((t) => (
                <span key={t} className="chip">
                  #{t}
                </span>
              ))}
            </div>
          ) : (
            <p>{result.value}</p>
          )}
          <Button
            variant="primary"
            icon={applied ? 'check' : undefined}
            disabled={applied}
            onClick={() => void apply(result).then((ok) => setApplied(ok))}
          >
            {applied ? 'Applied' : result.kind === 'tags' ? 'Add to frontmatter' : `Apply ${result.kind}`}
          </Button>
        </div>
      )}
    </aside>
  );
}
