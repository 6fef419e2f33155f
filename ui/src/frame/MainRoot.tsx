import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../api/call';
import { sendSourcesReport } from '../api/sourcesReport';
import { readCloudStatus } from '../api/replies/building';
import { readChoice, readString, STORAGE_KEYS, writeString } from '../lib/storage';
import { emit, inShell, underTestBridge } from '../shell/bridge';
import { AppView } from './AppView';
import { AppStateProvider, useAppStateValue, type AiMode, type Theme } from './appState';
import { DemoRoot } from './DemoRoot';
import { previewMode, usePreviewMode } from '../lib/preview';
import { ForcedError, Guard } from './Guard';
import { ImportDialog } from '../components/import-dialog/ImportDialog';
import { InviteDialog } from './InviteDialog';
import { probeBrainAtLoad, useReadiness, type Gate } from './readiness';
import { firstScreens, screens, type BrainState, type Phase } from './screens';
import { AI_MODES, BRAIN_STATES, PHASES, THEMES, type StartParams } from './startParams';
import { TitleBar } from './TitleBar';
import { UpdateBar } from './UpdateBar';

export const SOURCES_REPORT_DELAY_MS = 20_000;

/**
 * Called as the page starts, before its first render: the root's first probe of the brain
 * server goes out at once, ahead of the frame's other calls, wherever the root will probe.
 */
export function beginMainRoot(start: StartParams): void {
  if (previewMode() !== 'demo' && !start.skipGate) probeBrainAtLoad();
}

/** The main window: the new-user demo in that preview mode, else the app's own root. */
export function MainRoot({ start }: { start: StartParams }) {
  const mode = usePreviewMode();
  return mode === 'demo' ? <DemoRoot /> : <Root start={start} />;
}

function Root({ start }: { start: StartParams }) {
  const [theme, setTheme] = useState<Theme>(() => start.theme ?? readChoice(STORAGE_KEYS.theme, THEMES, 'light'));
  const [phase, setPhase] = useState<Phase>(() => start.phase ?? readChoice(STORAGE_KEYS.phase, PHASES, 'onboarding'));
  const [brain, setBrain] = useState<BrainState>(() => start.brain ?? readChoice(STORAGE_KEYS.brain, BRAIN_STATES, 'off'));
  const [aiMode, setAiMode] = useState<AiMode>(() => start.aiMode ?? readChoice(STORAGE_KEYS.aiMode, AI_MODES, 'local'));

  useEffect(() => {
    document.documentElement.setAttribute('data-theme', theme);
    writeString(STORAGE_KEYS.theme, theme);
    // The Spine windows follow the main window's theme.
    if (inShell()) emit('spine:theme', theme).catch(() => {});
  }, [theme]);

  useEffect(() => writeString(STORAGE_KEYS.phase, phase), [phase]);

  useEffect(() => {
    writeString(STORAGE_KEYS.brain, brain);
    api.brainSet(brain).catch(() => {});
  }, [brain]);

  // The AI mode is sent to the brain server only after the server's own view
  // of it has been read: sending the stored value first would overwrite a
  // choice made on another device.
  const modeSettled = useRef(false);
  const adopted = useRef<AiMode | null>(null);
  useEffect(() => {
    writeString(STORAGE_KEYS.aiMode, aiMode);
    if (!modeSettled.current) return;
    if (adopted.current === aiMode) {
      adopted.current = null;
      return;
    }
    api.localModelsSet({ aiMode }).catch(() => {});
  }, [aiMode]);
  useEffect(() => {
    let alive = true;
    const settle = (reply: unknown) => {
      if (!alive) return;
      const m = readCloudStatus(reply).aiMode;
      if (m !== null && (AI_MODES as readonly string[]).includes(m)) {
        setAiMode((current) => {
          if (current === m) return current;
          adopted.current = m as AiMode;
          return m as AiMode;
        });
      }
      modeSettled.current = true;
    };
    api.cloudStatus().then(settle, () => settle(null));
    return () => {
      alive = false;
    };
  }, []);

  const { gate: brainGate } = useReadiness(start.skipGate);
  const firstScreenLoaded = useFirstScreenLoaded(phase);
  const gate: Gate = brainGate === 'ready' && !firstScreenLoaded ? 'checking' : brainGate;

  useEffect(() => {
    if (gate !== 'ready') return;
    const t = window.setTimeout(() => void sendSourcesReport(), SOURCES_REPORT_DELAY_MS);
    return () => window.clearTimeout(t);
  }, [gate]);

  const [onboardedThisLoad, setOnboardedThisLoad] = useState(false);
  const finishOnboarding = useCallback((nextBrain?: BrainState, _options?: { botsFirst?: boolean }) => {
    if (nextBrain) setBrain(nextBrain);
    setOnboardedThisLoad(true);
    setPhase('app');
    if (readString(STORAGE_KEYS.initialBuild) !== 'done') writeString(STORAGE_KEYS.initialBuild, 'pending');
  }, []);
  // A replay opens at the step asked for, else where the onboarding starts.
  const [replayStep, setReplayStep] = useState<number | null>(null);
  const replayOnboarding = useCallback((step?: number) => {
    // A button may hand its click event along: only a number names a step.
    setReplayStep(typeof step === 'number' ? step : null);
    setPhase('onboarding');
  }, []);

  const forceFrameError = underTestBridge() && start.forceError === 'frame';
  // Read once the app shows: before the server answers, the reply would only be the defaults.
  const appState = useAppStateValue(theme, setTheme, aiMode, setAiMode, phase === 'app' && gate === 'ready');

  return (
    <AppStateProvider value={appState}>
    <div className="frame">
      <TitleBar />
      <UpdateBar />
      <ImportDialog />
      <InviteDialog />
      <div className="content">
        <Guard label="Norva" fill resetKeys={`${gate}:${phase}`}>
          {forceFrameError && <ForcedError />}
          <Content
            gate={gate}
            phase={phase}
            brain={brain}
            setBrain={setBrain}
            start={start}
            finishOnboarding={finishOnboarding}
            replayOnboarding={replayOnboarding}
            replayStep={replayStep}
            onboardedThisLoad={onboardedThisLoad}
          />
        </Guard>
      </div>
    </div>
    </AppStateProvider>
  );
}

