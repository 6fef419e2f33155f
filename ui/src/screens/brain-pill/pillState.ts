import { isObj, str } from '../../lib/json';
import type { AiMode } from '../../frame/appState';
import type { BrainState } from '../../frame/screens';

// What the brain status pill says: one line on whether the memory engine and
// the MCP server work, and where a click leads to fix it. The first case that
// applies wins.

export type TaskKind = 'memories' | 'index' | 'dedup';

export interface RunningTask {
  kind: TaskKind;
  done: number;
  total: number;
  label: string | null;
}

export interface DownloadState {
  state: string;
  percent: number;
  completed: number;
  total: number;
  /** The server's sentence on it: why a failed download stopped. */
  status?: string | null;
}

export interface Diagnosis {
  status: string;
  message: string | null;
  foundPort: number | string | null;
}

export interface Reindex {
  running: boolean;
  done: number;
  total: number;
}

export interface PillInputs {
  aiMode: AiMode;
  brain: BrainState;
  reindex: Reindex | null;
  /** Whether a cloud key is saved; null before the first answer. */
  hasKey: boolean | null;
  /** The MCP probe: null until the first answer. */
  mcpOk: boolean | null;
  task: RunningTask | null;
  download: DownloadState | null;
  diagnosis: Diagnosis | null;
  /** The pill is starting the brain. */
  starting: boolean;
  /** Ollama was looked for and is not installed. */
  ollamaMissing: boolean;
}

/** Where a click on the pill leads: a classic view, the settings, or starting the brain. */
export type PillAction = 'memories' | 'settings' | 'integrations' | 'start' | null;

export interface Pill {
  title: string;
  detail: string;
  /** A progress bar's fill in percent, when the pill shows one. */
  bar?: number;
  /** A figure beside the title (a download's percent). */
  figure?: string;
  action: PillAction;
  tooltip?: string;
}

const pct = (done: number, total: number) => (total > 0 ? Math.min(100, Math.round((done / total) * 100)) : 0);
const gb = (bytes: number) => (Math.round(bytes / 1e8) / 10).toFixed(1);
const DOWNLOADING = ['downloading', 'verifying', 'checking'];
const OLLAMA_TROUBLE: Record<string, string> = {
  'wrong-port': 'Ollama on a different port',
  'running-unreachable': "Can't reach your Ollama",
  'remote-unreachable': 'Ollama unreachable',
};
const REMOTE_LABEL: Partial<Record<AiMode, string>> = { managed: 'Managed AI', cloud: 'Cloud mode', subscription: 'Your AI plan' };

function mcpPill(ok: boolean): Pill {
  return ok
    ? { title: 'Memory is live', detail: 'Your AI apps can reach it', action: 'integrations' }
    : { title: 'Memory server is down', detail: 'Click to fix', action: 'integrations' };
}

export function pillFor(p: PillInputs): Pill {
  if (p.reindex?.running) {
    const { done, total } = p.reindex;
    return { title: 'Re-indexing notes', detail: total > 0 ? `${done} / ${total}` : 'starting…', bar: pct(done, total), action: null };
  }
  // A subscription runs on the assistant's own sign-in: a ready remote engine that needs no key.
  const remoteReady = p.aiMode === 'managed' || p.aiMode === 'subscription' || (p.aiMode === 'cloud' && p.hasKey === true);
  if (remoteReady) {
    if (p.mcpOk === null) return { title: 'Checking MCP…', detail: REMOTE_LABEL[p.aiMode] ?? '', action: 'memories' };
    return mcpPill(p.mcpOk);
  }
  if (p.aiMode === 'cloud') return { title: 'Brain needs setup', detail: 'Add key in Settings', action: 'settings' };

  if (p.task) {
    const { kind, done, total, label } = p.task;
    const title = kind === 'memories' ? 'Building memories' : kind === 'index' ? 'Indexing notes' : 'Working';
    const detail = total > 0 ? `${done} / ${total}` : (label ?? 'starting…');
    return { title, detail, bar: Math.max(8, pct(done, total)), action: null };
  }
  const dl = p.download;
  // A check that still reads "checking" once the brain is ready is left over from a set-up that ended:
  // the ready brain is what is true now. Bytes that move are a download whatever the brain says.
  const stale = dl?.state === 'checking' && p.brain === 'ready';
  if ((dl && DOWNLOADING.includes(dl.state) && !stale) || p.brain === 'downloading') {
    const title = dl?.state === 'verifying' ? 'Verifying model' : 'Getting the model';
    const detail =
      dl && dl.total > 0
        ? `${gb(dl.completed)} of ${gb(dl.total)} GB · in the background`
        : dl?.state === 'checking'
          ? 'checking Ollama…'
          : 'starting…';
    const percent = dl ? Math.round(dl.percent) : 0;
    return { title, figure: `${percent}%`, detail, bar: percent, action: null };
  }
  const trouble = p.diagnosis ? OLLAMA_TROUBLE[p.diagnosis.status] : undefined;
  if (trouble && !p.starting) {
    const detail =
      p.diagnosis!.status === 'wrong-port' ? `It's on port ${p.diagnosis!.foundPort ?? '?'} · fix in Settings` : 'Open Settings to set the address';
    return { title: trouble, detail, action: 'settings', ...(p.diagnosis!.message ? { tooltip: p.diagnosis!.message } : {}) };
  }
  if (p.starting) return { title: 'Starting the brain…', detail: 'launching Ollama for you', action: null };
  // A download that failed: why, and a click that tries again.
  if (dl?.state === 'error') {
    const reason = dl.status || 'The model could not be downloaded.';
    return { title: "Couldn't get the model", detail: reason, action: 'start', tooltip: `${reason} Click to try again.` };
  }
  if (p.ollamaMissing) return { title: 'Turn on your memory', detail: 'About 2 minutes · search already works', action: 'settings' };
  if (p.brain === 'off' || dl?.state === 'no-ollama') {
    return { title: 'Turn on your memory', detail: 'Search already works · memories are waiting', action: 'start' };
  }
  if (p.mcpOk === null) return { title: 'Checking MCP…', detail: 'Local mode', action: 'memories' };
  return mcpPill(p.mcpOk);
}

