import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { cx, IconButton, Menu, type MenuEntry } from '../../../ui';
import { tabThreads, tabsWanted, type BotThread } from './model';
import type { ThreadsState } from './useThreads';

// On a narrow window the threads show as tabs over the conversation.

const NARROW = '(max-width: 860px)';
const FITS = 4;

// A page without media queries (tests) is never narrow.
const media = () => (typeof window.matchMedia === 'function' ? window.matchMedia(NARROW) : null);

function useNarrow(): boolean {
  return useSyncExternalStore(
    (change) => {
      const m = media();
      m?.addEventListener('change', change);
      return () => m?.removeEventListener('change', change);
    },
    () => media()?.matches ?? false,
  );
}

const GROUPS = [
  ['needs', 'Needs you'],
  ['live', 'Working'],
  ['queued', 'In line'],
  ['done', 'Done'],
] as const;

export function ThreadTabs({ t, liveLine }: { t: ThreadsState; liveLine: (thread: BotThread) => string | null }) {
  const narrow = useNarrow();
  const bot = t.bot?.id ?? null;
  // What happened since this bot was selected: the most threads working at once, and those that finished in view.
  const [seen, setSeen] = useState<{ bot: string | null; peak: number; finished: string[]; working: string[] }>({ bot, peak: 0, finished: [], working: [] });
  const workingNow = t.threads.filter((x) => x.state === 'live' || x.state === 'queued').map((x) => x.run);
  const key = `${bot}|${workingNow.join(',')}|${narrow}`;
  const lastKey = useRef('');
  useEffect(() => {
    if (lastKey.current === key) return;
    lastKey.current = key;
    setSeen((s) => {
      const base = s.bot === bot ? s : { bot, peak: 0, finished: [], working: [] };
      const ended = narrow ? base.working.filter((r) => !workingNow.includes(r)) : [];
      return { bot, peak: Math.max(base.peak, workingNow.length), finished: [...base.finished.filter((r) => !ended.includes(r)), ...ended], working: workingNow };
    });
  }, [key, bot, narrow, workingNow]);
  if (!narrow || !t.bot) return null;

  const status = (x: BotThread) => t.divided.status.get(x.run) ?? x.state;
  const finished = seen.bot === bot ? seen.finished : [];
  const tabs = tabThreads(t.threads, t.divided.status, finished);
  const notDone = t.threads.filter((x) => status(x) !== 'done').length;
  if (!tabsWanted({ peakWorking: seen.bot === bot ? seen.peak : 0, notDone, focused: t.focused !== null, finishedShown: tabs.some((x) => status(x) === 'done') })) return null;

  const shown = tabs.slice(0, FITS);
  const rest = tabs.slice(FITS);
  const needing = tabs.filter((x) => status(x) === 'needs').length;
  const line = (x: BotThread) => {
    const s = status(x);
    if (s === 'needs') return 'Needs you';
    if (s === 'live') return liveLine(x) ?? 'Working';
    if (s === 'queued') return x.position <= 1 ? 'Next' : `${x.position} in line`;
    // A thread the user stopped is not finished work: it says so rather than nothing.
    return x.end === 'stopped' ? 'Stopped' : '';
  };
  const onKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    const all = [...(e.currentTarget.closest('[role="tablist"]')?.querySelectorAll<HTMLElement>('[role="tab"]') ?? [])];
    const i = all.indexOf(e.currentTarget);
    const go = (j: number) => all[(j + all.length) % all.length]?.focus();
    if (e.key === 'ArrowRight') go(i + 1);
    else if (e.key === 'ArrowLeft') go(i - 1);
    else if (e.key === 'Home') go(0);
    else if (e.key === 'End') go(all.length - 1);
    else return;
    e.preventDefault();
  };
  const moreItems: MenuEntry[] = GROUPS.flatMap(([s, title]) => {
    const inGroup = rest.filter((x) => (status(x) === 'wait' ? 'needs' : status(x)) === s);
    return inGroup.length === 0 ? [] : [{ label: title, disabled: true, onSelect: () => {} }, ...inGroup.map((x) => ({ label: x.title, onSelect: () => t.open(x) }))];
  });

  return (
    <div className="thread-tabs">
      <div role="tablist" aria-label="Threads" className="thread-tablist">
        {shown.map((x) => {
          const on = t.focused === x.run;
          const works = x.state === 'live' || x.state === 'queued';
          return (
            <div key={x.run} className={cx('thread-tab', on && 'on', status(x) === 'needs' && 'needs')}>
              <button type="button" role="tab" aria-selected={on} tabIndex={on || (!t.focused && x === shown[0]) ? 0 : -1} onClick={() => t.open(on ? null : x)} onKeyDown={onKey}>
                <span className="thread-tab-title">{x.title}</span>
                {line(x) && <span className="thread-tab-line">{line(x)}</span>}
              </button>
              <IconButton icon="close" label={works ? 'Stop and close' : 'Close'} onClick={() => void t.close(x)} />
            </div>
          );
        })}
      </div>
      {rest.length > 0 && (
        <Menu label={`+${rest.length} more${rest.some((x) => status(x) === 'needs') ? ', one needs you' : ''}`} variant="ghost" items={moreItems} />
      )}
      <span className="sr-only" role="status">
        {needing === 0 ? '' : needing === 1 ? '1 task needs you' : `${needing} tasks need you`}
      </span>
    </div>
  );
}
