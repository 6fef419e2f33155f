import type { Obj } from '../../lib/json';

// Following a running answer: long polls of `bots_wait` for one run, each
// event handed to the home, at most one follower per run and at most 400
// calls per follower, so a run that never ends cannot poll forever.

export const MAX_WAIT_CALLS = 400;
export const WAIT_MS = 8000;
export const RETRY_MS = 1500;

export interface RunEvent {
  seq: number;
  type: string;
  data: Obj;
}

export interface FollowHooks {
  wait(args: { run_id: string; after: number; wait_ms: number }): Promise<{ events: RunEvent[]; active: boolean }>;
  /** One event, in order. */
  onEvent(runId: string, event: RunEvent): void;
  /** After a reply holding an event that changes the stored messages. */
  onReloadNeeded(runId: string): void;
  /** When the follower stops, for whatever reason. */
  onEnd(runId: string): void;
  sleep?: (ms: number) => Promise<void>;
}

const RELOADING = new Set(['start', 'step', 'approval', 'end', 'title']);

export class Followers {
  private running = new Set<string>();
  private stopped = false;

  constructor(private hooks: FollowHooks) {}

  isFollowing(runId: string): boolean {
    return this.running.has(runId);
  }

  /** Start following `runId` unless a follower already does. */
  follow(runId: string | null | undefined): void {
    if (!runId || this.stopped || this.running.has(runId)) return;
    this.running.add(runId);
    void this.loop(runId).finally(() => {
      this.running.delete(runId);
      if (!this.stopped) this.hooks.onEnd(runId);
    });
  }

  /** Stop every follower after its current call (the home is gone). */
  stopAll(): void {
    this.stopped = true;
  }

  private async loop(runId: string): Promise<void> {
    const sleep = this.hooks.sleep ?? ((ms) => new Promise<void>((ok) => setTimeout(ok, ms)));
    let after = 0;
    for (let calls = 0; calls < MAX_WAIT_CALLS && !this.stopped; calls++) {
      let reply;
      try {
        reply = await this.hooks.wait({ run_id: runId, after, wait_ms: WAIT_MS });
      } catch {
        await sleep(RETRY_MS);
        continue;
      }
      if (this.stopped) return;
      let reload = false;
      for (const ev of reply.events) {
        if (ev.seq > after) after = ev.seq;
        this.hooks.onEvent(runId, ev);
        if (RELOADING.has(ev.type)) reload = true;
      }
      if (reload) this.hooks.onReloadNeeded(runId);
      if (!reply.active && reply.events.length === 0) return;
    }
  }
}

/** Live text, thinking and status per message id, as events arrive. */
export interface LiveState {
  current: Record<string, string>;
  text: Record<string, string>;
  thinking: Record<string, string>;
  status: Record<string, { text: string; botSet: unknown; needs: unknown; at: number }>;
}

export const emptyLive = (): LiveState => ({ current: {}, text: {}, thinking: {}, status: {} });

/** The live state after one event of `runId`; `active` says whether the run's bot is the active one. */
export function applyEvent(live: LiveState, runId: string, ev: RunEvent, active: boolean, now = Date.now()): LiveState {
  const str = (v: unknown) => (typeof v === 'string' ? v : '');
  if (ev.type === 'start') {
    const raw = ev.data.message_id;
    const mid = typeof raw === 'number' && Number.isFinite(raw) ? String(raw) : str(raw);
    return mid ? { ...live, current: { ...live.current, [runId]: mid } } : live;
  }
  const mid = live.current[runId] ?? runId;
  switch (ev.type) {
    case 'text':
      return { ...live, text: { ...live.text, [mid]: (live.text[mid] ?? '') + str(ev.data.delta) } };
    case 'text_reset':
      return { ...live, text: { ...live.text, [mid]: str(ev.data.text) } };
    case 'thinking':
      return { ...live, thinking: { ...live.thinking, [mid]: (live.thinking[mid] ?? '') + str(ev.data.delta) } };
    case 'status':
      if (!active) return live;
      return { ...live, status: { ...live.status, [mid]: { text: str(ev.data.text), botSet: ev.data.bot_set, needs: ev.data.needs_you, at: now } } };
    default:
      return live;
  }
}

/** Drop a finished run's live text and thinking. */
export function dropRun(live: LiveState, runId: string): LiveState {
  const mid = live.current[runId] ?? runId;
  const without = <T,>(m: Record<string, T>, k: string) => {
    const { [k]: _gone, ...rest } = m;
    return rest;
  };
  return { current: without(live.current, runId), text: without(live.text, mid), thinking: without(live.thinking, mid), status: without(live.status, mid) };
}
