import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { botsCall, callRoute, type BotsRoute, type BotsRouteArgs } from '../../../api/bots';
import { errorText } from '../../../api/call';
import type { ThreadSummary } from '../../../api/replies/bots';
import { readCodePending } from '../../../api/replies/threads';
import { emptyMaps, type MapEntry } from '../../../api/replies/threadMaps';
import { useWindowEvent, WINDOW_EVENTS } from '../../../lib/events';
import { readString, STORAGE_KEYS } from '../../../lib/storage';
import { readSettleDays } from '../../../model/chatPrefs';
import { sendNotices } from '../../../model/notifications';
import type { BotsHomeState, Toaster } from '../useBotsHome';
import {
  buildThreads, divideThreads, nextDivideDelay, overlay, threadEntry, type BotThread, type MapName, type Overrides, type RunFacts,
} from './model';
import { noticesFor, overviewEvents, readPrefs, type LookingAt, type Overview } from './notify';

// The active bot's threads as the list shows them, the actions on them, the
// read marks, the waking of snoozed threads and the notifications of every
// bot's thread events.

export type Confirm =
  | { kind: 'stop'; thread: BotThread }
  | { kind: 'ship'; thread: BotThread; branch: string }
  | null;

function windowSeen(): boolean {
  return document.visibilityState === 'visible' && document.hasFocus();
}

const NO_OVERRIDES: Overrides = {};
const NO_CLOSED: Record<string, number> = {};
const NO_WOKEN: ReadonlySet<string> = new Set();

const asOverview = (bots: Record<string, ThreadSummary[]>, at: number): Overview => ({ bots, at });

