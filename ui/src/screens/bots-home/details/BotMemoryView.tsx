import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useNow } from '../../../lib/useNow';
import { botsCall, routeErrorText } from '../../../api/bots';
import { Newest } from '../../../api/latest';
import { EMPTY_MEMORY, readBotMemory, type BotMemory, type BotMemoryItem } from '../../../api/replies/botDetails';
import { raise, WINDOW_EVENTS } from '../../../lib/events';
import { Button, SearchField } from '../../../ui';
import type { Toaster } from '../useBotsHome';
import { PendingForgets, ruleCount } from './forget';
import { ago, toMs } from '../routines/rules';

// What one bot remembers: its memories and memory.md rules, what the shared
// brain holds that is related, searchable, editable and forgettable with undo.

const SEARCH_MS = 250;

export function BotMemoryView({ botId, botName, toast }: { botId: string; botName: string; toast: Toaster }) {
  const [q, setQ] = useState('');
  const [memory, setMemory] = useState<BotMemory | null>(null);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [editing, setEditing] = useState<{ key: string; text: string; busy: boolean } | null>(null);
  const [mdOpen, setMdOpen] = useState(false);
  const [mdEdit, setMdEdit] = useState<string | null>(null);
  const newest = useRef(new Newest());
  const [pending] = useState(
    () =>
      new PendingForgets<BotMemoryItem>((m) => {
        botsCall('bots_memory_delete', { id: botId, memory_id: m.id, rule_id: m.rule_id }).catch(() => {});
      }),
  );
  const now = useNow();

  const load = useCallback(
    (text: string) => {
      const current = newest.current.begin();
      botsCall('bots_memory', { id: botId, q: text }).then(
        (r) => current() && setMemory(readBotMemory(r)),
        () => current() && setMemory(EMPTY_MEMORY),
      );
    },
    [botId],
  );

  useEffect(() => {
    const timer = window.setTimeout(() => load(q.trim()), q ? SEARCH_MS : 0);
    return () => window.clearTimeout(timer);
  }, [q, load]);

  // Leaving the panel sends every forget still waiting for its undo.
  useEffect(() => {
    const tickets = newest.current;
    return () => {
      pending.flush();
      tickets.drop();
    };
  }, [pending]);

  const forget = (m: BotMemoryItem) => {
    pending.forget(m.key, m);
    setHidden((h) => new Set([...h, m.key]));
    toast('Forgotten', {
      label: 'Undo',
      run: () => {
        if (pending.undo(m.key)) setHidden((h) => new Set([...h].filter((k) => k !== m.key)));
      },
    });
  };

  const saveEdit = async (m: BotMemoryItem) => {
    if (!editing) return;
    const text = editing.text.trim();
    if (!text) return;
    if (text === m.fact) {
      setEditing(null);
      return;
    }
    setEditing({ ...editing, busy: true });
    try {
      await botsCall('bots_memory_edit', { id: botId, memory_id: m.id, rule_id: m.rule_id, text });
      toast('Memory updated');
      setEditing(null);
      load(q.trim());
    } catch (e) {
      toast(routeErrorText(e) || 'Could not save it.');
      setEditing((ed) => ed && { ...ed, busy: false });
    }
  };

  const saveMd = async () => {
    if (mdEdit === null) return;
    try {
      await botsCall('bots_memory_md_save', { id: botId, text: mdEdit });
      toast('memory.md saved');
      setMdEdit(null);
      load(q.trim());
    } catch (e) {
      toast(routeErrorText(e) || 'Could not save it.');
    }
  };

  const item = (m: BotMemoryItem) => {
    const isEditing = editing?.key === m.key;
    const at = toMs(m.updated_at);
    const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
      if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
        e.preventDefault();
        void saveEdit(m);
      } else if (e.key === 'Escape') {
        e.stopPropagation();
        setEditing(null);
      }
    };
    return (
      <li key={m.key} className="memory-item">
        {isEditing ? (
          <div className="memory-edit">
            <textarea aria-label="Memory" rows={3} value={editing.text} onChange={(e) => setEditing({ ...editing, text: e.target.value })} onKeyDown={onKey} autoFocus />
            <Button onClick={() => setEditing(null)}>Cancel</Button>
            <Button variant="primary" disabled={editing.busy || !editing.text.trim()} onClick={() => void saveEdit(m)}>
              {editing.busy ? 'Saving…' : 'Save'}
            </Button>
          </div>
        ) : (
          <p>{m.fact}</p>
        )}
        <div className="memory-meta muted">
          {m.entities.slice(0, 4).map((e) => (
            <button key={e} type="button" className="chip" title={`Show memories about ${e}`} onClick={() => setQ(e)}>
              {e}
            </button>
          ))}
          {m.source && <span title={m.source_path ?? undefined}>{m.source}</span>}
          {at !== null && <span>{ago(at, now)}</span>}
          {!isEditing && (
            <>
              <Button variant="ghost" onClick={() => setEditing({ key: m.key, text: m.fact, busy: false })}>
                Edit
              </Button>
              <Button variant="ghost" onClick={() => forget(m)}>
                Forget
              </Button>
            </>
          )}
        </div>
      </li>
    );
  };

  const mine = memory?.mine.filter((m) => !hidden.has(m.key)) ?? [];
  const related = memory?.related.filter((m) => !hidden.has(m.key)) ?? [];
  const searching = q.trim() !== '';

  return (
    <div className="bot-memory">
      <SearchField label={`Search what ${botName} knows`} value={q} onChange={setQ} />
      <h3>What {botName} remembers</h3>
      {!memory ? (
        <p className="muted">Loading…</p>
      ) : mine.length === 0 ? (
        <p className="muted">{searching ? 'Nothing matches that.' : `Nothing yet. Say "from now on…" and ${botName} will remember it.`}</p>
      ) : (
        <ul className="memory-list">{mine.map(item)}</ul>
      )}
      <h3>Related from your brain</h3>
      {memory && !memory.available ? (
        <p className="muted">Your Norva memory is not available right now.</p>
      ) : memory && related.length === 0 ? (
        <p className="muted">{searching ? 'Nothing in your brain matches that.' : 'Nothing related yet.'}</p>
      ) : (
        <ul className="memory-list">{related.map(item)}</ul>
      )}
      <p className="muted">Memories live in your Norva brain, so your other AI apps know them too.</p>
      <Button variant="ghost" onClick={() => raise(WINDOW_EVENTS.openMemory)}>
        Open all memory
      </Button>

      <details className="memory-md" open={mdOpen} onToggle={(e) => setMdOpen(e.currentTarget.open)}>
        <summary>
          memory.md <span className="muted">{ruleCount(memory?.memory_md ?? '')}</span>
        </summary>
        {mdEdit === null ? (
          <>
            <pre className="memory-md-text">{memory?.memory_md || 'Empty for now.'}</pre>
            <Button onClick={() => setMdEdit(memory?.memory_md ?? '')}>Edit</Button>
          </>
        ) : (
          <>
            <textarea aria-label="memory.md" rows={10} value={mdEdit} onChange={(e) => setMdEdit(e.target.value)} />
            <Button onClick={() => setMdEdit(null)}>Cancel</Button>
            <Button variant="primary" onClick={() => void saveMd()}>
              Save
            </Button>
          </>
        )}
        <p className="muted" title={memory?.memory_path ?? undefined}>
          One rule per line, starting with "- ". {botName} reads this file before every chat and scheduled task.
        </p>
      </details>
    </div>
  );
}
