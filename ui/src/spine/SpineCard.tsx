import { useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../api/bots';
import { callCommand } from '../api/call';
import { isObj, str } from '../lib/json';
import { useNow } from '../lib/useNow';
import { useGrowToContent } from '../lib/useGrowToContent';
import { listenFromEffect } from '../shell/bridge';
import { BotMark, MarksProvider } from '../components/bot-mark/BotMark';
import { cx, Icon, IconButton } from '../ui';
import { SpineRequest } from './SpineRequest';
import { useSpinePoller } from './usePoller';
import { ageText, excerpt, faceState, rankThreads, requestsOf, sendErrorText, statusLine, threadRight, threadsOf } from './spine';

// The fly-out beside the rail: one bot's state, what it waits for, its
// threads and a message box. Its bot changes only by `spine:bot` (and once
// at start); hiding the card keeps its state.

const quiet = () => {};
const STATUS_TEXT = "Quick status: where are you, and what's next?";
const BOX_MAX_PX = 120;

export function SpineCard() {
  const [botId, setBotId] = useState<string | null>(null);
  const { data, load } = useSpinePoller(botId !== null, botId);
  const [text, setText] = useState('');
  const [separate, setSeparate] = useState(false);
  const [sending, setSending] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const sendingRef = useRef(false);
  const [card, setCard] = useState<HTMLDivElement | null>(null);
  const now = useNow(30_000);
  const box = useGrowToContent(text, BOX_MAX_PX);

  useEffect(() => {
    let current = true;
    void callCommand('spine_current', {}).then(
      (r) => {
        const bot = isObj(r) ? str(r.bot) : null;
        if (current && bot) setBotId(bot);
      },
      quiet,
    );
    const off = listenFromEffect('spine:bot', (p) => {
      setBotId(typeof p === 'string' && p ? p : null);
      setLine(null);
      setText('');
      setSeparate(false);
    });
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') void callCommand('spine_fly', { bot: null, anchor: 0 }).catch(quiet);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      current = false;
      off();
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  // The card's element is replaced when its bot loads ("Loading..." gives way
  // to the card), so the observer follows whichever element is shown.
  useEffect(() => {
    if (!card) return;
    const report = () => void callCommand('spine_fly_size', { height: Math.ceil(card.scrollHeight) }).catch(quiet);
    report();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(report);
    ro.observe(card);
    return () => ro.disconnect();
  }, [card]);

  const bot = (data.bots ?? []).find((b) => b.id === botId) ?? null;
  const open = (run: string | null) => void callCommand('spine_open_main', { bot: botId, run }).catch(quiet);

  const send = async (chip?: string) => {
    const t = (chip ?? text).trim();
    if (!t || sendingRef.current || !bot) return;
    sendingRef.current = true;
    setSending(true);
    try {
      await botsCall('bots_send', { id: bot.id, text: t, ...(separate ? { separate: true } : {}) });
      setText('');
      setLine(separate ? `Started a new thread with ${bot.name}.` : `Sent to ${bot.name}.`);
      setSeparate(false);
      load();
    } catch (e) {
      setLine(sendErrorText(routeErrorText(e)));
    }
    sendingRef.current = false;
    setSending(false);
  };

  if (!bot) {
    return (
      <div ref={setCard} className="spine-card">
        <p className="spine-muted">Loading...</p>
      </div>
    );
  }

  const status = statusLine(data, bot, now);
  const requests = requestsOf(data, bot.id);
  const threads = rankThreads(threadsOf(data, bot.id));
  const live = threads.find((t) => t.status === 'live') ?? null;
  const last = bot.last_message;
  const working = !!bot.active_run_id;

  return (
    <MarksProvider bots={data.bots ?? []} pack="default">
      <div ref={setCard} className="spine-card">
        <header className="spine-card-head">
          <BotMark bot={bot} size={34} state={faceState(data, bot)} />
          <div className="spine-card-who">
            <p className="spine-name">{bot.name}</p>
            <p className={cx('spine-status', status.tone && `tone-${status.tone}`)}>{status.text}</p>
          </div>
          <IconButton icon="external" label={`Open ${bot.name} in Norva`} title={`Open ${bot.name} in Norva`} onClick={() => open(null)} />
        </header>

        {working ? (
          <div className="spine-working">
            <span className="spine-dot live" aria-hidden="true" />
            <span className="spine-working-title">{live?.title || 'On it'}</span>
            <button type="button" className="spine-link" onClick={() => open(live?.run ?? null)}>
              Watch
            </button>
            <button
              type="button"
              className="spine-link"
              onClick={() => {
                if (bot.active_run_id) void botsCall('bots_stop', { run_id: bot.active_run_id }).then(load, load);
              }}
            >
              Stop
            </button>
          </div>
        ) : (
          last &&
          last.role !== 'user' &&
          last.text && (
            <button type="button" className="spine-last" title="Open this in Norva" onClick={() => open(last.run_id)}>
              <span className="spine-muted">{`Last said, ${ageText(last.created_at, now)} ago`}</span>
              <span className="spine-excerpt">{excerpt(last.text)}</span>
            </button>
          )
        )}

        {requests.length > 0 && (
          <section className="spine-section" aria-label="Waiting on you">
            <h2>{`Waiting on you${requests.length > 1 ? ` (${requests.length})` : ''}`}</h2>
            {requests.slice(0, 2).map((r) => (
              <SpineRequest key={r.id} item={r} bot={bot.name} reload={load} />
            ))}
            {requests.length > 2 && (
              <button type="button" className="spine-link" onClick={() => open(null)}>
                {`${requests.length - 2} more in Norva`}
              </button>
            )}
          </section>
        )}

        {threads.length > 0 && (
          <section className="spine-section" aria-label="Threads">
            <h2>Threads</h2>
            {threads.slice(0, 4).map((t) => (
              <button key={t.run} type="button" className="spine-thread" onClick={() => open(t.run)}>
                <span className={cx('spine-dot', t.status)} aria-hidden="true" />
                <span className={cx('spine-thread-title', t.unread && 'unread')}>{t.title || 'Untitled thread'}</span>
                <span className="spine-muted">{threadRight(t, now)}</span>
              </button>
            ))}
          </section>
        )}

        <div className="spine-box">
          <textarea
            ref={box}
            rows={2}
            aria-label={`Message ${bot.name}`}
            placeholder={working ? `Tell ${bot.name} something, it reads it next` : `Message ${bot.name}`}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                void send();
              }
            }}
          />
          <div className="spine-box-row">
            <button type="button" className={cx('spine-chip', separate && 'on')} aria-pressed={separate} onClick={() => setSeparate(!separate)}>
              New thread
            </button>
            {!text && (
              <button type="button" className="spine-chip" disabled={sending} onClick={() => void send(STATUS_TEXT)}>
                Status?
              </button>
            )}
            <button type="button" className="spine-send" aria-label="Send" disabled={sending || !text.trim()} onClick={() => void send()}>
              <Icon name="send" size={16} />
            </button>
          </div>
          {line && (
            <p className="spine-line" role="status">
              {line}
            </p>
          )}
        </div>
      </div>
    </MarksProvider>
  );
}
