import { useCallback, useEffect, useMemo, useState } from 'react';
import { botsCall, routeErrorText } from '../../../api/bots';
import type { Bot } from '../../../api/replies/bots';
import { readThreadDeleted, readThreadsArchive, type ArchivedThread } from '../../../api/replies/threads';
import { Button, Dialog, EmptyState, SearchField, Tabs } from '../../../ui';
import type { Toaster } from '../useBotsHome';
import { archiveKind } from './model';
import { relTime } from './ThreadList';

// Threads the user closed and ones that went quiet, from every bot: restored
// into their bot's list, or deleted for good.

interface Row {
  bot: string;
  run: string;
  runs: string[];
  title: string;
  at: number;
  kind: 'closed' | 'quiet';
}

const KNOWN_ERRORS: Record<string, string> = {
  thread_busy: 'That thread is working or waiting on you. Stop it first.',
  thread_paused: 'That thread is paused for a usage limit. Cancel the retry in the chat first.',
  thread_not_found: 'That thread is gone already.',
};

/** The archived threads among each bot's threads, newest first. */
export function readArchive(bots: Record<string, ArchivedThread[]>, settleDays: number, now: number): Row[] {
  const rows: Row[] = [];
  for (const [bot, threads] of Object.entries(bots)) {
    for (const t of threads) {
      const kind = archiveKind(t, settleDays, now);
      if (kind) rows.push({ bot, run: t.run, runs: t.runs, title: t.title, at: t.at, kind });
    }
  }
  return rows.sort((a, b) => b.at - a.at);
}

type Tab = 'all' | 'closed' | 'quiet';

export function ArchivedThreads({
  bots, settleDays, toast, onOpen,
}: {
  bots: Bot[];
  settleDays: number;
  toast: Toaster;
  onOpen: (bot: string, run: string, runs: string[]) => void;
}) {
  const [rows, setRows] = useState<Row[] | null | 'error'>(null);
  const [loadedAt, setLoadedAt] = useState(0);
  const [tab, setTab] = useState<Tab>('all');
  const [botFilter, setBotFilter] = useState('');
  const [q, setQ] = useState('');
  const [deleting, setDeleting] = useState<Row | null>(null);
  const name = useCallback((id: string) => bots.find((b) => b.id === id)?.name ?? null, [bots]);

  const load = useCallback(
    () =>
      botsCall('bots_threads_archive').then(
        (r) => {
          const at = Date.now();
          setLoadedAt(at);
          setRows(readArchive(readThreadsArchive(r), settleDays, at));
        },
        () => setRows((r) => (Array.isArray(r) ? r : 'error')),
      ),
    [settleDays],
  );
  useEffect(() => {
    void load();
  }, [load]);

  const list = useMemo(() => (Array.isArray(rows) ? rows : []), [rows]);
  const words = q.toLowerCase().split(/\s+/).filter(Boolean);
  const matching = useMemo(
    () =>
      list.filter((r) => {
        if (botFilter && r.bot !== botFilter) return false;
        const hay = `${r.title} ${name(r.bot) ?? ''}`.toLowerCase();
        return words.every((w) => hay.includes(w));
      }),
    [list, botFilter, words, name],
  );
  const shown = matching.filter((r) => tab === 'all' || r.kind === tab);
  const botIds = [...new Set(list.map((r) => r.bot))];

  const restore = async (r: Row) => {
    try {
      await botsCall('bots_task_reopen', { id: r.bot, runs: r.runs });
      await botsCall('bots_thread_keep', { id: r.bot, runs: r.runs, on: true });
      const who = name(r.bot);
      toast(`Back in ${who ? `${who}'s` : "the bot's"} list, kept open`, { label: 'Open', run: () => onOpen(r.bot, r.run, r.runs) });
    } catch (e) {
      const t = routeErrorText(e);
      toast(KNOWN_ERRORS[t] ?? (t || 'Something went wrong.'));
    }
    void load();
  };

  const remove = async (r: Row) => {
    setDeleting(null);
    try {
      const n = readThreadDeleted(await botsCall('bots_thread_delete', { id: r.bot, run: r.run }));
      toast(n === null ? 'Deleted' : `Deleted. ${n} message${n === 1 ? '' : 's'} removed.`);
    } catch (e) {
      const t = routeErrorText(e);
      toast(KNOWN_ERRORS[t] ?? (t || 'Something went wrong.'));
    }
    void load();
  };

  const count = (k: Tab) => matching.filter((r) => k === 'all' || r.kind === k).length;

  return (
    <section className="archived" aria-labelledby="archived-title">
      <header className="archived-head">
        <h1 id="archived-title">Archived threads</h1>
        <p className="muted">Threads you closed and ones that went quiet. Restore one to put it back in its bot&apos;s list.</p>
      </header>
      <div className="archived-tools">
        <Tabs<Tab>
          label="Archived threads"
          value={tab}
          onChange={setTab}
          tabs={[
            { id: 'all', label: 'All', badge: count('all') },
            { id: 'closed', label: 'Closed', badge: count('closed') },
            { id: 'quiet', label: 'Quiet', badge: count('quiet') },
          ]}
        />
        {botIds.length > 1 && (
          <label className="archived-bot">
            <select value={botFilter} onChange={(e) => setBotFilter(e.target.value)} aria-label="Bot">
              <option value="">All bots</option>
              {botIds.map((id) => (
                <option key={id} value={id}>
                  {name(id) ?? id}
                </option>
              ))}
            </select>
          </label>
        )}
        <SearchField label="Search archived threads" placeholder="Search" value={q} onChange={setQ} />
      </div>
      {rows === null ? (
        <p className="muted">Loading…</p>
      ) : rows === 'error' ? (
        <p className="error-line">Couldn&apos;t load archived threads.</p>
      ) : list.length === 0 ? (
        <EmptyState title="Nothing archived. Threads you close, and ones that go quiet, show up here." />
      ) : shown.length === 0 ? (
        <p className="muted">No archived threads match.</p>
      ) : (
        <ul className="archived-list">
          {shown.map((r) => (
            <li key={`${r.bot}:${r.run}`} className="archived-row">
              <div className="archived-what">
                <strong>{r.title || 'Untitled thread'}</strong>
                <span className="muted">{`${name(r.bot) ?? 'A bot'} · ${r.kind === 'closed' ? 'Closed' : 'Quiet'} · ${relTime(r.at, loadedAt)}`}</span>
              </div>
              <Button onClick={() => void restore(r)}>Restore</Button>
              <Button variant="ghost" icon="trash" onClick={() => setDeleting(r)}>
                Delete
              </Button>
            </li>
          ))}
        </ul>
      )}
      <p className="muted archived-foot">Shows each bot&apos;s recent chat, the same history the chat window loads. Restored threads stay open until you close them.</p>
      {deleting && (
        <Dialog
          open
          title="Delete thread"
          onClose={() => setDeleting(null)}
          actions={
            <>
              <Button onClick={() => setDeleting(null)}>Cancel</Button>
              <Button variant="danger" onClick={() => void remove(deleting)}>
                Delete
              </Button>
            </>
          }
        >
          <p>{`Delete ${deleting.title ? `"${deleting.title}"` : 'Untitled thread'} for good? Its messages are removed from Norva. This cannot be undone.`}</p>
        </Dialog>
      )}
    </section>
  );
}
