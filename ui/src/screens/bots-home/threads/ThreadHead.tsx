import { Button, Menu, type MenuEntry } from '../../../ui';
import { snoozeChoices, wakeText } from './model';
import type { ThreadsState } from './useThreads';

// Above the conversation: which thread this is, its state, who asked for it,
// the way back to the main chat, its snooze menu and its close button.

const STATE_WORD = { needs: 'Needs you', wait: 'Needs you', live: 'Working', queued: 'In line', done: 'Done' } as const;

export function ThreadHead({ t, isNew, onOpenBot }: { t: ThreadsState; isNew: boolean; onOpenBot: (bot: string, run: string | null) => void }) {
  const thread = t.focused ? t.threads.find((x) => x.run === t.focused) : null;
  if (!isNew && !thread) return null;
  const status = thread ? (t.divided.status.get(thread.run) ?? thread.state) : null;
  const works = thread ? thread.state === 'live' || thread.state === 'queued' : false;
  const snoozeItems: MenuEntry[] = thread
    ? snoozeChoices(new Date()).map((c) => ({
        label: c.label,
        hint: c.until > 0 ? wakeText(c.until, new Date()) : undefined,
        onSelect: () => void t.snooze(thread, c.until, wakeText(c.until, new Date())),
      }))
    : [];
  return (
    <div className="thread-head">
      <Button variant="ghost" icon="chevron-left" onClick={() => t.open(null)}>
        Main chat
      </Button>
      <strong className="thread-head-title">{thread ? thread.title : 'New thread'}</strong>
      {status && <span className="thread-head-state">{thread!.asks.length === 0 ? 'New' : status === 'done' && thread!.end === 'stopped' ? 'Stopped' : STATE_WORD[status]}</span>}
      {thread?.from && (
        <Button variant="ghost" onClick={() => onOpenBot(thread.from!.id, thread.from!.run)}>
          {`from ${thread.from.name}`}
        </Button>
      )}
      {thread && status !== 'needs' && <Menu label="Snooze" icon="clock" variant="ghost" align="end" items={snoozeItems} />}
      {thread && (
        <Button variant="ghost" icon="close" onClick={() => void t.close(thread)}>
          {works ? 'Stop and close' : 'Close thread'}
        </Button>
      )}
    </div>
  );
}
