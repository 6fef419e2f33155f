import { useEffect, useMemo, useRef, useState } from 'react';
import { botsCall } from '../../api/bots';
import { errorText } from '../../api/call';
import { readChatModelView, type BotMessage } from '../../api/replies/bots';
import { isObj, str } from '../../lib/json';
import { Button, EmptyState, VirtualList, type VirtualListHandle } from '../../ui';
import type { LiveState } from './follow';
import { MessageCard } from './approvals/MessageCard';

// The conversation with the active bot, newest at the bottom. Texts from bots
// are drawn as text, never as markup. A running answer shows its live text.

interface Row {
  id: string;
  role: 'user' | 'bot' | 'error';
  text: string;
  thinking: string;
  queued: boolean;
  error: { message: string; hint: string | null; action: string | null; code: string | null; ai: string | null } | null;
  streaming: boolean;
  /** The stored message, for the cards it may carry. */
  message?: BotMessage;
}

function errorOf(m: BotMessage): Row['error'] {
  const e = m.data.error;
  if (!isObj(e)) return null;
  return { message: str(e.message) ?? 'Something went wrong.', hint: str(e.hint), action: str(e.action), code: str(e.code), ai: str(e.ai) };
}

export function messageRows(messages: BotMessage[], live: LiveState): Row[] {
  const rows: Row[] = messages.map((m) => {
    const error = m.kind === 'error' || (!m.text && isObj(m.data.error)) ? errorOf(m) : null;
    const liveText = live.text[m.id];
    const text = liveText && liveText.length > m.text.length ? liveText : m.text;
    const liveThinking = live.thinking[m.id] ?? '';
    const stored = str(m.data.thinking) ?? '';
    return {
      id: m.id,
      role: error ? 'error' : m.role === 'user' ? 'user' : 'bot',
      text,
      thinking: liveThinking.length > stored.length ? liveThinking : stored,
      queued: m.role === 'user' && m.data.queued === true,
      error,
      streaming: m.data.streaming === true || liveText !== undefined,
      message: m,
    };
  });
  // A live answer whose message is not stored yet shows at the end.
  const known = new Set(messages.map((m) => m.id));
  for (const [mid, text] of Object.entries(live.text)) {
    if (!known.has(mid) && text) rows.push({ id: mid, role: 'bot', text, thinking: live.thinking[mid] ?? '', queued: false, error: null, streaming: true });
  }
  return rows;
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
      (r) => current && setModels(readChatModelView(r).groups.find((g) => g.ai === ai)?.models.slice(0, 4) ?? []),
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
      await botsCall('bots_ai_models', { bot_id: botId }).catch(() => null);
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

export function MessageList({
  messages, live, botId, botName, onRetry, onSetUp,
}: {
  messages: BotMessage[];
  live: LiveState;
  botId: string | null;
  botName: string;
  onRetry: () => void;
  onSetUp: () => void;
}) {
  const rows = useMemo(() => messageRows(messages, live), [messages, live]);
  const list = useRef<VirtualListHandle>(null);
  const last = rows[rows.length - 1];
  // Keep the newest message in view as messages arrive and answers grow.
  useEffect(() => {
    if (rows.length > 0) list.current?.scrollToIndex(rows.length - 1);
  }, [rows.length, last?.text.length]);

  if (rows.length === 0) {
    return (
      <div className="chat-empty">
        <EmptyState icon="chat" title={`Say hello to ${botName}`}>
          Ask anything. Replies show up here.
        </EmptyState>
      </div>
    );
  }

  return (
    <VirtualList
      ref={list}
      items={rows}
      itemKey={(r) => r.id}
      rowHeight={72}
      measure
      label="Messages"
      role="list"
      className="chat-list"
      renderItem={(r) => (
        <div className={`msg msg-${r.role}`} data-queued={r.queued || undefined}>
          {r.thinking && r.streaming && <p className="msg-thinking">{r.thinking}</p>}
          {r.error ? (
            <div className="msg-error" role="group" aria-label="Error">
              <p>{r.error.message}</p>
              {r.error.hint && <p className="muted">{r.error.hint}</p>}
              <div className="msg-actions">
                {(r.error.action === 'install' || r.error.action === 'signin') && <Button onClick={onSetUp}>Set up Claude</Button>}
                {r.error.action === 'retry' && <Button onClick={onRetry}>Try again</Button>}
              </div>
              {r.error.code === 'model_unsupported' && r.error.ai && botId && <ModelRetry botId={botId} ai={r.error.ai} onRetry={onRetry} />}
            </div>
          ) : (
            (r.text || r.streaming || !r.message) && <p className="msg-text">{r.text || (r.streaming ? '…' : '')}</p>
          )}
          {r.message && <MessageCard message={r.message} />}
        </div>
      )}
    />
  );
}
