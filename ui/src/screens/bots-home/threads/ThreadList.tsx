import { useCallback, useState, type KeyboardEvent } from 'react';
import { readJson, STORAGE_KEYS, writeJson } from '../../../lib/storage';
import { threadsFoldId, toggleFolded } from '../../../model/rail';
import { Button, cx, Dialog, Icon, IconButton, Menu, type MenuEntry } from '../../../ui';
import { readSnooze, renameTitle, snoozeChoices, threadEntry, wakeText, type BotThread } from './model';
import type { ThreadsState } from './useThreads';

// The active bot's threads under the rail: the main chat, the threads worth a
// look, the rest behind "<N> more", then the snoozed and settled ones.

const SETTLED_PAGE = 30;

export function relTime(at: number, now: number): string {
  const m = Math.floor((now - at) / 60_000);
  if (m < 1) return 'now';
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h`;
  return `${Math.floor(h / 24)}d`;
}

/** Whether the bot's thread list is folded, kept with the rail's folded groups. */
export function useThreadsFold(botId: string | null): { folded: boolean; toggle: () => void } {
  const [stored, setStored] = useState<unknown>(() => readJson<unknown>(STORAGE_KEYS.botsRailFolded, []));
  const id = botId ? threadsFoldId(botId) : null;
  const toggle = useCallback(() => {
    if (!id) return;
    const next = toggleFolded(readJson<unknown>(STORAGE_KEYS.botsRailFolded, []), id);
    writeJson(STORAGE_KEYS.botsRailFolded, next);
    setStored(next);
  }, [id]);
  return { folded: id !== null && Array.isArray(stored) && stored.includes(id), toggle };
}

export function ThreadList({
  t, onArchived, onNewThread, newOpen, fold, inChat,
}: {
  t: ThreadsState;
  /** Whether the chat is on screen: while another screen is, no thread is the current place. */
  inChat: boolean;
  onArchived: () => void;
  onNewThread: () => void;
  newOpen: boolean;
  fold: { folded: boolean; toggle: () => void };
}) {
  const [more, setMore] = useState(false);
  const [settledShown, setSettledShown] = useState(SETTLED_PAGE);
  const [editing, setEditing] = useState<{ run: string; text: string } | null>(null);
  const [snoozing, setSnoozing] = useState<BotThread | null>(null);
  const { divided, maps, bot } = t;
  const focused = inChat && !newOpen ? t.focused : undefined;
  if (!bot) return null;
  const now = t.now;
  const status = (x: BotThread) => divided.status.get(x.run) ?? x.state;
  const has = (name: 'pins' | 'unread' | 'keep', x: BotThread) => threadEntry(maps[name], x.runs) !== undefined;
  const attention = (x: BotThread) => has('pins', x) || status(x) === 'needs' || has('unread', x) || t.woken.has(x.run);
  const interesting = (x: BotThread) => attention(x) || x.state === 'live' || x.state === 'queued';

  const shown = divided.shown;
  const nInteresting = shown.filter(interesting).length;
  const working = shown.some((x) => x.state === 'live' || x.state === 'queued');
  const limit = Math.max(nInteresting > 0 ? 3 : working ? 1 : 2, shown.filter(attention).length);
  const visible = more ? shown : shown.slice(0, limit);
  const hidden = shown.length - visible.length;
  const hiddenWorking = shown.slice(visible.length).filter((x) => x.state === 'live' || x.state === 'queued').length;

  const side = (x: BotThread) => {
    const s = readSnooze(threadEntry(maps.snooze, x.runs));
    if (s && divided.snoozed.includes(x)) return wakeText(s.until, new Date(now));
    if (status(x) === 'needs') return 'Needs you';
    if (x.state === 'queued') return x.position <= 1 ? 'Next' : `${x.position} in line`;
    return relTime(x.at, now);
  };

  const saveRename = (x: BotThread) => {
    if (!editing || editing.run !== x.run) return;
    setEditing(null);
    const title = renameTitle(editing.text, x.botTitle);
    if (title !== (x.title === x.botTitle ? '' : x.title)) t.rename(x, title);
  };

  const menu = (x: BotThread, settled: boolean, snoozed: boolean): MenuEntry[] => {
    const items: MenuEntry[] = [{ label: 'Rename', icon: 'pencil', onSelect: () => setEditing({ run: x.run, text: x.title }) }];
    items.push({ label: has('pins', x) ? 'Unpin' : 'Pin', icon: 'pin', onSelect: () => t.pin(x) });
    if (snoozed) items.push({ label: 'Unsnooze', icon: 'clock', onSelect: () => t.unsnooze(x) });
    else if (!settled && status(x) !== 'needs') items.push({ label: 'Snooze', icon: 'clock', onSelect: () => setSnoozing(x) });
    if (!has('pins', x)) items.push({ label: has('keep', x) ? 'Keep open (on)' : 'Keep open', icon: has('keep', x) ? 'check' : 'eye', onSelect: () => t.keep(x) });
    if (!settled && !snoozed) items.push('separator', { label: 'Close', icon: 'close', onSelect: () => void t.close(x) });
    return items;
  };

  const onRowKey = (e: KeyboardEvent<HTMLElement>, x: BotThread | null) => {
    const rows = [...(e.currentTarget.closest('.thread-list')?.querySelectorAll<HTMLElement>('.thread-pick') ?? [])];
    const i = rows.indexOf(e.currentTarget);
    const go = (j: number) => rows[Math.max(0, Math.min(rows.length - 1, j))]?.focus();
    if (e.key === 'ArrowDown') go(i + 1);
    else if (e.key === 'ArrowUp') go(i - 1);
    else if (e.key === 'Home') go(0);
    else if (e.key === 'End') go(rows.length - 1);
    else if (e.key === 'F2' && x) setEditing({ run: x.run, text: x.title });
    else return;
    e.preventDefault();
  };

  const row = (x: BotThread, where: 'shown' | 'snoozed' | 'settled') => {
    const live = x.state === 'live' || x.state === 'queued';
    return (
      <li key={x.run} className={cx('thread-row', focused === x.run && 'active', has('unread', x) && 'unread')}>
        {editing?.run === x.run ? (
          <input
            className="thread-rename"
            aria-label="Thread title"
            autoFocus
            maxLength={80}
            value={editing.text}
            onChange={(e) => setEditing({ run: x.run, text: e.target.value })}
            onBlur={() => saveRename(x)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') saveRename(x);
              else if (e.key === 'Escape') setEditing(null);
            }}
          />
        ) : (
          <button
            type="button"
            className="thread-pick"
            aria-current={focused === x.run ? 'true' : undefined}
            onClick={() => t.open(x)}
            onDoubleClick={() => setEditing({ run: x.run, text: x.title })}
            onKeyDown={(e) => onRowKey(e, x)}
          >
            {has('unread', x) && <span className="rail-dot" role="img" aria-label="Unread" />}
            {has('pins', x) && <Icon name="pin" size={12} />}
            <span className="thread-title">{x.title}</span>
            <span className={cx('thread-side', status(x) === 'needs' && 'needs')}>{side(x)}</span>
          </button>
        )}
        {where === 'shown' && (
          <IconButton icon="close" className="thread-close" label={live ? 'Stop and close' : 'Close thread'} onClick={() => void t.close(x)} />
        )}
        <Menu label={`${x.title} actions`} icon="more" variant="ghost" align="end" className="thread-menu" items={menu(x, where === 'settled', where === 'snoozed')} />
      </li>
    );
  };

  return (
    <nav className="thread-list" aria-label={`${bot.name} threads`}>
      <ul>
        <li className={cx('thread-row', focused === null && !newOpen && 'active')}>
          <button type="button" className="thread-pick" aria-current={focused === null && !newOpen ? 'true' : undefined} onClick={() => t.open(null)} onKeyDown={(e) => onRowKey(e, null)}>
            <Icon name="chat" size={14} />
            <span className="thread-title">Main chat</span>
          </button>
          <IconButton
            icon={fold.folded ? 'expand' : 'collapse'}
            className="thread-fold"
            label={`${bot.name} threads`}
            aria-expanded={!fold.folded}
            onClick={fold.toggle}
          />
        </li>
        {!fold.folded && visible.map((x) => row(x, 'shown'))}
        {!fold.folded && hiddenWorking > 0 && !more && (
          <li>
            <button type="button" className="thread-more" onClick={() => setMore(true)}>{`${hiddenWorking} working`}</button>
          </li>
        )}
        {!fold.folded && (hidden > 0 || more) && shown.length > limit && (
          <li>
            <button type="button" className="thread-more" aria-expanded={more} onClick={() => setMore(!more)}>
              {more ? 'Show fewer' : `${hidden} more`}
            </button>
          </li>
        )}
        <li>
          <button type="button" className={cx('thread-more', newOpen && 'active')} onClick={onNewThread}>
            <Icon name="add" size={14} /> New thread
          </button>
        </li>
      </ul>
      {!fold.folded && divided.snoozed.length > 0 && (
        <>
          <h3 className="rail-head">Snoozed</h3>
          <ul>{divided.snoozed.map((x) => row(x, 'snoozed'))}</ul>
        </>
      )}
      {!fold.folded && divided.settled.length > 0 && (
        <>
          <h3 className="rail-head">Settled</h3>
          <ul>{divided.settled.slice(0, settledShown).map((x) => row(x, 'settled'))}</ul>
          {divided.settled.length > settledShown && (
            <button type="button" className="thread-more" onClick={() => setSettledShown(settledShown + SETTLED_PAGE)}>
              Show more
            </button>
          )}
        </>
      )}
      <button type="button" className="thread-more muted" onClick={onArchived}>
        All archived threads
      </button>

      {snoozing && (
        <Dialog open title="Snooze until" onClose={() => setSnoozing(null)}>
          <div className="snooze-choices">
            {snoozeChoices(new Date()).map((c) => (
              <Button
                key={c.label}
                onClick={() => {
                  const x = snoozing;
                  setSnoozing(null);
                  void t.snooze(x, c.until, wakeText(c.until, new Date()));
                }}
              >
                <span>{c.label}</span>
                {c.until > 0 && <span className="muted"> {wakeText(c.until, new Date())}</span>}
              </Button>
            ))}
          </div>
        </Dialog>
      )}
      {t.confirm?.kind === 'stop' && (
        <Dialog
          open
          title="Stop and close?"
          onClose={() => t.setConfirm(null)}
          actions={
            <>
              <Button onClick={() => t.setConfirm(null)}>Keep working</Button>
              <Button variant="danger" onClick={() => void t.close(t.confirm!.thread, 'stop')}>
                Stop and close
              </Button>
            </>
          }
        >
          <p>{`${bot.name} is still working on "${t.confirm.thread.title}". Closing stops it.`}</p>
        </Dialog>
      )}
      {t.confirm?.kind === 'ship' && (
        <Dialog
          open
          title="Close without shipping?"
          onClose={() => t.setConfirm(null)}
          actions={
            <>
              <Button onClick={() => t.setConfirm(null)}>Keep open</Button>
              <Button variant="danger" onClick={() => void t.close(t.confirm!.thread, 'ship')}>
                Close anyway
              </Button>
            </>
          }
        >
          <p>{`"${t.confirm.thread.title}" has code changes on ${t.confirm.branch} that are not shipped yet. Closing keeps them, and you can ship them from the thread later.`}</p>
        </Dialog>
      )}
    </nav>
  );
}
