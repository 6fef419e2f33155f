import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { botsCall } from '../../api/bots';
import { errorText } from '../../api/call';
import type { Bot } from '../../api/replies/bots';
import { readCreated, readCreatedProject } from '../../api/replies/botsHome';
import { togglePin } from '../../model/rail';
import { inShell, shellDialog } from '../../shell/bridge';
import { onFileDrag } from '../../shell/dragDrop';
import { overList } from './compose';
import type { BotsHomeState, Toaster } from './useBotsHome';

// What the user does to the bots themselves: name, make, pin, rename and
// delete them, and make a code bot from a folder picked or dropped on the
// rail. Each action says how it went in a toast and reads the list again.

/** The dialog open over the bots home, if any. */
export type BotDialog =
  | { kind: 'name'; name: string }
  | { kind: 'new'; name: string; role: string; error: string | null }
  | { kind: 'rename'; bot: Bot; name: string }
  | { kind: 'delete'; bot: Bot }
  | { kind: 'icon'; bot: Bot }
  | null;

export interface BotActions {
  /** The standard bot's first name, or the name kept when the prompt is closed. */
  saveName: (name: string) => Promise<void>;
  createBot: (name: string, role: string) => Promise<void>;
  /** A code bot for a folder the user picks. */
  fromCodeFolder: () => Promise<void>;
  pin: (bot: Bot) => Promise<void>;
  /** Saves the pinned bots in a new order. */
  reorderPins: (pins: string[]) => Promise<void>;
  rename: (bot: Bot, name: string) => Promise<void>;
  remove: (bot: Bot) => Promise<void>;
}

export function useBotActions(home: BotsHomeState, toast: Toaster, rail: RefObject<HTMLElement | null>) {
  const { activeBot, list } = home;
  const [dialog, setDialog] = useState<BotDialog>(null);
  // A drop is judged by whether a dialog is open when it lands, not when the listener was made.
  const dialogOpen = useRef(false);
  useEffect(() => {
    dialogOpen.current = dialog !== null;
  }, [dialog]);

  const reload = useCallback(() => void home.loadList(), [home]);

  // The name prompt opens once, for the standard bot.
  if (home.namePrompt && activeBot?.is_standard) {
    home.setNamePrompt(false);
    setDialog({ kind: 'name', name: activeBot.name });
  }

  const saveName = async (name: string) => {
    const bot = activeBot;
    setDialog(null);
    if (!bot) return;
    const trimmed = name.trim();
    try {
      await botsCall('bots_update', { id: bot.id, patch: { name: trimmed || bot.name } });
    } catch (e) {
      toast(errorText(e));
    }
    await botsCall('bots_meta_set', { key: 'name_prompt_done', value: '1' }).catch(() => {});
    reload();
  };

  const createBot = async (name: string, role: string) => {
    try {
      const r = await botsCall('bots_create', { name: name.trim(), role: role.trim() });
      setDialog(null);
      await home.loadList();
      const { id } = readCreated(r);
      if (id) home.select(id);
    } catch (e) {
      setDialog((d) => (d?.kind === 'new' ? { ...d, error: errorText(e) } : d));
    }
  };

  const createProject = useCallback(
    async (path: string) => {
      try {
        const { bot, git } = readCreatedProject(await botsCall('bots_create_project', { path: path.trim() }));
        const name = bot?.name ?? 'Your bot';
        setDialog(null);
        toast(git ? `${name} is ready. Each thread works on its own copy of the code.` : `${name} is ready to work in that folder.`);
        await home.loadList();
        if (bot) home.select(bot.id);
      } catch (e) {
        const t = errorText(e);
        toast(t.includes('could not be opened') ? 'Drop a folder there to make a code bot for it.' : t);
      }
    },
    [home, toast],
  );

  const fromCodeFolder = async () => {
    let path: string | null;
    if (inShell()) {
      try {
        const picked = await shellDialog.open({ directory: true, multiple: false, title: 'Choose a code folder' });
        path = typeof picked === 'string' ? picked : Array.isArray(picked) && typeof picked[0] === 'string' ? picked[0] : null;
      } catch (e) {
        toast(errorText(e) || 'Could not open the folder picker.');
        return;
      }
    } else {
      path = window.prompt('Code folder path');
    }
    if (path && path.trim()) await createProject(path);
  };

  // A single folder dropped onto the rail makes a code bot for it.
  useEffect(
    () =>
      onFileDrag({
        drop: (paths, at) => {
          const box = rail.current?.getBoundingClientRect() ?? null;
          if (paths.length === 1 && !dialogOpen.current && overList(at, box, window.devicePixelRatio)) void createProject(paths[0]!);
        },
      }),
    [createProject, rail],
  );

  const pin = async (bot: Bot) => {
    const next = togglePin(list.bots, list.rail_pins, bot.id);
    try {
      await botsCall('bots_rail_pins', { pins: next.pins });
    } catch {
      /* errors ignored: the next list shows what was kept */
    }
    toast(next.pinned ? `Pinned ${bot.name}` : `Unpinned ${bot.name}`);
    reload();
  };

  const reorderPins = async (pins: string[]) => {
    try {
      await botsCall('bots_rail_pins', { pins });
    } catch {
      /* errors ignored: the next list shows what was kept */
    }
    reload();
  };

  const rename = async (bot: Bot, name: string) => {
    setDialog(null);
    const t = name.trim().slice(0, 40);
    if (!t) return;
    try {
      await botsCall('bots_update', { id: bot.id, patch: { name: t } });
      toast(`Renamed to ${t}`);
    } catch (e) {
      toast(errorText(e));
    }
    reload();
  };

  const remove = async (bot: Bot) => {
    setDialog(null);
    try {
      await botsCall('bots_delete', { id: bot.id });
      toast(`Deleted ${bot.name}`);
      if (bot.id === home.activeId) home.select(null);
    } catch (e) {
      toast(errorText(e));
    }
    reload();
  };

  const actions: BotActions = { saveName, createBot, fromCodeFolder, pin, reorderPins, rename, remove };
  return { dialog, setDialog, dialogOpen, actions };
}
