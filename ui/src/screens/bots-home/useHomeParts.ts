import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import { callCommand } from '../../api/call';
import { isObj, str } from '../../lib/json';
import { clampRail, RAIL_DEFAULT, storedRailWidth } from '../../model/rail';
import { readJson, readString, removeKey, STORAGE_KEYS, writeJson, writeString } from '../../lib/storage';
import { draftKey, withDraft } from './compose';

// Pieces of the bots home that stand apart from its screens: the Spine it
// switches on while open, the drafts it puts into the message box, and the
// width the user gives its rail.

/** The Spine's stored settings apply while the bots home is open, and switch off when it closes. */
export function useSpineSwitch(): void {
  useEffect(() => {
    const stored = readJson<unknown>(STORAGE_KEYS.spine, null);
    const spine = isObj(stored) ? stored : {};
    const on = spine.on === true;
    const edge = str(spine.edge) ?? 'right';
    callCommand('spine_set', { on, edge: on ? edge : null }).catch(() => {});
    callCommand('spine_room', { on: on && spine.room !== false, prompt: false }).catch(() => {});
    return () => {
      callCommand('spine_set', { on: false, edge: null }).catch(() => {});
      callCommand('spine_room', { on: false, prompt: false }).catch(() => {});
    };
  }, []);
}

/**
 * A draft put into a bot's message box (a starter of the empty chat, another screen's text):
 * stored, then `draftTurn` moves on so the box reads its drafts afresh.
 */
export function useDrafts() {
  const [draftTurn, setDraftTurn] = useState(0);
  const storeDraft = useCallback((botId: string, thread: string, text: string) => {
    const drafts = readJson<Record<string, string>>(STORAGE_KEYS.drafts, {});
    writeJson(STORAGE_KEYS.drafts, withDraft(isObj(drafts) ? drafts : {}, draftKey(botId, thread), text));
    setDraftTurn((n) => n + 1);
  }, []);
  return { draftTurn, storeDraft };
}

/**
 * The rail's width: dragged on its separator, stepped with the arrow keys,
 * reset by a double click, and kept for the next start (null is the default width).
 */
export function useRailWidth(rail: RefObject<HTMLElement | null>) {
  const [width, setWidth] = useState<number | null>(() => storedRailWidth(readString(STORAGE_KEYS.railWidth)));
  const drag = useRef<{ x: number; w: number } | null>(null);
  const down = (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, w: width ?? rail.current?.getBoundingClientRect().width ?? RAIL_DEFAULT };
  };
  const move = (e: PointerEvent<HTMLElement>) => {
    if (drag.current) setWidth(clampRail(drag.current.w + e.clientX - drag.current.x));
  };
  const up = () => {
    if (drag.current && width !== null) writeString(STORAGE_KEYS.railWidth, String(width));
    drag.current = null;
  };
  const key = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next = clampRail((width ?? RAIL_DEFAULT) + (e.key === 'ArrowLeft' ? -16 : 16));
    setWidth(next);
    writeString(STORAGE_KEYS.railWidth, String(next));
  };
  const reset = () => {
    removeKey(STORAGE_KEYS.railWidth);
    setWidth(null);
  };
  return { width, down, move, up, key, reset };
}
