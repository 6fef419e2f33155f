import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { botsCall } from '../../api/bots';
import { errorText } from '../../api/call';
import { readChatModelView, readOk, readSendReply, type Bot, type BotMessage, type RunState } from '../../api/replies/bots';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { platformWords } from '../../lib/platform';
import { useGrowToContent } from '../../lib/useGrowToContent';
import { useNow } from '../../lib/useNow';
import { Button } from '../../ui';
import { askFrom } from './chat/asks';
import { CiteBar } from './chat/CiteBar';
import { ChatKeys } from './chat/Shortcuts';
import { EmptyChat } from './chat/EmptyChat';
import { MessageFiles } from './chat/Files';
import { outputRun } from './chat/outputs';
import { useReplyStyle } from './chat/prefs';
import { isAskBot } from './chat/steps';
import { durationWords, resetWhen } from './chat/text';
import { arrange, keying, needsAnswer } from './threads/model';
import { copyLine, decisionWords, layout, limitCard, moreWorking, retryModels, rewindError, rewindOffer, waitingOf, workingStatus, type Waiting } from './chat/timeline';
import { attachmentNames, BotBody, RoutineView, SessionNote, splitQuotes, StepChips as Steps, Thinking, tookLine, type BodyContext } from './chat/views';
import type { LiveState } from './follow';
import { shipPlaces } from './ship/ship';
import type { OpenThread, Toaster } from './useBotsHome';
import './chat/chat.css';

// The conversation with the active bot, newest at the bottom: messages laid
// out by thread, what works now, and the messages that wait. Texts from bots
// are Markdown drawn safely, never raw markup.

/** Places other pieces of the home fill in: approval, content, choice and email cards, and the ship panel. */
export interface ChatSlots {
  approval?: (m: BotMessage) => ReactNode;
  content?: (m: BotMessage) => ReactNode;
  choice?: (m: BotMessage, inline: boolean) => ReactNode;
  email?: (m: BotMessage) => ReactNode;
  handoff?: (m: BotMessage) => ReactNode;
  ship?: (run: string) => ReactNode;
  /** Other bots' approvals that came from this bot's runs; each card carries `data-approval-id` (a hand-off's "Review and approve" looks for it). */
  otherApprovals?: () => ReactNode;
}

export interface MessageListProps {
  messages: BotMessage[];
  live: LiveState;
  runstate: RunState | null;
  bot: Bot | null;
  bots: Bot[];
  working: boolean;
  openThread: OpenThread;
  /** Sends again the question the failed card `card` answered. */
  onRetry: (card: BotMessage) => void;
  onSetUp: () => void;
  onSend: (text: string) => void;
  onFollow: (botId: string, runId: string | null) => void;
  onReload: () => void;
  onDraft: (text: string) => void;
  onBackToMain?: () => void;
  /** Opens a thread of another bot (the one that asked this bot for something). */
  onOpenThread?: (bot: string, run: string) => void;
  toast: Toaster;
  slots?: ChatSlots;
}

/**
 * The id an answer that is only live so far stands under: below zero, so it never meets a stored
 * message's id, and the same on every render, so its details and scroll state stay put.
 */
export function liveOnlyId(key: string): number {
  if (/^\d{1,15}$/.test(key)) return -Number(key) - 1;
  let h = 0;
  for (const c of key) h = (Math.imul(h, 31) + c.charCodeAt(0)) | 0;
  return -(Math.abs(h) + 1) - 1e15;
}

/**
 * Stored messages with the live text laid over them, and answers that are only live so far added.
 * The live maps are keyed by a message id written as text, or by the run while its message is unknown.
 */
