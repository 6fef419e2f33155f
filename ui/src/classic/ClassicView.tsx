import { useCallback, useEffect, useMemo, useState } from 'react';
import { api } from '../api/call';
import { homeFolder } from '../api/replies/notes';
import { appVersion, checkUpdate } from '../api/updater';
import { ForcedError, Guard } from '../frame/Guard';
import { useAppState } from '../frame/appState';
import { classicViews, screens, type BrainState, type ClassicViewKey } from '../frame/screens';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../lib/events';
import { isObj } from '../lib/json';
import { Icon } from '../ui';
import { shortcut } from '../lib/platform';
import { readString, STORAGE_KEYS, writeString } from '../lib/storage';
import { feature, isEnabled, isHidden, type Capabilities } from './capabilities';
import { ComingSoonDialog } from './ComingSoon';

export type { ClassicViewKey } from '../frame/screens';

const CAPABILITIES_PERIOD_MS = 3_600_000;

const VIEW_KEYS = Object.keys(classicViews) as ClassicViewKey[];
const isView = (v: unknown): v is ClassicViewKey => typeof v === 'string' && Object.hasOwn(classicViews, v);
const isBrainView = (v: string) => isView(v) && classicViews[v].nav === 'brain';

/** Where a view request lands once the capabilities have had their say. */
export function ruleView(view: ClassicViewKey, caps: Capabilities): ClassicViewKey {
  return classicViews[view].ruledOut?.(caps) ?? view;
}

export interface ClassicViewProps {
  initialView?: string | null;
  botsFirst?: boolean;
  back?: () => void;
  /** The page address, read once. */
  search?: string;
  /** The brain state of the frame, for the brain status pill. */
  brain?: BrainState;
  setBrain?: (b: BrainState) => void;
  replayOnboarding?: () => void;
}

