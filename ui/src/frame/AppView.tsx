import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../api/call';
import { ClassicView } from '../classic/ClassicView';
import { classicViewOn, setClassicView, usePreviewMode } from '../lib/preview';
import { useWindowEvent, WINDOW_EVENTS } from '../lib/events';
import { deepEqual } from '../lib/equal';
import { screens, type SharedScreenProps } from './screens';

type Props = Omit<SharedScreenProps, 'capabilities' | 'refreshCapabilities'> & { classicFirstView: string | null };

/** Chooses between the bots home and, for staff with the switch on, the classic view. */
export function AppView({ classicFirstView, ...shared }: Props) {
  const mode = usePreviewMode();
  const [classic, setClassic] = useState(classicViewOn);
  useWindowEvent(WINDOW_EVENTS.viewMode, () => setClassic(classicViewOn()));

  const [capabilities, setCapabilities] = useState<unknown>({});
  const alive = useRef(true);
  const refreshCapabilities = useCallback(() => {
    api.capabilities().then(
      (r) => alive.current && setCapabilities((prev: unknown) => (deepEqual(prev, r) ? prev : r)),
      () => {},
    );
  }, []);
  useEffect(() => {
    alive.current = true;
    refreshCapabilities();
    return () => {
      alive.current = false;
    };
  }, [refreshCapabilities]);

  const [rememberedView, setRememberedView] = useState<string | null>(null);
  const openClassic = useCallback((view = 'notes') => {
    setRememberedView(view);
    setClassicView(true);
  }, []);
  const backToBots = useCallback(() => {
    setRememberedView(null);
    setClassicView(false);
  }, []);

  // Settings opens over the bots home from Ctrl+"," or from any screen naming a section.
  const [settings, setSettings] = useState<{ name: string } | null>(null);
  useWindowEvent(WINDOW_EVENTS.openSettings, (detail) => setSettings({ name: typeof detail === 'string' && detail ? detail : 'account' }));
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key === ',') {
        e.preventDefault();
        setSettings((now) => now ?? { name: 'account' });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const closeSettings = useCallback(() => setSettings(null), []);

  if (classic && mode === 'internal') {
    return (
      <ClassicView
        theme={shared.theme}
        setTheme={shared.setTheme}
        initialView={rememberedView ?? classicFirstView}
        botsFirst
        back={backToBots}
      />
    );
  }
  if (settings) {
    return (
      <screens.settings
        theme={shared.theme}
        setTheme={shared.setTheme}
        capabilities={capabilities}
        target={settings}
        back={closeSettings}
        replayOnboarding={shared.replayOnboarding}
        openScreen={closeSettings}
      />
    );
  }
  return (
    <screens.botsHome {...shared} capabilities={capabilities} refreshCapabilities={refreshCapabilities} openClassic={openClassic} />
  );
}
