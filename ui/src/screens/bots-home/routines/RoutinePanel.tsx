import { useState } from 'react';
import { botsCall, type BotsRoute, type BotsRouteArgs } from '../../../api/bots';
import { usePolled } from '../../../api/latest';
import { useNow } from '../../../lib/useNow';
import { usePreviewMode } from '../../../lib/preview';
import { readRuns, type Routine, type RoutineCost } from '../../../api/replies/routines';
import { Button, Dialog, IconButton, Switch } from '../../../ui';
import { apiValue, duration, finishedOneOff, lastRunLabel, nextRunText, relative, runDuration, runStatusLabel, runTokens, toMs, tokens, type State } from './rules';
import { scheduleWords } from './schedule';
import { editableTimes, fixRequest } from './panel';
import { OwnContext } from './OwnContext';

// One routine opened in the table: its runs, its times and what can be done with it.

const RUNS_MS = 6000;

export interface RoutinePanelProps {
  routine: Routine;
  state: State;
  botName: string;
  /** What runs it, and where. */
  model: { name: string; where: string | null };
  cost: RoutineCost | null;
  days: number;
  deviceId: string | null;
  botFolder: string | null;
  act: <R extends BotsRoute>(route: R, args: BotsRouteArgs[R]) => Promise<void>;
  reload: () => void;
  send: (botId: string, text: string) => void;
}

