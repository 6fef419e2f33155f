import { useEffect, useState } from 'react';
import { callCommand, errorText } from '../../api/call';
import { isObj, str } from '../../lib/json';
import { fieldWords } from '../../model/words';
import { shellDialog } from '../../shell/bridge';
import { Button, ErrorLine, Icon, SearchField, Switch, cx, type IconName } from '../../ui';
import {
  actionLabel,
  dayHeading,
  exportName,
  FILTERS,
  groupLog,
  isPlain,
  logQuery,
  plural,
  READ_ACTIONS,
  readLog,
  RETENTION_ACTIONS,
  RUN_ACTIONS,
  startOfDay,
  FOLDED_DAYS,
  type LogEntry,
  type LogView,
} from './log';
import { PageHead } from './small';

const PAGE = 100;
const DAY = 24 * 60 * 60 * 1000;

function iconOf(action: string): IconName {
  const [category, verb = ''] = action.split('.');
  if (/forget|delete|removed|purged|source_ignored/.test(verb)) return 'trash';
  if (category === 'credential') return 'key';
  if (category === 'sharing' || category === 'member') return 'team';
  if (/export|import|bulk/.test(verb)) return 'download';
  if (category === 'bot') return 'bot';
  if (category === 'access') return 'shield';
  return 'info';
}

function detailLine(e: LogEntry): string | null {
  const d = isObj(e.detail) ? e.detail : null;
  if (e.action === 'bot.tool.called' && d) return `${str(d.tool) ?? ''}: ${str(d.summary) ?? ''}`;
  if (e.action === 'access.agent_read' && d) return `Used ${(str(d.tool) ?? '').replace(/_/g, ' ')}`;
  if (e.action === 'bot.run.finished') return d?.status === 'error' ? "Didn't finish" : 'Done';
  if (e.targetLabel && e.targetType !== 'bot') return e.targetLabel;
  return typeof e.detail === 'string' ? e.detail : null;
}

function who(e: LogEntry): string {
  if (e.actorType === 'agent') return e.actorName ?? (e.targetType === 'bot' ? e.targetLabel : null) ?? 'A bot';
  if (e.actorType === 'system') return 'Norva';
  return e.actorName ?? 'You';
}

function Entry({ e }: { e: LogEntry }) {
  const time = new Date(e.ts).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  const detail = detailLine(e);
  const fields = isObj(e.detail) ? Object.entries(e.detail).filter(([k]) => k !== 'run_id') : [];
  return (
    <li className={cx('log-entry', e.severity === 'alert' && 'log-alert')}>
      <details>
        <summary>
          <span className="muted">{time}</span>
          <Icon name={iconOf(e.action)} />
          <span>
            {actionLabel(e.action)}
            {e.result && e.result !== 'success' && ` (${e.result})`}
          </span>
          {detail && <span className="muted">{detail}</span>}
          <span className="muted">{who(e)}</span>
        </summary>
        <dl className="settings-status">
          <dt>When</dt>
          <dd>{new Date(e.ts).toLocaleString()}</dd>
          <dt>Who</dt>
          <dd>
            {who(e)}
            {e.source && e.source !== 'app' && `, via ${e.source}`}
          </dd>
          {e.targetLabel && (
            <>
              <dt>What</dt>
              <dd>{e.targetLabel}</dd>
            </>
          )}
          {fields.map(([k, v]) => (
            <span key={k} className="log-field">
              <dt>{fieldWords(k)}</dt>
              <dd>{typeof v === 'string' ? v : JSON.stringify(v)}</dd>
            </span>
          ))}
          <dt>Entry</dt>
          <dd>
            #{e.id} {e.action}
          </dd>
        </dl>
      </details>
    </li>
  );
}

async function totalOf(filter: Record<string, unknown>): Promise<number | null> {
  const r = readLog(await callCommand('audit_list', { filter: { ...filter, limit: 1 } }).catch(() => null));
  return r ? r.total : null;
}

function Figures({ total, showRuns }: { total: number; showRuns: boolean }) {
  const [figures, setFigures] = useState<(number | null)[]>([null, null, null]);
  useEffect(() => {
    const now = Date.now();
    const midnight = startOfDay(now);
    void Promise.all([
      totalOf({ excludeActions: [...RUN_ACTIONS, ...READ_ACTIONS, ...RETENTION_ACTIONS], since: now - 7 * DAY }),
      totalOf({ actions: READ_ACTIONS, since: midnight }),
      totalOf({ action: 'bot.run.finished', since: midnight }),
    ]).then(setFigures);
  }, [total]);
  const tiles = [
    ['Sensitive actions, 7 days', 'Forgets, hides, exports, sharing, keys, members'],
    ['Bot reads today', 'Files and apps opened by bots and AI apps'],
    ['Routine runs today', showRuns ? 'Shown in the log' : 'Folded into one line a day'],
  ];
  return (
    <div className="log-figures">
      {tiles.map(([title, line], i) => (
        <div key={title} className="log-figure">
          <strong>{figures[i] ?? '—'}</strong>
          <span>{title}</span>
          <span className="muted">{line}</span>
        </div>
      ))}
    </div>
  );
}

const UNAVAILABLE = 'The log is kept by the Norva desktop app. Nothing to show here.';

