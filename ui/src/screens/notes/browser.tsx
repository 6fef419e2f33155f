import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/call';
import { homeFolder } from '../../api/replies/notes';
import { screens, type NotesBrowserProps } from '../../frame/screens';
import { Guard } from '../../frame/Guard';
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
  // The notes search, by its button or by Cmd/Ctrl+K anywhere while the browser is shown. The
  // key is taken before the bots home's own Cmd/Ctrl+K (its search of bots and chats) sees it.
  const [searching, setSearching] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== 'k') return;
      e.preventDefault();
      e.stopPropagation();
      setSearching((open) => !open);
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, []);
  const closeSearch = useCallback(() => setSearching(false), []);
  if (!home) return failed ? <p className="muted">Couldn&apos;t find your home folder.</p> : <Spinner label="Loading notes" />;
  return (
    <>
      <NotesView
        key={`${home}|${target?.folder ?? ''}`}
        root={home}
        scoped={scope !== undefined}
        startFolder={target?.folder ?? ''}
        openNotePath={note}
        setOpenNotePath={setNote}
        tagFilter={tag}
        setTagFilter={setTag}
        openPalette={() => setSearching(true)}
      />
      {searching && (
        <Guard label="Search" onDismiss={closeSearch}>
          <screens.palette home={home} go={() => {}} openSource={setNote} close={closeSearch} notesOnly />
        </Guard>
      )}
    </>
  );
}
