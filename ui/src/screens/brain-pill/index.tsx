import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { api } from '../../api/call';
import { usePolled } from '../../api/latest';
import { useAppState } from '../../frame/appState';
import type { BrainPillProps } from '../../frame/screens';
import { isObj } from '../../lib/json';
import { downloadFollowUp, followBrainStatus, pillFor, readDiagnosis, readDownload, readProbe, readReindex, readRunningTask, type Reindex } from './pillState';
import './pill.css';

// The brain status pill at the foot of the classic navigation: one line on
// whether memory works, kept fresh by a few polls, and a click that leads to
// the fix.

export const POLL_MS = { progress: 1200, cloud: 4000, brain: 6000, diagnose: 6000, mcp: 30_000, reindexRunning: 1800, reindexIdle: 6000 };

/** The re-indexing that follows a change of mode: read often while it runs, seldom otherwise. */
function useReindex(): Reindex | null {
  const [state, setState] = useState<Reindex | null>(null);
  useEffect(() => {
    let alive = true;
    let timer: number | undefined;
    const read = async () => {
      let next: Reindex | null = null;
      try {
        next = readReindex(await api.reembedStatus());
      } catch {
        next = null;
      }
      if (!alive) return;
      setState((prev) => (prev && next && prev.running === next.running && prev.done === next.done && prev.total === next.total ? prev : next));
      timer = window.setTimeout(() => void read(), next?.running ? POLL_MS.reindexRunning : POLL_MS.reindexIdle);
    };
    void read();
    return () => {
      alive = false;
      window.clearTimeout(timer);
    };
  }, []);
  return state;
}

export default function BrainStatusPill({ brain, setBrain, go }: BrainPillProps) {
  const { aiMode } = useAppState();
  const local = aiMode === 'local';
  const [starting, setStarting] = useState(false);
  const [ollamaMissing, setOllamaMissing] = useState(false);

  // The brain's state follows the model server's: read on show, whenever the brain state
  // changes, and every few seconds. A reading counts only for the brain state it was asked
  // under, so an answer on its way while the state changed cannot undo the change.
  const brainNow = useRef(brain);
  useLayoutEffect(() => {
    brainNow.current = brain;
  });
  const status = usePolled(() => {
    const asked = brainNow.current;
    return api.brainStatus().then((reply) => ({ reply, asked }));
  }, POLL_MS.brain);
  const { refresh: readStatus } = status;
  const shownWith = useRef(brain);
  useEffect(() => {
    if (shownWith.current === brain) return;
    shownWith.current = brain;
    readStatus();
  }, [brain, readStatus]);
  const follow = status.data && status.data.asked === brain ? followBrainStatus(brain, aiMode, status.data.reply) : null;
  useEffect(() => {
    if (follow !== null) setBrain(follow);
  }, [follow, setBrain]);

  // Once, for a local engine found off: make sure Ollama runs when the brain server says local.
  const checkedOff = useRef(false);
  useEffect(() => {
    if (!local || brain !== 'off' || checkedOff.current) return;
    checkedOff.current = true;
    void (async () => {
      const cloud = await api.cloudStatus().catch(() => null);
      if (isObj(cloud) && cloud.aiMode === 'local') await api.ollamaEnsureRunning().catch(() => null);
    })();
  }, [local, brain]);

  const cloud = usePolled(() => api.cloudStatus(), POLL_MS.cloud, aiMode === 'cloud');
  const progress = usePolled(() => api.tovakProgress(), POLL_MS.progress);
  const diagnosis = usePolled(() => api.ollamaDiagnose(), POLL_MS.diagnose, local);
  const mcp = usePolled(() => Promise.all([api.aiAppProbe().catch(() => null), api.aiAppsState().catch(() => null)]), POLL_MS.mcp);
  const reindex = useReindex();

  const download = readDownload(progress.data);
  const downloading = download?.state === 'downloading' || download?.state === 'verifying';
  useEffect(() => {
    if (downloading && brain !== 'downloading') setBrain('downloading');
  }, [downloading, brain, setBrain]);

  // Once for each change of the download's state or the brain's.
  const followUp = downloadFollowUp(brain, download);
  useEffect(() => {
    let alive = true;
    if (followUp === 'stop') setBrain('off');
    if (followUp === 'resume') void api.brainDownloadStart().catch(() => {});
    if (followUp === 'check-ready') {
      api.brainStatus().then(
        (r) => {
          if (alive && isObj(r) && r.state === 'ready') setBrain('ready');
        },
        () => {},
      );
    }
    return () => {
      alive = false;
    };
  }, [followUp, setBrain]);

  const pill = pillFor({
    aiMode,
    brain,
    reindex,
    hasKey: isObj(cloud.data) && typeof cloud.data.hasKey === 'boolean' ? cloud.data.hasKey : null,
    mcpOk: mcp.data === undefined ? null : (readProbe(mcp.data[0]) ?? false),
    task: readRunningTask(progress.data),
    download,
    diagnosis: diagnosis.data === undefined ? null : readDiagnosis(diagnosis.data),
    starting,
    // Found missing once, Ollama is not missing any more when the brain is ready.
    ollamaMissing: ollamaMissing && brain !== 'ready',
  });

  const startBrain = async () => {
    setStarting(true);
    try {
      const r = await api.ollamaEnsureRunning();
      if (isObj(r) && r.installed === false && r.running !== true) {
        setOllamaMissing(true);
        setBrain('off');
      } else {
        setBrain('downloading');
        await api.brainDownloadStart();
      }
    } catch {
      setBrain('off');
    } finally {
      setStarting(false);
    }
  };

  const act = () => {
    if (pill.action === 'start') void startBrain();
    else if (pill.action) go(pill.action);
  };

  const body = (
    <>
      <span className="pill-line">
        <span className="pill-title">{pill.title}</span>
        {pill.figure && <span className="pill-figure">{pill.figure}</span>}
      </span>
      {pill.bar !== undefined && (
        <span className="pill-bar" role="progressbar" aria-label={pill.title} aria-valuemin={0} aria-valuemax={100} aria-valuenow={pill.bar}>
          <span style={{ width: `${pill.bar}%` }} />
        </span>
      )}
      <span className="pill-detail">{pill.detail}</span>
    </>
  );

  return pill.action ? (
    <button type="button" className="brain-pill" title={pill.tooltip} onClick={act}>
      {body}
    </button>
  ) : (
    <div className="brain-pill" role="status" title={pill.tooltip}>
      {body}
    </div>
  );
}
