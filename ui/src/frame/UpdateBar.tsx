import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../api/call';
import { checkUpdate, installUpdate, type InstallProgress } from '../api/updater';
import { config } from '../config';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../lib/events';
import { listenFromEffect } from '../shell/bridge';

export const UPDATE_CHECK_PERIOD_MS = 4 * 60 * 60 * 1000;
const UP_TO_DATE_MS = 4000;

export function installLabel(p: InstallProgress | null): string {
  if (p?.phase === 'installing') return 'Installing…';
  if (p && p.total > 0) return `Downloading ${Math.min(100, Math.round((p.downloaded / p.total) * 100))}%`;
  return 'Downloading…';
}

type Install = { state: 'idle' } | { state: 'running'; progress: InstallProgress | null } | { state: 'failed'; error: string };

export function UpdateBar() {
  const [version, setVersion] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [upToDate, setUpToDate] = useState(false);
  const [install, setInstall] = useState<Install>({ state: 'idle' });
  const noteTimer = useRef<number | undefined>(undefined);
  const alive = useRef(true);

  const check = useCallback((fromMenu: boolean) => checkUpdate().then((r) => {
    if (!alive.current) return;
    if (r.available) {
      setVersion(r.version);
      if (fromMenu) setDismissed(false);
      raise(WINDOW_EVENTS.updateAvailable, { version: r.version });
      return;
    }
    setVersion(null);
    if (!r.unavailable) raise(WINDOW_EVENTS.updateCleared);
    if (fromMenu) {
      setUpToDate(true);
      window.clearTimeout(noteTimer.current);
      noteTimer.current = window.setTimeout(() => setUpToDate(false), UP_TO_DATE_MS);
    }
  }), []);

  useEffect(() => {
    alive.current = true;
    void check(false);
    const timer = window.setInterval(() => void check(false), UPDATE_CHECK_PERIOD_MS);
    const stopCheck = listenFromEffect('menu://check-for-updates', () => void check(true));
    const stopSite = listenFromEffect('menu://open-website', () => {
      api.openExternal(config.website).catch(() => {});
    });
    return () => {
      alive.current = false;
      window.clearInterval(timer);
      window.clearTimeout(noteTimer.current);
      stopCheck();
      stopSite();
    };
  }, [check]);

  useWindowEvent(WINDOW_EVENTS.openUpdate, () => setDismissed(false));

  const start = async () => {
    setInstall({ state: 'running', progress: null });
    const r = await installUpdate((progress) => setInstall({ state: 'running', progress }));
    if (!r.ok) setInstall({ state: 'failed', error: r.error || 'Update failed. Please try again.' });
  };

  if (version && !dismissed) {
    const running = install.state === 'running';
    return (
      <div className="update-bar" role="status">
        <span>{`Norva ${version} is available.`}</span>
        {install.state === 'failed' && <span className="error-line">{install.error}</span>}
        <button type="button" className="btn primary" disabled={running} onClick={() => void start()}>
          {running ? installLabel(install.progress) : install.state === 'failed' ? 'Retry' : 'Install & restart'}
        </button>
        {!running && (
          <button type="button" className="btn icon" aria-label="Dismiss" onClick={() => setDismissed(true)}>
            ×
          </button>
        )}
      </div>
    );
  }
  if (upToDate) {
    return (
      <div className="update-bar" role="status">
        <span>Norva is up to date.</span>
        <button type="button" className="btn icon" aria-label="Dismiss" onClick={() => setUpToDate(false)}>
          ×
        </button>
      </div>
    );
  }
  return null;
}