export function ClassicView({ initialView, botsFirst = false, back, search = window.location.search, ...frame }: ClassicViewProps) {
  const params = useMemo(() => new URLSearchParams(search), [search]);
  const paramView = params.get('view');
  const [view, setView] = useState<ClassicViewKey>(() =>
    isView(paramView) ? paramView : isView(initialView) ? initialView : 'notes',
  );
  const [openNote, setOpenNote] = useState<string | null>(() => params.get('note'));
  const [soon, setSoon] = useState<string | null>(() => params.get('soon'));
  const [soonOpen, setSoonOpen] = useState(() => params.get('comingSoon') === '1' || params.get('beta') === '1');
  const [tool, setTool] = useState<string | null>(() => params.get('tool'));
  const [counts, setCounts] = useState<Partial<Record<ClassicViewKey, number>>>({});
  const [brainOpen, setBrainOpen] = useState(() =>
    paramView !== null && isBrainView(paramView) ? true : readString(STORAGE_KEYS.navMemoryOpen) !== '0',
  );
  const forceError = params.get('forceError');
  // `settings=<tab>` opens the settings window at that tab ("1" is the first).
  const [settingsOpen, setSettingsOpen] = useState(() => params.get('settings') !== null);
  const [settingsTab, setSettingsTab] = useState(() => {
    const t = params.get('settings');
    return t === null || t === '1' || t === '' ? 'general' : t;
  });
  const [supportOpen, setSupportOpen] = useState(false);
  const [tagFilter, setTagFilter] = useState<string | null>(null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [captureOpen, setCaptureOpen] = useState(false);
  // A frame that keeps no brain state of its own (tests) still gets a working pill.
  const [ownBrain, setOwnBrain] = useState<BrainState>('off');
  const brain = frame.brain ?? ownBrain;
  const setBrain = frame.setBrain ?? setOwnBrain;
  const { theme, setTheme, capabilities: caps, refreshCapabilities } = useAppState();

  useEffect(() => writeString(STORAGE_KEYS.navMemoryOpen, brainOpen ? '1' : '0'), [brainOpen]);

  // Gated views follow the account: the frame read its capabilities when the
  // app showed; they are read again hourly and whenever the window comes back
  // to the front.
  useEffect(() => {
    const timer = window.setInterval(refreshCapabilities, CAPABILITIES_PERIOD_MS);
    return () => window.clearInterval(timer);
  }, [refreshCapabilities]);
  useWindowEvent('focus', () => refreshCapabilities());

  const [home, setHome] = useState<string | null>(null);
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState(false);
  useEffect(() => {
    let alive = true;
    api.roots().then((r) => alive && setHome(homeFolder(r)), () => {});
    void appVersion().then((v) => alive && setVersion(v));
    void checkUpdate().then((r) => alive && setUpdate(r.available));
    return () => {
      alive = false;
    };
  }, []);
  useWindowEvent(WINDOW_EVENTS.updateAvailable, () => setUpdate(true));
  useWindowEvent(WINDOW_EVENTS.updateCleared, () => setUpdate(false));
  useWindowEvent(WINDOW_EVENTS.openSettings, (d) => {
    setSettingsTab(isObj(d) && typeof d.tab === 'string' && d.tab ? d.tab : 'general');
    setSettingsOpen(true);
  });
  useWindowEvent(WINDOW_EVENTS.navigate, (d) => {
    if (isObj(d) && isView(d.view)) setView(d.view);
    if (isObj(d) && d.tool === 'graph') setTool('graph');
  });

  const go = useCallback((target: string) => {
    if (target === 'graph') setTool('graph');
    else if (target === 'settings') raise(WINDOW_EVENTS.openSettings, { tab: 'general' });
    else if (target === 'capture') setCaptureOpen(true);
    else if (isView(target)) setView(target);
  }, []);
  const openPalette = useCallback(() => setPaletteOpen(true), []);
  const closePalette = useCallback(() => setPaletteOpen(false), []);
  const closeCapture = useCallback(() => setCaptureOpen(false), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const closeSupport = useCallback(() => setSupportOpen(false), []);

  // Anywhere in the window: Cmd/Ctrl+K toggles the search palette, Cmd/Ctrl+Shift+C opens quick capture.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.altKey) return;
      const key = e.key.toLowerCase();
      if (key === 'k' && !e.shiftKey) {
        e.preventDefault();
        setPaletteOpen((o) => !o);
      } else if (key === 'c' && e.shiftKey) {
        e.preventDefault();
        setCaptureOpen(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const openSource = useCallback((path: string) => {
    setOpenNote(path);
    setView('notes');
  }, []);

  const shown = ruleView(view, caps);
  // Each screen's count, kept for its navigation entry after the screen is gone.
  const onCount = useCallback(
    (n: number) => setCounts((c) => (c[shown] === n ? c : { ...c, [shown]: n })),
    [shown],
  );
  const state = (key: string) => (isEnabled(caps, key) ? 'enabled' : isHidden(caps, key) ? 'hidden' : 'requestable');

  const offered = (group: 'main' | 'brain') =>
    VIEW_KEYS.filter((v) => classicViews[v].nav === group && (classicViews[v].offered?.({ caps, botsFirst }) ?? true));

  const soonEntries: Array<{ key: string; label: string; open: () => void }> = [];
  if (state('marketplaceMode') === 'requestable') soonEntries.push({ key: 'marketplace', label: 'Marketplace', open: () => setSoon('marketplace') });
  if (state('claudeMode') === 'requestable') soonEntries.push({ key: 'claude', label: 'Claude', open: () => setView('claude') });
  if (state('teamMode') === 'requestable') soonEntries.push({ key: 'team', label: 'Teams', open: () => setView('team') });
  if (state('openaiMode') === 'requestable' && !botsFirst) soonEntries.push({ key: 'openai', label: 'OpenAI', open: () => setView('openai') });

  const navButton = (v: ClassicViewKey) => (
    <li key={v}>
      <button type="button" className="nav-item" aria-current={shown === v ? 'page' : undefined} onClick={() => setView(v)}>
        {classicViews[v].label}
        {(counts[v] ?? 0) > 0 && <span className="chip">{counts[v]}</span>}
      </button>
    </li>
  );

  const gate = classicViews[shown].feature;
  const requestPage = gate !== undefined && state(gate) !== 'enabled';
  const Screen = classicViews[shown].screen;
  const screenProps = {
    home,
    go,
    openSource,
    openNote,
    setOpenNote,
    tagFilter,
    setTagFilter,
    openPalette,
    onCount,
  };

  return (
    <div className="classic">
      <nav className="classic-nav" aria-label="Norva">
        <div className="logo">Norva</div>
        {back && (
          <button type="button" className="nav-item" onClick={back}>
            <span aria-hidden="true">‹</span> Back to bots
          </button>
        )}
        <button type="button" className="nav-item nav-search" onClick={openPalette}>
          <Icon name="search" size={16} /> Search… <kbd>{shortcut('K')}</kbd>
        </button>
        <ul>{offered('main').map(navButton)}</ul>
        <button type="button" className="nav-group" aria-expanded={brainOpen} onClick={() => setBrainOpen((o) => !o)}>
          <Icon name="chevron-right" size={14} /> Brain
        </button>
        {brainOpen && (
          <ul>{offered('brain').map(navButton)}</ul>
        )}
        {soonEntries.length > 0 && (
          <>
            <button type="button" className="nav-group" aria-expanded={soonOpen} onClick={() => setSoonOpen((o) => !o)}>
              <Icon name="chevron-right" size={14} /> Coming soon
            </button>
            {soonOpen && (
              <ul>
                {soonEntries.map((e) => (
                  <li key={e.key}>
                    <button type="button" className="nav-item" onClick={e.open}>
                      {e.label} <span className="chip">soon</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
        <div className="nav-foot">
          {update && (
            <button
              type="button"
              className="nav-item"
              title="A new version of Norva is ready - click to update"
              onClick={() => raise(WINDOW_EVENTS.openUpdate)}
            >
              <Icon name="download" size={14} /> Update available
            </button>
          )}
          {shown !== 'dictation' && <screens.recordingPill openDictation={() => go('dictation')} />}
          <screens.brainPill brain={brain} setBrain={setBrain} go={go} />
          <button type="button" className="nav-item" title="Contact support" onClick={() => setSupportOpen(true)}>
            <Icon name="mail" size={14} /> Contact support
          </button>
          <button type="button" className="nav-item" onClick={() => setSettingsOpen(true)}>
            <Icon name="settings" size={14} /> Settings
          </button>
          {version && <span className="muted version">{version}</span>}
          <button
            type="button"
            className="btn icon"
            title={theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode'}
            aria-label={theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode'}
            onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}
          >
            <Icon name={theme === 'dark' ? 'sun' : 'moon'} size={16} />
          </button>
        </div>
      </nav>
      <main className="classic-content">
        <Guard label="This view" resetKeys={shown}>
          {forceError === shown && <ForcedError />}
          {requestPage ? <screens.featureRequest {...screenProps} feature={feature(caps, gate)} /> : <Screen {...screenProps} />}
        </Guard>
      </main>
      {tool === 'graph' && (
        <Guard label="Memory map" onDismiss={() => setTool(null)}>
          <screens.memoryMap
            onClose={() => setTool(null)}
            openNote={(path) => {
              setTool(null);
              openSource(path);
            }}
          />
        </Guard>
      )}
      {paletteOpen && (
        <Guard label="Search" onDismiss={closePalette}>
          <screens.palette home={home} go={go} openSource={openSource} close={closePalette} />
        </Guard>
      )}
      {captureOpen && (
        <Guard label="Quick capture" onDismiss={closeCapture}>
          <screens.quickCapture home={home} close={closeCapture} />
        </Guard>
      )}
      {supportOpen && (
        <Guard label="Contact support" onDismiss={closeSupport}>
          <screens.support version={version} onClose={closeSupport} />
        </Guard>
      )}
      {settingsOpen && (
        <Guard label="Settings" resetKeys={settingsTab} onDismiss={closeSettings}>
          {forceError === 'settings' && <ForcedError />}
          <screens.classicSettings
            close={closeSettings}
            tab={settingsTab}
            setTab={setSettingsTab}
            replayOnboarding={frame.replayOnboarding}
            onAccountChange={refreshCapabilities}
          />
        </Guard>
      )}
      {soon !== null && (
        <Guard label="Coming soon" onDismiss={() => setSoon(null)}>
          <ComingSoonDialog entryKey={soon} onClose={() => setSoon(null)} />
        </Guard>
      )}
    </div>
  );
}
