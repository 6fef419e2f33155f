import { homeScreens, screens, type SettingsTarget } from '../../frame/screens';

/** "Notes and files": the notes browser over the home folder, at the note or folder Settings was opened on. */
export function NotesSection({ target }: { target: SettingsTarget | null }) {
  const opened = target && (target.note || target.folder) ? target : null;
  return (
    <>
      <h2 className="settings-heading">Notes and files</h2>
      <p className="muted">Everything Norva learns from. Open, search and edit your notes here.</p>
      <div className="settings-notes">
        <screens.notesBrowser target={opened ? { ...(opened.note ? { note: opened.note } : {}), ...(opened.folder ? { folder: opened.folder } : {}) } : null} />
      </div>
    </>
  );
}

/** "Memory": the bots home's memory page, drawn inside Settings. */
export function MemorySection({ capabilities, back, openScreen }: { capabilities: unknown; back: () => void; openScreen: (name: string) => void }) {
  const Memory = homeScreens.memory?.screen;
  if (!Memory) return null;
  return <Memory capabilities={capabilities} back={back} openBot={back} openScreen={openScreen} openClassic={() => {}} />;
}
