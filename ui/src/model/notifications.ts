import { isObj } from '../lib/json';
import { raise, WINDOW_EVENTS } from '../lib/events';
import { platform, type Platform } from '../lib/platform';
import { readString, STORAGE_KEYS, writeString } from '../lib/storage';
import { inShell, shellNotify } from '../shell/bridge';

// The user's choices for desktop notifications, read by the threads that send
// them and edited in Settings, and the one way a notification is sent.

export type NotifyKind = 'needs' | 'done' | 'failed' | 'limit';
export const NOTIFY_KINDS: readonly NotifyKind[] = ['needs', 'done', 'failed', 'limit'];

export interface NotifyPrefs {
  events: Record<NotifyKind, boolean>;
  sound: boolean;
}

export const PRESETS = {
  all: { needs: true, done: true, failed: true, limit: true },
  needs: { needs: true, done: false, failed: true, limit: false },
  off: { needs: false, done: false, failed: false, limit: false },
} as const;
export type PresetName = keyof typeof PRESETS;

/** `norva-bots-notify-prefs`, else the older on/off key, else everything on with sound. */
export function readPrefs(stored: string | null, legacy: string | null): NotifyPrefs {
  if (stored !== null) {
    try {
      const v: unknown = JSON.parse(stored);
      if (isObj(v) && isObj(v.events)) {
        const e = v.events;
        return { events: { needs: e.needs === true, done: e.done === true, failed: e.failed === true, limit: e.limit === true }, sound: v.sound === true };
      }
    } catch {
      /* unreadable: as if absent */
    }
  }
  if (legacy === '0') return { events: { ...PRESETS.off }, sound: false };
  return { events: { ...PRESETS.all }, sound: true };
}

export const storedPrefs = (): NotifyPrefs => readPrefs(readString(STORAGE_KEYS.botsNotifyPrefs), readString(STORAGE_KEYS.botsNotify));

/** Stores the choices and tells every reader. */
export function savePrefs(p: NotifyPrefs): void {
  writeString(STORAGE_KEYS.botsNotifyPrefs, JSON.stringify({ v: 1, events: p.events, sound: p.sound }));
  raise(WINDOW_EVENTS.notifyPrefs);
}

export function prefsPreset(p: NotifyPrefs): PresetName | 'custom' {
  for (const name of ['all', 'needs', 'off'] as const) {
    const want = PRESETS[name];
    if (NOTIFY_KINDS.every((k) => want[k] === p.events[k])) return name;
  }
  return 'custom';
}

export const anyKindOn = (p: NotifyPrefs): boolean => NOTIFY_KINDS.some((k) => p.events[k]);

/** The system sound a notification asks for on each platform. */
export function soundName(p: Platform = platform()): string {
  return p === 'mac' ? 'Glass' : p === 'windows' ? 'Default' : 'message-new-instant';
}

/** Where the user allows Norva's notifications on this system. */
export function systemHint(p: Platform = platform()): string {
  if (p === 'mac') return 'Open System Settings, then Notifications, pick Norva, and turn on Allow notifications. Focus modes can also hide them.';
  if (p === 'windows') return 'Open Settings, then System, then Notifications, and turn on notifications for Norva. Do not disturb can also hide them.';
  return "Open your desktop's notification settings and allow Norva. Do not disturb can also hide them.";
}

export interface Notice {
  title: string;
  body: string;
}

/**
 * Sends the notices through the shell. Permission is asked for when it is not
 * granted: by the threads only the first time ever, by the settings' test
 * whenever needed. Answers whether they went out.
 */
export async function sendNotices(notices: readonly Notice[], sound: boolean, ask: 'once' | 'always' = 'once'): Promise<boolean> {
  if (notices.length === 0 || !inShell()) return false;
  let granted = await shellNotify.granted();
  if (!granted && (ask === 'always' || readString(STORAGE_KEYS.botsNotifyAsked) !== '1')) {
    writeString(STORAGE_KEYS.botsNotifyAsked, '1');
    granted = (await shellNotify.request()) === 'granted';
  }
  if (!granted) return false;
  for (const n of notices) await shellNotify.send({ ...n, ...(sound ? { sound: soundName() } : {}) });
  return true;
}
