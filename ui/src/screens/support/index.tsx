import { useEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from 'react';
import { cachedAccount, callCommand } from '../../api/call';
import { readChatAnswer, readChatEnabled, readEscalation, type ChatSource } from '../../api/replies/support';
import { config } from '../../config';
import type { SupportProps } from '../../frame/screens';
import { previewMode } from '../../lib/preview';
import { useGrowToContent } from '../../lib/useGrowToContent';
import { inShell } from '../../shell/bridge';
import { Button, cx, Dialog, IconButton, Tabs } from '../../ui';
import { addImages, contactBody, currentPlatform, fileBase64, isSupportEmail, PLATFORM_NAMES, sendContact, type RequestType } from './rules';
import './support.css';

// The chat box grows with its text up to this height, then scrolls.
const CHAT_BOX_MAX_PX = 118;

// The support dialog: a chat with Kivo, the support assistant, and a form
// that sends a message (and screenshots) to the team.

interface Turn {
  id: number;
  role: 'user' | 'assistant';
  text: string;
  sources: ChatSource[];
  failed: boolean;
}

const GREETING =
  "Hi, I'm Kivo. Ask me anything about Norva and I'll answer from the help center and your account. If it needs a person, I'll pass it on with our chat so you don't have to repeat yourself.";
const SUGGESTIONS = ['How do I connect Claude Desktop?', 'Is there a newer version?', 'How many memories can I have?', 'Can Norva read my Notion pages?'];
const CHAT_FAILED = "I couldn't reach the help desk just now. You can write to the team instead and a person will reply by email.";

export default function SupportDialog({ version, kind = 'help', onClose }: SupportProps) {
  const demo = previewMode() === 'demo';
  // Outside the app (and in the demo) there is no chat to ask about.
  const [chatOn, setChatOn] = useState<boolean | null>(() => (demo || !inShell() ? false : null));
  const [tab, setTab] = useState<'chat' | 'form'>(kind === 'bug' ? 'form' : 'chat');
  const [prefill, setPrefill] = useState('');
  const [chatBusy, setChatBusy] = useState(false);
  const [sending, setSending] = useState(false);

  useEffect(() => {
    let alive = true;
    if (demo || !inShell()) return;
    callCommand('support_chat_status').then(
      (r) => alive && setChatOn(readChatEnabled(r)),
      () => alive && setChatOn(false),
    );
    return () => {
      alive = false;
    };
  }, [demo]);

  const toForm = (text: string) => {
    setPrefill(text);
    setTab('form');
  };
  const showForm = chatOn === false || tab === 'form';
  const title = chatOn === null ? 'Contact support' : showForm ? (kind === 'bug' ? 'Report a bug' : 'Contact support') : 'Ask Kivo';
  const close = () => {
    if (!sending) onClose();
  };

  return (
    <Dialog open title={title} onClose={close} wide closeOnBackdrop={!chatBusy} className="support">
      <p className="muted support-lead">{showForm ? "Tell us what's up and a real person will get back to you." : 'Answers in seconds. A person is one click away.'}</p>
      {chatOn === null ? (
        <div aria-busy="true" className="support-skeleton">
          <div className="skeleton-line" />
          <div className="skeleton-line" />
        </div>
      ) : chatOn ? (
        <Tabs
          label="Support"
          tabs={[
            { id: 'chat', label: 'Ask Kivo' },
            { id: 'form', label: 'Write to us' },
          ]}
          value={tab}
          onChange={setTab}
        >
          {tab === 'chat' ? (
            <Chat version={version} onBusy={setChatBusy} toForm={toForm} />
          ) : (
            <ContactForm key={prefill} version={version} kind={kind} prefill={prefill} demo={demo} onSending={setSending} onCancel={close} onDone={onClose} />
          )}
        </Tabs>
      ) : (
        <ContactForm key={prefill} version={version} kind={kind} prefill={prefill} demo={demo} onSending={setSending} onCancel={close} onDone={onClose} />
      )}
    </Dialog>
  );
}

interface FormProps {
  version: string;
  kind: 'help' | 'bug';
  prefill: string;
  demo: boolean;
  onSending: (b: boolean) => void;
  onCancel: () => void;
  onDone: () => void;
}

function ContactForm({ version, kind, prefill, demo, onSending, onCancel, onDone }: FormProps) {
  const [email, setEmail] = useState(() => cachedAccount()?.email ?? '');
  const [type, setType] = useState<RequestType>(kind === 'bug' ? 'bug' : 'question');
  const [message, setMessage] = useState(prefill);
  const [images, setImages] = useState<File[]>([]);
  const [note, setNote] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const platform = currentPlatform();

  useEffect(() => {
    if (!sent) return;
    const t = window.setTimeout(onDone, 1400);
    return () => window.clearTimeout(t);
  }, [sent, onDone]);

  const add = (files: File[]) => {
    const r = addImages(images, files);
    setImages(r.images);
    setNote(r.message);
  };
  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...e.clipboardData.files].filter((f) => f.type.startsWith('image/'));
    if (files.length === 0) return;
    e.preventDefault();
    add(files);
  };
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    add([...e.dataTransfer.files]);
  };

  const canSend = email.trim() !== '' && message.trim() !== '' && !sending && !sent;
  const send = async () => {
    if (!canSend) return;
    setSending(true);
    onSending(true);
    setError(null);
    try {
      let encoded;
      try {
        encoded = await Promise.all(images.map(async (f) => ({ name: f.name || 'image', type: f.type, data: await fileBase64(f) })));
      } catch {
        setError('Could not read one of the images. Remove it and try again.');
        return;
      }
      const body = contactBody({ email, requestType: type, message, appVersion: version, platform, images: encoded });
      const failure = await sendContact(body, demo);
      if (failure) setError(failure);
      else setSent(true);
    } finally {
      setSending(false);
      onSending(false);
    }
  };

  if (sent) return <p role="status" className="support-sent">Thanks. Your message is on its way. We'll reply to your email.</p>;

  return (
    <div className="support-form">
      <div className="field">
        <label htmlFor="support-email">Your email</label>
        <input id="support-email" type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} disabled={sending} />
      </div>
      <div className="field">
        <label htmlFor="support-type">What's this about?</label>
        <select id="support-type" value={type} onChange={(e) => setType(e.target.value as RequestType)} disabled={sending}>
          {(kind === 'bug' ? (['bug', 'feature', 'question'] as const) : (['question', 'bug', 'feature'] as const)).map((t) => (
            <option key={t} value={t}>
              {t === 'bug' ? 'Bug' : t === 'feature' ? 'Feature request' : 'Question'}
            </option>
          ))}
        </select>
      </div>
      <div className="field">
        <label htmlFor="support-message">Message</label>
        <textarea
          id="support-message"
          autoFocus
          rows={6}
          placeholder="Describe your issue, question, or idea…  (Cmd/Ctrl+Enter to send)"
          value={message}
          onChange={(e) => setMessage(e.target.value)}
          onPaste={onPaste}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
              e.preventDefault();
              void send();
            }
          }}
          disabled={sending}
        />
      </div>
      <div className="support-attach" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
        <Button icon="upload" onClick={() => picker.current?.click()} disabled={sending}>
          Attach images
        </Button>
        <input
          ref={picker}
          type="file"
          accept="image/png,image/jpeg,image/webp"
          multiple
          hidden
          onChange={(e) => {
            add([...(e.target.files ?? [])]);
            e.target.value = '';
          }}
        />
        <p className="muted">Optional. Drop or paste up to 3 images (PNG, JPG, WebP, 5 MB each).</p>
        {note && <p className="field-error" role="status">{note}</p>}
        {images.length > 0 && (
          <ul className="support-thumbs">
            {images.map((f, i) => (
              <Thumb
                key={`${f.name}-${i}`}
                file={f}
                onRemove={() => {
                  setImages(images.filter((_, k) => k !== i));
                  setNote(null);
                }}
              />
            ))}
          </ul>
        )}
      </div>
      {type === 'bug' && (
        <p className="muted">
          Attached automatically: <span className="chip">Norva {version || 'unknown'}</span> <span className="chip">{PLATFORM_NAMES[platform]}</span>
        </p>
      )}
      {error && (
        <p role="alert" className="field-error">
          {error} You can also email us directly at <a href={`mailto:${config.supportEmail}`}>{config.supportEmail}</a>
        </p>
      )}
      <div className="support-actions">
        <Button onClick={onCancel} disabled={sending}>
          Cancel
        </Button>
        <Button variant="primary" disabled={!canSend} onClick={() => void send()}>
          {sending ? 'Sending…' : 'Send message'}
        </Button>
      </div>
    </div>
  );
}

