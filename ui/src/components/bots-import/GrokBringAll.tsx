import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { errorText } from '../../api/call';
import { Newest } from '../../api/latest';
import { readAddOutcome, readAgentsPreview, readRequestText, type AddOutcome, type AgentsPreview } from '../../api/replies/botsImport';
import type { Candidate } from '../../api/replies/botsSetup';
import { platform } from '../../lib/platform';
import { usePreviewMode } from '../../lib/preview';
import { Button, ErrorLine } from '../../ui';
import { copyText } from '../clipboard';
import { DEMO_SAMPLE_REPLY } from './flows';
import { checkedIds, initialSelection, ListPicker, plural } from './ListPicker';
import './botsImport.css';

// Bringing every Grok Bot agent over by one paste: Grok Bot keeps its agents on
// its own servers, so the user sends it a message we prepare and pastes the
// whole reply back. Embedded in another screen, it reports the pasted text,
// the ticked agents and whether it is still reading instead of adding them.

export const READ_WAIT_MS = 350;
export const MIN_REPLY_CHARS = 10;
const COPIED_MS = 2200;

const nonBlank = (text: string) => text.replace(/\s/g, '').length;

export interface GrokPaste {
  text: string;
  ids: string[];
  reading: boolean;
  count: number;
}

interface Reading {
  agents: Candidate[];
  missing: string[];
  warnings: string[];
}

/** The line after an add: who came in, who was skipped, and the routines saved switched off. */
export function addedText({ created, skipped, routines }: AddOutcome): string {
  let line = `Added ${plural(created, 'bot')}.`;
  if (skipped.length > 0) {
    const names = skipped.map((s) => s.name || s.id || '').filter(Boolean).join(', ');
    const allHere = skipped.every((s) => s.reason === 'already_in_norva');
    line += ` Skipped ${names}${allHere ? ', already in Norva' : ''}.`;
  }
  if (routines > 0) line += ` ${plural(routines, 'routine')} saved switched off.`;
  return line;
}

export interface GrokBringAllProps {
  /** Inside another screen: report instead of offering an add button. */
  onReport?: (paste: GrokPaste) => void;
}

export function GrokBringAll({ onReport }: GrokBringAllProps) {
  const [message, setMessage] = useState<string | null>(null);
  const [messageError, setMessageError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const messageBox = useRef<HTMLPreElement>(null);

  const [text, setText] = useState('');
  // What was read, and for which text: an answer for an older text is not shown.
  const [answer, setAnswer] = useState<{ for: string; result: Reading | null; error: string | null } | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [checked, setChecked] = useState<Record<string, boolean>>({});
  const newest = useRef(new Newest());

  const [adding, setAdding] = useState(false);
  const [status, setStatus] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    botsCall('bots_importfrom_agents_request', {}).then(
      (d) => alive && setMessage(readRequestText(d)),
      (e: unknown) => alive && setMessageError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (!copied) return;
    const t = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(t);
  }, [copied]);

  // Read the reply 350 ms after the last change, once it holds enough to be one.
  useEffect(() => {
    const tickets = newest.current;
    if (nonBlank(text) < MIN_REPLY_CHARS) {
      tickets.drop();
      return;
    }
    const t = window.setTimeout(() => {
      const current = tickets.begin();
      setPending(text);
      void botsCall('bots_importfrom_agents_preview', { text })
        .then(
          readAgentsPreview,
          (e: unknown): AgentsPreview => ({ ok: false, error: routeErrorText(e) }),
        )
        .then((d) => {
          if (!current()) return;
          setPending(null);
          if (!d.ok) {
            setAnswer({ for: text, result: null, error: d.error || 'Could not read that.' });
            return;
          }
          setAnswer({ for: text, result: { agents: d.agents, missing: d.missing, warnings: d.warnings }, error: null });
          setChecked(initialSelection(d.agents));
        });
    }, READ_WAIT_MS);
    return () => window.clearTimeout(t);
  }, [text]);

  const long = nonBlank(text) >= MIN_REPLY_CHARS;
  const shown = long && answer?.for === text ? answer : null;
  const result = shown?.result ?? null;
  const readError = shown?.error ?? null;
  const reading = long && pending === text;
  const ids = result ? checkedIds(result.agents, checked) : [];
  const waiting = long && !shown;

  const report = useRef(onReport);
  useLayoutEffect(() => {
    report.current = onReport;
  });
  const idsKey = ids.join('\n');
  useEffect(() => {
    const list = idsKey ? idsKey.split('\n') : [];
    report.current?.({ text, ids: list, reading: waiting, count: list.length });
  }, [text, idsKey, waiting]);

  const copy = async () => {
    if (!message) return;
    if (await copyText(message)) {
      setBlocked(false);
      setCopied(true);
      return;
    }
    if (messageBox.current) window.getSelection()?.selectAllChildren(messageBox.current);
    setBlocked(true);
  };

  const add = async () => {
    setAdding(true);
    setStatus(null);
    try {
      setStatus(addedText(readAddOutcome(await botsCall('bots_importfrom_agents_apply', { text, ids }))));
      setText('');
    } catch {
      setStatus('Could not add them.');
    } finally {
      setAdding(false);
    }
  };

  const copyKey = platform() === 'mac' ? 'Command+C' : 'Ctrl+C';
  const demo = usePreviewMode() === 'demo';

  return (
    <div className="grok-bring-all">
      <ol className="grok-steps">
        <li>
          <p>Copy this message.</p>
          {message === null && !messageError && <p className="muted">Getting the message ready…</p>}
          <ErrorLine>{messageError}</ErrorLine>
          {message !== null && (
            <>
              <pre ref={messageBox} className="grok-message">
                {message}
              </pre>
              <Button icon="copy" onClick={() => void copy()}>
                {copied ? 'Copied' : 'Copy'}
              </Button>
              {blocked && <p className="muted">Your browser blocked copying. The message is selected, so press {copyKey}.</p>}
            </>
          )}
        </li>
        <li>
          <p>Open Grok Bot, start a chat with your main agent and send the message.</p>
        </li>
        <li>
          <p>Copy the whole reply and paste it here.</p>
          <textarea
            className="grok-reply"
            aria-label="Paste Grok Bot's reply"
            placeholder="Paste Grok Bot's reply"
            value={text}
            disabled={adding}
            onChange={(e) => setText(e.target.value)}
          />
          {demo && text === '' && (
            <Button variant="ghost" onClick={() => setText(DEMO_SAMPLE_REPLY)}>
              Demo: use a sample reply with 12 agents
            </Button>
          )}
        </li>
      </ol>
      {reading && <p className="muted">Reading the reply…</p>}
      <ErrorLine>{readError}</ErrorLine>
      {result && (
        <>
          <ListPicker candidates={result.agents} checked={checked} onChange={setChecked} adding={adding} label="Grok Bot agents" />
          {result.agents.some((a) => a.routines > 0) && <p className="muted">Routines come over switched off. You turn each one on when you are ready.</p>}
          {result.missing.length > 0 && (
            <p className="muted">Not in this reply: {result.missing.join(', ')}. Ask Grok Bot to continue, then paste the rest here after you add these.</p>
          )}
          {result.warnings.map((w) => (
            <p key={w} className="muted">
              {w}
            </p>
          ))}
          {!onReport && ids.length > 0 && (
            <Button variant="primary" disabled={adding} onClick={() => void add()}>
              {adding ? 'Adding…' : `Add ${plural(ids.length, 'bot')} to Norva`}
            </Button>
          )}
        </>
      )}
      {status && <p role="status">{status}</p>}
    </div>
  );
}
