import { cleanup, configure } from '@testing-library/react';
import { webcrypto } from 'node:crypto';
import { afterEach, beforeAll } from 'vitest';
import { preloadScreens } from '../frame/screens';
import { installBridge } from '../shell/bridge';
import { toasts } from '../ui/Toast';

// jsdom's window has no SubtleCrypto, which the web view has; the test context's globals are the
// window's, so the platform's own implementation stands in.
if (!globalThis.crypto?.subtle) Object.defineProperty(globalThis, 'crypto', { value: webcrypto, configurable: true });

// findBy* and waitFor give up after 1 s by default, which a loaded CI machine can reach while
// drawing a screen; what they wait for takes milliseconds when it works at all.
configure({ asyncUtilTimeout: 10_000 });

// Screens load on first use; loading them all up front lets a test draw any
// screen in the same tick instead of waiting on module loads.
beforeAll(preloadScreens);

afterEach(() => {
  cleanup();
  installBridge(null);
  // The toast queue lives beside React; one test's toasts must not show in the next.
  toasts.clear();
  // Absent in the few tests that run in plain Node (the build checks).
  if (typeof localStorage !== 'undefined') localStorage.clear();
  if (typeof sessionStorage !== 'undefined') sessionStorage.clear();
});
