import { Fragment, useMemo, useState } from 'react';
import { botsCall, callRoute, type BotsRoute, type BotsRouteArgs } from '../../../api/bots';
import { usePolled } from '../../../api/latest';
import { useNow } from '../../../lib/useNow';
import { readModelSettings, type Bot } from '../../../api/replies/bots';
import { readAiGroups } from '../../../api/replies/aiSettings';
import { platformWords } from '../../../lib/platform';
import { routineModelName } from '../../../model/labels';
import { readHelperStatus, readRoutineCosts, readRoutines, readRuns, type Routine } from '../../../api/replies/routines';
import { readString, STORAGE_KEYS, writeString } from '../../../lib/storage';
import { Button, Dialog, SearchField, Switch, Tabs } from '../../../ui';
import { RoutinePanel } from './RoutinePanel';
import { NewRoutine } from './NewRoutine';
import { useFlag } from '../../../lib/preview';
import {
  apiValue, capital, duration, groupByFrequency, groupCount, inTab, lastRunLabel, leadBot, nextRunText, nextSort, plural, relative, sortRows, stateOf, TABS, toMs, tokens,
  type Row, type SortKey, type Tab,
} from './rules';
import { scheduleWords } from './schedule';
import './routines.css';

// The Routines screen of the bots home: every bot's scheduled jobs in one
// table, with what runs now, what comes next and what they cost.

const LIST_MS = 6000;
const COSTS_MS = 30_000;

export interface RoutinesProps {
  bots: Bot[];
  /** Send a message to a bot at once (the home's send). */
  send: (botId: string, text: string) => void;
  openBot: (botId: string) => void;
  /** This computer's device id, when the home knows it. */
  deviceId: string | null;
  /** Put a text into a bot's message box without sending it. */
  draft?: (botId: string, text: string) => void;
}

const startOfToday = () => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};

