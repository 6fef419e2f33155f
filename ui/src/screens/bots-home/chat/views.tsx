import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { BotMessage, MemoryUse, Step } from '../../../api/replies/bots';
import { Markdown } from '../../../components/markdown/Markdown';
import { baseName } from '../../../model/fileAddress';
import { Button, Icon } from '../../../ui';
import { showPreview } from '../viewer/open';
import { MessageFiles } from './Files';
import { detailsOpen, storeDetails, storeThinking, thinkingOpen, type ReplyStyle } from './prefs';
import { chips } from './steps';
import { dayLine, durationWords, foldPoint, restMinutes, splitAside, splitBody, stripMeta } from './text';

// The views of single messages: the bot's answer with its brief and details,
// thinking, steps and files; session notes; routine runs; notes.

export interface BodyContext {
  style: ReplyStyle;
  botId: string | null;
  botName: string | null;
  folder: string | null;
  /** The run whose changed files are shown under the message as its outputs. */
  outputRun: string | null;
  onSend: (text: string) => void;
  /** A pending choice drawn as buttons right after the brief, from the cards' owner. */
  inlineChoice?: ((m: BotMessage) => ReactNode) | undefined;
}

const AI_LABELS: Record<string, string> = { codex: 'ChatGPT', grok: 'Grok', grok_acp: 'Grok', antigravity: 'Antigravity', gemini_cli: 'Gemini CLI' };

function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = (text: string) => {
    void navigator.clipboard?.writeText(text).then(
      () => {
        setCopied(true);
        window.clearTimeout(timer.current);
        timer.current = window.setTimeout(() => setCopied(false), 1400);
      },
      () => {},
    );
  };
  return [copied, copy];
}

const openImage = (path: string) => showPreview([{ path }], 0);

/** A long ended text folds at its first blank line after 2,200 characters. */
function Folded({ text, ctx }: { text: string; ctx: BodyContext }) {
  const [open, setOpen] = useState(false);
  const at = foldPoint(text);
  const md = (t: string) => <Markdown text={t} base={ctx.folder} onOpenFile={openImage} />;
  if (at === null) return md(text);
  return (
    <>
      {md(open ? text : text.slice(0, at))}
      <Button variant="ghost" onClick={() => setOpen(!open)}>
        {open ? 'Show less' : `Show the rest (${restMinutes(text.slice(at))} min read)`}
      </Button>
    </>
  );
}

export function Thinking({ m, text, streaming, style }: { m: BotMessage; text: string; streaming: boolean; style: ReplyStyle }) {
  const [open, setOpen] = useState(() => thinkingOpen(style));
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (open && streaming) end.current?.scrollIntoView({ block: 'nearest' });
  }, [open, streaming, text]);
  const ms = m.data.thinking_ms ?? 0;
  const head = streaming && !m.text ? 'Thinking' : `Thought for ${durationWords(Math.max(1000, ms)).replace(/^(\d+)m (\d+)s$/, '$1m $2s')}`;
  return (
    <div className="msg-thinking">
      <button
        type="button"
        className="msg-fold"
        aria-expanded={open}
        onClick={() => {
          storeThinking(!open);
          setOpen(!open);
        }}
      >
        <Icon name={open ? 'chevron-down' : 'chevron-right'} size={14} />
        {head}
      </button>
      {open && (
        <div className="msg-thinking-text" ref={end}>
          {text}
        </div>
      )}
    </div>
  );
}

export function StepChips({ steps }: { steps: readonly Step[] }) {
  const list = chips(steps);
  if (list.length === 0) return null;
  return (
    <ul className="msg-steps" aria-label="Steps">
      {list.map((c) => (
        <li key={c.label} className="chip" data-status={c.status}>
          {c.label}
          {c.count > 1 && <span className="muted">{` ×${c.count}`}</span>}
        </li>
      ))}
    </ul>
  );
}

