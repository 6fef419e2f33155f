import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { botsCall, routeErrorText } from '../../../api/bots';
import { api } from '../../../api/call';
import type { BotMessage } from '../../../api/replies/bots';
import { Newest } from '../../../api/latest';
import { readChanges, readCodeReply, readShipState, readUndo, type Changes, type OtherFile } from '../../../api/replies/ship';
import { Button, cx, Icon, TextField } from '../../../ui';
import { editedDrafts, splitAddresses, type DraftFields } from '../../../model/approvals';
import {
  addDone, codeResult, doneLine, noDone, numberedLines, OP_WORD, plural, shipKey, summarize,
  type CodeAction, type CodeRecord, type Done, type FileDiff, type FileRecord, type ShipEmail, type ShipGroup, type ShipState,
} from './ship';

// The ship panel under a finished thread: what it left to send, approve or
// keep, one action for all of it, the single steps, and what was shipped.

// Edits the user made to a draft in the chat's e-mail card; a change draws the panels again.
const editsVersion = { n: 0 };
editedDrafts.subscribe(() => {
  editsVersion.n += 1;
});
const subscribeEdits = (listener: () => void) => editedDrafts.subscribe(listener);
const editedDraft = (messageId: number) => editedDrafts.get(messageId);
function useEditedDrafts(): (messageId: number) => DraftFields | null {
  useSyncExternalStore(subscribeEdits, () => editsVersion.n);
  return editedDraft;
}

/** What goes out for a draft: the user's edited version when there is one, else the bot's. */
export function draftToSend(e: ShipEmail, edited: DraftFields | null): DraftFields {
  return edited ?? { to: splitAddresses(e.to), cc: splitAddresses(e.cc), subject: e.subject, body: e.body };
}

const FAILED_PART_WAY = 'Something went wrong. The steps before it were done; nothing after it was changed.';

/** The bot's ship state, asked again when its key changes; summaries of what was shipped, per thread. */
export function useShip(botId: string | null, messages: readonly BotMessage[], sets: readonly { id: string; waiting: number }[]) {
  // Both belong to the bot they were asked for, and are forgotten with it.
  const [held, setHeld] = useState<{ bot: string | null; state: ShipState | null }>({ bot: null, state: null });
  const [ownDone, setOwnDone] = useState<{ bot: string | null; v: Record<string, Done> }>({ bot: null, v: {} });
  const tickets = useRef(new Newest());
  const key = botId ? shipKey(botId, messages, sets) : '';

  const ask = useCallback(
    (id: string) => {
      const current = tickets.current.begin();
      return botsCall('bots_ship', { id }).then(
        (r) => {
          if (current()) setHeld({ bot: id, state: readShipState(r) });
        },
        () => {},
      );
    },
    [],
  );
  const reload = useCallback(async () => {
    if (botId) await ask(botId);
  }, [botId, ask]);
  useEffect(() => {
    if (botId && key) void ask(botId);
  }, [key, botId, ask]);

  const addTo = useCallback(
    (thread: string, part: Partial<Done>) =>
      setOwnDone((d) => {
        const v = d.bot === botId ? d.v : {};
        return { bot: botId, v: { ...v, [thread]: addDone(v[thread] ?? noDone(), part) } };
      }),
    [botId],
  );
  return { state: held.bot === botId ? held.state : null, done: ownDone.bot === botId ? ownDone.v : NO_DONE, reload, addTo };
}

const NO_DONE: Record<string, Done> = {};

function FileDiffs({ record, onUndoFile, busy }: { record: FileRecord; onUndoFile: ((path: string) => void) | null; busy: boolean }) {
  const key = JSON.stringify([record.run_id, record.files.map((f) => [f.path, f.state, f.undone])]);
  // Each answer is kept with the key it was asked for; an older one reads as loading.
  const [got, setGot] = useState<{ key: string; v: Changes | string } | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    botsCall('bots_changes', { run_id: record.run_id }).then(
      (r) => {
        if (!current) return;
        const got = readChanges(r);
        const files = got.files.filter((f) => !f.undone);
        setGot({ key, v: { ...got, files } });
        setOpen(files[0]?.path ?? null);
      },
      (e: unknown) => current && setGot({ key, v: `Could not load the changes: ${routeErrorText(e) || 'Something went wrong.'}` }),
    );
    return () => {
      current = false;
    };
  }, [record.run_id, key]);
  const diff = got && got.key === key ? got.v : null;
  if (diff === null) return <p className="muted">Loading the changes</p>;
  if (typeof diff === 'string') return <p className="error-line">{diff}</p>;
  return <DiffView files={diff.files} other={diff.other} shared={diff.shared} open={open} setOpen={setOpen} onUndoFile={onUndoFile} busy={busy} />;
}

