import { useState } from 'react';
import type { ClassicScreenProps } from '../../frame/screens';
import { NotesView } from './NotesView';
import './notes.css';

/** The classic view's notes screen: the browser over the home folder. */
export default function Notes({ home, openNote, setOpenNote, tagFilter, setTagFilter, openPalette }: ClassicScreenProps) {
  // Hosts that keep no open note or tag of their own still get a working screen.
  const [ownNote, setOwnNote] = useState<string | null>(openNote);
  const [ownTag, setOwnTag] = useState<string | null>(null);
  return (
    <NotesView
      root={home}
      openNotePath={setOpenNote ? openNote : ownNote}
      setOpenNotePath={setOpenNote ?? setOwnNote}
      tagFilter={setTagFilter ? (tagFilter ?? null) : ownTag}
      setTagFilter={setTagFilter ?? setOwnTag}
      openPalette={openPalette ?? (() => {})}
    />
  );
}
