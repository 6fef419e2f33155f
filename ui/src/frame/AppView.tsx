import { useCallback, useEffect, useState } from 'react';
import { ClassicView } from '../classic/ClassicView';
import { classicViewOn, setClassicView, usePreviewMode } from '../lib/preview';
import { useWindowEvent, WINDOW_EVENTS } from '../lib/events';
import './appView.css';
import { Guard } from './Guard';
import { isHomeScreen, ONBOARDING_ENGINE_STEP, screens, type BrainState, type HomeScreenName, type SettingsTarget, type SharedScreenProps } from './screens';

type Props = SharedScreenProps & {
  classicFirstView: string | null;
  brain: BrainState;
  setBrain: (b: BrainState) => void;
  /** Onboarding finished since the page loaded. */
  onboardedThisLoad?: boolean;
};

/** Chooses between the bots home and, for staff with the switch on, the classic view. */
export function AppView({ classicFirstView, brain, setBrain, onboardedThisLoad = false, ...shared }: Props) {
  const mode = usePreviewMode();
  const [classic, setClassic] = useState(classicViewOn);
  useWindowEvent(WINDOW_EVENTS.viewMode, () => setClassic(classicViewOn()));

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
  const [settings, setSettings] = useState<SettingsTarget | null>(null);
  // A screen of the bots home named from Settings (routines, archived, the chat) is shown when the home comes back.
  const [homeScreen, setHomeScreen] = useState<{ name: HomeScreenName | 'chat' } | null>(null);
  // A section comes as a name, {section} or {tab}. The classic view has a settings window of its own.
  const classicShown = classic && mode === 'internal';
  useWindowEvent(WINDOW_EVENTS.openSettings, (detail) => {
    if (classicShown) return;
    const named = (detail ?? {}) as { section?: unknown; tab?: unknown; note?: unknown; folder?: unknown };
    const section = typeof detail === 'string' ? detail : (named.section ?? named.tab);
    setSettings({
      name: typeof section === 'string' && section ? section : 'account',
      ...(typeof named.note === 'string' && named.note ? { note: named.note } : {}),
      ...(typeof named.folder === 'string' && named.folder ? { folder: named.folder } : {}),
    });
  });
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
  // Leaving Settings shows the chat, or the screen Settings named.
  const closeSettings = useCallback(() => {
    setHomeScreen({ name: 'chat' });
    setSettings(null);
  }, []);
  const settingsToScreen = useCallback((name: string) => {
    setHomeScreen({ name: isHomeScreen(name) ? name : 'chat' });
    setSettings(null);
  }, []);

  const { replayOnboarding } = shared;
  const setUpAi = useCallback(() => replayOnboarding(ONBOARDING_ENGINE_STEP), [replayOnboarding]);

  // The bars under the title bar, and the strip under the view, are drawn by the background
  // work into these slots. The strip takes its own room: the pill and its prompts never lie
  // over a screen (the chat's message box and its Send sit at the bottom right).
  const [topSlot, setTopSlot] = useState<HTMLElement | null>(null);
  const [footSlot, setFootSlot] = useState<HTMLElement | null>(null);

  const view = classicShown ? (
      <ClassicView
        initialView={rememberedView ?? classicFirstView}
        botsFirst
        back={backToBots}
        brain={brain}
        setBrain={setBrain}
        replayOnboarding={shared.replayOnboarding}
      />
    ) : (
      <>
        {/* The home stays while Settings covers it, so its bots are still followed. */}
        <screens.botsHome
          {...shared}
          openClassic={openClassic}
          startScreen={homeScreen?.name ?? null}
          screenRequest={homeScreen}
          hidden={settings !== null}
        />
        {settings && (
          <screens.settings
            target={settings}
            back={closeSettings}
            replayOnboarding={shared.replayOnboarding}
            openScreen={settingsToScreen}
          />
        )}
      </>
    );
  return (
    <div className="app-view">
      <div ref={setTopSlot} className="app-top" />
      <div className="app-main">{view}</div>
      <div ref={setFootSlot} className="app-foot" />
      <Guard label="Background work">
        <screens.backgroundWork onboardedThisLoad={onboardedThisLoad} topSlot={topSlot} footSlot={footSlot} setUpAi={setUpAi} />
      </Guard>
    </div>
  );
}