function DiffView({
  files, other, shared, open, setOpen, onUndoFile, busy,
}: {
  files: FileDiff[];
  other: OtherFile[];
  shared: boolean;
  open: string | null;
  setOpen: (p: string | null) => void;
  onUndoFile: ((path: string) => void) | null;
  busy: boolean;
}) {
  const reason = (why: string) => (why === 'binary' ? 'not a text file' : 'too large to show');
  return (
    <div className="ship-diff">
      {shared && <p className="muted">Another thread worked in this folder at the same time, so some of these edits may be from it.</p>}
      {files.map((f) => {
        const slash = f.path.lastIndexOf('/');
        const isOpen = open === f.path;
        return (
          <div key={f.path} className="ship-file">
            <button type="button" className="ship-file-head" aria-expanded={isOpen} onClick={() => setOpen(isOpen ? null : f.path)}>
              <Icon name={isOpen ? 'collapse' : 'expand'} size={14} />
              <span className="ship-op">{OP_WORD[f.op] ?? f.op}</span>
              <span className="muted">{slash >= 0 ? f.path.slice(0, slash + 1) : ''}</span>
              <strong>{f.path.slice(slash + 1)}</strong>
              <span className="ship-add">{`+${f.added}`}</span>
              <span className="ship-del">{`−${f.removed}`}</span>
            </button>
            {isOpen && (
              <div className="ship-hunks">
                {f.hunks.length === 0 ? (
                  <p className="muted">{f.op === 'created' ? 'An empty file.' : 'Only empty lines changed.'}</p>
                ) : (
                  f.hunks.map((h, i) => (
                    <pre key={i} className="ship-hunk">
                      {numberedLines(h).map((l, j) => (
                        <div key={j} className={cx('ship-line', l.t === '+' && 'add', l.t === '-' && 'del')}>
                          <span className="ship-n">{l.n}</span>
                          <span className="ship-sign">{l.sign}</span>
                          <span>{l.s || ' '}</span>
                        </div>
                      ))}
                    </pre>
                  ))
                )}
                {f.truncated && <p className="muted">The rest of this diff is too long to show here.</p>}
                {onUndoFile &&
                  (f.state === 'ok' ? (
                    <Button disabled={busy} onClick={() => onUndoFile(f.path)}>
                      Undo this file
                    </Button>
                  ) : (
                    <p className="muted">
                      {f.state === 'changed'
                        ? 'Changed again since, so undo is off for this file.'
                        : f.state === 'gone'
                          ? 'Deleted since, so undo is off for this file.'
                          : 'Exists again since, so undo is off for this file.'}
                    </p>
                  ))}
              </div>
            )}
          </div>
        );
      })}
      {other.length > 0 && (
        <p className="muted">
          {onUndoFile
            ? `Also changed, can't be shown or undone here: ${other.map((o) => `${o.path} (${reason(o.why)})`).join(', ')}.`
            : `Also changed, not shown here: ${other.map((o) => `${o.path} (${reason(o.why)})`).join(', ')}.`}
        </p>
      )}
    </div>
  );
}

