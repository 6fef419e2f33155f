import { useCallback, useEffect, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { readAddOutcome, readAiReady, readAiStatus, readApplyOutcome, readScan, type AiReady, type AiStatus, type CreatedRoutine, type ScanResult } from '../../api/replies/botsImport';
import type { Candidate } from '../../api/replies/botsSetup';
import { Button, Checkbox, ErrorLine, TextField } from '../../ui';
import { counted, scanAddedLine, scanComesWith, SCAN_FOLDERS, SCAN_NAMES, type ScanSource } from './flows';
import { CreatedRoutines, PasteFlow, PlanReview } from './PasteFlow';

// One click: the skills and agents another app keeps on this computer, read
// by the brain server (secrets stripped), then ticked and added as bots.
// For Claude Code and Codex the app itself can describe its setup first.

const AI_POLL_MS = 1500;

/** Preselected: neither already here nor never set up. */
const preselected = (c: Candidate) => !c.exists && !c.fresh;

function originShown(origin: string | null): boolean {
  return !!origin && (origin.startsWith('Project') || /profile|agent/i.test(origin));
}

export function ScanFlow({ source, onImported }: { source: ScanSource; onImported: () => void }) {
  const [projects, setProjects] = useState<string[]>([]);
  const [scan, setScan] = useState<ScanResult | null>(null);
  const [looking, setLooking] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [checked, setChecked] = useState<Record<string, boolean>>({});
  const [review, setReview] = useState<Record<string, boolean>>({});
  const [folder, setFolder] = useState('');
  const [adding, setAdding] = useState(false);
  const [status, setStatus] = useState<string | null>(null);

  const fetchScan = useCallback(
    (folders: string[]) =>
      botsCall('bots_importfrom_scan', { source, projects: folders }).then(
        (d) => {
          const s = readScan(d);
          setScan(s);
          setChecked(Object.fromEntries(s.items.filter(preselected).map((c) => [c.id, true])));
          setLooking(false);
        },
        (e: unknown) => {
          setScan({ items: [], secrets: 0, extra: {} });
          setError(routeErrorText(e) || 'Could not look.');
          setLooking(false);
        },
      ),
    [source],
  );
  const look = (folders: string[]) => {
    setLooking(true);
    setError(null);
    void fetchScan(folders);
  };

  useEffect(() => {
    void fetchScan([]);
  }, [fetchScan]);

  const addFolder = () => {
    const p = folder.trim();
    if (!p) return;
    const next = projects.includes(p) ? projects : [...projects, p];
    setProjects(next);
    setFolder('');
    look(next);
  };

  const items = scan?.items ?? [];
  const ids = items.filter((c) => !c.exists && checked[c.id]).map((c) => c.id);
  const name = SCAN_NAMES[source];

  const add = async () => {
    setAdding(true);
    setStatus(null);
    setError(null);
    try {
      const d = readAddOutcome(await botsCall('bots_importfrom_run', { source, projects, ids }));
      setStatus(scanAddedLine(d.created, d.skipped.length, d.routines, name));
      onImported();
      look(projects);
    } catch (e) {
      setError(routeErrorText(e) || 'Import failed.');
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="import-flow">
      {(source === 'claude' || source === 'codex') && <AiImport source={source} onImported={onImported} />}
      <h3>Found on this computer</h3>
      {looking ? (
        <p className="muted">Looking...</p>
      ) : items.length > 0 ? (
        <p className="muted">{items.length} found. Pick what to bring in. You see each one before anything is saved.</p>
      ) : (
        <p className="muted">Nothing found in {[SCAN_FOLDERS[source], ...projects].join(', ')}.</p>
      )}
      <ErrorLine>{error}</ErrorLine>
      {items.length > 0 && (
        <ul className="import-candidates" aria-label={`Found in ${name}`}>
          {items.map((c) => {
            const extra = scan?.extra[c.id];
            const kinds = extra ? Object.entries(extra.secretKinds).map(([k, n]) => `${k} ${n}`).join(', ') : '';
            return (
              <li key={c.id} className="list-picker-row">
                <Checkbox label={c.name} checked={!c.exists && !!checked[c.id]} disabled={c.exists || adding} onChange={(on) => setChecked({ ...checked, [c.id]: on })} />
                <span className="chip">{c.kind === 'skill' ? 'Skill' : 'Agent'}</span>
                {c.exists && <span className="chip">Already here</span>}
                {c.fresh && <span className="chip">Never set up</span>}
                {c.secrets > 0 && (
                  <span className="chip" title={kinds}>
                    {counted(c.secrets, 'secret')} removed
                  </span>
                )}
                {c.memory > 0 && <span className="chip">{counted(c.memory, 'memory note')}</span>}
                {c.routines > 0 && <span className="chip">{counted(c.routines, 'routine')}, switched off</span>}
                {c.role && (
                  <p className="muted list-picker-role">
                    {c.role}
                    {originShown(extra?.origin ?? null) && ` (${extra?.origin})`}
                  </p>
                )}
                <Button variant="ghost" aria-expanded={!!review[c.id]} onClick={() => setReview({ ...review, [c.id]: !review[c.id] })}>
                  Review
                </Button>
                {review[c.id] && (
                  <div className="list-picker-preview">
                    {c.preview && (
                      <p>
                        {c.preview}
                        {c.chars > c.preview.length ? '...' : ''}
                      </p>
                    )}
                    {extra && extra.extraFiles > 0 && <p className="muted">{counted(extra.extraFiles, 'extra file')} next to this skill (scripts, notes) are not copied.</p>}
                    {c.secrets > 0 && <p className="muted">Removed {counted(c.secrets, 'secret')} ({kinds}). Add a fresh key by hand where it is needed.</p>}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {source === 'claude' && (
        <div className="import-row">
          <TextField
            label="Also look inside a project folder (its .claude/skills and .claude/agents):"
            value={folder}
            onChange={setFolder}
            onKeyDown={(e) => {
              if (e.key === 'Enter') addFolder();
            }}
          />
          <Button onClick={addFolder} disabled={!folder.trim()}>
            Look
          </Button>
        </div>
      )}
      {projects.length > 0 && <p className="muted">Also looked in: {projects.join(', ')}</p>}
      {scan && scan.secrets > 0 && (
        <p className="muted">
          {scan.secrets === 1
            ? '1 secret was found in your files and stripped before import. The originals are untouched.'
            : `${scan.secrets} secrets were found in your files and stripped before import. The originals are untouched.`}
        </p>
      )}
      {ids.length > 0 && (
        <>
          <p className="muted">{scanComesWith(source)}</p>
          <Button variant="primary" disabled={adding} onClick={() => void add()}>
            Add {ids.length} to Norva
          </Button>
        </>
      )}
      {status && <p role="status">{status}</p>}
    </div>
  );
}

function AiImport({ source, onImported }: { source: 'claude' | 'codex'; onImported: () => void }) {
  const [ready, setReady] = useState<AiReady | null>(null);
  const [status, setStatus] = useState<AiStatus | null>(null);
  const [startFailed, setStartFailed] = useState(false);
  const [name, setName] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<{ text: string; routines: CreatedRoutine[] } | null>(null);

  useEffect(() => {
    let alive = true;
    botsCall('bots_importfrom_ai_ready', { source }).then(
      (d) => alive && setReady(readAiReady(d)),
      () => alive && setReady(null),
    );
    botsCall('bots_importfrom_ai_status', { source }).then(
      (d) => alive && setStatus(readAiStatus(d)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [source]);

  const running = status?.state === 'running';
  useEffect(() => {
    if (!running) return;
    const t = window.setInterval(() => {
      botsCall('bots_importfrom_ai_status', { source }).then(
        (d) => setStatus(readAiStatus(d)),
        () => {},
      );
    }, AI_POLL_MS);
    return () => window.clearInterval(t);
  }, [running, source]);

  if (!ready?.available) return null;
  const app = ready.name;

  const start = async () => {
    setStartFailed(false);
    setDone(null);
    try {
      setStatus(readAiStatus(await botsCall('bots_importfrom_ai_start', { source })));
    } catch {
      setStartFailed(true);
    }
  };
  const cancel = async () => {
    try {
      setStatus(readAiStatus(await botsCall('bots_importfrom_ai_cancel', { source })));
    } catch {
      // The next status answer tells.
    }
  };

  const confirm = async (pick: { skills: number[]; memory: number[]; routines: number[] }) => {
    if (!status) return;
    const botName = (name ?? status.defaultName).trim();
    setBusy(true);
    setError(null);
    try {
      const out = readApplyOutcome(await botsCall('bots_importfrom_apply', { name: botName, text: status.text, kind: ready.kind, pick }));
      if (out.created.length === 0) {
        setError('A bot with that name is already in Norva. Pick another name.');
        return;
      }
      setDone({ text: `Added ${out.created[0] || botName}.${out.rules > 0 ? ` ${out.rules} memory lines saved.` : ''} Nothing was changed in ${app}.`, routines: out.routines });
      setName(null);
      await cancel();
      onImported();
    } catch (e) {
      setError(routeErrorText(e) || 'Could not add it.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="import-ai">
      {status?.state === 'running' ? (
        <>
          <h3>{app} is reading your setup</h3>
          <p className="muted">Usually a minute or two. You can keep working. Nothing is added until you review it.</p>
          <progress aria-label={`${app} is reading your setup`} />
          <Button onClick={() => void cancel()}>Stop</Button>
        </>
      ) : status?.state === 'done' && status.preview ? (
        <>
          <h3>Here is what {app} found</h3>
          <PlanReview
            plan={status.preview}
            name={name ?? status.defaultName}
            setName={setName}
            busy={busy}
            confirm={(p) => void confirm(p)}
            back={() => void cancel()}
          />
        </>
      ) : (
        <>
          <h3>Bring it all over in one click</h3>
          <p className="muted">
            {app} reads your setup once on your own {ready.plan} plan, and you tick what comes in. It only reads, changes nothing and leaves nothing
            scheduled.
          </p>
          {status?.state === 'failed' && status.message && <p role="alert">{status.message}</p>}
          <div className="import-row">
            {status?.state === 'failed' && status.signin && (
              <Button onClick={() => status.signin && void botsCall('bots_engine_signin', { engine: status.signin }).catch(() => {})}>Sign in to {app}</Button>
            )}
            <Button variant="primary" onClick={() => void start()}>
              {status?.state === 'failed' ? 'Try again' : `Import with ${app}`}
            </Button>
          </div>
          {startFailed && <p role="alert">Couldn't start {app}. You can still bring it over with the paste steps below.</p>}
          {(status?.state === 'failed' || startFailed) && <PasteFlow kind={ready.kind} onImported={onImported} />}
        </>
      )}
      <ErrorLine>{error}</ErrorLine>
      {done && (
        <>
          <p role="status">{done.text}</p>
          <CreatedRoutines routines={done.routines} />
        </>
      )}
    </section>
  );
}
