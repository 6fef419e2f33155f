import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { api } from '../../api/call';
import { readPermissionStatus, type PermissionStatus } from '../../api/replies/settings';
import { useWindowEvent } from '../../lib/events';
import { shellProcess } from '../../shell/bridge';
import { Button, Icon } from '../../ui';
import { FDA_PANE, noStepText, OPEN_DELAY_MS, panelTexts, POLL_MS, RESTART_HINT_S } from './panel';
import './fileAccess.css';

// Full disk access on macOS: the panel sends the user to System Settings and
// watches for the switch, so nothing has to be confirmed by hand.

export function FullDiskAccessPanel({ onGranted }: { onGranted?: () => void }) {
  const [status, setStatus] = useState<PermissionStatus | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const [why, setWhy] = useState(false);
  const [details, setDetails] = useState(false);
  // Each ask of the status is numbered; the panel is checking until the newest is answered.
  const [asks, setAsks] = useState(1);
  const [answered, setAnswered] = useState(0);
  const checking = answered !== asks;
  const asked = useRef(false);
  const granted = status?.granted ?? null;
  const tellGranted = useEffectEvent(() => onGranted?.());

  useEffect(() => {
    let alive = true;
    void api
      .permissionsStatus()
      .then(readPermissionStatus, () => readPermissionStatus(null))
      .then((next) => {
        if (!alive) return;
        setStatus(next);
        setAnswered(asks);
        if (next.granted) {
          setWaiting(false);
          tellGranted();
        }
      });
    return () => {
      alive = false;
    };
  }, [asks]);

  // While waiting: ask again on a timer and whenever the window comes back, and count the seconds.
  useEffect(() => {
    if (!waiting) return;
    const poll = window.setInterval(() => setAsks((a) => a + 1), POLL_MS);
    const tick = window.setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => {
      window.clearInterval(poll);
      window.clearInterval(tick);
    };
  }, [waiting]);
  useWindowEvent('focus', () => {
    if (waiting) setAsks((a) => a + 1);
  });

  const openPane = () => api.openSettingsPane(status?.deepLink ?? FDA_PANE).catch(() => {});
  const start = () => {
    const again = asked.current;
    asked.current = true;
    setWaiting(true);
    setSeconds(0);
    setAsks((a) => a + 1);
    if (again) void openPane();
    else window.setTimeout(() => void openPane(), OPEN_DELAY_MS);
  };

  if (status && status.platform !== 'macos')
    return (
      <div className="fda-panel">
        <p className="muted">{noStepText(status.platform)}</p>
      </div>
    );

  const t = panelTexts({ granted, checking: checking && !waiting, waiting });
  return (
    <div className="fda-panel" aria-busy={checking || undefined}>
      <div className="fda-head">
        <h3>{t.title}</h3>
        <span className="chip">{t.badge}</span>
      </div>
      <p className="muted">{t.body}</p>
      {granted ? (
        <p role="status">Ready to scan.</p>
      ) : (
        waiting && (
          <ol className="fda-steps">
            <li>Find Norva in the Full Disk Access list.</li>
            <li>Turn the switch on. Norva will detect it automatically.</li>
          </ol>
        )
      )}
      <div className="fda-actions">
        {t.button && (
          <Button variant="primary" onClick={start}>
            {t.button}
          </Button>
        )}
        {waiting && (
          <Button variant="ghost" onClick={() => setWaiting(false)}>
            Choose another option
          </Button>
        )}
        {!waiting && (
          <Button variant="ghost" aria-expanded={why} onClick={() => setWhy(!why)}>
            Why we recommend this
          </Button>
        )}
      </div>
      {why && !waiting && (
        <p className="muted">
          Useful notes often live inside Claude projects, Codex workspaces, Obsidian vaults, Notion exports, cloud folders, and old project folders. A full scan lets Norva find them without making you organize files first.
        </p>
      )}
      {waiting && !granted && seconds >= RESTART_HINT_S && (
        <div className="fda-restart">
          <p>If the switch is already on, restart Norva once so macOS applies it.</p>
          <Button onClick={() => void shellProcess.restart().catch(() => {})}>Restart Norva</Button>
        </div>
      )}
      {!waiting && status && status.folders.length > 0 && (
        <>
          <Button variant="ghost" aria-expanded={details} onClick={() => setDetails(!details)}>
            {details ? 'Hide folder details' : 'Show folder details'}
          </Button>
          {details && (
            <div>
              <h4>Protected folders</h4>
              <ul className="fda-folders">
                {status.folders.map((f) => (
                  <li key={f.path || f.name}>
                    {f.accessible ? <Icon name="check" /> : <span className="fda-circle" aria-hidden="true" />}
                    <span>{f.name}</span>
                    <span className="muted">{f.accessible ? 'readable' : 'needs approval'}</span>
                  </li>
                ))}
              </ul>
              {!granted && <p className="muted">If you skip the full scan setup, macOS asks for each protected folder the first time Norva reads it.</p>}
            </div>
          )}
        </>
      )}
    </div>
  );
}
