import { lazy, Suspense } from 'react';
import { beginMainRoot, MainRoot } from './frame/MainRoot';
import type { StartParams } from './frame/startParams';
import { windowLabel, type WindowLabel } from './shell/bridge';

// Only the Spine windows load the Spine app's code.
const SpineApp = lazy(() => import('./spine/SpineApp'));

const isSpineWindow = (label: WindowLabel) => label === 'spine' || label === 'spine-fly';

/** The work the window's first screen waits for, begun as the page starts rather than at its first render. */
export function beginFirstScreen(start: StartParams): void {
  if (!isSpineWindow(windowLabel())) beginMainRoot(start);
}

export function App({ start }: { start: StartParams }) {
  const label = windowLabel();
  if (isSpineWindow(label)) {
    return (
      <Suspense fallback={null}>
        <SpineApp kind={label === 'spine' ? 'rail' : 'card'} />
      </Suspense>
    );
  }
  return <MainRoot start={start} />;
}
