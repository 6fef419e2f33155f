import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { botsCall } from '../../api/bots';
import { api } from '../../api/call';
import { readStandardBotId } from '../../api/replies/botsSetup';
import { sendSourcesReport } from '../../api/sourcesReport';
import { useAppState } from '../../frame/appState';
import type { BrainState, OnboardingProps } from '../../frame/screens';
import { previewMode, startOn } from '../../lib/preview';
import { STORAGE_KEYS, writeString } from '../../lib/storage';
import { Button } from '../../ui';
import { AiStep } from './AiStep';
import { BrainStep } from './BrainStep';
import { EngineFail } from './EngineFail';
import { BANNER_FALLBACK, BANNER_TAIL, engineSetupRunner, type EngineOutcome, type EngineState } from './engineSetup';
import { ModeStep } from './ModeStep';
import { afterSetupStep, currentStep, isSetupStep, openingStack, popStep, pushStep, STEP_IDS, type StepId } from './steps';
import './onboarding.css';

// The set-up pages are their own chunk: only an onboarding opened at one of their steps needs them.
const SetupPages = lazy(() => import('./setup/SetupPages').then((m) => ({ default: m.SetupPages })));

// The onboarding: what the main window shows while the phase is
// "onboarding". It switches on the AI that builds memories, asks which AI
// assistants the user pays for, brings their bots over, and hands back to the
// frame. Every step it reaches is reported to the brain server.

export default function Onboarding(props: OnboardingProps) {
  const demo = previewMode() === 'demo';
  const [stack, setStack] = useState(() => openingStack(props.startStep));
  const step = currentStep(stack);
  const [engine, setEngine] = useState<EngineState>({ kind: 'unknown' });
  // The engine set-up runs as the onboarding opens.
  const [engineBusy, setEngineBusy] = useState(true);

  // The newest props and state for the callbacks that outlive a render.
  const { setAiMode } = useAppState();
  const latest = useRef({ props, setAiMode, engine, step });
  useLayoutEffect(() => {
    latest.current = { props, setAiMode, engine, step };
  });
  const brain = useRef<BrainState>(props.brain);
  const finished = useRef(false);
  const retryFromFail = useRef(false);

  const setBrain = useCallback((b: BrainState) => {
    brain.current = b;
    latest.current.props.setBrain(b);
  }, []);

  const finish = useCallback((next?: BrainState) => {
    if (finished.current) return;
    finished.current = true;
    api.reportOnboardingStage('completed').catch(() => {});
    void sendSourcesReport();
    latest.current.props.finish(next ?? brain.current, { botsFirst: true });
  }, []);

  const go = useCallback((id: StepId) => setStack((s) => pushStep(s, id)), []);

  useEffect(() => {
    // The set-up pages report their own steps as the user moves through them.
    if (!isSetupStep(step)) api.reportOnboardingStage(step).catch(() => {});
  }, [step]);

  const runEngine = useRef<(() => Promise<void>) | null>(null);
  useEffect(() => {
    const apply = (outcome: EngineOutcome) => {
      setEngineBusy(false);
      if (outcome.kind === 'error') {
        setEngine({ kind: 'error', message: outcome.message });
        retryFromFail.current = false;
        return;
      }
      if (outcome.kind === 'switched') {
        latest.current.setAiMode('managed');
        setBrain('ready');
        api.startHomeIndex().catch(() => {});
      }
      setEngine({ kind: 'set' });
      // "Try again" on the failure page that works has nothing left to wait for.
      if (retryFromFail.current && latest.current.step === 'enginefail') finish();
    };
    runEngine.current = engineSetupRunner({ status: () => api.localModelsStatus(), save: (settings) => api.localModelsSet(settings) }, apply);
    void runEngine.current();
  }, [finish, setBrain]);

  const tryEngine = () => {
    setEngineBusy(true);
    void runEngine.current?.();
  };

  // Step "ai" is done: make sure of the starter bot, keep it as the active one,
  // then either say the engine is off or hand back to the frame. A user who
  // came to give their AI apps a memory first connects those apps and their
  // files on the set-up pages, which end the same way.
  const aiDone = useCallback(async () => {
    try {
      const id = readStandardBotId(await botsCall('bots_ensure_standard', {}));
      if (id && !demo) writeString(STORAGE_KEYS.botsActive, id);
    } catch {
      // The bots home makes it again.
    }
    if (startOn() === 'memory') go('connect');
    else if (latest.current.engine.kind === 'error') go('enginefail');
    else finish();
  }, [demo, finish, go]);

  const back = stack.length > 1 ? () => setStack(popStep) : undefined;
  const showBanner = engine.kind === 'error' && step !== 'enginefail';

  let page: React.ReactNode;
  if (step === 'ai') {
    page = <AiStep demo={demo} onFinished={() => void aiDone()} />;
  } else if (step === 'mode') {
    page = <ModeStep setAiMode={setAiMode} finish={finish} goBrain={() => go('brain')} onBack={back} />;
  } else if (step === 'brain') {
    page = <BrainStep setBrain={setBrain} finish={finish} onBack={back} />;
  } else if (step === 'enginefail') {
    page = (
      <EngineFail
        message={engine.kind === 'error' ? engine.message : null}
        busy={engineBusy}
        onTryAgain={() => {
          retryFromFail.current = true;
          tryEngine();
        }}
        onPickEngine={() => go('mode')}
        onBack={back}
      />
    );
  } else if (isSetupStep(step)) {
    // Past the last page: the engine failure page when the AI is not on, else the end.
    const done = () => {
      if (afterSetupStep('access', latest.current.engine.kind === 'error') === 'enginefail') go('enginefail');
      else finish();
    };
    page = (
      <Suspense fallback={null}>
        <SetupPages start={STEP_IDS.indexOf(step)} done={done} />
      </Suspense>
    );
  }

  return (
    <div className="onboarding" data-screen="onboarding" data-step={step}>
      {showBanner && (
        <div className="ob-banner" role="status">
          <p>
            {engine.message || BANNER_FALLBACK}
            {BANNER_TAIL}
          </p>
          <Button disabled={engineBusy} onClick={tryEngine}>
            {engineBusy ? 'Trying...' : 'Try again'}
          </Button>
        </div>
      )}
      {page}
    </div>
  );
}
