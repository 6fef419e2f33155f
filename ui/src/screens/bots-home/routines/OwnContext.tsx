import { useState } from 'react';
import { botsCall } from '../../../api/bots';
import { usePolled } from '../../../api/latest';
import { readBotGet, readConnectors } from '../../../api/replies/botDetails';
import type { Routine } from '../../../api/replies/routines';
import { inShell, shellDialog } from '../../../shell/bridge';
import { Button, TextField } from '../../../ui';
import { serverLabel } from '../../../model/appNames';
import { connectedApps } from '../../../model/permissions';
import { contextChanged, hasOwnContext, type OwnContext as Context } from './panel';
import { routineApps } from './rules';

// A routine's own brief, apps and folder, used instead of its bot's defaults.

export function OwnContext({ routine: r, botName, botFolder, saved }: { routine: Routine; botName: string; botFolder: string | null; saved: () => void }) {
  const held: Context = { brief: r.brief, apps: r.apps, folder: r.folder };
  const [draft, setDraft] = useState<Context>(held);
  const [note, setNote] = useState<string | null>(null);
  const servers = usePolled(async () => readConnectors(await botsCall('bots_connectors', {})), 0);
  // A bot that loads only some apps offers only those; unknown (no answer) offers every connected one.
  const botApps = usePolled(async () => (r.bot_id ? (readBotGet(await botsCall('bots_get', { id: r.bot_id })).bot.apps ?? 'all') : 'all'), 0);
  const apps = routineApps(connectedApps(servers.data ?? []), botApps.data ?? null);

  const save = async () => {
    try {
      await botsCall('bots_job_save', {
        job: { id: r.id, bot_id: r.bot_id, brief: draft.brief.trim(), apps: [...new Set(draft.apps)].sort(), folder: draft.folder.trim() },
      });
      setNote('Saved. The next run uses it.');
      saved();
    } catch {
      setNote('Could not save.');
    }
  };

  const choose = async () => {
    if (!inShell()) return;
    const picked = await shellDialog.open({ directory: true, ...(botFolder ? { defaultPath: botFolder } : {}) }).catch(() => null);
    const path = typeof picked === 'string' ? picked : Array.isArray(picked) && typeof picked[0] === 'string' ? picked[0] : null;
    if (path) setDraft({ ...draft, folder: path });
  };

  return (
    <details className="routine-context" open={hasOwnContext(held) || undefined}>
      <summary>
        Own context <span className="muted">{hasOwnContext(held) ? 'This routine has its own brief, apps or folder.' : `Uses ${botName}'s defaults.`}</span>
      </summary>
      <label className="routines-field">
        <span>Brief</span>
        <textarea rows={4} value={draft.brief} onChange={(e) => setDraft({ ...draft, brief: e.target.value })} />
        <span className="muted">Extra instructions just for this routine. Markdown is fine.</span>
      </label>
      <div className="routines-field">
        <span>Apps</span>
        {!servers.data && !servers.error ? (
          <span className="muted">Looking at your apps…</span>
        ) : apps.length === 0 ? (
          <span className="muted">No connected apps.</span>
        ) : (
          <div className="routine-apps">
            {apps.map((a) => {
              const on = draft.apps.includes(a);
              return (
                <button
                  key={a}
                  type="button"
                  className="chip"
                  aria-pressed={on}
                  onClick={() => setDraft({ ...draft, apps: on ? draft.apps.filter((x) => x !== a) : [...draft.apps, a] })}
                >
                  {serverLabel(a)}
                </button>
              );
            })}
          </div>
        )}
        <span className="muted">{draft.apps.length > 0 ? `Only these ${draft.apps.length} for this routine.` : `None picked: every app ${botName} may use.`}</span>
      </div>
      <div className="routine-folder">
        <TextField label="Folder" value={draft.folder} placeholder={botFolder ?? ''} onChange={(folder) => setDraft({ ...draft, folder })} />
        {inShell() && <Button onClick={() => void choose()}>Choose</Button>}
      </div>
      <Button variant="primary" disabled={!contextChanged(held, draft)} onClick={() => void save()}>
        Save
      </Button>
      {note && (
        <span role="status" className="muted">
          {' '}
          {note}
        </span>
      )}
    </details>
  );
}
