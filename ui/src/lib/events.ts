import { useEffect, useEffectEvent } from 'react';

// The window events by which screens talk to each other. A screen raises one
// of these names and never a private one, so every listener can be found here.

export const WINDOW_EVENTS = {
  previewMode: 'norva:preview-mode',
  viewMode: 'norva:view-mode',
  startOn: 'norva:start-on',
  updateAvailable: 'norva:update-available',
  updateCleared: 'norva:update-cleared',
  openUpdate: 'norva:open-update',
  navigate: 'norva:navigate',
  openSettings: 'norva:open-settings',
  importCode: 'norva:import-code',
  inviteCode: 'norva:invite-code',
  teamsChanged: 'norva:teams-changed',
  entitiesChanged: 'norva:entities-changed',
  openMemory: 'norva:open-memory',
  rewound: 'norva:rewound',
  replyStyle: 'norva:reply-style',
  busyMode: 'norva:busy-mode',
  notifyPrefs: 'norva:notify-prefs',
  settleDays: 'norva:settle-days',
  cite: 'norva:cite',
  /** A model was picked for a bot outside the message box's model chooser {botId}; the chooser reads its view again. */
  modelChosen: 'norva:model-chosen',
  /** Bots were added from outside the bots home (an import). */
  botsChanged: 'norva:bots-changed',
} as const;

export type WindowEventName = (typeof WINDOW_EVENTS)[keyof typeof WINDOW_EVENTS];

export function raise(name: WindowEventName, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

/** Subscribe for the life of the component; the newest handler is always used. */
export function useWindowEvent(name: WindowEventName | 'storage' | 'focus', handler: (detail: unknown) => void): void {
  const onEvent = useEffectEvent(handler);
  useEffect(() => {
    const on = (e: Event) => onEvent(e instanceof CustomEvent ? e.detail : undefined);
    window.addEventListener(name, on);
    return () => window.removeEventListener(name, on);
  }, [name]);
}