export function withLive(messages: BotMessage[], live: LiveState, now: number): { list: BotMessage[]; liveText: Record<number, string>; liveThinking: Record<number, string> } {
  const byId = new Map(messages.map((m) => [String(m.id), m]));
  const liveText: Record<number, string> = {};
  const liveThinking: Record<number, string> = {};
  const extra: BotMessage[] = [];
  const mids = new Set([...Object.keys(live.text), ...Object.keys(live.thinking)]);
  const runOf = new Map(Object.entries(live.current).map(([run, mid]) => [mid, run]));
  for (const mid of mids) {
    const stored = byId.get(mid);
    let target: BotMessage | null = stored && stored.role !== 'user' ? stored : null;
    if (!target) {
      // Live text named by the question it answers, or not stored yet: shown as the answer being written.
      const run = runOf.get(mid) ?? (stored ? stored.data.run_id ?? stored.run_id : null) ?? mid;
      const already = messages.find((m) => m.role === 'bot' && m.run_id === run && m.data.streaming === true);
      // Its run finds its thread as any answer's does: through the question that started the run.
      target = already ?? { id: liveOnlyId(mid), role: 'bot', kind: null, text: '', bot_id: null, run_id: run, created_at: now, data: { streaming: true } };
      if (!already) extra.push(target);
    }
    const t = live.text[mid] ?? '';
    const th = live.thinking[mid] ?? '';
    if (t.length > (liveText[target.id] ?? target.text).length) liveText[target.id] = t;
    if (th.length > (liveThinking[target.id] ?? target.data.thinking ?? '').length) liveThinking[target.id] = th;
  }
  return { list: extra.length > 0 ? [...messages, ...extra] : messages, liveText, liveThinking };
}

const streamingOf = (m: BotMessage) => m.data.streaming === true && !m.data.status;

function ErrorCard({ m, bot, onRetry, onSetUp, onCancelRetry, onContinue, onRetryNow, now }: {
  m: BotMessage;
  bot: Bot | null;
  onRetry: () => void;
  onSetUp: () => void;
  onCancelRetry: () => Promise<void>;
  onContinue: (ai: string, paused: boolean) => Promise<void>;
  onRetryNow: () => Promise<boolean>;
  now: number;
}) {
  const [busy, setBusy] = useState<string | null>(null);
  // A retry the server took keeps "Try now" off until the poll brings the message back.
  const [taken, setTaken] = useState(false);
  const e = m.data.error;
  const run = async (what: string, act: () => Promise<unknown>) => {
    setBusy(what);
    try {
      await act();
    } finally {
      setBusy(null);
    }
  };
  if (e?.code === 'usage_limit' && (e.message || e.failover || m.data.retried === true)) {
    const card = limitCard(m, now);
    if (card.line) return <p className="msg-limit-line muted">{card.line}</p>;
    return (
      <div className="msg-error msg-limit" role="group" aria-label="Plan limit">
        <p>{card.message}</p>
        {card.note && <p className="muted">{card.note}</p>}
        <div className="msg-actions">
          {card.pending && (
            <Button disabled={busy !== null} onClick={() => void run('cancel', onCancelRetry)}>
              {"Don't resume"}
            </Button>
          )}
          {card.offer && (
            <Button disabled={busy !== null} onClick={() => void run('move', () => onContinue(card.offer!.ai, card.pending))}>
              {busy === 'move' ? 'Moving' : `Continue on ${card.offer.name}`}
            </Button>
          )}
          <Button variant="primary" disabled={busy !== null || taken} onClick={() => void run('now', async () => (card.pending ? setTaken(await onRetryNow()) : onRetry()))}>
            Try now
          </Button>
        </div>
      </div>
    );
  }
  const retryAt = m.data.retry_at ?? null;
  const pending = e?.code === 'usage_limit' && retryAt !== null && m.data.retry_cancelled !== true && m.data.retried !== true;
  return (
    <div className="msg-error" role="group" aria-label="Error">
      <p>{e?.message ?? (e?.code === 'usage_limit' ? 'Hit the plan limit.' : 'Something went wrong.')}</p>
      {pending ? <p className="muted">{`I'll send it again by myself at ${resetWhen(retryAt, now)}.`}</p> : e?.hint && <p className="muted">{e.hint}</p>}
      <div className="msg-actions">
        {pending && (
          <Button disabled={busy !== null} onClick={() => void run('cancel', onCancelRetry)}>
            {"Don't send it again"}
          </Button>
        )}
        {(e?.action === 'install' || e?.action === 'signin') && <Button onClick={onSetUp}>Set up Claude</Button>}
        {e?.action === 'retry' && m.data.retried !== true && <Button onClick={onRetry}>Try again</Button>}
        {e?.action === 'retry' && m.data.retried === true && <p className="muted">Tried again below.</p>}
      </div>
      {e?.code === 'model_unsupported' && e.ai && bot && <ModelRetry botId={bot.id} ai={e.ai} onRetry={onRetry} />}
    </div>
  );
}