function MemoryLine({ memory }: { memory: MemoryUse | undefined }) {
  const [open, setOpen] = useState(false);
  if (!memory) return null;
  const { used, saved } = memory;
  const parts = [
    used.length > 0 ? (used.length === 1 ? 'Used 1 memory' : `Used ${used.length} memories`) : '',
    saved.length > 0 ? `Saved ${saved.length} to memory` : '',
  ].filter(Boolean);
  if (parts.length === 0) return null;
  return (
    <div className="msg-memory">
      <button type="button" className="msg-fold muted" aria-expanded={open} onClick={() => setOpen(!open)}>
        {parts.join(' · ')}
      </button>
      {open && (
        <div className="msg-memory-list">
          {used.length > 0 && (
            <>
              <p className="eyebrow">Used</p>
              <ul>{used.map((f, i) => <li key={i}>{f.fact}</li>)}</ul>
            </>
          )}
          {saved.length > 0 && (
            <>
              <p className="eyebrow">Saved</p>
              <ul>{saved.map((f, i) => <li key={i}>{f.fact}</li>)}</ul>
            </>
          )}
        </div>
      )}
    </div>
  );
}

/** The answer of a bot: brief, details behind a toggle, the aside, files and memory. */
export function BotBody({ m, text, streaming, ctx }: { m: BotMessage; text: string; streaming: boolean; ctx: BodyContext }) {
  const { brief, details } = splitBody(text, m.data.brief ?? null, streaming);
  const [open, setOpen] = useState(() => detailsOpen(m.id, ctx.style));
  const [copied, copy] = useCopied();
  const [stepsOpen, setStepsOpen] = useState(false);
  const steps = m.data.steps ?? [];
  const learned = m.data.learned ?? [];
  const attachments = m.data.attachments ?? [];
  const md = (t: string) => <Markdown text={t} base={ctx.folder} onOpenFile={openImage} />;
  const hidden = ctx.style === 'quiet' && streaming;
  const copyText = stripMeta(brief ? `${brief}\n\n${details}` : details).trim();
  let body: ReactNode;
  if (hidden) body = null;
  else if (brief) {
    const { main, aside } = splitAside(brief);
    body = (
      <>
        {md(main)}
        {!aside && ctx.inlineChoice?.(m)}
        {details && (
          <div className="msg-details-row">
            <button
              type="button"
              className="msg-fold"
              aria-expanded={open}
              onClick={() => {
                storeDetails(m.id, !open);
                setOpen(!open);
              }}
            >
              <Icon name={open ? 'chevron-down' : 'chevron-right'} size={14} />
              {open ? 'Hide details' : streaming ? 'Details, writing' : 'Details'}
            </button>
            {!streaming && open && (
              <Button variant="ghost" onClick={() => ctx.onSend('Tell me more')}>
                Tell me more
              </Button>
            )}
          </div>
        )}
        {open && details && (
          <div className="msg-details">
            {streaming ? md(details) : <Folded text={details} ctx={ctx} />}
            {!streaming && steps.length > 0 && (
              <>
                <button type="button" className="msg-fold muted" aria-expanded={stepsOpen} onClick={() => setStepsOpen(!stepsOpen)}>
                  {steps.length === 1 ? '1 step' : `${steps.length} steps`}
                </button>
                {stepsOpen && <StepChips steps={steps} />}
              </>
            )}
          </div>
        )}
        {aside && (
          <>
            <div className="msg-aside">{md(aside)}</div>
            {ctx.inlineChoice?.(m)}
          </>
        )}
      </>
    );
  } else body = details ? (streaming ? md(details) : <Folded text={details} ctx={ctx} />) : streaming ? <span className="msg-dots">…</span> : null;
  return (
    <div className="msg-body">
      {body}
      {!streaming && copyText && (
        <button type="button" className="msg-copy" aria-label={copied ? 'Copied' : 'Copy'} onClick={() => copy(copyText)}>
          <Icon name={copied ? 'check' : 'copy'} size={14} />
        </button>
      )}
      {!streaming && <MessageFiles input={{ text, attachments, folder: ctx.folder, run: ctx.outputRun }} botName={ctx.botName} />}
      {learned.length > 0 && <p className="msg-learned muted">{`Saved to my memory: ${learned.join('; ')}`}</p>}
      {!streaming && <MemoryLine memory={m.data.memory} />}
    </div>
  );
}

