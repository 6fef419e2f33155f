// Every browser-storage key of the interface, in one place, so that two
// screens never pick the same name by accident. Reads fall back to their
// default on any storage error; writes ignore errors (a locked-down webview
// must not break a screen).

export const STORAGE_KEYS = {
  theme: 'norva-theme',
  phase: 'norva-phase',
  brain: 'norva-brain',
  aiMode: 'norva-aiMode',
  account: 'norva-account',
  previewMode: 'norva-preview-mode',
  classicView: 'norva-classic-view',
  startOn: 'norva-start-on',
  deviceSetupSkip: 'norva-device-setup-skip', // session storage
  initialBuild: 'norva-initial-build',
  waitingSnooze: 'norva-waiting-snooze',
  approvalSnooze: 'norva-approval-snooze',
  reextractDismissedAtCount: 'norva.reextract.dismissedAtCount',
  aiPicks: 'norva-ai-picks',
  fullScanPending: 'norva-full-scan-pending',
  deviceSetupPending: 'norva-device-setup-pending',
  botsActive: 'norva-bots-active',
  botsRailAll: 'norva.bots.rail.all',
  botsRailFolded: 'norva.bots.rail.folded',
  railWidth: 'norva.railWidth',
  chatZoom: 'norva.chatZoom',
  spine: 'norva-spine',
  spineRoomAsked: 'norva-spine-room-asked',
  settleDays: 'norva.settleDays',
  outlook: 'norva-outlook',
  replyStyle: 'norva.replyStyle',
  briefOpen: 'norva.briefOpen',
  thinkingOpen: 'norva-thinking-open',
  busyMode: 'norva.busyMode',
  drafts: 'norva.drafts',
  stash: 'norva.stash',
  botsNotify: 'norva-bots-notify',
  botsNotifyAsked: 'norva-bots-notify-asked',
  botsNotifyPrefs: 'norva-bots-notify-prefs',
  routinesGroupBy: 'norva.routines.groupBy',
  navMemoryOpen: 'norva.nav.memoryOpen',
  dictationDraft: 'norva.dictation.draft',
  pendingInvite: 'norva_pending_invite',
  auth0Pkce: 'norva-auth0-pkce-v1',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

type Area = 'local' | 'session';

function area(which: Area): Storage | null {
  try {
    return which === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readString(key: StorageKey, fallback: string | null = null, which: Area = 'local'): string | null {
  try {
    const v = area(which)?.getItem(key);
    return v ?? fallback;
  } catch {
    return fallback;
  }
}

/** Reads a stored value that must be one of `allowed`, else the default. */
export function readChoice<T extends string>(key: StorageKey, allowed: readonly T[], fallback: T, which: Area = 'local'): T {
  const v = readString(key, null, which);
  return v !== null && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

export function readJson<T>(key: StorageKey, fallback: T, which: Area = 'local'): T {
  const raw = readString(key, null, which);
  if (raw === null) return fallback;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

export function writeString(key: StorageKey, value: string, which: Area = 'local'): void {
  try {
    area(which)?.setItem(key, value);
  } catch {
    /* storage full or disabled: the value lives only for this page */
  }
}

export function writeJson(key: StorageKey, value: unknown, which: Area = 'local'): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeString(key, text, which);
}

export function removeKey(key: StorageKey, which: Area = 'local'): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    /* ignored like every other storage write */
  }
}