// After an unsupported-model error: the failing AI's first models, one click
// to switch this bot to one and send again.
function ModelRetry({ botId, ai, onRetry }: { botId: string; ai: string; onRetry: () => void }) {
  const [models, setModels] = useState<{ id: string; label: string }[]>([]);
  const [busy, setBusy] = useState<string | null>(null);
  const [line, setLine] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    botsCall('bots_ai_models', { bot_id: botId }).then(
      (r) => current && setModels(retryModels(readChatModelView(r), ai)),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [botId, ai]);
  if (models.length === 0) return null;
  const pick = async (model: string) => {
    setBusy(model);
    try {
      await botsCall('bots_ai_choose', { bot_id: botId, ai, model, as_bot_default: false });
      // The message box's chooser shows the model now answering.
      raise(WINDOW_EVENTS.modelChosen, { botId });
      onRetry();
    } catch (e) {
      setLine(errorText(e) || 'That model could not be picked.');
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="msg-models">
      <p>Models your plan accepts:</p>
      <div className="msg-actions">
        {models.map((m) => (
          <Button key={m.id} disabled={busy !== null} onClick={() => void pick(m.id)}>
            {busy === m.id ? 'Switching' : m.label}
          </Button>
        ))}
      </div>
      {line && <p role="alert">{line}</p>}
    </div>
  );
}

function RewindEditor({ initial, mod, onCancel, onSend }: { initial: string; mod: string; onCancel: () => void; onSend: (text: string) => Promise<string | null> }) {
  const [text, setText] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const box = useGrowToContent(text, 280);
  useEffect(() => {
    const el = box.current;
    if (el) {
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }
  }, [box]);
  const send = async () => {
    const t = text.trim();
    if (!t || busy) return;
    setBusy(true);
    const err = await onSend(t);
    setBusy(false);
    setError(err);
  };
  return (
    <div className="msg-rewind">
      <label className="sr-only" htmlFor="rewind-text">
        Edit your message
      </label>
      <textarea
        id="rewind-text"
        ref={box}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          } else if (e.key === 'Enter' && (mod === 'Cmd' ? e.metaKey : e.ctrlKey)) {
            e.preventDefault();
            void send();
          }
        }}
      />
      <p className="muted">This replaces what came after it in this task.</p>
      {error && <p role="alert">{error}</p>}
      <div className="msg-actions">
        <Button onClick={onCancel}>Cancel</Button>
        <Button variant="primary" disabled={busy || !text.trim()} onClick={() => void send()}>
          Send again
        </Button>
      </div>
    </div>
  );
}

function WaitingRow({ w, liveRun, act }: { w: Waiting; liveRun: boolean; act: (action: 'steer' | 'edit' | 'cancel' | 'separate', text?: string) => Promise<void> }) {
  const [editing, setEditing] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const m = w.message;
  const files = m.data.attachments ?? [];
  const separate = w.folded && m.data.suggest_separate === true;
  const run = async (action: 'steer' | 'edit' | 'cancel' | 'separate', text?: string) => {
    setBusy(true);
    try {
      await act(action, text);
    } finally {
      setBusy(false);
    }
  };
  const save = () => {
    const t = (editing ?? '').trim();
    if (!t) return;
    setEditing(null);
    void run('edit', t);
  };
  return (
    <li className="waiting-row">
      {editing !== null ? (
        <textarea
          aria-label="Edit the waiting message"
          rows={2}
          value={editing}
          autoFocus
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              save();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              setEditing(null);
            }
          }}
        />
      ) : (
        <p className="waiting-text">
          {m.text}
          {files.length > 0 && <span className="muted">{` ${attachmentNames(files)}`}</span>}
        </p>
      )}
      <p className="muted waiting-note">
        {separate ? 'Looks like a separate question.' : w.folded ? 'Waiting. The bot reads it when this answer ends.' : 'Waiting. Runs after the current task.'}
      </p>
      <div className="msg-actions">
        {editing !== null ? (
          <>
            <Button onClick={() => setEditing(null)}>Cancel</Button>
            <Button variant="primary" disabled={!editing.trim()} onClick={save}>
              Save
            </Button>
          </>
        ) : (
          <>
            {(w.folded || liveRun) && (
              <Button disabled={busy} title="Stop the current answer and carry on with this" onClick={() => void run('steer')}>
                Send now
              </Button>
            )}
            <Button disabled={busy} onClick={() => setEditing(m.text)}>
              Edit
            </Button>
            <Button disabled={busy} onClick={() => void run('cancel')}>
              Remove
            </Button>
            {w.folded && (
              <Button variant={separate ? 'primary' : 'secondary'} disabled={busy} onClick={() => void run('separate')}>
                Answer separately
              </Button>
            )}
          </>
        )}
      </div>
    </li>
  );
}

