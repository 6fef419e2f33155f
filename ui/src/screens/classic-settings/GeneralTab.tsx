import { useEffect, useState } from 'react';
import { api } from '../../api/call';
import { CloudKeyPanel } from '../../components/engine-panels/CloudKeyPanel';
import { LocalModelsPanel } from '../../components/engine-panels/LocalModelsPanel';
import { ReindexLine } from '../../components/engine-panels/ReindexLine';
import { useAppState } from '../../frame/appState';
import type { AiMode } from '../../frame/appState';
import { screens, type ClassicSettingsProps } from '../../frame/screens';
import { AI_MODE_CARDS as CARDS } from '../../model/aiModes';
import { isObj } from '../../lib/json';
import { platform } from '../../lib/platform';
import { Button, cx, Icon } from '../../ui';
import { FullDiskAccessPanel } from '../../components/file-access/FullDiskAccessPanel';

// General: the AI mode and its panel, file access, the first run again,
// updates, support, memory locations and the rebuild, and the appearance.

export function GeneralTab({ replayOnboarding }: ClassicSettingsProps) {
  const { theme, setTheme, aiMode, setAiMode } = useAppState();
  const [note, setNote] = useState(false);
  const [reindexKey, setReindexKey] = useState(0);

  const pick = (m: AiMode) => {
    if (m === aiMode) return;
    setNote(true);
    setReindexKey((k) => k + 1);
    setAiMode(m);
  };

  return (
    <div className="csettings-tab">
      <section aria-labelledby="cs-mode">
        <h2 id="cs-mode">AI mode</h2>
        <p className="muted">Choose where Norva's AI runs. You can switch any time.</p>
        <div className="csettings-modes" role="radiogroup" aria-label="AI mode">
          {CARDS.map((c) => (
            <button key={c.id} type="button" role="radio" aria-checked={c.id === aiMode} className={cx('csettings-mode', c.id === aiMode && 'current')} onClick={() => pick(c.id)}>
              <strong>{c.title}</strong>
              <span className="muted">{c.blurb}</span>
            </button>
          ))}
        </div>
        {note && (
          <p className="muted" role="status">
            Re-indexing your notes for the new mode so search stays sharp. This can take a little while depending on how many files you have. You can keep using Norva while it finishes.
          </p>
        )}
        <ReindexLine key={reindexKey} idle="" />
        {aiMode === 'cloud' ? (
          <CloudKeyPanel />
        ) : aiMode === 'subscription' ? (
          <screens.linkList setAiMode={setAiMode} />
        ) : aiMode === 'managed' ? null : (
          <LocalModelsPanel />
        )}
      </section>
      {platform() === 'mac' && <FileAccess />}
      <section aria-labelledby="cs-first-run">
        <h2 id="cs-first-run">First run</h2>
        <Button onClick={replayOnboarding} disabled={!replayOnboarding}>
          Replay onboarding
        </Button>
      </section>
      <screens.classicMaintenance />
      <section aria-labelledby="cs-appearance">
        <h2 id="cs-appearance">Appearance</h2>
        <div className="csettings-theme">
          {(['light', 'dark'] as const).map((t) => (
            <Button key={t} aria-pressed={theme === t} variant={theme === t ? 'primary' : 'secondary'} icon={t === 'light' ? 'sun' : 'moon'} onClick={() => setTheme(t)}>
              {t}
            </Button>
          ))}
        </div>
      </section>
    </div>
  );
}

function FileAccess() {
  const [access, setAccess] = useState<boolean | null>(null);
  useEffect(() => {
    let alive = true;
    api.fdaStatus().then(
      (r) => alive && setAccess(isObj(r) && r.fullDiskAccess === true),
      () => alive && setAccess(false),
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <section aria-labelledby="cs-fda">
      <h2 id="cs-fda">File access (macOS)</h2>
      {access === null ? (
        <p className="muted">Checking disk access...</p>
      ) : access === false ? (
        <FullDiskAccessPanel onGranted={() => setAccess(true)} />
      ) : (
        <p>
          <Icon name="check" /> Disk access: enabled <span className="chip">Access enabled</span>
        </p>
      )}
    </section>
  );
}
