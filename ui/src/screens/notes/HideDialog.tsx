import { useState } from 'react';
import type { SourceMemory } from '../../api/replies/notes';
import { Button, Dialog } from '../../ui';
import {
  cascade,
  forgetAndHide,
  hideQuestion,
  hideTitle,
  memoriesWord,
  PICK_EXPLAINER,
  plainExplainer,
  type HideOutcome,
  type HideRequest,
} from './hide';
import { NoteMemoriesList } from './NoteMemoriesList';

// The question asked before hiding an item that produced memories. The plain
// form (remove them all or keep them) serves folders and files hidden from the
// sidebar; the pick form (choose which to forget) serves the note open in the
// view. Both end by hiding the item; while one runs the dialog stays.

export interface HideDialogProps {
  request: HideRequest;
  /** The pick form: a file opened in the note view. */
  pick: boolean;
  onDone: (outcome: HideOutcome) => void;
}

type Busy = null | 'Removing…' | 'Forgetting…' | 'Hiding…';

export function HideFromNorvaDialog({ request, pick, onDone }: HideDialogProps) {
  const [busy, setBusy] = useState<Busy>(null);
  // Pick form: the memories listed and the ones checked to be forgotten.
  const [all, setAll] = useState<SourceMemory[]>([]);
  const [checked, setChecked] = useState<ReadonlySet<string | number>>(new Set());
  const run = async (label: Busy, work: () => Promise<HideOutcome>) => {
    if (busy) return;
    setBusy(label);
    let outcome: HideOutcome;
    try {
      outcome = await work();
    } catch (e) {
      outcome = { hidden: false, error: String(e) };
    }
    onDone(outcome);
  };
  const { target, count } = request;
  const pickForm = pick && target.kind === 'file' && count.memories > 0;

  return (
    <Dialog
      open
      title={hideTitle(target.kind)}
      onClose={() => {
        if (!busy) onDone({ hidden: false, error: '' });
      }}
      closeOnBackdrop={!busy}
      closeLabel={busy ? null : 'Close'}
      wide={pickForm}
      actions={
        pickForm ? (
          <>
            <Button disabled={busy !== null} onClick={() => void run('Hiding…', () => cascade(target, false))}>
              {busy === 'Hiding…' ? busy : 'Keep all, just hide'}
            </Button>
            <Button
              variant="danger"
              disabled={busy !== null || checked.size === 0}
              onClick={() => void run('Forgetting…', () => forgetAndHide(target, [...checked]))}
            >
              {busy === 'Forgetting…' ? busy : `Forget ${checked.size} & hide`}
            </Button>
          </>
        ) : count.memories === 0 ? (
          <Button variant="primary" disabled={busy !== null} onClick={() => void run('Hiding…', () => cascade(target, false))}>
            {busy ?? 'Hide it'}
          </Button>
        ) : (
          <>
            <Button disabled={busy !== null} onClick={() => void run('Hiding…', () => cascade(target, false))}>
              {busy === 'Hiding…' ? busy : 'Keep them'}
            </Button>
            <Button variant="danger" disabled={busy !== null} onClick={() => void run('Removing…', () => cascade(target, true))}>
              {busy === 'Removing…' ? busy : `Remove ${memoriesWord(count.memories)}`}
            </Button>
          </>
        )
      }
    >
      <p className="hide-name">{target.name}</p>
      <p>{hideQuestion(request, pickForm)}</p>
      {pickForm ? (
        <>
          <div className="hide-pick-tools">
            <Button variant="ghost" onClick={() => setChecked(new Set(all.map((m) => m.id)))}>
              All
            </Button>
            <Button variant="ghost" onClick={() => setChecked(new Set())}>
              None
            </Button>
          </div>
          <div className="hide-pick-list">
            <NoteMemoriesList
              path={target.path}
              picked={checked}
              onPick={setChecked}
              onLoaded={(list) => {
                setAll(list);
                setChecked(new Set(list.map((m) => m.id)));
              }}
            />
          </div>
          <p className="muted">{PICK_EXPLAINER}</p>
        </>
      ) : (
        count.memories > 0 && <p className="muted">{plainExplainer(target.kind)}</p>
      )}
    </Dialog>
  );
}

