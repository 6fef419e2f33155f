// The page side of the desktop shell. Everything that leaves the page goes
// through the one object the shell injects into the top frame; nothing else in
// the interface touches `window.__NORVA__` directly.

import type { TestBridge } from './testBridge';

export interface NorvaBridge {
  label: string;
  /** Rejects with the plain error string of the native side. */
  invoke(cmd: string, args?: object): Promise<unknown>;
  /** Resolves to the function that stops listening. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  /** Where local files are served from, when the shell serves them elsewhere than the platform's default. */
  fileBase?: string;
}

declare global {
  interface Window {
    __NORVA__?: NorvaBridge;
    __NORVA_TEST__?: TestBridge;
  }
}

export type WindowLabel = 'main' | 'spine' | 'spine-fly' | (string & {});

let active: NorvaBridge | null = null;
let testing = false;

/**
 * Decide once, when the page loads, which bridge the page talks to. A shell
 * that injected itself wins; otherwise `?testBridge=<fixture>` loads the test
 * bridge (kept in its own chunk so the normal start never pays for it).
 */
export async function initBridge(search: string = window.location.search): Promise<void> {
  if (window.__NORVA__) {
    active = window.__NORVA__;
    testing = false;
    return;
  }
  const fixture = new URLSearchParams(search).get('testBridge');
  if (fixture !== null) {
    const { createTestBridge } = await import('./testBridge');
    const { fixtures } = await import('./fixtures');
    const chosen = fixtures[fixture];
    if (!chosen) throw new Error(`Unknown test bridge fixture "${fixture}"`);
    const tb = createTestBridge(chosen);
    installBridge(tb, { test: true });
    // The end-to-end runner reads the call log and fires native events here.
    window.__NORVA_TEST__ = tb;
  }
}

/** Install a bridge directly (tests). `null` leaves the page outside the shell. */
export function installBridge(bridge: NorvaBridge | null, opts: { test?: boolean } = {}): void {
  active = bridge;
  testing = bridge !== null && opts.test === true;
}

export function bridge(): NorvaBridge | null {
  return active;
}

/** True inside the desktop shell, or under a test bridge that stands in for it. */
export function inShell(): boolean {
  return active !== null;
}

/** Test-only switches (forced render errors and the like) are honoured only here. */
export function underTestBridge(): boolean {
  return testing;
}

export function windowLabel(): WindowLabel {
  try {
    const label = active?.label;
    return typeof label === 'string' && label !== '' ? label : 'main';
  } catch {
    return 'main';
  }
}

/** The base of local file addresses the shell set, if any. */
export function fileBase(): string | null {
  const b = active?.fileBase;
  return typeof b === 'string' && b !== '' ? b : null;
}

export const NO_SHELL = 'Norva is not running inside its desktop app.';

export function invoke(cmd: string, args?: object): Promise<unknown> {
  const b = active;
  if (!b) return Promise.reject(NO_SHELL);
  try {
    return b.invoke(cmd, args);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Listen to a native event; outside the shell nothing ever arrives. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const b = active;
  if (!b) return () => {};
  return b.listen(event, handler);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  const b = active;
  if (!b) return;
  await b.emit(event, payload);
}

/**
 * Listen from an effect: returns a cleanup that also covers the case where the
 * component is gone before the shell has answered the subscription.
 */
export function listenFromEffect(event: string, handler: (payload: unknown) => void): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  listen(event, handler).then(
    (unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    },
    () => {},
  );
  return () => {
    gone = true;
    stop?.();
  };
}

// The shell's own command groups. Names are "plugin:<group>|<command>"; the
// window's permission set decides which of them a window may call.
const shellCmd = (group: string, command: string) => `plugin:${group}|${command}`;

export const shellWindow = {
  minimize: () => invoke(shellCmd('window', 'minimize')),
  toggleMaximize: () => invoke(shellCmd('window', 'toggle_maximize')),
  close: () => invoke(shellCmd('window', 'close')),
  startDragging: () => invoke(shellCmd('window', 'start_dragging')),
  isMaximized: async () => (await invoke(shellCmd('window', 'is_maximized'))) === true,
};

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const shellDialog = {
  /** Answers a path, a list of paths, or null when the user cancels. */
  open: (options: { directory?: boolean; multiple?: boolean; title?: string; defaultPath?: string; filters?: FileFilter[] } = {}) =>
    invoke(shellCmd('dialog', 'open'), { options }),
  save: (options: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {}) =>
    invoke(shellCmd('dialog', 'save'), { options }),
  message: (message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}) =>
    invoke(shellCmd('dialog', 'message'), { message, ...options }),
};

/** Desktop notifications through the shell (GNotification on Linux). */
export const shellNotify = {
  granted: async () => (await invoke(shellCmd('notification', 'is_permission_granted'))) === true,
  request: async () => String(await invoke(shellCmd('notification', 'request_permission'))),
  send: (options: { title: string; body: string; sound?: string }) => invoke(shellCmd('notification', 'notify'), { options }),
};

export const shellApp = {
  version: () => invoke(shellCmd('app', 'version')),
};

/** The event that carries the progress of `plugin:updater|download_and_install` while the call runs. */
export const UPDATER_PROGRESS_EVENT = 'updater://progress';

export const shellUpdater = {
  check: () => invoke(shellCmd('updater', 'check')),
  downloadAndInstall: () => invoke(shellCmd('updater', 'download_and_install')),
};

export const shellProcess = {
  restart: () => invoke(shellCmd('process', 'restart')),
};