/** "took 12s · on ChatGPT · Work" under an ended answer. */
export function tookLine(m: BotMessage): string | null {
  const took = m.data.took_ms ?? 0;
  const aiLabel = m.data.ai ? AI_LABELS[m.data.ai] : undefined;
  const account = m.data.account?.label ?? null;
  if (m.data.error || (took < 1000 && !aiLabel && !account)) return null;
  return [took >= 1000 ? `took ${durationWords(took)}` : '', aiLabel ? `on ${aiLabel}` : '', account ?? ''].filter(Boolean).join(' · ');
}

export function sessionNote(m: BotMessage): { text: string; title: string | null } {
  const d = m.data;
  const model = d.model ?? null;
  const how = d.how ?? null;
  let text: string;
  switch (d.reason) {
    case 'moved':
      text = `Moved to ${model ?? 'another account'}.${how === 'handover' ? ' It brought the goal, decisions and last few turns along.' : how === 'resume' ? ' Same conversation, picked up where it was.' : ''}`;
      break;
    case 'model':
      text = `Switched to ${model ?? 'another model'}.`;
      break;
    case 'account':
      text = `Continued on ${model ?? 'another account'}, a fresh session on that account.`;
      break;
    default:
      text = 'Fresh start.';
  }
  const carried = d.carried ?? 0;
  if (carried > 0 && !(d.reason === 'moved' && how)) text += carried === 1 ? ' I kept the last message in mind.' : ` I kept the last ${carried} messages in mind.`;
  const tokens = d.tokens !== undefined ? Math.round(d.tokens / 1000) : null;
  const title =
    d.reason === 'rotated'
      ? `The previous session got too long${tokens !== null ? ` (${tokens}k tokens)` : ''}, so this reply started a new one with the latest messages handed over.`
      : d.reason === 'lost'
        ? 'The previous session could not be reopened, so this reply started a new one with the latest messages handed over.'
        : null;
  return { text, title };
}

export function SessionNote({ m }: { m: BotMessage }) {
  const { text, title } = sessionNote(m);
  return (
    <p className="msg-session muted" title={title ?? undefined}>
      <Icon name="refresh" size={14} />
      {text}
    </p>
  );
}

const ROUTINE_STATES: Record<string, string> = { error: "Didn't finish", waiting_limit: 'Waiting for your Claude plan', stopped: 'Stopped' };

export function RoutineView({ m, streaming, children, now }: { m: BotMessage; streaming: boolean; children: ReactNode; now: number }) {
  const [open, setOpen] = useState(false);
  const { status, when, steps = [] } = m.data;
  const state = streaming ? 'Running now' : status ? ROUTINE_STATES[status] ?? 'Done' : 'Done';
  return (
    <div className="msg-routine">
      <button type="button" className="msg-routine-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="clock" size={16} />
        <strong>{m.data.job_name ?? 'Routine'}</strong>
        <span className="muted">{`${state}${when ? `, ${when.charAt(0).toLowerCase()}${when.slice(1)}` : ''}`}</span>
      </button>
      {open && (
        <div className="msg-routine-more muted">
          {m.data.script ? (
            <p>{`Ran its own command, no AI model: ${m.data.cmd ?? ''} (${m.data.took_s ?? 0}s)`}</p>
          ) : steps.length > 0 ? (
            <StepChips steps={steps} />
          ) : (
            <p>No tools were used.</p>
          )}
          <p>{`Ran ${dayLine(m.created_at, now).toLowerCase()}. Runs with no one watching, so it only does what this task allows.`}</p>
        </div>
      )}
      {children}
    </div>
  );
}

/** A user message's leading quotes ("> …", blank lines between quotes) and the rest. */
export function splitQuotes(text: string): { quotes: string[]; rest: string } {
  const lines = text.split('\n');
  const quotes: string[] = [];
  let current: string[] = [];
  let i = 0;
  for (; i < lines.length; i++) {
    const l = lines[i]!;
    if (l.startsWith('>')) current.push(l.replace(/^>\s?/, ''));
    else if (l.trim() === '' && (current.length > 0 || quotes.length > 0)) {
      if (current.length > 0) quotes.push(current.join('\n'));
      current = [];
    } else break;
  }
  if (current.length > 0) quotes.push(current.join('\n'));
  return { quotes, rest: lines.slice(i).join('\n').trim() };
}

export function attachmentNames(paths: readonly string[]): string {
  return paths.length === 1 ? baseName(paths[0]!) : `${paths.length} files`;
}
