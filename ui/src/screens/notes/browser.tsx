import { useEffect, useState } from 'react';
import { api } from '../../api/call';
import { homeFolder } from '../../api/replies/notes';
import type { NotesBrowserProps } from '../../frame/screens';
import { Spinner } from '../../ui';
import { NotesView } from './NotesView';
import './notes.css';

/** The notes browser over the home folder, or confined to one folder, for hosts outside the classic view (Settings' "Notes and files", a bot's files). */
export default function NotesBrowser({ target, scope }: NotesBrowserProps) {
  const [found, setHome] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const home = scope ?? found;
  useEffect(() => {
    if (scope) return;
    let alive = true;
    api.roots().then(
      (r) => alive && setHome(homeFolder(r)),
      () => alive && setFailed(true),
    );
    return () => {
      alive = false;
    };
  }, [scope]);
  const [note, setNote] = useState<string | null>(target?.note ?? null);
  const [tag, setTag] = useState<string | null>(null);
  // A new target opens its note again, even the one already open.
  const [seen, setSeen] = useState(target);
  if (target !== seen) {
    setSeen(target);
    if (target?.note) setNote(target.note);
  }
  if (!home) return failed ? <p className="muted">Couldn&apos;t find your home folder.</p> : <Spinner label="Loading notes" />;
  return (
    <NotesView
      key={`${home}|${target?.folder ?? ''}`}
      root={home}
      scoped={scope !== undefined}
      startFolder={target?.folder ?? ''}
      openNotePath={note}
      setOpenNotePath={setNote}
      tagFilter={tag}
      setTagFilter={setTag}
      openPalette={() => {}}
    />
  );
}
