import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll } from 'vitest';
import { preloadScreens } from '../frame/screens';
import { installBridge } from '../shell/bridge';

// Screens load on first use; loading them all up front lets a test draw any
// screen in the same tick instead of waiting on module loads.
beforeAll(preloadScreens);

afterEach(() => {
  cleanup();
  installBridge(null);
  // Absent in the few tests that run in plain Node (the build checks).
  if (typeof localStorage !== 'undefined') localStorage.clear();
  if (typeof sessionStorage !== 'undefined') sessionStorage.clear();
});
