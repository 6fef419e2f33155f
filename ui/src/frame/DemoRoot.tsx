import { useCallback, useEffect, useState } from 'react';
import { resetDemo } from '../api/demo';
import { SignInForm } from '../components/account/SignInForm';
import { setPreviewMode } from '../lib/preview';
import { readChoice, STORAGE_KEYS } from '../lib/storage';
import { Button, cx } from '../ui';
import { AppView } from './AppView';
import { AppStateProvider, useAppStateValue, type AiMode, type Theme } from './appState';
import { Guard } from './Guard';
import { screens, type BrainState } from './screens';
import { THEMES } from './startParams';
import { TitleBar } from './TitleBar';
import './demo.css';

// The new-user demo: sign-up, then the onboarding, then the app, as a new user
// meets them, over the demo tables of the command layer. Its state lives here
// and nowhere else, so nothing the demo does is kept.

type Stage = 'signup' | 'onboarding' | 'app';
const STAGES: { id: Stage; label: string }[] = [
  { id: 'signup', label: 'Sign up' },
  { id: 'onboarding', label: 'Onboarding' },
  { id: 'app', label: 'First open' },
];

export function DemoRoot() {
  const [stage, setStage] = useState<Stage>('signup');
  // A new round remounts everything under the strip.
  const [round, setRound] = useState(0);
  const [theme, setTheme] = useState<Theme>(() => readChoice(STORAGE_KEYS.theme, THEMES, 'light'));
  const [aiMode, setAiMode] = useState<AiMode>('managed');
  const [brain, setBrain] = useState<BrainState>('off');
  useEffect(() => document.documentElement.setAttribute('data-theme', theme), [theme]);

  const startOver = () => {
    resetDemo();
    setBrain('off');
    setAiMode('managed');
    setStage('signup');
    setRound((n) => n + 1);
  };
  const finish = useCallback((next?: BrainState) => {
    if (next) setBrain(next);
    setStage('app');
  }, []);
  const replay = useCallback(() => setStage('onboarding'), []);
  const at = STAGES.findIndex((s) => s.id === stage);
  // Signing up changes what the account may use, so it is read again when the app shows.
  const appState = useAppStateValue(theme, setTheme, aiMode, setAiMode, stage === 'app');

  return (
    <AppStateProvider value={appState}>
    <div className="frame">
      <TitleBar />
      <section className="demo-strip" aria-label="New user demo">
        <div className="demo-words">
          <strong>New user demo</strong>
          <span>Nothing here is saved or sent.</span>
        </div>
        <ol className="demo-progress" aria-label="Demo progress">
          {STAGES.map((s, i) => (
            <li key={s.id} className={cx(i < at && 'done', i === at && 'now')} aria-current={i === at ? 'step' : undefined}>
              {s.label}
            </li>
          ))}
        </ol>
        <Button onClick={startOver}>Start over</Button>
        <Button variant="ghost" onClick={() => setPreviewMode('internal')}>
          Exit demo
        </Button>
      </section>
      <div className="content" key={round}>
        <Guard label="Norva" fill resetKeys={stage}>
          {stage === 'signup' ? (
            <main className="demo-signup" aria-label="Sign up">
              <SignInForm title="Sign in or create your free account" subtitle="One Norva account is your identity. Free, no password needed." onSignedIn={() => setStage('onboarding')} />
            </main>
          ) : stage === 'onboarding' ? (
            <screens.onboarding brain={brain} setBrain={setBrain} startStep={null} finish={finish} />
          ) : (
            <AppView
              brain={brain}
              setBrain={setBrain}
              replayOnboarding={replay}
              classicFirstView={null}
              onboardedThisLoad
            />
          )}
        </Guard>
      </div>
    </div>
    </AppStateProvider>
  );
}
