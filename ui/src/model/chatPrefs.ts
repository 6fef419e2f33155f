import { raise, WINDOW_EVENTS, type WindowEventName } from '../lib/events';
import { readChoice, readString, STORAGE_KEYS, writeString, type StorageKey } from '../lib/storage';

// The chat choices kept on this computer, read alike by the chat and by Settings; each change is
// announced so that an open chat follows it at once.

export const SETTLE_DAYS = [0, 3, 7, 14, 30] as const;
export type SettleDays = (typeof SETTLE_DAYS)[number];

/** Any stored value that is not one of the choices, a blank one too, reads as a week. */
export function readSettleDays(raw: string | null = readString(STORAGE_KEYS.settleDays)): SettleDays {
  const n = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return (SETTLE_DAYS as readonly number[]).includes(n) ? (n as SettleDays) : 7;
}

export const REPLY_STYLES = ['quiet', 'brief', 'full'] as const;
export type ReplyStyle = (typeof REPLY_STYLES)[number];
export const BUSY_MODES = ['queue', 'steer'] as const;
export type BusyMode = (typeof BUSY_MODES)[number];

export const readReplyStyle = (): ReplyStyle => readChoice(STORAGE_KEYS.replyStyle, REPLY_STYLES, 'brief');
export const readBusyMode = (): BusyMode => readChoice(STORAGE_KEYS.busyMode, BUSY_MODES, 'queue');

export function store(key: StorageKey, event: WindowEventName, value: string | number): void {
  writeString(key, String(value));
  raise(event, value);
}

export const CHAT_KEYS = {
  replyStyle: [STORAGE_KEYS.replyStyle, WINDOW_EVENTS.replyStyle],
  busyMode: [STORAGE_KEYS.busyMode, WINDOW_EVENTS.busyMode],
  settleDays: [STORAGE_KEYS.settleDays, WINDOW_EVENTS.settleDays],
} as const;
