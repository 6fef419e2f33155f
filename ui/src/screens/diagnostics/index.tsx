import { useCallback, useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { Newest } from '../../api/latest';
import { readAgentsStatus, readCloudCheck, readLocalDiagnostics, readSavedFile, type AgentsStatus, type CloudCheck, type LocalDiagnostics } from '../../api/replies/diagnostics';
import { appVersion } from '../../api/updater';
import { copyText } from '../../components/clipboard';
import { relativeTime } from '../../lib/format';
import { inShell } from '../../shell/bridge';
import { Button } from '../../ui';
import {
  buildReport, cloudWords, cutError, fixWords, NO_ANSWER, pathLine, pathSource, problemWords, redact, reportSize, showsProblem, systemWords, toolLine, toolState, type Checked,
} from './report';
import './diagnostics.css';

// The "Diagnostics" section of Settings: what Norva sees on this computer,
// without asking any model, and a report for support with nothing private in it.

const LIMITS = { local: 8000, tools: 60_000, cloud: 8000 } as const;
const NOTE_MS = 4000;

/** The call, or "No answer in time" once `ms` have passed without an answer. */
function bounded<T>(call: Promise<unknown>, read: (r: unknown) => T, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = window.setTimeout(() => reject(new Error(NO_ANSWER)), ms);
    call.then(
      (r) => {
        window.clearTimeout(timer);
        resolve(read(r));
      },
      (e: unknown) => {
        window.clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

interface Part<T> extends Checked<T> {
  loading: boolean;
}
const idle = <T,>(): Part<T> => ({ value: null, error: null, loading: false });

export default function Diagnostics() {
  const [local, setLocal] = useState<Part<LocalDiagnostics>>(idle);
  const [tools, setTools] = useState<Part<AgentsStatus>>(idle);
  const [cloud, setCloud] = useState<Part<CloudCheck>>(idle);
  const [version, setVersion] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const checks = useRef(new Newest());
  const noteTimer = useRef<number | undefined>(undefined);

  const check = useCallback((refresh: boolean) => {
    const current = checks.current.begin();
    const run = <T,>(set: (f: (p: Part<T>) => Part<T>) => void, call: () => Promise<T>) => {
      set((p) => ({ ...p, loading: true, error: null }));
      call().then(
        (value) => current() && set(() => ({ value, error: null, loading: false })),
        (e: unknown) => current() && set(() => ({ value: null, error: cutError(routeErrorText(e) || (e instanceof Error ? e.message : '')), loading: false })),
      );
    };
    run(setLocal, () => bounded(botsCall('bots_diagnostics'), readLocalDiagnostics, LIMITS.local));
    run(setTools, () => bounded(botsCall('bots_agents_status', { refresh }), readAgentsStatus, LIMITS.tools));
    run(setCloud, () => bounded(botsCall('bots_diagnostics_cloud'), readCloudCheck, LIMITS.cloud));
  }, []);

  useEffect(() => {
    const tickets = checks.current;
    check(false);
    let alive = true;
    void appVersion().then((v) => alive && setVersion(v || null));
    return () => {
      alive = false;
      tickets.drop();
      window.clearTimeout(noteTimer.current);
    };
  }, [check]);

  const say = (text: string) => {
    setNote(text);
    window.clearTimeout(noteTimer.current);
    noteTimer.current = window.setTimeout(() => setNote(null), NOTE_MS);
  };
  const report = () => buildReport({ now: Date.now(), version, local, tools, cloud });
  const copy = async () => say((await copyText(report())) ? 'Copied. Paste it in your message to support.' : 'Could not copy. Use Save report instead.');
  const save = async () => {
    try {
      const file = readSavedFile(await botsCall('bots_diagnostics_save', { text: report() }));
      say(`Saved to ${file ? redact(file, local.value?.home ?? null) : 'your data folder'}`);
    } catch (e) {
      say(`Could not save: ${redact(cutError(routeErrorText(e)), local.value?.home ?? null)}`);
    }
  };

  const home = local.value?.home ?? null;
  const r = (t: string) => redact(t, home);
  const checking = local.loading || tools.loading || cloud.loading;
  const t = local.value?.tovak ?? null;
  const localDown = !local.loading && (local.error !== null || !local.value);
  const sp = local.value?.path ?? tools.value?.path ?? null;

  return (
    <section className="diagnostics" aria-label="Diagnostics">
      <header>
        <h2 className="settings-heading">Diagnostics</h2>
        <p className="muted">
          What Norva sees on this computer, in one place. If a bot will not run, copy this for support. Emails, keys and your user name are left out. Nothing here uses a model.
        </p>
      </header>
      <div className="diag-actions">
        <Button variant="primary" disabled={local.loading && tools.loading} onClick={() => void copy()}>
          Copy for support
        </Button>
        <Button disabled={!local.value} onClick={() => void save()}>
          Save report
        </Button>
        <Button variant="ghost" disabled={checking} onClick={() => check(true)}>
          {checking ? 'Checking...' : 'Check again'}
        </Button>
        <span role="status" className="muted">
          {note}
        </span>
      </div>

      <h3 className="diag-title">This computer</h3>
      <dl className="settings-status">
        <dt>Norva</dt>
        <dd>{version ?? (inShell() ? 'Checking...' : 'Shown in the desktop app')}</dd>
        <dt>System</dt>
        <dd>
          {local.loading
            ? 'Checking...'
            : t
              ? `${systemWords(t.platform, t.os_release) ?? 'Unknown'}${t.arch ? `, ${t.arch}` : ''}`
              : 'Unknown'}
        </dd>
        <dt>Local engine</dt>
        <dd>
          {local.loading ? (
            'Checking...'
          ) : localDown ? (
            <>
              <span className="diag-bad">Not answering</span> <span className="muted">Quit Norva fully and open it again.{local.error ? ` (${local.error})` : ''}</span>
            </>
          ) : (
            `Running, up ${Math.max(1, Math.round((t?.uptime_s ?? 0) / 60))} min, ${t?.memory_mb ?? '?'} MB`
          )}
        </dd>
      </dl>

      <h3 className="diag-title">AI apps</h3>
      {tools.loading ? (
        <p className="muted">Checking your AI apps. This can take a few seconds.</p>
      ) : tools.error || !tools.value ? (
        <p>
          Could not check the AI apps <span className="muted">{tools.error ?? 'Try Check again.'}</span>
        </p>
      ) : (
        <ul className="diag-list">
          {tools.value.agents.map((a) => {
            const s = toolState(a.state);
            const fix = fixWords(a);
            return (
              <li key={`${a.engine ?? ''}:${a.name}`}>
                <strong>{a.name}</strong> <span className={`diag-tone diag-${s.tone}`}>{s.label}</span>
                <div className="muted">{r(toolLine(a))}</div>
                {a.path && <div className="diag-path">{r(a.path)}</div>}
                {showsProblem(a) && a.reason && <div>{r(a.reason)}</div>}
                {fix && <div className="diag-path">{r(fix)}</div>}
              </li>
            );
          })}
        </ul>
      )}

      <h3 className="diag-title">Where Norva looks for AI apps</h3>
      <p>
        {pathSource(sp).words} <span className="muted">{pathLine(sp)}</span>
      </p>

      <h3 className="diag-title">Recent run problems</h3>
      {localDown ? (
        <p className="muted">Not available while the local engine is not answering.</p>
      ) : (local.value?.failures.length ?? 0) === 0 ? (
        <p className="muted">{local.loading ? 'Checking...' : 'No failed runs lately.'}</p>
      ) : (
        <ul className="diag-list">
          {local.value!.failures.map((f, i) => (
            <li key={i}>
              <span className="muted">{f.at !== null ? relativeTime(f.at) : ''}</span> <strong>{f.bot}</strong> {problemWords(f.code) && <span className="diag-problem">{problemWords(f.code)}</span>}
              <div>{r(f.words ?? '')}</div>
              {f.fix && <div className="muted">{r(f.fix)}</div>}
            </li>
          ))}
        </ul>
      )}

      <h3 className="diag-title">Data on this computer</h3>
      {localDown ? (
        <p className="muted">Not available while the local engine is not answering.</p>
      ) : (
        <dl className="settings-status">
          <dt>Data folder</dt>
          <dd className="diag-path">{r(local.value?.data?.data_folder ?? 'Unknown')}</dd>
          <dt>Bots folder</dt>
          <dd className="diag-path">{r(local.value?.data?.bots_folder ?? 'Unknown')}</dd>
          <dt>Database</dt>
          <dd>
            {local.value?.data?.db_found && local.value.data.db_bytes !== null ? reportSize(local.value.data.db_bytes) : 'Not created yet'}{' '}
            <span className="diag-path muted">{r(local.value?.data?.db_file ?? '')}</span>
          </dd>
        </dl>
      )}

      <h3 className="diag-title">Norva cloud</h3>
      <p>{cloud.error ? `Could not check: ${cloud.error}` : cloud.loading ? 'Checking...' : cloudWords(cloud.value)}</p>
    </section>
  );
}
