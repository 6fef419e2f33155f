import { useCallback, useEffect, useEffectEvent, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import { callCommand } from '../../api/call';
import { isObj, str } from '../../lib/json';
import { platform } from '../../lib/platform';
import { clampRail, RAIL_DEFAULT, storedRailWidth } from '../../model/rail';
import { isTextField, readKey } from './chat/keys';
import { readJson, readString, removeKey, STORAGE_KEYS, writeJson, writeString } from '../../lib/storage';
import { draftKey, withDraft } from './compose';

// Pieces of the bots home that stand apart from its screens: the Spine it
// switches on while open, the drafts it puts into the message box, the
// width the user gives its rail, and its keys.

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

/** What the bots home does for its keys; each reads the home as it is when the key is pressed. */
export interface HomeKeyActions {
  /** Keys do nothing: the home is hidden or one of its dialogs is open. */
  off: () => boolean;
  /** The next or previous thread, or a new one. */
  thread: (by: 1 | -1 | 'new') => void;
  /** The bot at this place in the rail; false when there is none. */
  bot: (index: number) => boolean;
  /** Chat text a step larger or smaller, or back to its size (0). */
  zoom: (by: 0.1 | -0.1 | 0) => void;
  search: () => void;
  /** The last toast's action; false when there is none to take back. */
  undo: () => boolean;
}

/**
 * The bots home's Cmd/Ctrl keys: threads (Shift+[ and ], Shift+O), bots by
 * their place (1 to 9), text size (+, -, 0), search (K), Z for the last
 * toast's action, and S kept from the page's own save.
 */
/**
 * The message box of the thread just opened takes what is typed next: asked
 * after this render, and again on the next frames while the chat is still
 * being drawn (a click that leaves another screen draws the box later).
 */
export function focusComposer(frames = 10): void {
  window.setTimeout(function tryFocus() {
    const box = document.querySelector<HTMLElement>('#composer-text');
    if (box) box.focus();
    else if (frames-- > 0) window.requestAnimationFrame(tryFocus);
  }, 0);
}

export function useHomeKeys(actions: HomeKeyActions): void {
  const mac = platform() === 'mac';
  const onKey = useEffectEvent((e: KeyboardEvent | globalThis.KeyboardEvent) => {
    if (actions.off() || document.querySelector('[role="dialog"][aria-modal="true"]')) return;
    if (!(mac ? e.metaKey : e.ctrlKey)) return;
    const k = e.key;
    const cmd = readKey(e, mac, isTextField(e.target));
    if (cmd?.type === 'thread' || cmd?.type === 'newThread') {
      e.preventDefault();
      actions.thread(cmd.type === 'newThread' ? 'new' : cmd.by);
      focusComposer();
      return;
    }
    if (/^[1-9]$/.test(k) && !e.shiftKey && !e.altKey) {
      if (actions.bot(Number(k) - 1)) e.preventDefault();
    } else if (['=', '+', '-', '_', '0'].includes(k)) {
      e.preventDefault();
      actions.zoom(k === '0' ? 0 : k === '-' || k === '_' ? -0.1 : 0.1);
    } else if (k.toLowerCase() === 'k' && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      actions.search();
    } else if (k.toLowerCase() === 's' && !e.altKey && !e.shiftKey) {
      e.preventDefault();
    } else if (k.toLowerCase() === 'z' && !e.shiftKey) {
      const t = e.target;
      const inField = t instanceof HTMLElement && (t.matches('input, textarea, select') || t.isContentEditable);
      if (!inField && actions.undo()) e.preventDefault();
    }
  });
  useEffect(() => {
    const listen = (e: globalThis.KeyboardEvent) => onKey(e);
    window.addEventListener('keydown', listen);
    return () => window.removeEventListener('keydown', listen);
  }, []);
}
