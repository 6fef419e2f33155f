import { useEffect, useState } from 'react';
import { botsCall } from '../../../api/bots';
import type { Bot } from '../../../api/replies/bots';
import { useNow } from '../../../lib/useNow';
import { BotMark } from '../../../components/bot-mark/BotMark';
import { introLine, readJobs, starters, type Job } from './intro';

// A bot with no messages yet: who it is, what it looks after, and three
// starters that go into the message box as a draft.

export function EmptyChat({ bot, onStarter }: { bot: Bot; onStarter: (text: string) => void }) {
  const [jobs, setJobs] = useState<{ bot: string; list: Job[] } | null>(null);
  useEffect(() => {
    let current = true;
    botsCall('bots_get', { id: bot.id }).then(
      (r) => current && setJobs({ bot: bot.id, list: readJobs(r) }),
      () => current && setJobs({ bot: bot.id, list: [] }),
    );
    return () => {
      current = false;
    };
  }, [bot.id]);
  const now = useNow();
  const list = jobs?.bot === bot.id ? jobs.list : null;
  return (
    <div className="chat-empty">
      <div className="chat-intro">
        <BotMark bot={bot} size={56} />
        <p className="chat-intro-name">{bot.name}</p>
        {bot.role && <p className="muted">{bot.role}</p>}
        {list && <p className="chat-intro-line">{introLine(list, now)}</p>}
        {list && (
          <div className="chat-starters">
            {starters(list).map((s) => (
              <button key={s} type="button" className="chip" onClick={() => onStarter(s)}>
                {s}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
