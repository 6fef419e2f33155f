import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from 'react';
import { botsCall } from '../../api/bots';
import { errorText } from '../../api/call';
import { readAttach, type Attached, type Bot } from '../../api/replies/bots';
import { readThink, readThreadPicks, readThreadPreview } from '../../api/replies/botsHome';
import { useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { platform, platformWords } from '../../lib/platform';
import { useGrowToContent } from '../../lib/useGrowToContent';
import { useNow } from '../../lib/useNow';
import { readJson, STORAGE_KEYS, writeJson } from '../../lib/storage';
import { CHAT_KEYS, readBusyMode, store } from '../../model/chatPrefs';
import { fileAddress, KIND_LABELS, kindOf, sizeText, type FileKind } from '../../model/fileAddress';
import { readTextHead } from '../../model/fileRefs';
import { inShell, shellDialog } from '../../shell/bridge';
import { onFileDrag } from '../../shell/dragDrop';
import { Icon, IconButton, Switch } from '../../ui';
import {
  addFiles, addQuote, addThreadRef, attachmentNote, botSuggestions, draftKey, pdfPages, mentionQuery, messageText, overList, pastedPaths, pushStash,
  readStash, sendMode, stashEntry, stashLabel, takeMention, walkHistory, withDraft, MAX_DRAFT,
  type BusyMode, type Quote, type StashEntry, type ThreadRef,
} from './compose';
import { revealMessage } from './chat/reveal';
import { relTime } from './threads/ThreadList';
import { showPreview } from './viewer/open';
import { useVoice, VoiceButton } from './VoiceButton';

// The box where the user writes to the active bot: text, attachments, quotes,
// mentions, the stash and the history; queueing or steering while it works.

export interface ComposerProps {
  bot: Bot | null;
  bots: Bot[];
  working: boolean;
  liveStatus: string | null;
  threadKey: string;
  /** The chat screen's own words for an open or a new thread; null in the main chat. */
  placeholder?: string | null;
  history: string[];
  auto: { on: boolean; title: string; flip: (on: boolean) => void };
  modelChooser: ReactNode;
  railBox: () => DOMRect | null;
  dialogOpen: () => boolean;
  onSend: (text: string, paths: string[], mode: BusyMode | null, threads: ThreadRef[]) => Promise<boolean>;
  onStop: () => void;
  /** Ends a run that waits on a failing service with its card, to try again later. */
  onTryLater?: () => void;
  /** A model on this computer to switch to while the server is busy. */
  localOffer: { label: string; use: () => void } | null;
}

const readDrafts = () => {
  const d = readJson<unknown>(STORAGE_KEYS.drafts, {});
  return d && typeof d === 'object' && !Array.isArray(d) ? (d as Record<string, string>) : {};
};

const PREWARM_MS = 60_000;
const prewarmedAt = new Map<string, number>();

// Typing to a resting bot wakes it, at most once a minute per bot.
function prewarm(botId: string) {
  const now = Date.now();
  if (now - (prewarmedAt.get(botId) ?? 0) < PREWARM_MS) return;
  prewarmedAt.set(botId, now);
  botsCall('bots_prewarm', { id: botId }).catch(() => {});
}

export function Composer(props: ComposerProps) {
  const { bot, working, threadKey } = props;
  const p = platform();
  const words = platformWords(p);
  const mod = words.modifier;
  // The box belongs to one bot and thread (the home gives each its own box).
  const key = bot ? draftKey(bot.id, threadKey) : null;
  const [text, setText] = useState(() => (key ? readDrafts()[key] ?? '' : ''));
  const [files, setFiles] = useState<Attached[]>([]);
  const [quotes, setQuotes] = useState<Quote[]>([]);
  const [threads, setThreads] = useState<ThreadRef[]>([]);
  const [line, setLine] = useState<string | null>(null);
  const [busyMode, setBusyMode] = useState<BusyMode>(readBusyMode);
  const [stashOpen, setStashOpen] = useState<StashEntry[] | null>(null);
  const [stashAt, setStashAt] = useState(0);
  const [mention, setMention] = useState<{ query: string; marked: number; hidden: boolean } | null>(null);
  const [dragging, setDragging] = useState(false);
  // The ages of stashed entries and suggested threads.
  const now = useNow();
  const [think, setThink] = useState<{ available: boolean; on: boolean }>({ available: false, on: false });
  const walk = useRef<number | null>(null);
  const box = useGrowToContent(text, 200);
  const lineTimer = useRef<number | undefined>(undefined);

  const say = (t: string, ms = 4500) => {
    setLine(t);
    window.clearTimeout(lineTimer.current);
    lineTimer.current = window.setTimeout(() => setLine(null), ms);
  };
  useEffect(() => () => window.clearTimeout(lineTimer.current), []);

  const storeText = (t: string) => {
    const cut = t.slice(0, MAX_DRAFT);
    setText(cut);
    if (key) writeJson(STORAGE_KEYS.drafts, withDraft(readDrafts(), key, cut));
    if (bot && !working && cut.trim()) prewarm(bot.id);
  };
  // Words heard go in through the voice; every other change is the user's own.
  const voice = useVoice(text, storeText, say);
  const changeText = (t: string) => {
    voice.edited(t.slice(0, MAX_DRAFT));
    storeText(t);
  };

  // The Think switch shows only where the brain server offers it.
  useEffect(() => {
    if (!bot) return;
    let current = true;
    botsCall('bots_think').then(
      (r) => {
        const t = readThink(r);
        if (current) setThink({ available: t.available, on: t.on === true });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [bot]);
  const flipThink = (on: boolean) => {
    setThink((t) => ({ ...t, on }));
    botsCall('bots_think', { on }).then(
      (r) => setThink((t) => ({ ...t, on: readThink(r).on ?? on })),
      () => setThink((t) => ({ ...t, on: !on })),
    );
  };

  // The busy mode is shared by every box, in this window and others.
  const rereadMode = () => setBusyMode(readBusyMode());
  useWindowEvent(WINDOW_EVENTS.busyMode, rereadMode);
  useWindowEvent('storage', rereadMode);

  useWindowEvent(WINDOW_EVENTS.cite, (detail) => {
    const d = detail as { text?: unknown; mid?: unknown } | null;
    if (typeof d?.text !== 'string' || !d.text.trim()) return;
    setQuotes((q) => addQuote(q, d.text as string, typeof d.mid === 'string' ? d.mid : null));
    requestAnimationFrame(() => {
      const el = box.current;
      if (el) {
        el.focus();
        el.setSelectionRange(el.value.length, el.value.length);
      }
    });
  });

  // ---- attaching --------------------------------------------------------------

  const attach = async (paths: string[], data: { name: string; data: string }[]) => {
    if (!bot || (paths.length === 0 && data.length === 0)) return;
    try {
      const r = readAttach(await botsCall('bots_attach', { id: bot.id, paths, files: data }));
      setFiles((f) => addFiles(f, r.files));
      if (r.errors.length > 0) say(r.errors.join('. '));
    } catch (e) {
      say(errorText(e) || 'That file could not be attached.');
    }
  };
  // Drops read the newest attach through this, so a drop after a switch goes to the new bot.
  const attachRef = useRef(attach);
  useLayoutEffect(() => {
    attachRef.current = attach;
  });

  const pickFiles = async () => {
    if (!inShell()) {
      say('Attaching files works in the Norva app.', 2500);
      return;
    }
    try {
      const picked = await shellDialog.open({ multiple: true, directory: false });
      const paths = Array.isArray(picked) ? picked.filter((x): x is string => typeof x === 'string') : typeof picked === 'string' ? [picked] : [];
      await attachRef.current(paths, []);
    } catch {
      say('Attaching files works in the Norva app.', 2500);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = [...e.clipboardData.files].filter((f) => f.size > 0).slice(0, 10);
    if (pasted.length > 0) {
      e.preventDefault();
      void Promise.all(
        pasted.map(
          (f) =>
            new Promise<{ name: string; data: string }>((ok, fail) => {
              const r = new FileReader();
              r.onload = () => ok({ name: f.name === 'image.png' ? '' : f.name, data: typeof r.result === 'string' ? r.result : '' });
              r.onerror = () => fail(r.error);
              r.readAsDataURL(f);
            }),
        ),
      ).then((data) => attachRef.current([], data), () => say('That file could not be attached.'));
      return;
    }
    if (!inShell()) return;
    const raw = e.clipboardData.getData('text/uri-list') || e.clipboardData.getData('text/plain');
    const paths = pastedPaths(raw);
    if (paths) {
      e.preventDefault();
      void attachRef.current(paths, []);
    }
  };

  // Files dragged from the desktop: the overlay shows unless a dialog is open
  // or the pointer is over the bot list (a folder there makes a code bot).
  useEffect(
    () =>
      onFileDrag({
        enter: (_paths, at) => setDragging(!props.dialogOpen() && !overList(at, props.railBox(), window.devicePixelRatio)),
        over: (at) => setDragging(!props.dialogOpen() && !overList(at, props.railBox(), window.devicePixelRatio)),
        leave: () => setDragging(false),
        drop: (paths, at) => {
          setDragging(false);
          if (props.dialogOpen() || overList(at, props.railBox(), window.devicePixelRatio)) return;
          void attachRef.current(paths, []);
        },
      }),
    // The handlers read the newest props through the ref and the getters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  // ---- sending ------------------------------------------------------------------

  const hasContent = text.trim() !== '' || files.length > 0 || quotes.length > 0 || threads.length > 0;
  const clear = () => {
    changeText('');
    setFiles([]);
    setQuotes([]);
    setThreads([]);
  };

  const send = async (withModifier: boolean) => {
    const body = messageText(quotes, text);
    if (!body && files.length === 0) return;
    if (working && !hasContent) return;
    const mode = working ? sendMode(busyMode, withModifier) : null;
    const held = { text, files, quotes, threads };
    // What was heard so far goes with the message; the dictation ends with it.
    voice.drop();
    clear();
    const ok = await props.onSend(body, held.files.map((f) => f.path), mode, held.threads);
    if (!ok) {
      changeText(held.text);
      setFiles(held.files);
      setQuotes(held.quotes);
      setThreads(held.threads);
    }
  };

  // ---- the stash ------------------------------------------------------------------

  const bringBack = (entry: StashEntry, all: StashEntry[]) => {
    writeJson(STORAGE_KEYS.stash, all.filter((e) => e.id !== entry.id));
    setStashOpen(null);
    changeText(entry.text);
    setQuotes(entry.cites);
    setThreads(entry.threads);
    if (bot && entry.bot_id === bot.id) setFiles(entry.files);
    else void attachRef.current(entry.files.map((f) => f.path), []);
    box.current?.focus();
  };
  const stash = () => {
    if (!bot) return;
    if (hasContent) {
      const entry = stashEntry({ text, files, quotes, threads }, bot.id);
      try {
        window.localStorage.setItem(STORAGE_KEYS.stash, JSON.stringify(pushStash(readStash(readJson(STORAGE_KEYS.stash, [])), entry)));
      } catch {
        say('Could not stash that. Storage is full or blocked.');
        return;
      }
      clear();
      say(`Stashed. ${mod === 'Cmd' ? '⌘S' : 'Ctrl+S'} in an empty box brings it back.`);
      return;
    }
    if (stashOpen) {
      setStashOpen(null);
      return;
    }
    const all = readStash(readJson(STORAGE_KEYS.stash, []));
    if (all.length === 0) say('Nothing stashed yet.');
    else if (all.length === 1) bringBack(all[0]!, all);
    else {
      setStashAt(0);
      setStashOpen(all);
    }
  };

  const stashRef = useRef(stash);
  useLayoutEffect(() => {
    stashRef.current = stash;
  });

  const removeStashed = (entry: StashEntry) => {
    const rest = (stashOpen ?? []).filter((e) => e.id !== entry.id);
    writeJson(STORAGE_KEYS.stash, rest);
    setStashOpen(rest.length > 0 ? rest : null);
    setStashAt((i) => Math.min(i, Math.max(0, rest.length - 1)));
  };

  // Ctrl+S is caught before other handlers; another text field or a dialog keeps it.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      const modOn = p === 'mac' ? e.metaKey : e.ctrlKey;
      if (!modOn || e.altKey || e.shiftKey || e.key.toLowerCase() !== 's') return;
      e.preventDefault();
      const active = document.activeElement;
      const otherField = active instanceof HTMLElement && active !== box.current && (active.matches('input, textarea, select') || active.isContentEditable);
      if (otherField || props.dialogOpen()) return;
      stashRef.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p]);

  // ---- mentions -------------------------------------------------------------------

  const suggestions = mention && !mention.hidden ? botSuggestions(props.bots, mention.query, bot?.id ?? null) : [];
  const [threadHits, setThreadHits] = useState<ThreadRef[]>([]);
  useEffect(() => {
    if (!mention || mention.hidden) return;
    let current = true;
    const timer = window.setTimeout(() => {
      botsCall('bots_threads_pick', { id: bot?.id ?? null, q: mention.query }).then(
        (r) => {
          if (!current) return;
          const hits = readThreadPicks(r);
          setThreadHits(hits.filter((t) => !(t.bot_id === bot?.id && t.run === threadKey) && !threads.some((x) => x.bot_id === t.bot_id && x.run === t.run)));
        },
        () => current && setThreadHits([]),
      );
    }, 110);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [mention, bot?.id, threadKey, threads]);

  const shownHits = mention && !mention.hidden ? threadHits : [];
  const options = [...suggestions.map((b) => ({ kind: 'bot' as const, bot: b })), ...shownHits.map((t) => ({ kind: 'thread' as const, thread: t }))];

  const readMention = (t: string, caret: number) => {
    const q = mentionQuery(t.slice(0, caret));
    setMention((m) => (q === null ? null : m && m.query === q ? m : { query: q, marked: -1, hidden: false }));
  };

  const take = (i: number) => {
    const o = options[i < 0 ? 0 : i];
    const el = box.current;
    if (!o || !el) return;
    const caret = el.selectionStart;
    const before = text.slice(0, caret);
    const after = text.slice(caret);
    if (o.kind === 'bot') {
      const nb = takeMention(before, o.bot.name);
      changeText(nb + after);
      requestAnimationFrame(() => el.setSelectionRange(nb.length, nb.length));
    } else {
      const nb = before.replace(/@(\S*)$/, '');
      changeText(nb + after);
      setThreads((ts) => addThreadRef(ts, o.thread));
    }
    setMention(null);
  };

  const atButton = () => {
    const el = box.current;
    if (!el) return;
    const caret = el.selectionStart;
    const before = text.slice(0, caret);
    const insert = before && !/\s$/.test(before) ? ' @' : '@';
    const t = before + insert + text.slice(caret);
    changeText(t);
    el.focus();
    requestAnimationFrame(() => {
      el.setSelectionRange(caret + insert.length, caret + insert.length);
      readMention(t, caret + insert.length);
    });
  };

  // ---- keys -----------------------------------------------------------------------

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (options.length > 0 && mention && !mention.hidden) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const n = options.length;
        const at = mention.marked < 0 ? (e.key === 'ArrowDown' ? 0 : n - 1) : (mention.marked + (e.key === 'ArrowDown' ? 1 : -1) + n) % n;
        setMention({ ...mention, marked: at });
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        take(mention.marked);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setMention({ ...mention, hidden: true });
        return;
      }
    }
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send(p === 'mac' ? e.metaKey : e.ctrlKey);
      return;
    }
    const noMods = !e.shiftKey && !e.altKey && !e.metaKey && !e.ctrlKey;
    if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && noMods && files.length === 0) {
      if (e.key === 'ArrowUp' && text === '' && walk.current === null && props.history.length > 0) {
        e.preventDefault();
        const s = walkHistory(props.history, props.history.length, 'up');
        walk.current = s.at;
        setText(s.text);
        return;
      }
      if (walk.current !== null) {
        e.preventDefault();
        const s = walkHistory(props.history, walk.current, e.key === 'ArrowUp' ? 'up' : 'down');
        walk.current = s.at >= props.history.length ? null : s.at;
        setText(s.text);
      }
    }
  };

  const onStashKey = (e: KeyboardEvent) => {
    if (!stashOpen) return;
    const n = stashOpen.length;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setStashAt((i) => (i + (e.key === 'ArrowDown' ? 1 : -1) + n) % n);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      bringBack(stashOpen[stashAt]!, stashOpen);
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      removeStashed(stashOpen[stashAt]!);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      setStashOpen(null);
      box.current?.focus();
    }
  };
  const stashList = useRef<HTMLUListElement>(null);
  const stashPicker = useRef<HTMLDivElement>(null);
  // A click outside the picker closes it.
  useEffect(() => {
    if (!stashOpen) return;
    const away = (e: MouseEvent) => {
      if (!stashPicker.current?.contains(e.target as Node)) setStashOpen(null);
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [stashOpen]);
  useEffect(() => {
    if (stashOpen) stashList.current?.focus();
  }, [stashOpen]);

  // ---- drawing ---------------------------------------------------------------------

  const name = bot?.name ?? '';
  const placeholder = !bot
    ? 'Message'
    : props.placeholder
      ? props.placeholder
    : working
      ? busyMode === 'steer'
        ? 'Redirect this task, or type @ for a bot or thread'
        : 'Add to this task, or type @ for a bot or thread'
      : `Ask ${name} anything, or type @ for a bot or thread`;
  const other = `${mod === 'Cmd' ? '⌘' : 'Ctrl+'}Enter`;
  const hint = working && hasContent ? (busyMode === 'steer' ? `Enter to steer, ${other} to queue` : `Enter to queue, ${other} to steer`) : null;
  const busy = working && props.liveStatus !== null && /busy|in line/i.test(props.liveStatus);
  // The service fails and the engine tries again: the wait can be ended here.
  const failing = working && !busy && props.liveStatus !== null && /Trying again, attempt/.test(props.liveStatus);

  return (
    <div className="composer">
      {busy && (
        <div className="composer-strip" role="status">
          <strong>The server is busy.</strong> You&apos;re in line, it answers as soon as it can.
          <button type="button" className="btn ghost" onClick={props.onStop}>
            Stop
          </button>
          {props.localOffer && (
            <button type="button" className="btn" onClick={props.localOffer.use}>
              {`Use ${props.localOffer.label} on this ${words.machine}`}
            </button>
          )}
        </div>
      )}
      {failing && (
        <div className="composer-strip" role="status">
          <strong>Claude is not answering right now.</strong> Norva keeps trying for up to a minute.
          <button type="button" className="btn ghost" onClick={props.onStop}>
            Stop
          </button>
          {props.onTryLater && (
            <button type="button" className="btn" onClick={props.onTryLater}>
              Try later
            </button>
          )}
        </div>
      )}
      {line && (
        <p className="composer-line" role="status">
          {line}
        </p>
      )}
      {dragging && <div className="drop-overlay">Drop to attach</div>}
      {stashOpen && (
        <div className="stash-picker" aria-label="Stashed" ref={stashPicker}>
          <p className="stash-head">
            Stashed <span className="muted">Enter to bring back, Delete to remove</span>
          </p>
          <ul ref={stashList} role="listbox" aria-label="Stashed" tabIndex={0} onKeyDown={onStashKey} aria-activedescendant={`stash-${stashAt}`}>
            {stashOpen.map((e, i) => (
              <li key={e.id} id={`stash-${i}`} role="option" aria-selected={i === stashAt} onClick={() => bringBack(e, stashOpen)}>
                {stashLabel(e)}
                <span className="muted">
                  {[
                    e.files.length > 0 ? (e.files.length === 1 ? '1 file' : `${e.files.length} files`) : null,
                    e.cites.length > 0 ? `${e.cites.length} ${e.cites.length === 1 ? 'quote' : 'quotes'}` : null,
                    e.threads.length > 0 ? `${e.threads.length} ${e.threads.length === 1 ? 'thread' : 'threads'}` : null,
                    relTime(e.at, now),
                  ]
                    .filter(Boolean)
                    .join(' · ')}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
      {options.length > 0 && mention && !mention.hidden && (
        <ul className="mention-list" role="listbox" aria-label="Mentions">
          {suggestions.length > 0 && <li className="mention-head" role="presentation">Bots</li>}
          {options.map((o, i) =>
            o.kind === 'bot' ? (
              <li key={`b:${o.bot.id}`} role="option" aria-selected={i === mention.marked} onMouseDown={(e) => (e.preventDefault(), take(i))}>
                {o.bot.name}
              </li>
            ) : (
              <li key={`t:${o.thread.bot_id}:${o.thread.run}`} role="option" aria-selected={i === mention.marked} onMouseDown={(e) => (e.preventDefault(), take(i))}>
                {i === suggestions.length && <span className="mention-head">Threads</span>}
                {o.thread.title}
                {(!o.thread.own || o.thread.at !== undefined) && (
                  <span className="muted">
                    {' '}
                    {[o.thread.own ? null : o.thread.bot_name, o.thread.at !== undefined ? relTime(o.thread.at, now) : null].filter(Boolean).join(' · ')}
                  </span>
                )}
              </li>
            ),
          )}
        </ul>
      )}
      {(files.length > 0 || quotes.length > 0 || threads.length > 0) && (
        <div className="composer-chips">
          {quotes.map((q) => (
            <span key={q.id} className="chip">
              <button type="button" className="chip-open" title="Show where this came from" disabled={!q.mid} onClick={() => q.mid && revealMessage(q.mid)}>
                <Icon name="mention" size={14} />
                {q.text.slice(0, 60)}
              </button>
              <IconButton icon="close" label="Remove quote" size={14} onClick={() => setQuotes((all) => all.filter((x) => x.id !== q.id))} />
            </span>
          ))}
          {threads.map((t) => (
            <ThreadChip key={`${t.bot_id}:${t.run}`} thread={t} onRemove={() => setThreads((all) => all.filter((x) => x !== t))} />
          ))}
          {files.map((f) => (
            <AttachmentChip
              key={f.path}
              file={f}
              onOpen={() => showPreview(files.map((x) => ({ path: x.path, name: x.name, kind: x.kind })), files.indexOf(f))}
              onRemove={() => setFiles((all) => all.filter((x) => x.path !== f.path))}
            />
          ))}
        </div>
      )}
      <div className="composer-box">
        <label className="sr-only" htmlFor="composer-text">
          Message
        </label>
        <textarea
          id="composer-text"
          ref={box}
          rows={1}
          value={text}
          placeholder={placeholder}
          disabled={!bot}
          onChange={(e) => {
            walk.current = null;
            changeText(e.target.value);
            readMention(e.target.value, e.target.selectionStart);
          }}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <div className="composer-tools">
          <IconButton icon="upload" label="Attach files" onClick={() => void pickFiles()} disabled={!bot} />
          <IconButton icon="mention" label="Mention a bot or thread" onClick={atButton} disabled={!bot} />
          {props.modelChooser}
          {think.available && (
            <span title={think.on ? 'Thinks before answering: slower, better for writing. Click to answer fast.' : 'Answers fast without thinking. Click to let it think first.'}>
              <Switch label="Think" checked={think.on} onChange={flipThink} />
            </span>
          )}
          <span title={props.auto.title}>
            <Switch label="Auto" checked={props.auto.on} onChange={props.auto.flip} disabled={!bot} />
          </span>
          <span className="composer-spacer" />
          {hint && <span className="composer-hint muted">{hint}</span>}
          <VoiceButton voice={voice} disabled={!bot} />
          {working && !hasContent ? (
            <button type="button" className="btn" onClick={props.onStop}>
              <Icon name="stop" size={16} /> Stop
            </button>
          ) : (
            <button type="button" className="btn primary" disabled={!bot || !hasContent} onClick={() => void send(false)}>
              <Icon name="send" size={16} /> {working ? (busyMode === 'steer' ? 'Send and steer' : 'Send to queue') : 'Send'}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

// How much of a PDF is read to find its page tree: enough for a small file, or a large one whose
// tree comes first.
const PDF_HEAD_BYTES = 1_048_576;

// An attached file: an image as a small picture, a PDF with its pages when they can be read, else
// its kind and size. The facts come from the file's own bytes by a byte range.
function AttachmentChip({ file, onOpen, onRemove }: { file: Attached; onOpen: () => void; onRemove: () => void }) {
  const kind: FileKind = (file.kind in KIND_LABELS ? file.kind : kindOf(file.name)) as FileKind;
  const pdf = kind === 'pdf';
  const [facts, setFacts] = useState<{ size: string; pages: number | null } | null>(null);
  useEffect(() => {
    if (kind === 'image' || !inShell()) return;
    let current = true;
    readTextHead(file.path, pdf ? PDF_HEAD_BYTES : 1).then(
      (head) => current && setFacts({ size: sizeText(head.total), pages: pdf ? pdfPages(head.text) : null }),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [file.path, kind, pdf]);
  return (
    <span className="chip">
      <button type="button" className="chip-open" title={`Preview ${file.name}`} onClick={onOpen}>
        {kind === 'image' ? <img className="chip-thumb" src={fileAddress(file.path)} alt="" /> : <Icon name="file" size={14} />}
        {file.name}
        {kind !== 'image' && <span className="muted">{attachmentNote(KIND_LABELS[kind], { size: facts?.size ?? '', pages: facts?.pages ?? null, pdf })}</span>}
      </button>
      <IconButton icon="close" label={`Remove ${file.name}`} size={14} onClick={onRemove} />
    </span>
  );
}

// A thread's recent lines, asked once per thread for the life of the page.
const previews = new Map<string, Promise<{ role: string; text: string }[]>>();

function threadPreview(ref: ThreadRef) {
  const key = `${ref.bot_id}:${ref.run}`;
  let p = previews.get(key);
  if (!p) {
    p = botsCall('bots_thread_preview', { bot_id: ref.bot_id, run: ref.run }).then(
      readThreadPreview,
      () => [],
    );
    previews.set(key, p);
  }
  return p;
}

function ThreadChip({ thread, onRemove }: { thread: ThreadRef; onRemove: () => void }) {
  const [lines, setLines] = useState<{ role: string; text: string }[] | 'loading' | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const show = () => {
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => {
      setLines('loading');
      void threadPreview(thread).then(setLines);
    }, 250);
  };
  const hide = () => {
    window.clearTimeout(timer.current);
    setLines(null);
  };
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return (
    <span className="chip thread-chip" tabIndex={0} onMouseEnter={show} onMouseLeave={hide} onFocus={show} onBlur={hide}>
      {`Thread: ${thread.title.slice(0, 40)}`}
      {!thread.own && <span className="muted"> {thread.bot_name}</span>}
      <IconButton icon="close" label="Remove thread" size={14} onClick={onRemove} />
      {lines !== null && (
        <span className="thread-preview" role="tooltip">
          <strong>{thread.title}</strong>
          {lines === 'loading' ? (
            <span>Loading</span>
          ) : lines.length === 0 ? (
            <span>No messages yet.</span>
          ) : (
            lines.map((l, i) => <span key={i}>{l.role === 'user' ? `You: ${l.text}` : l.text}</span>)
          )}
          <span className="muted">Its recent messages go with your next message.</span>
        </span>
      )}
    </span>
  );
}

/** Change the busy mode for every message box. */
export const setBusyMode = (mode: BusyMode): void => store(...CHAT_KEYS.busyMode, mode);