export function useThreads(home: BotsHomeState, toast: Toaster, onChat: boolean) {
  const { activeId, messages, runstate, list, openThread, setOpenThread } = home;
  // Marks of this page belong to the bot they were made for: each holds its bot.
  const [ownOverrides, setOwnOverrides] = useState<{ bot: string | null; v: Overrides }>({ bot: null, v: {} });
  const [ownClosed, setOwnClosed] = useState<{ bot: string | null; v: Record<string, number> }>({ bot: null, v: {} });
  const [ownWoken, setOwnWoken] = useState<{ bot: string | null; v: Set<string> }>({ bot: null, v: new Set() });
  const overrides = ownOverrides.bot === activeId ? ownOverrides.v : NO_OVERRIDES;
  const closedNow = ownClosed.bot === activeId ? ownClosed.v : NO_CLOSED;
  const woken = ownWoken.bot === activeId ? ownWoken.v : NO_WOKEN;
  const setOverrides = useCallback(
    (f: (o: Overrides) => Overrides) => setOwnOverrides((o) => ({ bot: activeId, v: f(o.bot === activeId ? o.v : {}) })),
    [activeId],
  );
  const setClosedNow = useCallback(
    (f: (o: Record<string, number>) => Record<string, number>) => setOwnClosed((o) => ({ bot: activeId, v: f(o.bot === activeId ? o.v : {}) })),
    [activeId],
  );
  const setWoken = useCallback(
    (f: (o: Set<string>) => Set<string>) => setOwnWoken((o) => ({ bot: activeId, v: f(o.bot === activeId ? o.v : new Set()) })),
    [activeId],
  );
  const [settleDays, setSettleDays] = useState(() => readSettleDays());
  const [now, setNow] = useState(() => Date.now());
  const [seen, setSeen] = useState(windowSeen);
  const [confirm, setConfirm] = useState<Confirm>(null);

  const rereadSettle = () => setSettleDays(readSettleDays());
  useWindowEvent(WINDOW_EVENTS.settleDays, rereadSettle);
  useWindowEvent('storage', rereadSettle);
  useEffect(() => {
    const look = () => {
      setSeen(windowSeen());
      setNow(Date.now());
    };
    window.addEventListener('focus', look);
    window.addEventListener('blur', look);
    document.addEventListener('visibilitychange', look);
    return () => {
      window.removeEventListener('focus', look);
      window.removeEventListener('blur', look);
      document.removeEventListener('visibilitychange', look);
    };
  }, []);

  const facts = useMemo<RunFacts>(
    () => ({
      live: runstate?.live?.run_id ?? null,
      running: runstate?.running.map((r) => r.run_id) ?? [],
      queued: runstate?.queued.map((q) => ({ run_id: q.run_id, position: q.position })) ?? [],
      asks: runstate?.asks ?? [],
    }),
    [runstate],
  );
  const maps = useMemo(
    () => overlay(runstate?.maps ?? emptyMaps(), overrides, closedNow),
    [runstate, overrides, closedNow],
  );
  const threads = useMemo(() => buildThreads(messages, facts, maps.names), [messages, facts, maps.names]);
  const { status: liveStatus, current: liveCurrent } = home.live;
  const needsLive = useMemo(() => {
    const out = new Set<string>();
    for (const [mid, meta] of Object.entries(liveStatus)) {
      if (!meta?.needs) continue;
      const run = Object.entries(liveCurrent).find(([, m]) => m === mid)?.[0];
      if (run) out.add(run);
    }
    return out;
  }, [liveStatus, liveCurrent]);
  // The open thread follows what its thread became: the runs it gained, or the thread a run of it
  // now belongs to, so where a message goes and what counts as working stay true to it.
  useEffect(() => {
    if (!openThread || openThread === 'new') return;
    const t = threads.find((x) => x.run === openThread.run || x.runs.includes(openThread.run));
    if (t && (t.run !== openThread.run || t.runs.join() !== openThread.runs.join())) setOpenThread({ run: t.run, runs: t.runs });
  }, [threads, openThread, setOpenThread]);
  const focused = openThread && openThread !== 'new' ? openThread.run : null;
  const divided = useMemo(
    () => divideThreads({ threads, maps, settleDays, now, focused, needsLive, woken }),
    [threads, maps, settleDays, now, focused, needsLive, woken],
  );

  // Divide again at the next wake time.
  useEffect(() => {
    const timer = window.setTimeout(() => setNow(Date.now()), nextDivideDelay(divided.nextWake, Date.now()));
    return () => window.clearTimeout(timer);
  }, [divided.nextWake, now]);

  // ---- marks -------------------------------------------------------------------

  const mark = useCallback(
    <K extends MapName>(name: K, runs: readonly string[], v: MapEntry<K> | null) => {
      const at = Date.now();
      setOverrides((o) => ({ ...o, [name]: { ...o[name], ...Object.fromEntries(runs.map((r) => [r, { v, at }])) } }));
    },
    [setOverrides],
  );

  const route = useCallback(
    async <R extends BotsRoute>(name: R, args: BotsRouteArgs[R]): Promise<boolean> => {
      try {
        await callRoute(botsCall, name, args);
        return true;
      } catch (e) {
        toast(errorText(e));
        return false;
      } finally {
        if (activeId) void home.loadBot(activeId);
      }
    },
    [activeId, home, toast],
  );

  const bot = list.bots.find((b) => b.id === activeId) ?? null;
  const runsOf = (t: BotThread) => t.runs;
  const isPinned = (t: BotThread) => threadEntry(maps.pins, t.runs) !== undefined;

  const open = useCallback(
    (t: BotThread | null) => {
      setOpenThread(t ? { run: t.run, runs: t.runs } : null);
      if (t) setWoken((w) => (w.has(t.run) ? new Set([...w].filter((x) => x !== t.run)) : w));
    },
    [setOpenThread, setWoken],
  );

  const pin = (t: BotThread) => {
    if (!bot) return;
    const on = !isPinned(t);
    mark('pins', runsOf(t), on ? Date.now() : null);
    void route('bots_thread_pin', { id: bot.id, runs: runsOf(t), on });
  };

  const keep = (t: BotThread) => {
    if (!bot) return;
    const on = threadEntry(maps.keep, t.runs) === undefined;
    mark('keep', runsOf(t), on ? Date.now() : null);
    void route('bots_thread_keep', { id: bot.id, runs: runsOf(t), on });
  };

  const rename = (t: BotThread, title: string) => {
    if (!bot) return;
    mark('names', runsOf(t), title ? [title, Date.now()] : null);
    void route('bots_thread_rename', { id: bot.id, runs: runsOf(t), title });
  };

  const unsnooze = (t: BotThread) => {
    if (!bot) return;
    mark('snooze', runsOf(t), null);
    void route('bots_thread_snooze', { id: bot.id, runs: runsOf(t), on: false });
  };

  const snooze = async (t: BotThread, until: number, label: string) => {
    if (!bot) return;
    const busy = t.state === 'live' || t.state === 'queued';
    mark('snooze', runsOf(t), [until, Date.now(), busy]);
    if (focused === t.run) open(null);
    if (await route('bots_thread_snooze', { id: bot.id, runs: runsOf(t), until, busy, on: true })) {
      toast(until === 0 ? 'Snoozed until it needs you' : `Snoozed until ${label}`, { label: 'Undo', run: () => unsnooze(t) });
    }
  };

  const reopen = async (t: BotThread, wasPinned: boolean, wasOpen: boolean) => {
    if (!bot) return;
    setClosedNow((c) => ({ ...c, ...Object.fromEntries(t.runs.map((r) => [r, 0])) }));
    await route('bots_task_reopen', { id: bot.id, runs: runsOf(t) });
    if (wasPinned) {
      mark('pins', runsOf(t), Date.now());
      await route('bots_thread_pin', { id: bot.id, runs: runsOf(t), on: true });
    }
    if (wasOpen) open(t);
  };

  /** Closing, with its two questions: a thread that works, and code not shipped yet. */
  const close = async (t: BotThread, confirmed: 'none' | 'stop' | 'ship' = 'none') => {
    if (!bot) return;
    setConfirm(null);
    const runs = new Set(t.runs);
    const running = [facts.live, ...facts.running, ...facts.queued.map((q) => q.run_id)].filter((r): r is string => !!r && runs.has(r));
    if (running.length > 0 && confirmed === 'none') {
      setConfirm({ kind: 'stop', thread: t });
      return;
    }
    if (bot.project?.git && confirmed === 'none') {
      try {
        const pending = readCodePending(await botsCall('bots_code_pending', { id: bot.id })).find((c) => runs.has(c.run_id));
        if (pending) {
          setConfirm({ kind: 'ship', thread: t, branch: pending.branch });
          return;
        }
      } catch {
        /* without the answer, nothing is known to be lost */
      }
    }
    await Promise.allSettled(running.map((run_id) => botsCall('bots_stop', { run_id })));
    const wasPinned = isPinned(t);
    const wasOpen = focused === t.run;
    setClosedNow((c) => ({ ...c, ...Object.fromEntries(t.runs.map((r) => [r, Date.now()])) }));
    if (wasOpen) open(null);
    mark('unread', runsOf(t), null);
    if (wasPinned) mark('pins', runsOf(t), null);
    if ((await route('bots_task_close', { id: bot.id, runs: runsOf(t) })) && running.length === 0) {
      toast('Thread closed', { label: 'Undo', run: () => void reopen(t, wasPinned, wasOpen) });
    }
  };

  // ---- read marks ------------------------------------------------------------------

  const reading = useRef(new Set<string>());
  useEffect(() => {
    if (!bot || !onChat || !seen || openThread === 'new') return;
    const targets = threads.filter((t) => threadEntry(maps.unread, t.runs) !== undefined && (focused === null || t.run === focused));
    for (const t of targets) {
      const key = [...t.runs].sort().join(',');
      if (reading.current.has(key)) continue;
      reading.current.add(key);
      mark('unread', t.runs, null);
      botsCall('bots_thread_unread', { id: bot.id, runs: t.runs, on: false })
        .catch(() => {})
        .finally(() => {
          reading.current.delete(key);
          void home.loadOverview();
        });
    }
  }, [bot, onChat, seen, openThread, threads, maps.unread, focused, mark, home]);

  // ---- waking ----------------------------------------------------------------------------

  const wakingDone = useRef(new Set<string>());
  useEffect(() => {
    if (!bot) return;
    for (const { thread: t, setAt } of divided.toWake) {
      const key = `${bot.id}:${t.run}:${setAt}`;
      if (wakingDone.current.has(key)) continue;
      wakingDone.current.add(key);
      const wasFocused = t.run === focused;
      // The local change follows the call: a wake is never sent twice for one snooze.
      void botsCall('bots_thread_snooze', { id: bot.id, runs: t.runs, on: false })
        .catch(() => {})
        .finally(() => {
          mark('snooze', t.runs, null);
          if (!wasFocused) setWoken((w) => new Set([...w, t.run]));
        });
    }
  }, [bot, divided.toWake, focused, mark, setWoken]);

  // ---- notifications ---------------------------------------------------------------------

  const prevOverview = useRef<Overview | null>(null);
  const handled = useRef(new Set<string>());
  const onOverview = useEffectEvent((o: { bots: Record<string, ThreadSummary[]>; at: number }) => {
    const next = asOverview(o.bots, o.at);
    const prev = prevOverview.current;
    prevOverview.current = next;
    const looking: LookingAt =
      windowSeen() && onChat && activeId && openThread !== 'new' ? { bot: activeId, run: focused, runs: openThread ? openThread.runs : [] } : null;
    const events = overviewEvents(prev, next, handled.current, looking);
    if (events.length === 0) return;
    for (const e of events) {
      if (e.event === 'resumed') continue;
      botsCall('bots_thread_unread', { id: e.bot, runs: e.runs, on: true }).catch(() => {});
      if (e.bot === activeId) mark('unread', e.runs, Date.now());
    }
    const prefs = readPrefs(readString(STORAGE_KEYS.botsNotifyPrefs), readString(STORAGE_KEYS.botsNotify));
    const names = (id: string) => list.bots.find((b) => b.id === id)?.name ?? null;
    sendNotices(noticesFor(events, prefs, names), prefs.sound).catch(() => {
      /* a failed notification is not tried again */
    });
  });
  const subscribe = home.onOverview;
  useEffect(() => subscribe((o) => onOverview(o)), [subscribe]);

  return {
    threads, divided, maps, woken, settleDays, now, confirm, setConfirm, bot, focused,
    open, pin, keep, rename, snooze, unsnooze, close, reopen,
    isPinned,
  };
}

export type ThreadsState = ReturnType<typeof useThreads>;