function Thumb({ file, onRemove }: { file: File; onRemove: () => void }) {
  const url = useMemo(() => (typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : null), [file]);
  useEffect(() => () => {
    if (url) URL.revokeObjectURL(url);
  }, [url]);
  return (
    <li>
      {url ? <img src={url} alt={file.name || 'image'} /> : <span>{file.name}</span>}
      <IconButton icon="close" label={`Remove ${file.name || 'image'}`} onClick={onRemove} />
    </li>
  );
}

function Chat({ version, onBusy, toForm }: { version: string; onBusy: (b: boolean) => void; toForm: (text: string) => void }) {
  const [turns, setTurns] = useState<Turn[]>([]);
  const [input, setInput] = useState('');
  const [chatId, setChatId] = useState<string | null>(null);
  const [status, setStatus] = useState<'open' | 'escalated'>('open');
  const [needsEmail, setNeedsEmail] = useState(false);
  const [lastQuestion, setLastQuestion] = useState('');
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  const [handEmail, setHandEmail] = useState(() => cachedAccount()?.email ?? '');
  const nextId = useRef(1);
  const end = useRef<HTMLDivElement>(null);
  const box = useGrowToContent(input, CHAT_BOX_MAX_PX);
  const platform = currentPlatform();
  const cached = cachedAccount()?.email ?? null;

  useEffect(() => end.current?.scrollIntoView?.({ block: 'end' }), [turns, busy]);
  const push = (t: Omit<Turn, 'id' | 'sources' | 'failed'> & Partial<Turn>) =>
    setTurns((ts) => [...ts, { sources: [], failed: false, ...t, id: nextId.current++ }]);
  const setBusyBoth = (b: boolean) => {
    setBusy(b);
    onBusy(b);
  };

  const ask = async (text: string) => {
    const q = text.trim();
    if (!q || busy) return;
    push({ role: 'user', text: q });
    setInput('');
    setLastQuestion(q);
    setBusyBoth(true);
    const email = needsEmail && /@/.test(q) ? q : cached;
    const body: Record<string, unknown> = { message: q, appVersion: version, platform };
    if (chatId) body.chatId = chatId;
    if (email) body.email = email;
    let reply: unknown;
    try {
      reply = previewMode() === 'demo' || !inShell() ? { ok: false, code: 'unavailable' } : await callCommand('support_chat', { body });
    } catch (e) {
      reply = { ok: false, code: 'unreachable', error: String(e) };
    }
    const a = readChatAnswer(reply);
    if (a.ok) {
      push({ role: 'assistant', text: a.reply, sources: a.sources });
      if (a.chatId) setChatId(a.chatId);
      setStatus(a.status);
      setNeedsEmail(a.needsEmail);
    } else push({ role: 'assistant', text: CHAT_FAILED, failed: true });
    setBusyBoth(false);
  };

  const handOver = async () => {
    if (!isSupportEmail(handEmail) || busy) return;
    setBusyBoth(true);
    const body: Record<string, unknown> = { chatId, note: '', appVersion: version, platform };
    if (handEmail.trim()) body.email = handEmail.trim();
    let r = { ok: false, reply: null as string | null };
    try {
      r = readEscalation(await callCommand('support_chat_escalate', { body }));
    } catch {
      // the failed turn below says it
    }
    setAsking(false);
    if (r.ok) {
      setStatus('escalated');
      setNeedsEmail(false);
      push({ role: 'assistant', text: r.reply || "Done. I've passed this to the team with our chat, and a person will reply by email." });
    } else push({ role: 'assistant', text: "That didn't go through. Write to the team instead and they'll reply by email.", failed: true });
    setBusyBoth(false);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void ask(input);
    }
  };

  const placeholder = needsEmail ? 'Your email address, so the team can reply' : status === 'escalated' ? 'Add anything for the team…' : 'Ask Kivo about Norva…';

  return (
    <div className="support-chat">
      <div className="support-turns" role="log" aria-label="Chat with Kivo">
        <p className="support-turn assistant">{GREETING}</p>
        {turns.length === 0 && (
          <div className="support-suggestions">
            {SUGGESTIONS.map((s) => (
              <Button key={s} variant="secondary" onClick={() => void ask(s)}>
                {s}
              </Button>
            ))}
          </div>
        )}
        {turns.map((t) => (
          <div key={t.id} className={cx('support-turn', t.role, t.failed && 'failed')}>
            <p>{t.text}</p>
            {t.sources.length > 0 && (
              <div className="support-sources">
                {t.sources.map((s) => (
                  <span key={`${s.doc}-${s.title}`} className="chip">
                    {s.title}
                  </span>
                ))}
              </div>
            )}
            {t.failed && (
              <Button variant="ghost" onClick={() => toForm(lastQuestion)}>
                Write to the team
              </Button>
            )}
          </div>
        ))}
        {busy && (
          <p className="support-typing" aria-label="Kivo is typing" role="status">
            <span />
            <span />
            <span />
          </p>
        )}
        <div ref={end} />
      </div>
      {status === 'escalated' && <p className="muted">With the team. A person will reply by email. Anything you add here goes to them too.</p>}
      {asking && (
        <div className="support-handover">
          <p>I'll send our chat to the team. Where should they reply?</p>
          <input
            aria-label="Your email"
            type="email"
            value={handEmail}
            onChange={(e) => setHandEmail(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void handOver();
              }
            }}
          />
          <Button variant="primary" disabled={!isSupportEmail(handEmail) || busy} onClick={() => void handOver()}>
            Send to the team
          </Button>
        </div>
      )}
      <div className="support-box">
        <textarea ref={box} aria-label="Message to Kivo" rows={1} placeholder={placeholder} value={input} onChange={(e) => setInput(e.target.value)} onKeyDown={onKey} />
        <IconButton icon="send" label="Send" onClick={() => void ask(input)} disabled={busy || !input.trim()} />
      </div>
      <div className="support-foot">
        <span className="muted">Kivo sees your plan and usage, never your memories.</span>
        {status !== 'escalated' && (
          <Button variant="ghost" icon="user" onClick={() => (chatId ? setAsking(true) : toForm(input))}>
            Talk to a person
          </Button>
        )}
      </div>
    </div>
  );
}

