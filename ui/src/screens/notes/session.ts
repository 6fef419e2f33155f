import { useSyncExternalStore } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { holdRelaunch } from '../../api/updater';
import { isObj } from '../../lib/json';
import { noteLabel } from './noteText';
import { NoteSaver, type PendingState, type SaveFailure } from './saver';

// The page's one note saver. It outlives the notes screen, so text whose save
// failed is still there when the user comes back, and an update's relaunch
// waits for it.

async function writeNote(path: string, content: string): Promise<void> {
  let reply: unknown;
  try {
    reply = await api.writeFile(path, content);
  } catch (e) {
    throw new Error(errorText(e), { cause: e });
  }
  const failure = failureOf(reply);
  if (!isObj(reply) || failure) throw new Error(failure?.error ?? 'Could not save this note.');
}

export const noteSaver = new NoteSaver(writeNote);

/** The sentence that says which note was not saved, and why. */
export function unsavedText(failures: readonly SaveFailure[]): string | null {
  if (failures.length === 0) return null;
  return failures
    .map((f) => `Your changes to "${noteLabel(f.path.split(/[/\\]/).pop() ?? f.path)}" could not be saved: ${f.error}`)
    .join(' ');
}

holdRelaunch(async () => unsavedText(await noteSaver.flush()));

/** The pending state of one note, re-read whenever the saver changes. */
export function usePendingState(path: string | null): PendingState {
  return useSyncExternalStore(
    (onChange) => noteSaver.subscribe(onChange),
    () => noteSaver.state(path),
  );
}
