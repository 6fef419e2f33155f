import { useState } from 'react';
import { api, failureOf } from '../../api/call';
import { isObj, str } from '../../lib/json';
import { shellDialog } from '../../shell/bridge';
import type { Approval } from '../../api/replies/building';
import { compactCount, formatCount } from '../../lib/format';
import { Button, Checkbox, ErrorLine, IconButton } from '../../ui';
import { counted } from '../../model/counts';

// The small prompts in the corner while no work runs: new files to approve,
// notes waiting, or a dot that says all is caught up; and the folder chooser
// of the first build.

export function ApprovalChip({ count, onOpen, onHide }: { count: number; onOpen: () => void; onHide: () => void }) {
  return (
    <div className="bw-chip" data-prompt="approval">
      <button type="button" className="bw-chip-main" title="New files and notes Norva could read for memories" onClick={onOpen}>
        {compactCount(count)} to read
      </button>
      <IconButton icon="close" size={14} label="Hide for a week" title="Hide for a week" onClick={onHide} />
    </div>
  );
}

interface WaitingProps {
  pending: number;
  pausedByUser: boolean;
  /** Every note waits for the chosen model to answer: read by it on their own, nothing to press. */
  forModel: boolean;
  onRead: () => void;
  onHide: () => void;
  busy: boolean;
}

export function WaitingPrompt({ pending, pausedByUser, forModel, onRead, onHide, busy }: WaitingProps) {
  return (
    <div className="bw-chip" data-prompt="waiting">
      <span className="bw-chip-text">
        <span>{formatCount(pending)} notes waiting</span>
        <span className="bw-detail">{pausedByUser ? 'paused by you' : forModel ? 'waiting for your local AI to answer' : 'waiting for your OK'}</span>
      </span>
      {!forModel && (
        <Button variant="primary" disabled={busy} onClick={onRead}>
          {pausedByUser ? 'Resume' : 'Read them'}
        </Button>
      )}
      <IconButton icon="close" size={14} label="Hide for a day" title="Hide for a day" onClick={onHide} />
    </div>
  );
}

/** `pending`: notes still waiting (their prompt hidden by the user): then the dot says so, never that all is caught up. */
export function IdleDot({ allSet, pending }: { allSet: boolean; pending: number }) {
  if (pending > 0) {
    const text = `${formatCount(pending)} notes waiting`;
    return <span className="bw-dot bw-dot-waiting" role="img" aria-label={text} title={text} data-prompt="waiting-hidden" />;
  }
  if (allSet) {
    return (
      <div className="bw-chip bw-all-set" role="status" data-prompt="all-set">
        All set
      </div>
    );
  }
  return <span className="bw-dot" role="img" aria-label="All caught up" title="All caught up" data-prompt="caught-up" />;
}

interface FolderRow {
  path: string;
  label: string;
  checked: boolean;
}

/** Picks the folders the first build reads; nothing is read until the user starts. */
export function FolderChooser({ approval }: { approval: Approval }) {
  const [rows, setRows] = useState<FolderRow[]>(() => approval.scope.folders.map((f) => ({ ...f })));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [closed, setClosed] = useState(false);
  const ticked = rows.filter((r) => r.checked);

  const add = async () => {
    let picked: unknown;
    try {
      picked = await shellDialog.open({ directory: true, title: 'Choose a folder for Norva to read' });
    } catch {
      return;
    }
    const path = typeof picked === 'string' ? picked : Array.isArray(picked) && typeof picked[0] === 'string' ? picked[0] : null;
    if (!path) return;
    const label = path.split(/[\\/]/).filter(Boolean).pop() ?? path;
    setRows((now) => (now.some((r) => r.path === path) ? now.map((r) => (r.path === path ? { ...r, checked: true } : r)) : [...now, { path, label, checked: true }]));
  };

  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      const reply = await api.memoryScope('set', ticked.map((r) => r.path));
      // The brain answers the saved scope itself, or `ok` false with its reason.
      const failure = failureOf(reply);
      if (!failure && !(isObj(reply) && str(reply.error))) {
        setClosed(true);
        return;
      }
      setError(failure?.error || (isObj(reply) && str(reply.error)) || 'Could not save that choice. Try again.');
    } catch (e) {
      setError(typeof e === 'string' && e ? e : 'Could not save that choice. Try again.');
    } finally {
      setBusy(false);
    }
  };

  if (closed) return null;
  return (
    <section className="bw-card bw-folders" aria-labelledby="bw-folders-title">
      <h2 id="bw-folders-title">Which folders should Norva read?</h2>
      <p className="bw-detail">Norva builds your first memories from these folders only. Nothing is read until you start.</p>
      {rows.length === 0 ? (
        <p>No notes folders found. Add one below.</p>
      ) : (
        <ul className="bw-folder-list">
          {rows.map((r) => (
            <li key={r.path}>
              <Checkbox
                checked={r.checked}
                onChange={(checked) => setRows((now) => now.map((x) => (x.path === r.path ? { ...x, checked } : x)))}
                label={
                  <span className="bw-folder">
                    <span>{r.label}</span>
                    <span className="bw-detail">{r.path}</span>
                  </span>
                }
              />
            </li>
          ))}
        </ul>
      )}
      <Button variant="ghost" icon="add" onClick={() => void add()}>
        Add a folder…
      </Button>
      <p className="bw-detail">Folders on other drives and network shares work too. You can change this later in Settings.</p>
      <ErrorLine>{error}</ErrorLine>
      <div className="bw-actions">
        <Button variant="primary" disabled={busy || ticked.length === 0} onClick={() => void start()}>
          {busy ? 'Starting…' : `Start with ${counted(ticked.length, 'folder')}`}
        </Button>
      </div>
    </section>
  );
}
