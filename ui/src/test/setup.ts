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
  localStorage.clear();
  sessionStorage.clear();
});
