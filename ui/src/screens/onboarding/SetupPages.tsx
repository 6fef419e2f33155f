import type { ComponentType } from 'react';
import { ScreenSlot } from '../../frame/screens';
import { Icon } from '../../ui';
import { SETUP_STEP_LABELS, SETUP_STEPS, type SetupStep } from './steps';

// The four set-up pages that run when the onboarding is opened at one of
// their steps. Each page draws itself in the onboarding's page frame and
// calls `next` when done; until a page is built its place is an empty region.

export interface SetupPageProps {
  next: () => void;
  /** The engine set-up failed: the last page leads to "enginefail". */
  engineError: boolean;
}

const slot = (step: SetupStep): ComponentType<SetupPageProps> =>
  function SetupSlot() {
    return <ScreenSlot name={`setup-${step}`} label={SETUP_STEP_LABELS[step]} />;
  };

export const SETUP_PAGES: Record<SetupStep, ComponentType<SetupPageProps>> = {
  connect: slot('connect'),
  linkedin: slot('linkedin'),
  website: slot('website'),
  access: slot('access'),
};

/** The set-up pages in order: done ones ticked, any page already reached can be opened again. */
export function StepBar({ current, reached, go }: { current: SetupStep; reached: number; go: (step: SetupStep) => void }) {
  const at = SETUP_STEPS.indexOf(current);
  return (
    <nav className="ob-step-bar" aria-label="Set-up steps">
      <ol>
        {SETUP_STEPS.map((step, i) => (
          <li key={step}>
            <button
              type="button"
              className="ob-step"
              aria-current={i === at ? 'step' : undefined}
              disabled={i > reached || i === at}
              onClick={() => go(step)}
            >
              {i < at ? <Icon name="check" size={14} label="Done" /> : <span className="ob-step-n">{i + 1}</span>}
              {SETUP_STEP_LABELS[step]}
            </button>
          </li>
        ))}
      </ol>
    </nav>
  );
}
