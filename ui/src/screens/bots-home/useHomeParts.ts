import { useCallback, useEffect, useState } from 'react';
import { callCommand } from '../../api/call';
import { isObj, str } from '../../lib/json';
import { readJson, STORAGE_KEYS, writeJson } from '../../lib/storage';
import { draftKey, withDraft } from './compose';

// Pieces of the bots home that stand apart from its screens: the Spine it
// switches on while open, and the drafts it puts into the message box.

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