export function MessageList(props: MessageListProps) {
  const { messages, live, runstate, bot, bots, working, openThread, slots = {} } = props;
  const style = useReplyStyle();
  const now = useNow(working ? 1000 : 60_000);
  const scroller = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const [editing, setEditing] = useState<number | null>(null);
  const mod = platformWords().modifier;

  // Answers not stored yet stand at the time they were first seen, not at each tick.
  const [firstSeen] = useState(() => Date.now());
  const { list, liveText, liveThinking } = useMemo(() => withLive(messages, live, firstSeen), [messages, live, firstSeen]);
  const { keys, aliased } = useMemo(() => keying(list), [list]);
  const focused = useMemo(() => {
    if (openThread === 'new') return [];
    if (openThread === null) return arrange(list, keys);
    const runs = new Set([openThread.run, ...openThread.runs]);
    return list.filter((m) => {
      const k = keys.get(m.id);
      return k != null && runs.has(k);
    });
  }, [list, keys, openThread]);
  const waiting = useMemo(() => waitingOf(focused, runstate), [focused, runstate]);

  const busyRuns = useMemo(
    () => new Set([...(runstate?.live ? [runstate.live.run_id] : []), ...(runstate?.running.map((r) => r.run_id) ?? []), ...(runstate?.queued.map((q) => q.run_id) ?? [])]),
    [runstate],
  );
  const queuedRuns = useMemo(() => new Set(runstate?.queued.map((q) => q.run_id) ?? []), [runstate]);
  const busyKeys = useMemo(() => {
    const out = new Set<string>();
    for (const m of list) {
      const k = keys.get(m.id);
      const runs = [m.run_id, m.data.run_id];
      if (k && runs.some((r) => r && busyRuns.has(r))) out.add(k);
    }
    for (const r of busyRuns) out.add(r);
    return out;
  }, [list, keys, busyRuns]);
  const hasShip = !!slots.ship;
  const shipAfter = useMemo(() => (hasShip ? shipPlaces(focused, keys, waiting, busyKeys, streamingOf) : undefined), [hasShip, focused, keys, waiting, busyKeys]);
  const items = useMemo(() => layout(focused, waiting, now, undefined, shipAfter), [focused, waiting, now, shipAfter]);

  // Keep the newest in view when the pane was at its bottom; a new bot or thread always starts there.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && atBottom.current) el.scrollTop = el.scrollHeight;
  });
  useLayoutEffect(() => {
    atBottom.current = true;
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [bot?.id, openThread]);
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => {
      if (atBottom.current) el.scrollTop = el.scrollHeight;
    });
    for (const child of Array.from(el.children)) ro.observe(child);
    ro.observe(el);
    return () => ro.disconnect();
  });

  const ctxFor = (m: BotMessage): BodyContext => {
    const streaming = streamingOf(m);
    return {
      style,
      botId: bot?.id ?? null,
      botName: bot?.name ?? null,
      folder: bot?.folder ?? null,
      outputRun: streaming ? null : outputRun(m),
      onSend: props.onSend,
      inlineChoice: slots.choice ? (x) => slots.choice!(x, true) : undefined,
    };
  };

  // ---- actions ----------------------------------------------------------------

  const queueAction = async (m: BotMessage, action: 'steer' | 'edit' | 'cancel' | 'separate', text?: string) => {
    if (!bot) return;
    try {
      const r = readSendReply(await botsCall('bots_queue_action', { id: bot.id, message_id: m.id, action, ...(action === 'edit' ? { text } : {}) }));
      if (r.runId) props.onFollow(bot.id, r.runId);
      if (action === 'cancel') props.toast('Cancelled.');
      if (r.steerFallback) props.toast("Queued. This bot can't be redirected mid-answer.");
    } catch (e) {
      props.toast(errorText(e));
    }
    props.onReload();
  };

  const rewind = async (m: BotMessage, text: string): Promise<string | null> => {
    if (!bot) return null;
    try {
      const r = readSendReply(await botsCall('bots_send', { id: bot.id, text, rewind_from: m.id }));
      raise(WINDOW_EVENTS.rewound, { botId: bot.id, run: r.runId, message: r.message });
      setEditing(null);
      return null;
    } catch (e) {
      return rewindError(errorText(e));
    }
  };

  const cardActions = (m: BotMessage) => ({
    onCancelRetry: async () => {
      await botsCall('bots_cancel_retry', { message_id: m.id }).catch((e: unknown) => props.toast(errorText(e)));
      props.onReload();
    },
    onRetryNow: async () => {
      const ok = readOk(await botsCall('bots_retry_now', { message_id: m.id }).catch(() => null));
      if (ok) props.onReload();
      return ok;
    },
    onContinue: async (ai: string, paused: boolean) => {
      const r = bot ? await botsCall('bots_continue_on', { message_id: m.id, paused, bot_id: bot.id, ai }).catch(() => null) : null;
      if (readOk(r)) props.onReload();
      else props.onRetry(m);
    },
  });

  // ---- drawing -------------------------------------------------------------------

  const drawUser = (m: BotMessage) => {
    const files = m.data.attachments ?? [];
    const ask = askFrom(m, bots);
    if (ask) {
      const open = ask.open;
      return (
        <div className="msg msg-asked" data-mid={m.id}>
          <p className="msg-asked-head">{`${ask.name} asked`}</p>
          <div className="msg-bubble">{ask.text}</div>
          {open && props.onOpenThread && (
            <Button variant="ghost" title={`Open the thread in ${ask.name} that asked for this`} onClick={() => props.onOpenThread!(open.bot, open.run)}>
              {`Open ${ask.name}'s thread`}
            </Button>
          )}
        </div>
      );
    }
    const { quotes, rest } = splitQuotes(m.text);
    const threads = m.data.context_threads ?? [];
    const offer = rewindOffer(m, keys, aliased, busyKeys);
    return (
      <div className="msg msg-user" data-mid={m.id} data-queued={(!!m.data.run_id && queuedRuns.has(m.data.run_id)) || undefined}>
        {files.length > 0 && (bot ? <MessageFiles input={{ text: '', attachments: files, folder: bot.folder, run: null }} botName={bot.name} /> : <p className="muted">{files.map((f) => f.split(/[/\\]/).pop()).join(', ')}</p>)}
        {(quotes.length > 0 || threads.length > 0) && (
          <div className="msg-quotes">
            {quotes.map((q, i) => (
              <blockquote key={i}>{q}</blockquote>
            ))}
            {threads.map((t, i) => (
              <span key={i} className="chip">
                {(t.title || 'Thread').slice(0, 40)}
              </span>
            ))}
          </div>
        )}
        {editing === m.id ? (
          <RewindEditor initial={m.text} mod={mod} onCancel={() => setEditing(null)} onSend={(t) => rewind(m, t)} />
        ) : (
          rest && <div className="msg-bubble">{rest}</div>
        )}
        {offer !== 'no' && editing !== m.id && (
          <button
            type="button"
            className="msg-edit"
            aria-disabled={offer === 'busy'}
            title={offer === 'busy' ? 'Wait for the bot to finish, or stop it first.' : 'Edit from here'}
            onClick={() => offer === 'yes' && setEditing(m.id)}
          >
            Edit
          </button>
        )}
        {m.data.cancelled === true && <p className="muted">Cancelled. It was not sent to the bot.</p>}
        {m.data.dropped === true && <p className="muted">Stopped before this was answered.</p>}
      </div>
    );
  };

  const drawBot = (m: BotMessage) => {
    const streaming = streamingOf(m);
    const text = liveText[m.id] ?? m.text;
    const thinking = liveThinking[m.id] ?? m.data.thinking ?? '';
    const ctx = ctxFor(m);
    const hasError = !!m.data.error;
    if (m.kind === 'error' || (hasError && !text)) {
      return (
        <div className="msg msg-bot" data-mid={m.id}>
          <ErrorCard m={m} bot={bot} onRetry={() => props.onRetry(m)} onSetUp={props.onSetUp} {...cardActions(m)} now={now} />
        </div>
      );
    }
    const steps = m.data.steps ?? [];
    const handoff = m.run_id && steps.some((s) => isAskBot(s.name)) ? slots.handoff?.(m) : null;
    const took = !streaming ? tookLine(m) : null;
    const choice = m.data.choice ?? null;
    const inline = !!choice && !!m.data.brief;
    const body = (
      <>
        {thinking && style !== 'quiet' && <Thinking m={m} text={thinking} streaming={streaming} style={style} />}
        {streaming && style !== 'quiet' && <Steps steps={steps} />}
        {handoff}
        <BotBody m={m} text={text} streaming={streaming} ctx={ctx} />
        {!streaming && m.data.model_note && <p className="muted msg-note">{m.data.model_note}</p>}
        {took && (
          <p className="muted msg-took" title={m.data.ai ? 'Answered by …' : 'From start to finished reply'}>
            {took}
          </p>
        )}
        {hasError && <ErrorCard m={m} bot={bot} onRetry={() => props.onRetry(m)} onSetUp={props.onSetUp} {...cardActions(m)} now={now} />}
        {choice && !inline && slots.choice?.(m, false)}
        {m.data.email && slots.email?.(m)}
      </>
    );
    return (
      <div className="msg msg-bot" data-mid={m.id} data-streaming={streaming || undefined}>
        {m.kind === 'routine' ? (
          <RoutineView m={m} streaming={streaming} now={now}>
            {body}
          </RoutineView>
        ) : (
          body
        )}
      </div>
    );
  };

  const drawMessage = (m: BotMessage) => {
    // "Try again" sent the question above once more: it shows once, with its answers after it.
    if (m.role === 'user') return m.data.retry_of ? null : drawUser(m);
    if (m.role === 'system' && m.data.marker === 'session') return <SessionNote m={m} />;
    // A card of its own sits in the chat column like any bot message.
    if (m.kind === 'content' || m.kind === 'approval') {
      const card = (m.kind === 'content' ? slots.content : slots.approval)?.(m) ?? null;
      return (
        card && (
          <div className="msg msg-bot" data-mid={m.id}>
            {card}
          </div>
        )
      );
    }
    if (m.kind === 'note') {
      return (
        <div className="msg msg-bot msg-notice" data-mid={m.id}>
          <p>{m.text}</p>
          {m.data.settings && <Button onClick={() => raise(WINDOW_EVENTS.openSettings, { section: m.data.settings })}>Settings</Button>}
        </div>
      );
    }
    return drawBot(m);
  };

  // ---- the working line -------------------------------------------------------------

  const streamingMsg = [...focused].reverse().find(streamingOf) ?? null;
  const runRef = (() => {
    const run = streamingMsg?.run_id ?? runstate?.live?.run_id ?? null;
    const all = [...(runstate?.live ? [runstate.live] : []), ...(runstate?.running ?? []), ...(runstate?.asks ?? [])];
    return all.find((r) => r.run_id === run) ?? all[0] ?? null;
  })();
  const liveMid = runRef ? live.current[runRef.run_id] : undefined;
  const status = liveMid ? live.status[liveMid] : undefined;
  const liveThreads = new Set([...busyRuns].filter((r) => runstate?.live?.run_id === r || runstate?.running.some((x) => x.run_id === r)));
  const others = openThread && openThread !== 'new' ? [...liveThreads].filter((r) => r !== openThread.run && !openThread.runs.includes(r)).length : Math.max(0, liveThreads.size - 1);
  const queuedOnly = !streamingMsg && openThread && openThread !== 'new' && runstate?.queued.some((q) => q.run_id === openThread.run || openThread.runs.includes(q.run_id));
  const onlyHandoff = streamingMsg !== null && (streamingMsg.data.steps ?? []).some((s) => isAskBot(s.name) && s.status === 'running') && !status?.needs;
  let workLine: string | null = null;
  // A run held on the user's answer is not working: it neither says so nor counts the time.
  const held = waitsOnAnswer(list, keys, openThread === null ? null : openThread === 'new' ? undefined : openThread.run);
  if (held) workLine = 'Needs you · Waiting for your answer above';
  else if (working && !onlyHandoff) {
    const started = runRef?.started_at ?? streamingMsg?.created_at ?? now;
    const what = queuedOnly ? 'Waiting to start' : workingStatus(streamingMsg, status?.text || null, !!(streamingMsg && (liveText[streamingMsg.id] ?? streamingMsg.text)));
    const more = moreWorking(others);
    workLine = status?.needs ? `Needs you · ${what}` : `Working ${durationWords(now - started)} · ${what}${more ? ` · ${more}` : ''}`;
  }

  const copy = copyLine(focused, bot?.project?.home ?? null);
  const empty = focused.length === 0;
  return (
    <div
      className="chat-scroll"
      ref={scroller}
      onScroll={(e) => {
        const el = e.currentTarget;
        atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 120;
      }}
    >
      {empty && openThread === 'new' && bot ? (
        <div className="chat-empty">
          <p>{`New thread. What should ${bot.name} work on? It starts right away, even while other threads run.`}</p>
          {props.onBackToMain && <Button onClick={props.onBackToMain}>Back to the main chat</Button>}
        </div>
      ) : empty && bot && messages.length === 0 ? (
        <EmptyChat bot={bot} onStarter={props.onDraft} />
      ) : (
        <div className="chat-list" role="log" aria-label="Messages">
          {copy && (
            <p className="chat-copy muted" title={copy.title}>
              {copy.text}
            </p>
          )}
          {items.map((item) => {
            if (item.type === 'day') return <p key={item.key} className="chat-day">{item.text}</p>;
            if (item.type === 'approvals') return <ApprovalsLine key={item.key} messages={item.messages} text={item.text} />;
            if (item.type === 'ship') return <div key={item.key}>{slots.ship?.(item.run)}</div>;
            return <div key={item.key}>{drawMessage(item.message)}</div>;
          })}
          {slots.otherApprovals?.()}
          {workLine && (
            <p className="chat-working" role="status">
              <span className="chat-working-dot" aria-hidden="true" />
              {workLine}
            </p>
          )}
          {waiting.size > 0 && (
            <ul className="waiting-rows" aria-label="Waiting messages">
              {[...waiting.values()].map((w) => (
                <WaitingRow key={w.message.id} w={w} liveRun={!!runstate?.live} act={(a, t) => queueAction(w.message, a, t)} />
              ))}
            </ul>
          )}
        </div>
      )}
      <CiteBar container={scroller} />
      <ChatKeys />
    </div>
  );
}