function CodeRow({ botId, rec, busy, run, onDone }: { botId: string; rec: CodeRecord; busy: string | null; run: (label: string, fn: () => Promise<void>) => Promise<void>; onDone: (d: Partial<Done>) => void }) {
  const [open, setOpen] = useState(false);
  const [message, setMessage] = useState(rec.suggest);
  const typed = useRef(false);
  const [line, setLine] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<number | null>(null);
  const [diff, setDiff] = useState<{ files: FileDiff[]; other: OtherFile[] } | string | null>(null);
  const [openFile, setOpenFile] = useState<string | null>(null);
  useEffect(() => {
    if (!typed.current) setMessage(rec.suggest);
  }, [rec.suggest]);
  const diffKey = JSON.stringify([rec.files.map((f) => [f.path, f.added, f.removed]), rec.ahead]);
  useEffect(() => {
    if (!open) return;
    let current = true;
    botsCall('bots_code_changes', { id: botId, thread: rec.run_id }).then(
      (r) => {
        if (!current) return;
        const { files, other } = readChanges(r);
        setDiff({ files, other });
        setOpenFile(files[0]?.path ?? null);
      },
      (e: unknown) => current && setDiff(`Could not load the changes: ${routeErrorText(e) || 'Something went wrong.'}`),
    );
    return () => {
      current = false;
    };
  }, [open, botId, rec.run_id, diffKey]);

  const act = (action: CodeAction, label: string, confirmed = false) =>
    run(label, async () => {
      setConfirm(null);
      const route = ({ commit: 'bots_code_commit', merge: 'bots_code_merge', pr: 'bots_code_pr', undo: 'bots_code_undo' } as const)[action];
      const trimmed = message.trim();
      try {
        const r = readCodeReply(await botsCall(route, { id: botId, thread: rec.run_id, message: trimmed || null, ...(confirmed ? { confirm: true } : {}) }));
        if (!r.ok && r.needs_confirm) {
          setConfirm(r.commits);
          return;
        }
        const out = codeResult(action, r, rec);
        setLine(out.line);
        if (out.done) onDone(out.done);
        if (out.open && /^https?:\/\//i.test(out.open)) void api.openExternal(out.open).catch(() => {});
      } catch (e) {
        const t = routeErrorText(e);
        setLine(t === 'copy_not_found' ? 'This copy is already shipped or gone.' : t || 'That did not work.');
      }
    });

  const n = rec.files.length + rec.other.length;
  return (
    <div className="ship-row">
      <button type="button" className="ship-row-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name={open ? 'collapse' : 'expand'} size={14} />
        <span>{n > 0 ? `${plural(n, 'file')} changed on ${rec.branch}` : `${plural(rec.ahead, 'commit')} on ${rec.branch}`}</span>
        <span className="ship-add">{`+${rec.added}`}</span>
        <span className="ship-del">{`−${rec.removed}`}</span>
      </button>
      {open &&
        (diff === null ? (
          <p className="muted">Loading the changes</p>
        ) : typeof diff === 'string' ? (
          <p className="error-line">{diff}</p>
        ) : (
          <DiffView files={diff.files} other={diff.other} shared={false} open={openFile} setOpen={setOpenFile} onUndoFile={null} busy={busy !== null} />
        ))}
      <TextField
        label="Commit message"
        placeholder="Say what changed"
        maxLength={300}
        value={message}
        onChange={(v) => {
          typed.current = true;
          setMessage(v);
        }}
      />
      <div className="ship-actions">
        <Button disabled={busy !== null} onClick={() => void act('undo', 'Undoing')}>
          {busy === 'Undoing' ? 'Undoing' : 'Undo'}
        </Button>
        {rec.dirty && (
          <Button disabled={busy !== null} onClick={() => void act('commit', 'Committing')}>
            {busy === 'Committing' ? 'Committing' : 'Commit'}
          </Button>
        )}
        <Button variant={rec.remote ? 'secondary' : 'primary'} disabled={busy !== null} onClick={() => void act('merge', 'Merging')}>
          {busy === 'Merging' ? 'Merging' : `Merge into ${rec.base}`}
        </Button>
        {rec.remote && (
          <Button variant="primary" disabled={busy !== null} onClick={() => void act('pr', 'Pushing')}>
            {busy === 'Pushing' ? 'Pushing' : 'Open pull request'}
          </Button>
        )}
      </div>
      {confirm !== null && (
        <div className="ship-confirm" role="alert">
          <p>{`This throws away ${confirm === 1 ? '1 commit that is' : `${confirm} commits that are`} not merged or pushed anywhere.`}</p>
          <Button onClick={() => setConfirm(null)}>Keep</Button>
          <Button variant="danger" onClick={() => void act('undo', 'Undoing', true)}>
            Throw away
          </Button>
        </div>
      )}
      {line && (
        <p className="ship-line-result" role="status">
          {line}
        </p>
      )}
    </div>
  );
}

export function ShipPanel({
  botId, botName, thread, group, done, reload, addTo,
}: {
  botId: string;
  botName: string | null;
  thread: string;
  group: ShipGroup | undefined;
  done: Done | undefined;
  reload: () => Promise<void>;
  addTo: (thread: string, part: Partial<Done>) => void;
}) {
  const edited = useEditedDrafts();
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const g = group ?? { emails: [], content: [], files: [], code: [] };
  const editedIds = new Set(g.emails.filter((e) => edited(e.message_id) !== null).map((e) => e.message_id));
  const s = summarize(g, botName, editedIds);

  const run = useCallback(
    async (label: string, fn: () => Promise<void>) => {
      if (busy) return;
      setBusy(label);
      setError(null);
      try {
        await fn();
      } finally {
        setBusy(null);
        await reload();
      }
    },
    [busy, reload],
  );

  if (s.empty) {
    const line = done ? doneLine(done) : null;
    if (!line) return null;
    return (
      <div className="ship-done" role="status">
        <Icon name="check" size={16} />
        <span>{line}</span>
        {done?.url && /^https?:\/\//i.test(done.url) && (
          <Button variant="ghost" icon="external" onClick={() => void api.openExternal(done.url ?? '').catch(() => {})}>
            {done.pr ? 'View pull request' : 'Open pull request'}
          </Button>
        )}
      </div>
    );
  }

  const shipAll = () =>
    run('Shipping', async () => {
      const steps: (() => Promise<Partial<Done>>)[] = [
        ...g.files.map((f) => async () => {
          await botsCall('bots_changes_keep', { run_id: f.run_id });
          return { kept: true };
        }),
        ...g.content.map((c) => async () => {
          await botsCall('bots_content_decide', { set_id: c.set_id, action: 'approve' });
          return { posts: c.posts.length };
        }),
        ...g.emails.map((e) => async () => {
          await botsCall('bots_email', { message_id: e.message_id, action: 'send', email: draftToSend(e, edited(e.message_id)) });
          return { emails: 1 };
        }),
      ];
      for (const step of steps) {
        try {
          addTo(thread, await step());
        } catch (e) {
          setError(routeErrorText(e) || FAILED_PART_WAY);
          return;
        }
      }
    });

  const hold = () =>
    run('Holding', async () => {
      for (const c of g.content) {
        try {
          await botsCall('bots_content_decide', { set_id: c.set_id, action: 'hold' });
          addTo(thread, { held: c.posts.length });
        } catch (e) {
          setError(routeErrorText(e) || 'Something went wrong.');
          return;
        }
      }
    });

  const undo = (onlyPath: string | null = null) =>
    run('Undoing', async () => {
      const conflicts: string[] = [];
      for (const rec of g.files) {
        const paths = onlyPath
          ? rec.files.some((f) => f.path === onlyPath)
            ? [onlyPath]
            : []
          : rec.files.filter((f) => !f.undone && f.state === 'ok').map((f) => f.path);
        if (paths.length === 0) continue;
        try {
          const r = readUndo(await botsCall('bots_changes_undo', { run_id: rec.run_id, paths }));
          if (r.ok) addTo(thread, { undone: r.undone.length });
          conflicts.push(...r.conflicts.map((c) => c.path));
        } catch (e) {
          const t = routeErrorText(e);
          setError(t === 'nothing_to_undo' ? 'Those files were already put back.' : t || 'Something went wrong.');
          return;
        }
      }
      if (conflicts.length > 0) {
        setError(`Nothing was undone: ${conflicts.join(', ')} changed again since. Open the files row to see which ones are safe.`);
        setOpenRow('files');
      }
    });

  const toggle = (id: string) => setOpenRow(openRow === id ? null : id);
  const firstName = (to: string) => {
    const first = to.split(',')[0]?.trim() ?? '';
    const m = /^"?([^"<]+?)"?\s*</.exec(first);
    return m ? m[1]!.trim() : first;
  };

  return (
    <section className="ship-panel" aria-label="Ready to ship">
      <h2 className="ship-title">Ready to ship</h2>
      <p>{s.head}</p>
      {s.note && <p className="muted">{s.note}</p>}
      <div className="ship-rows">
        {g.emails.map((e) => {
          const d = edited(e.message_id);
          const shown = d ? { to: d.to.join(', '), cc: d.cc.join(', '), subject: d.subject, body: d.body } : e;
          const id = `e:${e.message_id}`;
          return (
            <div key={id} className="ship-row">
              <button type="button" className="ship-row-head" aria-expanded={openRow === id} onClick={() => toggle(id)}>
                <Icon name="mail" size={14} />
                <span>{`${e.reply ? 'Reply to' : 'Email to'} ${firstName(shown.to)}`}</span>
                {d && <span className="ship-tag">edited</span>}
                <span className="muted">{shown.subject}</span>
              </button>
              {openRow === id && (
                <dl className="ship-email">
                  <dt>From</dt>
                  <dd>{e.from}</dd>
                  <dt>To</dt>
                  <dd>{shown.to}</dd>
                  {shown.cc && (
                    <>
                      <dt>Cc</dt>
                      <dd>{shown.cc}</dd>
                    </>
                  )}
                  <dt>Subject</dt>
                  <dd>{shown.subject || '(no subject)'}</dd>
                  <dd className="ship-body">{shown.body}</dd>
                  {d && <dd className="muted">Includes your edits from the draft above.</dd>}
                </dl>
              )}
            </div>
          );
        })}
        {g.content.map((c) => {
          const id = `c:${c.set_id}`;
          return (
            <div key={id} className="ship-row">
              <button type="button" className="ship-row-head" aria-expanded={openRow === id} onClick={() => toggle(id)}>
                <Icon name="note" size={14} />
                <span>{`${plural(c.posts.length, 'post')} to approve`}</span>
                <span className="muted">{c.set_name}</span>
              </button>
              {openRow === id && (
                <ol className="ship-posts">
                  {c.posts.map((p) => (
                    <li key={p.id}>
                      <strong>{`${p.number}. ${p.platforms.length > 0 ? p.platforms.join(', ') : 'Post'}`}</strong> <span className="muted">{p.when}</span>
                      <p>{p.copy.length > 0 ? p.copy.join('\n\n') : p.title}</p>
                    </li>
                  ))}
                </ol>
              )}
            </div>
          );
        })}
        {s.files > 0 && (
          <div className="ship-row">
            <button type="button" className="ship-row-head" aria-expanded={openRow === 'files'} onClick={() => toggle('files')}>
              <Icon name="file" size={14} />
              <span>{`${plural(s.files, 'file')} changed`}</span>
              <span className="ship-add">{`+${s.added}`}</span>
              <span className="ship-del">{`−${s.removed}`}</span>
            </button>
            {openRow === 'files' && g.files.map((rec) => <FileDiffs key={rec.run_id} record={rec} busy={busy !== null} onUndoFile={(p) => void undo(p)} />)}
          </div>
        )}
        {g.code.map((rec) => (
          <CodeRow key={rec.run_id} botId={botId} rec={rec} busy={busy} run={run} onDone={(d) => addTo(thread, d)} />
        ))}
      </div>
      <div className="ship-actions">
        {s.primary && (
          <Button variant="primary" disabled={busy !== null} onClick={() => void shipAll()}>
            {busy === 'Shipping' ? 'Shipping' : s.primary}
          </Button>
        )}
        {s.hold && (
          <Button disabled={busy !== null} onClick={() => void hold()}>
            {busy === 'Holding' ? 'Holding' : s.hold}
          </Button>
        )}
        {s.undo && (
          <Button disabled={busy !== null} onClick={() => void undo()}>
            {busy === 'Undoing' ? 'Undoing' : s.undo}
          </Button>
        )}
      </div>
      {error && (
        <p className="error-line" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
