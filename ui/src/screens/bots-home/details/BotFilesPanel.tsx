import { useMemo } from 'react';
import { api, errorText } from '../../../api/call';
import { screens } from '../../../frame/screens';
import { platformWords } from '../../../lib/platform';
import { Button } from '../../../ui';
import type { Toaster } from '../useBotsHome';
import './details.css';

// A bot's own folder in the notes browser and editor, confined to that folder.

export interface BotFilesTarget {
  botName: string;
  folder: string;
  /** The file to open; the bot's instructions when absent. */
  file: string | null;
}

export function BotFilesPanel({ target, back, toast }: { target: BotFilesTarget; back: () => void; toast: Toaster }) {
  const { botName, folder, file } = target;
  const note = file ?? `${folder.replace(/[\\/]+$/, '')}/instructions.md`;
  // One object per opened file, so the browser opens it again when asked again.
  const opened = useMemo(() => ({ note }), [note]);
  return (
    <section className="bot-files-panel" aria-label={`${botName}'s files`}>
      <header className="bot-files-head">
        <Button variant="ghost" icon="chevron-left" onClick={back}>
          Back
        </Button>
        <div>
          <h2>{botName}'s files</h2>
          <p className="muted">Instructions, memory and strategy files. Changes save as you type.</p>
        </div>
        <Button icon="folder" onClick={() => void api.revealPath(folder).catch((e: unknown) => toast(errorText(e)))}>
          {platformWords().reveal}
        </Button>
      </header>
      <div className="bot-files-body">
        <screens.notesBrowser scope={folder} target={opened} />
      </div>
    </section>
  );
}
