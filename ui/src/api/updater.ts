import { inShell, listen, shellApp, shellProcess, shellUpdater, UPDATER_PROGRESS_EVENT } from '../shell/bridge';
import { isObj, str } from '../lib/json';
import { errorText } from './call';

export type UpdateCheck =
  | { available: true; version: string; currentVersion: string; notes: string }
  | { available: false; unavailable?: true; error?: string };

export interface InstallProgress {
  phase: 'started' | 'downloading' | 'installing';
  downloaded: number;
  total: number;
}

export type InstallResult = { ok: true } | { ok: false; error: string };

// The last update found, so that installing does not have to ask again.
let remembered: { version: string } | null = null;

/** Writes the page still owes (an unsaved note): each answers null when done, else why not. */
type Flush = () => Promise<string | null>;
const beforeRelaunch = new Set<Flush>();

/**
 * Run `flush` before the relaunch that follows an install; the relaunch waits
 * for it and does not happen when it reports what it could not write.
 * Answers the function that removes it.
 */
export function holdRelaunch(flush: Flush): () => void {
  beforeRelaunch.add(flush);
  return () => beforeRelaunch.delete(flush);
}

export async function appVersion(): Promise<string> {
  if (!inShell()) return '';
  try {
    const v = await shellApp.version();
    return typeof v === 'string' ? v : '';
  } catch {
    return '';
  }
}

export async function checkUpdate(): Promise<UpdateCheck> {
  if (!inShell()) return { available: false, unavailable: true };
  try {
    const u = await shellUpdater.check();
    const version = isObj(u) ? str(u.version) : null;
    if (isObj(u) && version && u.available !== false) {
      remembered = { version };
      return { available: true, version, currentVersion: str(u.currentVersion) ?? '', notes: str(u.body) ?? '' };
    }
    remembered = null;
    return { available: false };
  } catch (e) {
    return { available: false, error: errorText(e) };
  }
}

export async function installUpdate(onProgress?: (p: InstallProgress) => void): Promise<InstallResult> {
  if (!inShell()) return { ok: false, error: 'Updates are only available in the Norva app.' };
  try {
    if (!remembered) await checkUpdate();
    if (!remembered) return { ok: false, error: 'No update is ready to install.' };
    let downloaded = 0;
    let total = 0;
    const stop = await listen(UPDATER_PROGRESS_EVENT, (payload) => {
      if (!isObj(payload)) return;
      const data = isObj(payload.data) ? payload.data : {};
      if (payload.event === 'Started') {
        total = typeof data.contentLength === 'number' && data.contentLength > 0 ? data.contentLength : 0;
        onProgress?.({ phase: 'started', downloaded: 0, total });
      } else if (payload.event === 'Progress') {
        downloaded += typeof data.chunkLength === 'number' ? data.chunkLength : 0;
        onProgress?.({ phase: 'downloading', downloaded, total });
      } else if (payload.event === 'Finished') {
        onProgress?.({ phase: 'installing', downloaded: total || downloaded, total });
      }
    });
    try {
      await shellUpdater.downloadAndInstall();
    } finally {
      stop();
    }
    const unsaved = (await Promise.all([...beforeRelaunch].map((f) => f().catch((e: unknown) => errorText(e))))).filter(
      (r): r is string => r !== null,
    );
    if (unsaved.length > 0) return { ok: false, error: `The update is installed; Norva restarts later. ${unsaved.join(' ')}` };
    await shellProcess.restart();
    return { ok: true };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}

/** Forget the remembered update (tests, and a check that found none). */
export function forgetUpdate(): void {
  remembered = null;
}
