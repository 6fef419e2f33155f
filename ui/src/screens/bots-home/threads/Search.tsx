import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { botsCall } from '../../../api/bots';
import type { Bot } from '../../../api/replies/bots';
import { readChatHits, readThreadHits, type ChatHit, type ThreadHit } from '../../../api/replies/threads';
import { Dialog } from '../../../ui';
import { BotMark } from '../../../components/bot-mark/BotMark';
import { relTime } from './ThreadList';

// "Search bots, threads and chats": bots by name, thread titles and chat
// messages, 160 ms after the last keystroke.

export const SEARCH_WAIT_MS = 160;

type Hit =
  | { kind: 'bot'; key: string; bot: Bot }
  | { kind: 'thread'; key: string; bot: Bot; run: string; title: string; closed: boolean; state: string; at: number }
  | { kind: 'chat'; key: string; bot: Bot; text: string; at: number };

const STATE_WORD: Record<string, string> = { live: 'Working', wait: 'Needs you', queued: 'In line' };

/** The first non-empty line without Markdown marks, at most 110 characters. */
export function chatLine(text: string): string {
  const line = (
    text
      .split('\n')
      .map((l) => l.replace(/^\s*(#+|>|[-*+]|\d+\.)\s+/, '').replace(/[*_`~]|!?\[([^\]]*)\]\([^)]*\)/g, (m, label: string | undefined) => label ?? '').trim())
      .find(Boolean) ?? ''
  );
  return line.length > 110 ? `${line.slice(0, 109)}…` : line;
}

export function SearchDialog({ bots, onClose, onBot, onThread }: { bots: Bot[]; onClose: () => void; onBot: (id: string) => void; onThread: (bot: string, run: string) => void }) {
  const [q, setQ] = useState('');
  const [found, setFound] = useState<{ q: string; threads: ThreadHit[]; chats: ChatHit[]; now: number } | null>(null);
  const [at, setAt] = useState(0);

  useEffect(() => {
    const text = q.trim();
    if (!text) return;
    let gone = false;
    const timer = window.setTimeout(() => {
      const none = () => [];
      void Promise.all([botsCall('bots_threads_search', { q: text }).catch(none), botsCall('bots_search', { q: text }).catch(none)]).then(([threads, chats]) => {
        if (!gone) setFound({ q: text, threads: readThreadHits(threads), chats: readChatHits(chats), now: Date.now() });
      });
    }, SEARCH_WAIT_MS);
    return () => {
      gone = true;
      window.clearTimeout(timer);
    };
  }, [q]);

  const hits = useMemo<Hit[]>(() => {
    const text = q.trim().toLowerCase();
    if (!text) return bots.map((bot) => ({ kind: 'bot' as const, key: `b:${bot.id}`, bot }));
    const byId = new Map(bots.map((b) => [b.id, b]));
    const out: Hit[] = bots.filter((b) => b.name.toLowerCase().includes(text)).map((bot) => ({ kind: 'bot' as const, key: `b:${bot.id}`, bot }));
    if (found && found.q.toLowerCase() === text) {
      for (const t of found.threads) {
        const bot = byId.get(t.bot_id);
        if (bot) out.push({ kind: 'thread', key: `t:${bot.id}:${t.run}`, bot, run: t.run, title: t.title, closed: t.closed, state: t.state, at: t.at });
      }
      for (const c of found.chats) {
        const bot = byId.get(c.bot_id);
        if (bot) out.push({ kind: 'chat', key: `c:${c.id}`, bot, text: chatLine(c.text), at: c.created_at });
      }
    }
    return out;
  }, [q, bots, found]);

  const pick = (h: Hit) => {
    onClose();
    if (h.kind === 'thread') onThread(h.bot.id, h.run);
    else onBot(h.bot.id);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown') setAt((i) => Math.min(hits.length - 1, i + 1));
    else if (e.key === 'ArrowUp') setAt((i) => Math.max(0, i - 1));
    else if (e.key === 'Enter' && hits[at]) pick(hits[at]);
    else return;
    e.preventDefault();
  };
  const now = found?.now ?? 0;
  const headed = q.trim() !== '';
  const head = (i: number, h: Hit) => {
    if (!headed || (i > 0 && hits[i - 1]!.kind === h.kind)) return null;
    return <li className="search-head" role="presentation">{h.kind === 'bot' ? 'Bots' : h.kind === 'thread' ? 'Threads' : 'Chats'}</li>;
  };

  return (
    <Dialog open title="Search bots, threads and chats" onClose={onClose}>
      <input
        className="search-input"
        type="search"
        aria-label="Search bots, threads and chats"
        aria-controls="bots-search-results"
        aria-activedescendant={hits[at] ? `bots-search-${at}` : undefined}
        autoFocus
        value={q}
        onChange={(e) => {
          setQ(e.target.value);
          setAt(0);
        }}
        onKeyDown={onKey}
      />
      {hits.length === 0 ? (
        <p className="muted">Nothing found.</p>
      ) : (
        <ul className="search-results" id="bots-search-results" role="listbox" aria-label="Results">
          {hits.map((h, i) => [
            head(i, h),
            <li
              key={h.key}
              id={`bots-search-${i}`}
              role="option"
              aria-selected={i === at}
              className={i === at ? 'search-hit on' : 'search-hit'}
              onClick={() => pick(h)}
              onMouseEnter={() => setAt(i)}
            >
              <BotMark bot={h.bot} size={22} />
              {h.kind === 'bot' ? (
                <span className="search-text">
                  <strong>{h.bot.name}</strong> <span className="muted">{h.bot.role}</span>
                </span>
              ) : h.kind === 'thread' ? (
                <span className="search-text">
                  <strong>{h.title}</strong>{' '}
                  <span className="muted">{`${h.bot.name} · ${h.closed ? 'Closed' : (STATE_WORD[h.state] ?? 'Done')} · ${relTime(h.at, now)}`}</span>
                </span>
              ) : (
                <span className="search-text">
                  <strong>{h.bot.name}</strong> {h.text} <span className="muted">{relTime(h.at, now)}</span>
                </span>
              )}
            </li>,
          ])}
        </ul>
      )}
    </Dialog>
  );
}
