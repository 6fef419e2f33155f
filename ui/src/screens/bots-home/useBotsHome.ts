import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { botsCall } from '../../api/bots';
import { errorText } from '../../api/call';
import { useDeepState, Newest } from '../../api/latest';
import {
  readBotsList, readMessages, readOverview, readRunState, readSendReply, readWait,
  type Bot, type BotMessage, type BotsList, type RunState, type ThreadSummary,
} from '../../api/replies/bots';
import { readClaudeStatus } from '../../api/replies/botsHome';
import { readRoutines, type Routine } from '../../api/replies/routines';
import { deepEqual } from '../../lib/equal';
import { previewMode } from '../../lib/preview';
import { readString, removeKey, STORAGE_KEYS, writeString } from '../../lib/storage';
import { toasts } from '../../ui';
import { sendTarget, threadSkip } from './compose';
import { applyEvent, dropRun, emptyLive, Followers, type LiveState } from './follow';
import { threadKeys } from './threads/model';

// The bots home's data: the list and the active bot, polled every 4 s and
// replaced only when a reply differs; the followers of running answers; and
// the actions that send, stop and retry.

export const POLL_MS = 4000;
export const JOBS_MS = 15_000;

const EMPTY_LIST: BotsList = { bots: [], teams: [], rail_pins: null, icon_pack: 'default', device: null, name_prompt_done: true, folder: null };

export type OpenThread = null | 'new' | { run: string; runs: string[] };

export interface Toaster {
  (text: string, action?: { label: string; run: () => void }): void;
}

/** One toast at a time: 2.6 s, or 5 s with an action, whose action Ctrl+Z also runs. */
export function useOneToast(): { show: Toaster; takeAction: () => (() => void) | null } {
  const current = useRef<number | null>(null);
  const lastAction = useRef<(() => void) | null>(null);
  const show = useCallback<Toaster>((text, action) => {
    if (current.current !== null) toasts.dismiss(current.current);
    lastAction.current = action ? action.run : null;
    current.current = toasts.show({ text, ...(action ? { action } : {}), timeout: action ? 5000 : 2600 });
  }, []);
  /** The action of the toast still showing, taken so that it runs once; null when there is none. */
  const takeAction = useCallback(() => {
    const run = lastAction.current;
    if (!run || !document.querySelector('.toasts')?.textContent) return null;
    lastAction.current = null;
    return run;
  }, []);
  return { show, takeAction };
}

function jobsLine(jobs: Routine[]): string {
  if (jobs.length === 0) return 'Nothing scheduled yet';
  const failed = jobs.filter((j) => j.last_status === 'failed').length;
  if (failed > 0) return `${failed} ${failed === 1 ? 'needs' : 'need'} a look`;
  return `${jobs.filter((j) => j.enabled === true).length} on, all fine`;
}

const bot = (l: BotsList, id: string | null) => l.bots.find((b) => b.id === id) ?? null;

/**
 * What "Try again" sends: the question that started the failed card's run (else
 * the last one above the card), in the thread it was asked in, beside a run that
 * works elsewhere. Without a card, the chat's last question where the chat sends.
 */
export function retryTarget(
  messages: BotMessage[],
  card: BotMessage | null,
  activeRun: string | null,
): { text: string; attachments: string[]; target: Record<string, unknown> } | null {
  const users = messages.filter((m) => m.role === 'user');
  if (!card) {
    const last = users.at(-1);
    return last ? { text: last.text, attachments: last.data.attachments ?? [], target: {} } : null;
  }
  const above = messages.slice(0, Math.max(0, messages.indexOf(card))).filter((m) => m.role === 'user');
  const asked = users.find((m) => card.run_id != null && m.data.run_id === card.run_id) ?? above.at(-1);
  if (!asked) return null;
  const thread = asked.data.for_run ?? asked.data.run_id;
  const target: Record<string, unknown> = thread ? { for_run: thread, separate: activeRun !== null && activeRun !== thread } : {};
  return { text: asked.text, attachments: asked.data.attachments ?? [], target };
}

