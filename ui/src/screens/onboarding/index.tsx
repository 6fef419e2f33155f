import { lazy, Suspense } from 'react';
import { ScreenSlot, type OnboardingProps } from '../../frame/screens';

const SetupPages = lazy(() => import('./setup/SetupPages').then((m) => ({ default: m.SetupPages })));

/** The onboarding: opened at a set-up step it shows the set-up pages; the rest is still an empty region. */
export default function Onboarding({ startStep, finish, brain }: OnboardingProps) {
  if (startStep !== null && startStep >= 1 && startStep <= 3) {
    return (
      <section data-screen="onboarding" aria-label="Onboarding">
        <Suspense fallback={null}>
          <SetupPages start={startStep} done={() => finish(brain, { botsFirst: true })} />
        </Suspense>
      </section>
    );
  }
  return <ScreenSlot name="onboarding" label="Onboarding" />;
}
