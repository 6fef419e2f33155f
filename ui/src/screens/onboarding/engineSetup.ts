import { Newest } from '../../api/latest';
import { readLocalModels } from '../../api/replies/models';
import { savedChoice } from '../../model/savedSettings';

// Switching on the AI that builds memories, when the onboarding opens and on
// every "Try again". It only ever switches on Norva's own (managed) AI: it
// never falls back to a local model by itself, and its failures say so.

export const UNREACHABLE =
  'Norva could not reach your account, so it has not switched its AI on yet. Nothing is broken and no memories are lost. Check your connection and try again.';
export const NOT_SWITCHED =
  'Norva could not switch its AI on for your account. It has NOT been switched to a local model, so nothing has been set up wrongly. Try again, and if it keeps failing you can pick an engine yourself.';
export const BANNER_FALLBACK = 'Norva has not switched its AI on yet, so nothing is building memories.';
export const BANNER_TAIL = ' Carry on setting up: your files and connections are saved either way.';

export type EngineState = { kind: 'unknown' } | { kind: 'set' } | { kind: 'error'; message: string };

/** What the run did: an engine was already chosen, it switched on the managed AI, or it failed. */
export type EngineOutcome = { kind: 'chosen' } | { kind: 'switched' } | { kind: 'error'; message: string };

export interface EngineDeps {
  status(): Promise<unknown>;
  save(settings: Record<string, unknown>): Promise<unknown>;
}

export async function runEngineSetup(deps: EngineDeps): Promise<EngineOutcome> {
  const status = await deps.status().then(readLocalModels, () => null);
  if (status?.settings.engineChosen) return { kind: 'chosen' };
  if (!status || status.unavailable) return { kind: 'error', message: UNREACHABLE };
  const choice = { aiMode: 'managed', engineChosen: true };
  try {
    if (!savedChoice(await deps.save(choice), choice)) return { kind: 'error', message: NOT_SWITCHED };
  } catch {
    return { kind: 'error', message: NOT_SWITCHED };
  }
  return { kind: 'switched' };
}

/** Runs are numbered: only the answer of the latest run is handed to `apply`. */
export function engineSetupRunner(deps: EngineDeps, apply: (outcome: EngineOutcome) => void): () => Promise<void> {
  const newest = new Newest();
  return async () => {
    const current = newest.begin();
    const outcome = await runEngineSetup(deps);
    if (current()) apply(outcome);
  };
}