// ---- replies --------------------------------------------------------------------

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** `tovak_progress`: the first running task among memories, index and dedup. */
export function readRunningTask(reply: unknown): RunningTask | null {
  if (!isObj(reply)) return null;
  for (const kind of ['memories', 'index', 'dedup'] as const) {
    const t = reply[kind];
    if (isObj(t) && t.phase === 'running') return { kind, done: num(t.done), total: num(t.total), label: str(t.label) };
  }
  return null;
}

/** `tovak_progress`: the model download, when the reply carries one. */
export function readDownload(reply: unknown): DownloadState | null {
  const d = isObj(reply) ? reply.download : null;
  if (!isObj(d)) return null;
  const state = str(d.state);
  return state === null ? null : { state, percent: num(d.percent), completed: num(d.completed), total: num(d.total), status: str(d.status) };
}

/**
 * What a download's state asks of the brain state: once done, ask whether
 * the brain is ready; a failed or refused one ends "downloading"; and one the
 * brain server no longer knows of (it was restarted) is started again.
 */
export type DownloadFollowUp = 'check-ready' | 'stop' | 'resume' | null;

export function downloadFollowUp(brain: BrainState, dl: DownloadState | null): DownloadFollowUp {
  if (!dl) return null;
  if (dl.state === 'done') return brain === 'ready' ? null : 'check-ready';
  if (brain !== 'downloading') return null;
  if (dl.state === 'error' || dl.state === 'no-ollama' || dl.state === 'cancelled') return 'stop';
  return dl.state === 'idle' ? 'resume' : null;
}

export function readDiagnosis(reply: unknown): Diagnosis | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  const status = str(reply.status);
  if (status === null) return null;
  const port = reply.foundPort;
  return { status, message: str(reply.message), foundPort: typeof port === 'number' || typeof port === 'string' ? port : null };
}

/** `reembed_status`: running, with notes and memories summed when split. */
export function readReindex(reply: unknown): Reindex | null {
  if (!isObj(reply)) return null;
  const running = reply.running === true;
  if (isObj(reply.notes) || isObj(reply.memories)) {
    const parts = [reply.notes, reply.memories].filter(isObj);
    return { running, done: parts.reduce((s, x) => s + num(x.done), 0), total: parts.reduce((s, x) => s + num(x.total), 0) };
  }
  return { running, done: num(reply.done), total: num(reply.total) };
}

/**
 * What a reading of `brain_status` asks of the brain state, or null for no
 * change: a ready model server makes the brain ready; one that is not ready
 * turns a "ready" local brain off, so the pill offers to start it instead of
 * calling memory live. A brain server that is down says nothing, and a
 * download in progress is left to the download.
 */
export function followBrainStatus(brain: BrainState, aiMode: AiMode, reply: unknown): BrainState | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  if (reply.state === 'ready') return brain === 'ready' ? null : 'ready';
  if (reply.state === 'off' && brain === 'ready' && aiMode === 'local') return 'off';
  return null;
}

/** `ai_app_probe`: whether the MCP server answered; null for a reply that says nothing. */
export function readProbe(reply: unknown): boolean | null {
  return isObj(reply) && typeof reply.ok === 'boolean' ? reply.ok : null;
}