/**
 * Whether a thread waits on the user's answer: something after its newest question still
 * asks for one. `thread` null means the main chat, whose thread is that of its last message.
 */
export function waitsOnAnswer(messages: readonly BotMessage[], keys: ReadonlyMap<number, string | null>, thread: string | null | undefined): boolean {
  if (thread === undefined) return false;
  const key = thread ?? (messages.length > 0 ? (keys.get(messages[messages.length - 1]!.id) ?? null) : null);
  if (key === null) return false;
  const mine = messages.filter((m) => keys.get(m.id) === key);
  const newestAsk = mine.map((m) => m.role).lastIndexOf('user');
  return mine.some((m, i) => i >= newestAsk && m.role !== 'user' && needsAnswer(m));
}

function ApprovalsLine({ messages, text }: { messages: BotMessage[]; text: string }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="chat-approvals">
      <button type="button" className="msg-fold muted" aria-expanded={open} onClick={() => setOpen(!open)}>
        {text}
      </button>
      {open && (
        <ul>
          {messages.map((m) => (
            <li key={m.id}>
              <strong>{m.approval?.title ?? m.approval?.label ?? m.text}</strong> <span className="muted">{decisionWords(m)}</span>
              {(m.approval?.command ?? m.approval?.summary) && <code>{m.approval?.command ?? m.approval?.summary}</code>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
