import { useState } from 'react';
import { useAppState } from '../../frame/appState';
import { homeScreens, screens, type SettingsProps, type SettingsTarget } from '../../frame/screens';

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
export function MemorySection({ back, openScreen }: { back: () => void; openScreen: (name: string) => void }) {
  const Memory = homeScreens.memory?.screen;
  if (!Memory) return null;
  return <Memory back={back} openBot={back} openScreen={openScreen} openClassic={() => {}} />;
}

/** The tabs of the classic settings window that the bots home still keeps, drawn in place. */
const OLDER_TABS = ['general', 'agents', 'automations', 'access'] as const;

/** "Older settings": the classic view's settings window without its frame, limited to the tabs kept. */
export function OlderSettings({ back, replayOnboarding }: SettingsProps) {
  const { refreshCapabilities } = useAppState();
  const [tab, setTab] = useState<string>('general');
  return (
    <>
      <h2 className="settings-heading">Older settings</h2>
      <screens.classicSettings
        inline
        tabs={OLDER_TABS}
        tab={tab}
        setTab={setTab}
        close={back}
        replayOnboarding={replayOnboarding}
        onAccountChange={refreshCapabilities}
      />
    </>
  );
}