interface ContentProps {
  gate: Gate;
  phase: Phase;
  brain: BrainState;
  setBrain: (b: BrainState) => void;
  start: StartParams;
  finishOnboarding: (brain?: BrainState, options?: { botsFirst?: boolean }) => void;
  replayOnboarding: (step?: number) => void;
  replayStep: number | null;
  onboardedThisLoad: boolean;
}

/**
 * Fetches the code of the screen that the window shows first while the brain
 * server is asked whether it answers; true once it is in hand. The window
 * waits for both: a screen whose code comes after its first render is revealed
 * only after React's delay for suspended content, a third of a second of blank
 * window.
 */
function useFirstScreenLoaded(phase: Phase): boolean {
  const [first] = useState(() => {
    const wanted = firstScreens(phase);
    // A module that fails to load fails again in its screen, which shows why.
    return { loadedAtStart: wanted.every((s) => s.loaded()), fetched: Promise.allSettled(wanted.map((s) => s.preload())) };
  });
  const [loaded, setLoaded] = useState(first.loadedAtStart);
  useEffect(() => {
    if (loaded) return;
    let alive = true;
    void first.fetched.then(() => {
      if (alive) setLoaded(true);
    });
    return () => {
      alive = false;
    };
  }, [first, loaded]);
  return loaded;
}

function Content(p: ContentProps) {
  if (p.gate !== 'ready') return <Waiting starting={p.gate === 'starting'} />;
  if (p.phase === 'onboarding') {
    return (
      <screens.onboarding
        brain={p.brain}
        setBrain={p.setBrain}
        startStep={p.replayStep ?? p.start.onboardingStep}
        finish={p.finishOnboarding}
      />
    );
  }
  return (
    <AppView
      brain={p.brain}
      setBrain={p.setBrain}
      replayOnboarding={p.replayOnboarding}
      classicFirstView={p.start.view}
      onboardedThisLoad={p.onboardedThisLoad}
    />
  );
}

export function Waiting({ starting }: { starting: boolean }) {
  return (
    <div className="waiting" data-gate={starting ? 'starting' : 'checking'}>
      <span className="pulse-dot" aria-hidden="true" />
      {starting && (
        <>
          <h1>Starting your memory server</h1>
          <p>Your memories are on this device. One moment while Norva reconnects.</p>
        </>
      )}
    </div>
  );
}
