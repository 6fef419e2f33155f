import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { installBridge } from '../shell/bridge';

afterEach(() => {
  cleanup();
  installBridge(null);
  localStorage.clear();
  sessionStorage.clear();
});