export function useBotsHome(toast: Toaster) {
  const [list, setList] = useDeepState<BotsList>(EMPTY_LIST);
  const [loaded, setLoaded] = useState(false);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [messages, setMessages] = useDeepState<BotMessage[]>([]);
  const [runstate, setRunstate] = useDeepState<RunState | null>(null);
  const [live, setLive] = useState<LiveState>(emptyLive);
  const [threads, setThreads] = useDeepState<Record<string, ThreadSummary[]>>({});
  const [claude, setClaude] = useState<{ ok: boolean; code: string | null } | null>(null);
  const [jobs, setJobs] = useState<string | null>(null);
  const [namePrompt, setNamePrompt] = useState(false);
  const [openThread, setOpenThread] = useState<OpenThread>(null);
  const [newThreadSkip, setNewThreadSkip] = useState<boolean | null>(null);

  const listRef = useRef(list);
  const activeRef = useRef(activeId);
  const messagesRef = useRef(messages);
  useLayoutEffect(() => {
    listRef.current = list;
    activeRef.current = activeId;
    messagesRef.current = messages;
  });
  const overviewAt = useRef<number | null>(null);
  const overviewTickets = useRef(new Newest());
  const runBots = useRef(new Map<string, string>());
  /** Told of every applied overview, for the thread notifications. */
  const overviewListeners = useRef(new Set<(o: { bots: Record<string, ThreadSummary[]>; at: number }) => void>());
  const onOverview = useCallback((fn: (o: { bots: Record<string, ThreadSummary[]>; at: number }) => void) => {
    overviewListeners.current.add(fn);
    return () => void overviewListeners.current.delete(fn);
  }, []);

  // ---- loading -------------------------------------------------------------

  const loadOverview = useCallback(async () => {
    const current = overviewTickets.current.begin();
    try {
      const o = readOverview(await botsCall('bots_threads_overview'));
      if (!current()) return;
      setThreads(o.bots);
      overviewAt.current = o.at ?? Date.now();
      for (const fn of overviewListeners.current) fn({ bots: o.bots, at: overviewAt.current });
    } catch {
      /* polls fail silently and keep what they had */
    }
  }, [setThreads]);

  const loadList = useCallback(async (): Promise<BotsList | null> => {
    void loadOverview();
    try {
      const next = readBotsList(await botsCall('bots_list'));
      const held = listRef.current;
      const merged = { ...next, rail_pins: next.rail_pins ?? held.rail_pins };
      setList(merged);
      listRef.current = deepEqual(held, merged) ? held : merged;
      return merged;
    } catch {
      return null;
    }
  }, [loadOverview, setList]);

  const loadBot = useCallback(
    async (id: string) => {
      const [m, r] = await Promise.allSettled([botsCall('bots_messages', { id, limit: 120 }), botsCall('bots_runstate', { id })]);
      if (activeRef.current !== id) return;
      if (m.status === 'fulfilled') setMessages(readMessages(m.value));
      if (r.status === 'fulfilled') setRunstate(readRunState(r.value));
    },
    [setMessages, setRunstate],
  );

  // ---- following runs ----------------------------------------------------------

  // The followers call back into the newest loaders through this.
  const loaders = useRef({ loadBot, loadList });
  useLayoutEffect(() => {
    loaders.current = { loadBot, loadList };
  });
  const followersRef = useRef<Followers | null>(null);
  const followers = useCallback(
    () =>
      (followersRef.current ??= new Followers({
      wait: async (args) => readWait(await botsCall('bots_wait', args)),
      onEvent: (runId, ev) => {
        const isActive = runBots.current.get(runId) === activeRef.current;
        setLive((l) => applyEvent(l, runId, ev, isActive));
      },
      onReloadNeeded: (runId) => {
        const bot = runBots.current.get(runId);
        if (bot && bot === activeRef.current) void loaders.current.loadBot(bot);
      },
      onEnd: (runId) => {
        const bot = runBots.current.get(runId);
        const after = bot && bot === activeRef.current ? loaders.current.loadBot(bot) : Promise.resolve();
        void after.then(() => setLive((l) => dropRun(l, runId)));
        void loaders.current.loadList();
      },
    })),
    [],
  );
  // Gone (or remounted), the followers stop; a new set starts on the next follow.
  useEffect(
    () => () => {
      followersRef.current?.stopAll();
      followersRef.current = null;
    },
    [],
  );

  const follow = useCallback(
    (botId: string, runId: string | null | undefined) => {
      if (!runId) return;
      runBots.current.set(runId, botId);
      followers().follow(runId);
    },
    [followers],
  );

  // Follow what works: the bots' active runs, the active bot's live and running runs.
  useEffect(() => {
    for (const b of list.bots) follow(b.id, b.active_run_id);
  }, [list.bots, follow]);
  useEffect(() => {
    if (!activeId || !runstate) return;
    follow(activeId, runstate.live?.run_id);
    for (const r of runstate.running) follow(activeId, r.run_id);
  }, [activeId, runstate, follow]);

  // ---- start --------------------------------------------------------------------

  const chooseActive = useCallback((bots: Bot[]): string | null => {
    // The demo neither reads nor keeps the user's last bot.
    const stored = previewMode() === 'demo' ? null : readString(STORAGE_KEYS.botsActive);
    if (stored && bots.some((b) => b.id === stored)) return stored;
    return (bots.find((b) => b.is_standard) ?? bots[0])?.id ?? null;
  }, []);

  // A new active bot: its view starts empty, then loads.
  const choose = useCallback(
    (id: string | null) => {
      setLive(emptyLive());
      setRunstate(null);
      setMessages([]);
      setNewThreadSkip(null);
      setOpenThread(null);
      activeRef.current = id;
      setActiveId(id);
    },
    [setMessages, setRunstate],
  );

  const askClaude = useCallback(() => {
    botsCall('bots_claude_status', {}).then(
      (r) => setClaude(readClaudeStatus(r)),
      () => {},
    );
  }, []);

  useEffect(() => {
    let gone = false;
    void (async () => {
      try {
        await botsCall('bots_ensure_standard');
      } catch {
        /* errors ignored: the list shows what there is */
      }
      const l = await loadList();
      if (gone) return;
      setLoaded(true);
      const bots = l?.bots ?? [];
      const chosen = chooseActive(bots);
      choose(chosen);
      const std = bots.find((b) => b.is_standard);
      if (l && !l.name_prompt_done && std && std.id === chosen && readString(STORAGE_KEYS.startOn) !== 'memory') setNamePrompt(true);
      askClaude();
    })();
    const timer = window.setInterval(() => void loadList(), POLL_MS);
    const loadJobs = () => botsCall('bots_jobs', {}).then((r) => !gone && setJobs(jobsLine(readRoutines(r))), () => {});
    void loadJobs();
    const jobsTimer = window.setInterval(() => void loadJobs(), JOBS_MS);
    return () => {
      gone = true;
      window.clearInterval(timer);
      window.clearInterval(jobsTimer);
    };
  }, [loadList, chooseActive, askClaude, choose]);

  // The active bot: remembered, then loaded now and every 4 s.
  useEffect(() => {
    if (!activeId) return;
    if (previewMode() !== 'demo') writeString(STORAGE_KEYS.botsActive, activeId);
    void loadBot(activeId);
    const timer = window.setInterval(() => void loadBot(activeId), POLL_MS);
    return () => window.clearInterval(timer);
  }, [activeId, loadBot]);

  const select = useCallback(
    (id: string | null) => {
      if (id === activeRef.current) return;
      if (id === null && previewMode() !== 'demo') removeKey(STORAGE_KEYS.botsActive);
      choose(id);
    },
    [choose],
  );

  // ---- acting -----------------------------------------------------------------------

  const activeBot = list.bots.find((b) => b.id === activeId) ?? null;

  const working = (() => {
    if (openThread === 'new') return false;
    if (openThread === null) return activeBot?.active_run_id != null;
    const runs = new Set([openThread.run, ...openThread.runs]);
    return (
      (runstate?.live && runs.has(runstate.live.run_id)) ||
      runstate?.running.some((r) => runs.has(r.run_id)) ||
      runstate?.queued.some((q) => runs.has(q.run_id))
    ) === true;
  })();

  const ownSkip = openThread === 'new' ? newThreadSkip : openThread === null ? null : threadSkip(runstate?.maps.skips ?? {}, [openThread.run, ...openThread.runs]);

  const send = useCallback(
    async (text: string, attachments: string[], extra: Record<string, unknown> = {}, botId = activeRef.current): Promise<boolean> => {
      if (!botId) return false;
      const bot = listRef.current.bots.find((b) => b.id === botId);
      const target =
        botId === activeRef.current
          ? sendTarget({ thread: openThread, liveRun: runstate?.live?.run_id ?? null, botActive: bot?.active_run_id != null, ownSkip })
          : {};
      try {
        const reply = readSendReply(await botsCall('bots_send', { id: botId, text, attachments, ...target, ...extra }));
        // The message shows at once in the thread its own fields put it in, a follow-up in its thread.
        const next = reply.message ? [...messagesRef.current, reply.message] : messagesRef.current;
        if (reply.message && botId === activeRef.current) setMessages(next);
        // The first message of a new thread opens that thread; so does one the server answers apart.
        const apart = reply.message?.data.quick === true || reply.message?.data.auto_separate === true;
        if (reply.runId && botId === activeRef.current && (openThread === 'new' || (openThread !== null && apart))) {
          // A new thread titled like an earlier one goes on in that one.
          const thread = (reply.message ? threadKeys(next).get(reply.message.id) : null) ?? reply.runId;
          setOpenThread({ run: thread, runs: thread === reply.runId ? [thread] : [thread, reply.runId] });
        }
        if (reply.steerFallback) toast("Queued. This bot can't be redirected mid-answer.");
        follow(botId, reply.runId);
        void loadList();
        if (botId === activeRef.current) void loadBot(botId);
        return true;
      } catch (e) {
        const t = errorText(e);
        toast(t === 'empty_message' ? 'Type something first.' : t);
        void loadList();
        return false;
      }
    },
    [openThread, runstate, ownSkip, toast, follow, loadList, loadBot, setMessages],
  );

  // `later`: the service is failing and the user gives up waiting; the run ends with its card to try again.
  const stop = useCallback(async (later = false) => {
    const id = activeRef.current;
    const bot = listRef.current.bots.find((b) => b.id === id);
    if (!id || !bot) return;
    let runIds: string[] = [];
    if (openThread && openThread !== 'new') {
      const runs = new Set([openThread.run, ...openThread.runs]);
      runIds = [runstate?.live?.run_id, ...(runstate?.running.map((r) => r.run_id) ?? [])].filter((r): r is string => !!r && runs.has(r));
    } else if (bot.active_run_id) runIds = [bot.active_run_id];
    await Promise.allSettled(runIds.map((run_id) => botsCall('bots_stop', later ? { run_id, later: true } : { run_id })));
    void loadList();
    void loadBot(id);
  }, [openThread, runstate, loadList, loadBot]);

  /** Sends again the question `card` failed on, in that question's thread; without a card, the chat's last question. */
  const retry = useCallback(
    (card?: BotMessage) => {
      const asked = retryTarget(messagesRef.current, card ?? null, bot(listRef.current, activeRef.current)?.active_run_id ?? null);
      if (!asked) return;
      // Said as a retry: the brain server then keeps the question and its failed card as one.
      void send(asked.text, asked.attachments, { ...asked.target, retry: true });
    },
    [send],
  );

  const setAuto = useCallback(
    async (on: boolean) => {
      const bot = listRef.current.bots.find((b) => b.id === activeRef.current);
      if (!bot) return;
      if (openThread === 'new') {
        setNewThreadSkip(on);
        return;
      }
      try {
        if (openThread === null) {
          await botsCall('bots_update', { id: bot.id, patch: { skip_approvals: on } });
          toast(on ? `New ${bot.name} threads will not ask first` : `New ${bot.name} threads ask first again`);
        } else {
          await botsCall('bots_thread_skip', { id: bot.id, runs: [openThread.run, ...openThread.runs], on });
          toast(on ? 'Auto on for this thread only' : 'This thread asks first again');
        }
      } catch (e) {
        toast(errorText(e));
      }
      void loadList();
      void loadBot(bot.id);
    },
    [openThread, toast, loadList, loadBot],
  );

  // Switching to a model on this computer: stop, choose it, say so, send again.
  const switchToLocal = useCallback(
    async (offer: { preset: string; model: string; label: string }, machine: string) => {
      await stop();
      try {
        await botsCall('bots_model_set', { preset: offer.preset, model: offer.model });
      } catch (e) {
        toast(errorText(e));
        return;
      }
      toast(`Now using ${offer.label} on this ${machine}. Switch back in Settings > AI and models.`);
      retry();
    },
    [stop, retry, toast],
  );

  return {
    switchToLocal,
    list, loaded, activeId, activeBot, select, messages, runstate, live, threads, claude, askClaude, jobs,
    namePrompt, setNamePrompt, openThread, setOpenThread, working, loadOverview, onOverview, ownSkip, send, stop, retry, setAuto, loadList, loadBot, follow,
  };
}

export type BotsHomeState = ReturnType<typeof useBotsHome>;
