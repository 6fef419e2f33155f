import { useEffect, useState } from 'react';
import { checkUpdate } from '../api/updater';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../lib/events';
import { platform } from '../lib/platform';
import { inShell, shellWindow } from '../shell/bridge';
import { Icon } from '../ui';

// The window's own title bar: the drag region, the product name and, when an
// update waits, a dot that opens the update bar.

export function TitleBar() {
  const [update, setUpdate] = useState(false);

  useEffect(() => {
    let alive = true;
    void checkUpdate().then((r) => alive && setUpdate(r.available));
    return () => {
      alive = false;
    };
  }, []);
  useWindowEvent(WINDOW_EVENTS.updateAvailable, () => setUpdate(true));
  useWindowEvent(WINDOW_EVENTS.updateCleared, () => setUpdate(false));

  const drag = (e: React.MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
    shellWindow.startDragging().catch(() => {});
  };

  return (
    <header className="title-bar" onMouseDown={drag}>
      {update ? (
        <button
          type="button"
          className="title-name link"
          title="Update available - click to update"
          onClick={() => raise(WINDOW_EVENTS.openUpdate)}
        >
          Norva <span className="update-dot" aria-hidden="true" />
        </button>
      ) : (
        <span className="title-name">Norva</span>
      )}
      {inShell() && platform() === 'windows' && <WindowButtons />}
    </header>
  );
}

function WindowButtons() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () => {
      shellWindow.isMaximized().then((m) => alive && setMaximized(m), () => {});
    };
    read();
    window.addEventListener('resize', read);
    return () => {
      alive = false;
      window.removeEventListener('resize', read);
    };
  }, []);
  return (
    <div className="window-buttons">
      <button type="button" aria-label="Minimize" onClick={() => void shellWindow.minimize().catch(() => {})}>
        <Icon name="minus" size={14} />
      </button>
      <button
        type="button"
        aria-label={maximized ? 'Restore' : 'Maximize'}
        onClick={() => void shellWindow.toggleMaximize().catch(() => {})}
      >
        <Icon name={maximized ? 'collapse' : 'expand'} size={14} />
      </button>
      <button type="button" aria-label="Close" onClick={() => void shellWindow.close().catch(() => {})}>
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}