export default function RoutinesScreen({ bots, send, openBot, deviceId, draft }: RoutinesProps) {
  const [days, setDays] = useState<7 | 30>(7);
  const [tab, setTab] = useState<Tab>('all');
  const [bot, setBot] = useState<string>('');
  const [q, setQ] = useState('');
  const [sort, setSort] = useState<SortKey>(null);
  const [grouped, setGrouped] = useState(() => readString(STORAGE_KEYS.routinesGroupBy) !== 'none');
  const [open, setOpen] = useState<string | null>(null);
  const [switching, setSwitching] = useState(false);
  const [deleting, setDeleting] = useState<Routine | null>(null);
  const [creating, setCreating] = useState(false);
  const editor = useFlag('routines_editor');

  const routines = usePolled(async () => readRoutines(await botsCall('bots_jobs', {})), LIST_MS);
  const helper = usePolled(async () => readHelperStatus(await botsCall('bots_helper_status')), LIST_MS);
  const runs = usePolled(async () => {
    const since = startOfToday();
    return readRuns(await botsCall('bots_runs', { limit: 200 })).filter((r) => r.kind === 'job' && (toMs(r.created_at) ?? 0) >= since);
  }, LIST_MS);
  const costs = usePolled(async () => readRoutineCosts(await botsCall('bots_routine_costs', { days })), COSTS_MS);
  const settings = usePolled(async () => readModelSettings(await botsCall('bots_model_get')), 0);
  const machine = platformWords().machine;
  // The app-wide default model, which a bot without its own model runs on.
  const appModel = usePolled(async () => readAiGroups(await botsCall('bots_ai_models', {})).cliModels.claude_code ?? null, 0);
  const modelOf = (r: Routine) => routineModelName(settings.data ?? null, bots.find((b) => b.id === r.bot_id)?.model ?? null, machine, appModel.data ?? null);
  const lead = leadBot(bots);

  const list = useMemo(() => routines.data ?? [], [routines.data]);
  const botName = (id: string | null) => bots.find((b) => b.id === id)?.name ?? 'No bot';
  const activeJobs = useMemo(() => new Set(bots.map((b) => (b as Bot & { active_job_id?: string | null }).active_job_id).filter((x): x is string => !!x)), [bots]);
  const now = useNow(30_000);
  const rows: Row[] = list.map((r) => {
    const running = r.last_status === 'running' || activeJobs.has(r.id);
    return { routine: r, state: stateOf(r, running, now), cost: costs.data?.routines[r.id] ?? null };
  });

  const reload = () => {
    routines.refresh();
    helper.refresh();
    runs.refresh();
    costs.refresh();
  };
  const act = async <R extends BotsRoute>(route: R, args: BotsRouteArgs[R]) => {
    try {
      await callRoute(botsCall, route, args);
    } catch {
      /* errors ignored: the next poll shows what happened */
    }
    reload();
  };

  const switchHelper = async (on: boolean) => {
    setSwitching(true);
    await botsCall(on ? 'bots_helper_install' : 'bots_helper_uninstall').catch(() => {});
    setSwitching(false);
    helper.refresh();
  };

  // ---- figures ----
  const runningNow = rows.filter((r) => r.state === 'running');
  const upcoming = rows
    .filter((r) => r.routine.enabled && r.state !== 'done' && toMs(r.routine.next_run_at) !== null)
    .sort((a, b) => toMs(a.routine.next_run_at)! - toMs(b.routine.next_run_at)!)[0];
  const today = runs.data ?? [];
  const failedToday = today.filter((r) => r.status === 'error').length;
  const totals = costs.data?.totals;
  const biggest = Object.entries(costs.data?.routines ?? {})
    .filter(([, c]) => (c.cost_usd ?? 0) > 0)
    .sort((a, b) => (b[1].cost_usd ?? 0) - (a[1].cost_usd ?? 0))[0];

  // ---- filters ----
  const ownedBots = [...new Set(list.map((r) => r.bot_id).filter((x): x is string => !!x))];
  const needle = q.trim().toLowerCase();
  const matches = (r: Routine) =>
    (!bot || r.bot_id === bot) && (!needle || [r.name, r.what, botName(r.bot_id)].some((t) => t.toLowerCase().includes(needle)));
  const filtered = sortRows(rows.filter((r) => matches(r.routine) && inTab(r.state, tab)), sort);
  const counts = Object.fromEntries(TABS.map((t) => [t.id, rows.filter((r) => matches(r.routine) && inTab(r.state, t.id)).length]));
  const largest = Math.max(0, ...rows.map((r) => r.cost?.cost_usd ?? 0));

  const setGroupedStored = (on: boolean) => {
    setGrouped(on);
    writeString(STORAGE_KEYS.routinesGroupBy, on ? 'frequency' : 'none');
  };

  const sortHead = (key: 'cost' | 'time', label: string) => (
    <th aria-sort={sort === key ? 'descending' : 'none'}>
      <button type="button" className="routines-sort" onClick={() => setSort((s) => nextSort(s, key))}>
        {label}
      </button>
    </th>
  );

  const rowView = (row: Row) => {
    const r = row.routine;
    const c = row.cost;
    const isOpen = open === r.id;
    return (
      <Fragment key={r.id}>
        <tr className={isOpen ? 'open' : undefined} onClick={() => setOpen(isOpen ? null : r.id)}>
          <td onClick={(e) => e.stopPropagation()}>
            <Switch bare label={`${r.name} on`} checked={r.enabled} onChange={(on) => void act('bots_job_pause', { id: r.id, paused: !on })} />
          </td>
          <td>
            <button type="button" className="routines-name" aria-expanded={isOpen} onClick={(e) => (e.stopPropagation(), setOpen(isOpen ? null : r.id))}>
              {r.name}
            </button>
            {r.what && r.what !== r.name && <div className="muted routines-task">{r.what.length > 90 ? `${r.what.slice(0, 89)}…` : r.what}</div>}
            {tab === 'done' && (
              <Button
                variant="ghost"
                onClick={(e) => {
                  e.stopPropagation();
                  setDeleting(r);
                }}
              >
                Delete
              </Button>
            )}
          </td>
          <td>
            {r.bot_id && (
              <button type="button" className="link" onClick={(e) => (e.stopPropagation(), openBot(r.bot_id!))}>
                {botName(r.bot_id)}
              </button>
            )}
          </td>
          <td className="routines-schedule">{scheduleWords(r.rrule, r.when)}</td>
          <td>{nextRunText(r, now)}</td>
          <td>
            {lastRunLabel(r, row.state === 'running')}
            {toMs(r.last_run_at) !== null && row.state !== 'running' && <div className="muted">{relative(r.last_run_at, now)}</div>}
          </td>
          <td>
            {!c || c.runs === 0 ? (
              <span className="muted">No runs</span>
            ) : c.cost_usd === null && c.tokens === null ? (
              <span title="This routine doesn't report its AI use.">
                Not tracked <span className="muted">{plural(c.runs, 'run')}</span>
              </span>
            ) : (
              <span>
                {c.cost_usd ? apiValue(c.cost_usd) : `${tokens(c.tokens ?? 0)} tok`} <span className="muted">{plural(c.runs, 'run')}</span>
                <span className="routines-bar" style={{ width: `${largest > 0 ? Math.max(4, Math.round(((c.cost_usd ?? 0) / largest) * 100)) : 4}%` }} />
              </span>
            )}
          </td>
          <td>
            {c?.avg_ms ? (
              <span title={`Average of ${plural(c.timed_runs, 'run')}`}>
                {duration(c.avg_ms)} {c.max_ms ? <span className="muted">max {duration(c.max_ms)}</span> : null}
              </span>
            ) : (
              '·'
            )}
          </td>
          <td>
            <ModelCell model={modelOf(r)} />
          </td>
        </tr>
        {isOpen && (
          <tr className="routines-panel-row">
            <td colSpan={9}>
              <RoutinePanel routine={r} state={row.state} botName={botName(r.bot_id)} model={modelOf(r)} cost={c} days={days} deviceId={deviceId} botFolder={bots.find((b) => b.id === r.bot_id)?.folder ?? null} act={act} reload={reload} send={send} />
            </td>
          </tr>
        )}
      </Fragment>
    );
  };

  const helperTitle = !helper.data
    ? 'Checking the background helper…'
    : helper.data.running
      ? 'Runs while Norva is closed'
      : helper.data.installed
        ? 'Starting the background helper…'
        : 'Only runs while Norva is open';

  return (
    <section className="routines" data-screen="routines" aria-label="Routines">
      <header className="routines-head">
        <h1>Routines</h1>
        <p className="muted">What your crew does on its own, on a schedule.</p>
        {lead && draft && (
          <Button icon="chat" onClick={() => draft(lead.id, "I'd like a new routine. ")}>
            Ask {lead.name} to set one up
          </Button>
        )}
        {editor && bots.length > 0 && (
          <Button variant="primary" icon="add" onClick={() => setCreating(true)}>
            New routine
          </Button>
        )}
      </header>
      {creating && <NewRoutine bots={bots} send={send} close={() => setCreating(false)} saved={reload} />}

      <div className="routines-helper">
        <div>
          <strong>{helperTitle}</strong>
          <p className="muted">{helper.data?.installed ? 'A small helper keeps routines on time, even with the app closed.' : 'Turn this on so routines still run when you close the app.'}</p>
        </div>
        <Switch
          bare
          label="Background helper"
          checked={helper.data?.installed === true}
          disabled={switching || !helper.data || !helper.data.supported}
          onChange={(on) => void switchHelper(on)}
        />
      </div>

      <div className="routines-figures">
        <div className="routines-figure">
          <span className="muted">Right now</span>
          <strong>{runningNow.length > 0 ? `${runningNow.length} running` : 'Quiet'}</strong>
          <span className="muted">{runningNow.length > 0 ? runningNow.slice(0, 2).map((r) => r.routine.name).join(', ') : 'Nothing is running.'}</span>
        </div>
        <div className="routines-figure">
          <span className="muted">Next up</span>
          <strong>{upcoming ? capital(relative(upcoming.routine.next_run_at, now)) : 'Nothing planned'}</strong>
          <span className="muted">{upcoming ? `${upcoming.routine.name}, ${botName(upcoming.routine.bot_id)}` : 'Turn a routine on to plan its next run.'}</span>
        </div>
        <div className="routines-figure">
          <span className="muted">Since this morning</span>
          <strong>{plural(today.length, 'run')}</strong>
          <span className="muted">
            {today.length === 0 ? 'Nothing has run yet today.' : failedToday > 0 ? `${failedToday} didn't finish. Everything else ran fine.` : 'Everything ran fine.'}
          </span>
        </div>
        <div className="routines-figure">
          <span className="muted">
            Last {days} days{' '}
            <button type="button" className="link" onClick={() => setDays(days === 7 ? 30 : 7)}>
              {days === 7 ? '30d' : '7d'}
            </button>
          </span>
          <strong>{totals?.cost_usd ? `${apiValue(totals.cost_usd)} API value` : totals?.tokens ? `${tokens(totals.tokens)} tokens` : 'Not tracked'}</strong>
          <span className="muted">
            {totals && totals.runs > 0 ? `${plural(totals.runs, 'run')}${biggest ? `. Biggest: ${list.find((r) => r.id === biggest[0])?.name ?? biggest[0]}` : ''}` : 'No routine has run yet.'}
          </span>
        </div>
      </div>

      <div className="routines-filters">
        <Tabs label="Routines by state" tabs={TABS.map((t) => ({ id: t.id, label: t.label, badge: counts[t.id] }))} value={tab} onChange={setTab} />
        {ownedBots.length > 1 && (
          <label className="routines-bot">
            <span className="sr-only">Bot</span>
            <select value={bot} onChange={(e) => setBot(e.target.value)}>
              <option value="">All bots</option>
              {ownedBots.map((id) => (
                <option key={id} value={id}>
                  {botName(id)}
                </option>
              ))}
            </select>
          </label>
        )}
        <Button variant="ghost" onClick={() => setGroupedStored(!grouped)}>
          {grouped ? 'One list' : 'By how often'}
        </Button>
        <SearchField label="Search routines" value={q} onChange={setQ} />
      </div>

      {!routines.data && !routines.error ? (
        <p className="muted">Loading…</p>
      ) : list.length === 0 ? (
        <p className="muted">No routines yet. Ask any bot to do something on a schedule, like "every Monday at 9, send me last week's numbers".</p>
      ) : filtered.length === 0 ? (
        <p className="muted">No routines match.</p>
      ) : (
        <table className="routines-table">
          <thead>
            <tr>
              <th>On</th>
              <th>Routine</th>
              <th>Bot</th>
              <th>Schedule</th>
              <th>Next run</th>
              <th>Last run</th>
              {sortHead('cost', 'API value')}
              {sortHead('time', 'Avg time')}
              <th>Model</th>
            </tr>
          </thead>
          {grouped ? (
            groupByFrequency(filtered).map((g) => (
              <tbody key={g.id}>
                <tr className="routines-group">
                  <th colSpan={9} scope="colgroup">
                    {g.label} <span className="muted">· {g.line}</span> <span className="routines-count">{groupCount(g.rows.map((r) => r.routine))}</span>
                  </th>
                </tr>
                {g.rows.map(rowView)}
              </tbody>
            ))
          ) : (
            <tbody>{filtered.map(rowView)}</tbody>
          )}
        </table>
      )}
      {deleting && (
        <Dialog
          open
          title="Delete this routine and its history?"
          onClose={() => setDeleting(null)}
          actions={
            <>
              <Button onClick={() => setDeleting(null)}>Keep</Button>
              <Button
                variant="danger"
                onClick={() => {
                  setDeleting(null);
                  void act('bots_job_delete', { id: deleting.id });
                }}
              >
                Delete
              </Button>
            </>
          }
        >
          <p>{deleting.name}</p>
        </Dialog>
      )}
      <p className="muted routines-foot">
        API value is what the runs would cost at API prices, as the AI reports it. On a Claude plan you don't pay this. Routines are saved as files in each bot's folder, so Claude Code can read and change
        them too.
      </p>
    </section>
  );
}

function ModelCell({ model }: { model: { name: string; where: string | null } }) {
  return (
    <>
      {model.name}
      {model.where && <div className="muted">{model.where}</div>}
    </>
  );
}