export function SecurityLog() {
  const [view, setView] = useState<LogView>({ filter: 'all', showRuns: false, actor: null, q: '', limit: PAGE });
  const [log, setLog] = useState<{ events: LogEntry[]; total: number } | null | undefined>(undefined);
  const [runTimes, setRunTimes] = useState<number[]>([]);
  const [exportLine, setExportLine] = useState<string | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);
  const plain = isPlain(view);
  const [now] = useState(() => Date.now());

  useEffect(() => {
    let live = true;
    callCommand('audit_list', { filter: logQuery(view) }).then(
      (r) => live && setLog(readLog(r)),
      () => live && setLog(null),
    );
    return () => {
      live = false;
    };
  }, [view]);

  // Finished runs over the folded days, counted per day on this side.
  useEffect(() => {
    if (!plain || !log) return;
    const oldest = groupLog(log.events, { plain: true, now }).slice(0, FOLDED_DAYS).at(-1)?.day ?? startOfDay(now);
    callCommand('audit_list', { filter: { action: 'bot.run.finished', since: oldest, limit: 1000 } }).then(
      (r) => setRunTimes(readLog(r)?.events.map((e) => e.ts) ?? []),
      () => setRunTimes([]),
    );
  }, [plain, log, now]);

  const exportAs = async (format: 'csv' | 'json') => {
    setExportError(null);
    setExportLine(`Preparing ${format.toUpperCase()}…`);
    try {
      const r = await callCommand('audit_export', { filter: { format } });
      const content = isObj(r) ? str(r.content) : null;
      if (content === null) {
        setExportLine(null);
        setExportError((isObj(r) && str(r.error)) || 'Export works inside the Norva app.');
        return;
      }
      const name = exportName(isObj(r) ? str(r.filename) : null, format);
      const path = await shellDialog.save({ defaultPath: name, filters: [{ name: format.toUpperCase(), extensions: [format] }] });
      if (typeof path !== 'string') {
        setExportLine(null);
        return;
      }
      try {
        await callCommand('write_file', { path, content });
      } catch {
        setExportLine(null);
        setExportError('Could not save the export file.');
        return;
      }
      const n = isObj(r) && typeof r.count === 'number' ? r.count : 0;
      setExportLine(`Saved ${plural(n, 'entry', 'entries')} to ${path.split(/[/\\]/).pop()}.`);
    } catch (e) {
      setExportLine(null);
      setExportError(errorText(e));
    }
  };

  const change = (c: Partial<LogView>) => setView((v) => ({ ...v, limit: PAGE, ...c }));
  const days = log ? groupLog(log.events, { plain, now, runTimes }) : [];
  return (
    <section aria-label="Security log">
      <PageHead
        title="Security log"
        lead="Every sensitive thing done with your knowledge, by you or your bots. Nothing here can be edited or removed."
      />
      <div className="log-actions">
        <Button icon="download" onClick={() => void exportAs('csv')}>
          Export log
        </Button>
        <Button onClick={() => void exportAs('json')}>JSON</Button>
        {exportLine && <span role="status">{exportLine}</span>}
        <ErrorLine>{exportError}</ErrorLine>
      </div>
      {log && <Figures total={log.total} showRuns={view.showRuns} />}
      <div className="log-filters" role="group" aria-label="Filters">
        {FILTERS.map((f) => (
          <Button key={f.id} variant={view.filter === f.id ? 'primary' : 'secondary'} aria-pressed={view.filter === f.id} onClick={() => change({ filter: f.id })}>
            {f.label}
          </Button>
        ))}
      </div>
      <div className="log-filters" role="group" aria-label="Who">
        {[null, 'You'].map((a) => (
          <Button key={a ?? 'anyone'} variant={view.actor === a ? 'primary' : 'secondary'} aria-pressed={view.actor === a} onClick={() => change({ actor: a })}>
            {a ?? 'Anyone'}
          </Button>
        ))}
        <Switch label="Show routine runs" checked={view.showRuns} onChange={(showRuns) => change({ showRuns })} />
      </div>
      <SearchField label="Search the log" value={view.q} onChange={(q) => change({ q })} />
      {log === undefined && <p className="muted">Loading…</p>}
      {log === null && <p className="muted">{UNAVAILABLE}</p>}
      {log && days.length === 0 && (
        <p className="muted">
          Nothing matches. Sensitive actions (forgetting, hiding a source, exporting, sharing, keys and members) appear here as they happen.
        </p>
      )}
      {days.map((d) => (
        <div key={d.day} className="log-day">
          <h3 className="settings-row-title">{dayHeading(d.day, now)}</h3>
          {d.runs > 0 && (
            <div className="settings-row">
              <div>
                <div>{plural(d.runs, 'routine run', 'routine runs')}</div>
                <div className="muted">Started and finished on schedule. Details are in Routines.</div>
              </div>
              <Button onClick={() => change({ showRuns: true })}>Show runs</Button>
            </div>
          )}
          {d.entries.length === 0 && d.runs === 0 && <p className="muted">Nothing sensitive happened.</p>}
          <ul className="settings-list">
            {d.entries.map((e) => (
              <Entry key={`${e.id}-${e.ts}`} e={e} />
            ))}
          </ul>
        </div>
      ))}
      {log && log.total > log.events.length && (
        <Button onClick={() => setView((v) => ({ ...v, limit: v.limit + PAGE }))}>Show older ({log.total - log.events.length} more)</Button>
      )}
    </section>
  );
}
