import { useState } from 'react';
import { api } from '../../api/call';
import { formatCount } from '../../lib/format';
import { Button, Dialog } from '../../ui';

// "Hide this file from Norva?": the item stops feeding memories and leaves
// search; the user says whether the memories it made go too. This is the
// plain form (remove them all, or keep them all).

export interface HideTarget {
  path: string;
  kind: 'file' | 'folder';
  name: string;
}

interface Props {
  target: HideTarget;
  /** Memories that came from the item. */
  memories: number;
  /** Files under a folder that made them (1 for a file). */
  files: number;
  onClose: () => void;
  /** The cascade's reply, or the rejection's text; the dialog has closed. */
  onDone: (result: { reply: unknown } | { error: string }) => void;
}

const memoriesText = (n: number) => `${formatCount(n)} ${n === 1 ? 'memory' : 'memories'}`;

export function HideFromNorvaDialog({ target, memories, files, onClose, onDone }: Props) {
  const [busy, setBusy] = useState<null | 'remove' | 'keep'>(null);
  const folder = target.kind === 'folder';
  const thing = folder ? 'folder' : 'file';

  const hide = async (removeMemories: boolean) => {
    setBusy(removeMemories ? 'remove' : 'keep');
    let result: { reply: unknown } | { error: string };
    try {
      result = { reply: await api.ignoreCascade(target.path, target.kind, removeMemories) };
    } catch (e) {
      result = { error: typeof e === 'string' ? e : String(e) };
    }
    onClose();
    onDone(result);
  };

  let question: string;
  if (memories === 0) question = `Norva will stop using this ${thing} and remove it from search.`;
  else if (folder) question = `This folder generated ${memoriesText(memories)} across ${formatCount(files)} file${files === 1 ? '' : 's'}. Remove them too?`;
  else question = `This file generated ${memoriesText(memories)}. Remove them too?`;

  const actions =
    memories === 0 ? (
      <Button variant="primary" disabled={busy !== null} onClick={() => void hide(false)}>
        {busy ? 'Hiding…' : 'Hide it'}
      </Button>
    ) : (
      <>
        <Button disabled={busy !== null} onClick={() => void hide(false)}>
          {busy === 'keep' ? 'Hiding…' : 'Keep them'}
        </Button>
        <Button variant="danger" disabled={busy !== null} onClick={() => void hide(true)}>
          {busy === 'remove' ? 'Removing…' : `Remove ${memoriesText(memories)}`}
        </Button>
      </>
    );

  return (
    <Dialog
      open
      title={`Hide this ${thing} from Norva?`}
      onClose={() => busy === null && onClose()}
      closeOnBackdrop={busy === null}
      actions={actions}
    >
      <p className="mem-hide-name">{target.name}</p>
      <p>{question}</p>
      {memories > 0 && (
        <p className="muted">
          Removing deletes those memories from the brain for good. Keeping leaves them searchable, but the {thing} stops feeding new ones. Either way it
          leaves search now. You can un-ignore later to bring it all back.
        </p>
      )}
    </Dialog>
  );
}
