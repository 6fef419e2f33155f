import { useState } from 'react';
import { useWindowEvent, WINDOW_EVENTS } from '../../../lib/events';
import { readJson, readString, STORAGE_KEYS, writeJson, writeString } from '../../../lib/storage';
import { readReplyStyle, type ReplyStyle } from '../../../model/chatPrefs';

// What the chat keeps beside the shared chat choices: which details are open and whether thinking
// shows; every view follows the reply style as this window and others change it.

export type { ReplyStyle };

export function useReplyStyle(): ReplyStyle {
  const [style, setStyle] = useState(readReplyStyle);
  useWindowEvent(WINDOW_EVENTS.replyStyle, () => setStyle(readReplyStyle()));
  useWindowEvent('storage', () => setStyle(readReplyStyle()));
  return style;
}

const MAX_BRIEF_KEYS = 400;

/** Whether a message's details are open: as toggled, else open only in the full style. */
export function detailsOpen(id: number, style: ReplyStyle): boolean {
  const stored = readJson<Record<string, unknown>>(STORAGE_KEYS.briefOpen, {});
  const v = stored && typeof stored === 'object' ? stored[String(id)] : undefined;
  return typeof v === 'boolean' ? v : style === 'full';
}

/** Stores a toggle; past 400 messages the oldest are forgotten. */
export function storeDetails(messageId: number, open: boolean): void {
  const id = String(messageId);
  const stored = readJson<Record<string, unknown>>(STORAGE_KEYS.briefOpen, {});
  const next: Record<string, boolean> = {};
  for (const [k, v] of Object.entries(stored && typeof stored === 'object' ? stored : {})) if (k !== id && typeof v === 'boolean') next[k] = v;
  next[id] = open;
  const keys = Object.keys(next);
  for (const k of keys.slice(0, Math.max(0, keys.length - MAX_BRIEF_KEYS))) delete next[k];
  writeJson(STORAGE_KEYS.briefOpen, next);
}

export function thinkingOpen(style: ReplyStyle): boolean {
  const v = readString(STORAGE_KEYS.thinkingOpen);
  return v === '1' ? true : v === '0' ? false : style === 'full';
}

export const storeThinking = (open: boolean): void => writeString(STORAGE_KEYS.thinkingOpen, open ? '1' : '0');
