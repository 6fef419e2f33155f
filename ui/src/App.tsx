import { lazy, Suspense } from 'react';
import { MainRoot } from './frame/MainRoot';
import type { StartParams } from './frame/startParams';
import { windowLabel } from './shell/bridge';

// Only the Spine windows load the Spine app's code.
const SpineApp = lazy(() => import('./spine/SpineApp'));

export function App({ start }: { start: StartParams }) {
  const label = windowLabel();
  if (label === 'spine' || label === 'spine-fly') {
    return (
      <Suspense fallback={null}>
        <SpineApp kind={label === 'spine' ? 'rail' : 'card'} />
      </Suspense>
    );
  }
  return <MainRoot start={start} />;
}