const stamp = (t: number) => new Date(t).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export function RoutinePanel({ routine: r, state, botName, model, cost, days, deviceId, botFolder, act, reload, send }: RoutinePanelProps) {
  const runs = usePolled(async () => readRuns(await botsCall('bots_runs', { job_id: r.id, limit: 10 })), RUNS_MS);
  const [asking, setAsking] = useState(false);
  const [removing, setRemoving] = useState(false);
  const internal = usePreviewMode() === 'internal';
  const [newTime, setNewTime] = useState('');
  const [timeError, setTimeError] = useState<string | null>(null);
  const now = useNow(30_000);
  const running = state === 'running';
  const failed = r.last_status === 'failed';
  const last = runs.data?.[0] ?? null;
  const elsewhere = r.device !== null && r.device.id !== null && r.device.id !== deviceId;
  const times = editableTimes(r.rrule);

  const saveTimes = async (next: string[]) => {
    setTimeError(null);
    try {
      await botsCall('bots_job_save', { job: { id: r.id, bot_id: r.bot_id, times: next } });
    } catch {
      setTimeError('Could not save that time.');
    }
    reload();
    runs.refresh();
  };

  const tracked = runs.data?.some((x) => runTokens(x.usage) !== null) ?? false;
  const raw = last
    ? [
        last.error_code && `code: ${last.error_code}`,
        last.error_text && `error: ${last.error_text}`,
        last.summary && `summary: ${last.summary}`,
        last.usage?.exit_code != null && `exit code: ${last.usage.exit_code}`,
      ].filter((x): x is string => typeof x === 'string')
    : [];

  return (
    <div className="routine-panel" aria-label={`Routine ${r.name}`} role="region">
      <p className="eyebrow">Routine</p>
      <h3>{r.name}</h3>
      <p className="muted">
        {botName} · {scheduleWords(r.rrule, r.when)}
      </p>
      <dl className="routine-facts">
        <dt>Last run</dt>
        <dd>
          {lastRunLabel(r, running)}
          {toMs(r.last_run_at) !== null && ` · ${relative(r.last_run_at, now)}`}
        </dd>
        <dt>Next run</dt>
        <dd>{nextRunText(r, now)}</dd>
        <dt>Model</dt>
        <dd>
          {model.name}
          {model.where && <span className="muted"> · {model.where}</span>}
        </dd>
        <dt>Runs on</dt>
        <dd>{r.device?.name && elsewhere ? r.device.name : r.device?.name ? `${r.device.name} (this computer)` : 'This computer'}</dd>
        <dt>API value, {days} days</dt>
        <dd>{cost?.cost_usd ? apiValue(cost.cost_usd) : 'Not tracked'}</dd>
        <dt>Tokens, {days} days</dt>
        <dd>{cost?.tokens ? tokens(cost.tokens) : 'Not tracked'}</dd>
        <dt>Run time</dt>
        <dd>{cost?.avg_ms ? `${duration(cost.avg_ms)} avg${cost.max_ms ? `, longest ${duration(cost.max_ms)}` : ''}` : 'Not yet'}</dd>
      </dl>

      {times && (
        <div className="routine-times" aria-label="Times">
          {times.map((t) => (
            <span key={t} className="chip">
              {t}
              {times.length > 1 && <IconButton icon="close" label={`Remove ${t}`} onClick={() => void saveTimes(times.filter((x) => x !== t))} />}
            </span>
          ))}
          <input type="time" aria-label="Add a time" value={newTime} onChange={(e) => setNewTime(e.target.value)} />
          <IconButton
            icon="add"
            label="Add this time"
            disabled={!newTime || times.includes(newTime)}
            onClick={() => {
              void saveTimes([...times, newTime].sort());
              setNewTime('');
            }}
          />
          {timeError && <span role="alert">{timeError}</span>}
        </div>
      )}

      {r.what && <p>{r.what}</p>}
      {r.type !== 'script' && <OwnContext key={`${r.id}:${r.brief}:${r.folder}:${r.apps.join(',')}`} routine={r} botName={botName} botFolder={botFolder} saved={reload} />}
      {r.type !== 'script' && (
        <div className="routine-skip">
          <Switch
            label="Run without asking (approve everything)"
            checked={r.skip_approvals}
            onChange={(on) => (on ? setAsking(true) : void act('bots_job_save', { job: { id: r.id, bot_id: r.bot_id, skip_approvals: false } }))}
          />
          <p className="muted">Everything this bot does runs without asking you first.</p>
        </div>
      )}

      <div className="routine-actions">
        {failed && r.bot_id && (
          <Button variant="primary" onClick={() => send(r.bot_id!, fixRequest(r.name, last))}>
            Ask {botName} to fix it
          </Button>
        )}
        <Button disabled={running} onClick={() => void act('bots_job_run_now', { id: r.id })}>
          {failed ? 'Retry' : 'Run now'}
        </Button>
        <Button onClick={() => void act('bots_job_pause', { id: r.id, paused: r.enabled })}>{r.enabled ? 'Pause' : 'Resume'}</Button>
        {elsewhere && <Button onClick={() => void act('bots_job_move_here', { id: r.id })}>Run on this computer</Button>}
        {internal && (
          <Button variant="danger" onClick={() => setRemoving(true)}>
            {finishedOneOff(r, now) ? 'Delete routine' : 'Remove routine'}
          </Button>
        )}
      </div>
      {removing && (
        <Dialog
          open
          title="Remove this routine?"
          onClose={() => setRemoving(false)}
          actions={
            <>
              <Button onClick={() => setRemoving(false)}>Keep</Button>
              <Button
                variant="danger"
                onClick={() => {
                  setRemoving(false);
                  void act('bots_job_delete', { id: r.id });
                }}
              >
                Remove
              </Button>
            </>
          }
        >
          <p>Its bot keeps everything else.</p>
        </Dialog>
      )}

      <h4>Recent runs</h4>
      {!runs.data ? (
        <p className="muted">Loading…</p>
      ) : runs.data.length === 0 ? (
        <p className="muted">It hasn't run yet.</p>
      ) : (
        <table className="routine-runs">
          {tracked && (
            <thead>
              <tr>
                <th colSpan={2} />
                <th colSpan={3}>Tokens · API value · Time</th>
              </tr>
            </thead>
          )}
          <tbody>
            {runs.data.map((run) => {
              const t = runTokens(run.usage);
              const d = runDuration(run);
              const started = toMs(run.started_at) ?? toMs(run.created_at);
              return (
                <tr key={run.id}>
                  <td>{runStatusLabel(run.status)}</td>
                  <td>{started !== null ? stamp(started) : ''}</td>
                  <td>{t !== null ? tokens(t) : ''}</td>
                  <td>{run.usage?.cost_usd != null ? apiValue(run.usage.cost_usd) : ''}</td>
                  <td>{d !== null ? duration(d) : ''}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {raw.length > 0 && (
        <>
          <h4>Raw log, last run</h4>
          <pre className="routine-raw">{raw.join('\n')}</pre>
        </>
      )}

      {asking && (
        <Dialog
          open
          title="Run without asking?"
          onClose={() => setAsking(false)}
          actions={
            <>
              <Button onClick={() => setAsking(false)}>Cancel</Button>
              <Button
                variant="danger"
                onClick={() => {
                  setAsking(false);
                  void act('bots_job_save', { job: { id: r.id, bot_id: r.bot_id, skip_approvals: true } });
                }}
              >
                Run without asking
              </Button>
            </>
          }
        >
          <p>Everything this bot does runs without asking you first.</p>
        </Dialog>
      )}
    </div>
  );
}
