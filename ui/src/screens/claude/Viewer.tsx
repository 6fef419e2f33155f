import { useEffect, useState } from 'react';
import { api } from '../../api/call';
import { readFileText } from '../../api/replies/claude';
import { platformWords } from '../../lib/platform';
import { Button, Dialog } from '../../ui';

// A file of the setup, read-only: its text as it is, never rendered.

export function Viewer({ file, close }: { file: { name: string; path: string }; close: () => void }) {
  const [read, setRead] = useState<{ text: string } | { error: string } | null>(null);
  useEffect(() => {
    let alive = true;
    api.readFile(file.path).then(
      (r) => alive && setRead(readFileText(r)),
      () => alive && setRead({ error: 'Could not open that file.' }),
    );
    return () => {
      alive = false;
    };
  }, [file.path]);

  return (
    <Dialog
      open
      wide
      title={
        <>
          {file.name} <span className="chip">read-only</span>
        </>
      }
      onClose={close}
      actions={
        <>
          <Button variant="ghost" icon="folder" onClick={() => void api.revealPath(file.path).catch(() => {})}>
            {platformWords().reveal}
          </Button>
          <Button onClick={close}>Close</Button>
        </>
      }
    >
      <p className="claude-path muted">{file.path}</p>
      {!read ? <p className="muted">Loading…</p> : 'error' in read ? <p role="alert">{read.error}</p> : <pre className="claude-pre claude-file">{read.text}</pre>}
    </Dialog>
  );
}
