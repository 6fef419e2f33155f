import { useEffect, useEffectEvent, useRef } from 'react';
import { listenFromEffect } from '../shell/bridge';
import { isObj } from './json';
import type { WindowEventName } from './events';

// A link that launched the app arrived before any page listened, so every
// receiver first drains the native side's stored value once, then listens.

export interface DeepLinkSource<T> {
  take: () => Promise<unknown>;
  nativeEvent: string;
  windowEvent?: WindowEventName;
  /** Turn a stored value, event payload or window detail into a value, or null to ignore it. */
  parse: (raw: unknown, from: 'take' | 'native' | 'window') => T | null;
}

export function useDeepLink<T>(source: DeepLinkSource<T>, receive: (value: T) => void): void {
  const onValue = useEffectEvent(receive);
  const sourceRef = useRef(source);

  useEffect(() => {
    const s = sourceRef.current;
    let gone = false;
    const deliver = (raw: unknown, from: 'take' | 'native' | 'window') => {
      if (gone) return;
      const v = s.parse(raw, from);
      if (v !== null) onValue(v);
    };
    s.take().then((v) => deliver(v, 'take'), () => {});
    const stopNative = listenFromEffect(s.nativeEvent, (p) => deliver(p, 'native'));
    const onWindow = (e: Event) => deliver(e instanceof CustomEvent ? e.detail : undefined, 'window');
    if (s.windowEvent) window.addEventListener(s.windowEvent, onWindow);
    return () => {
      gone = true;
      stopNative();
      if (s.windowEvent) window.removeEventListener(s.windowEvent, onWindow);
    };
  }, []);
}

/** A code as a string: stored values and native payloads are the code, window details carry `code`. */
export function parseCode(raw: unknown, from: 'take' | 'native' | 'window'): string | null {
  const v = from === 'window' ? (isObj(raw) ? raw.code : null) : raw;
  if (typeof v !== 'string') return null;
  const code = v.trim();
  return code === '' ? null : code;
}

/** The OpenClaw callback: a stored object or event payload {code, state}. */
export function parseOpenclaw(raw: unknown): { code: string; state: string } | null {
  if (!isObj(raw) || typeof raw.code !== 'string' || typeof raw.state !== 'string') return null;
  return raw.code && raw.state ? { code: raw.code, state: raw.state } : null;
}

/** The sign-in callback: the whole link text. */
export function parseLink(raw: unknown): string | null {
  return typeof raw === 'string' && raw.trim() !== '' ? raw.trim() : null;
}
