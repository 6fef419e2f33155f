import { installBridge } from '../shell/bridge';
import { createTestBridge, type Script, type TestBridge } from '../shell/testBridge';

/** Put the page inside a stand-in shell that answers `commands`. */
export function shell(commands: Record<string, Script>, label?: string): TestBridge {
  const tb = createTestBridge({ commands, ...(label ? { label } : {}) });
  installBridge(tb, { test: true });
  return tb;
}

export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
