import { count, flag, isObj, objects, str } from '../../lib/json';

// Replies of the memory-building and model commands, read once into typed
// values.

/** `brain_status`: only whether the brain server answered is read so far. */
export interface BrainStatus {
  /** The offline view: the brain server is not answering. */
  unavailable: boolean;
}

export function readBrainStatus(reply: unknown): BrainStatus {
  return { unavailable: isObj(reply) && reply.unavailable === true };
}

/** `cloud_status`: the AI mode the brain server holds, when it names one. */
export interface CloudStatus {
  aiMode: string | null;
}

/**
 * The offline reply names a mode too ("local"), but it is the core's fixed
 * fallback, not the user's choice: it names none, so nobody adopts it.
 */
export function readCloudStatus(reply: unknown): CloudStatus {
  if (!isObj(reply) || reply.unavailable === true) return { aiMode: null };
  return { aiMode: str(reply.aiMode) };
}

// ---- background work: progress, coverage, re-extraction ----------------

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** One background job of `tovak_progress` (index, dedup, linkedin, website, gmail, gdrive). */
export interface Stage {
  phase: string | null;
  done: number;
  total: number;
  label: string | null;
  updatedAt: number | null;
}

export interface MemoriesStage extends Stage {
  added: number;
  currentFile: string | null;
  /** "battery" while the build waits for mains power. */
  waiting: string | null;
}

export interface Download {
  state: string | null;
  percent: number | null;
  completed: number;
  total: number;
  model: string | null;
}

export interface ApprovalImport {
  count: number;
  label: string;
}

export interface ScopeFolder {
  path: string;
  label: string;
  checked: boolean;
}

export interface Estimate {
  tokens: number;
  model: string | null;
  billing: string | null;
  provider: string | null;
}

/** `build.approval` when it asks for the user's consent. */
export interface Approval {
  pending: number;
  imports: ApprovalImport[];
  resumable: boolean;
  mode: 'auto' | 'ask';
  estimate: Estimate | null;
  scope: { needsChoice: boolean; folders: ScopeFolder[] };
}

export interface Progress {
  download: Download | null;
  index: Stage | null;
  dedup: Stage | null;
  linkedin: Stage | null;
  website: Stage | null;
  gmail: Stage | null;
  gdrive: Stage | null;
  memories: MemoriesStage | null;
  /** `awaitingModel`: of `pending`, the notes read without the chosen model while it does not answer, waiting for it. */
  build: { pending: number; pausedByUser: boolean; approval: Approval | null; awaitingModel: number };
}

function readStage(v: unknown): Stage | null {
  if (!isObj(v)) return null;
  return { phase: str(v.phase), done: count(v.done), total: count(v.total), label: str(v.label), updatedAt: num(v.updatedAt) };
}

function readApproval(v: unknown): Approval | null {
  if (!isObj(v) || v.needed !== true) return null;
  const estimate = isObj(v.estimate) && num(v.estimate.tokens) !== null
    ? { tokens: count(v.estimate.tokens), model: str(v.estimate.model), billing: str(v.estimate.billing), provider: str(v.estimate.provider) }
    : null;
  const scope = isObj(v.scope) ? v.scope : {};
  return {
    pending: count(v.pending),
    imports: objects(v.imports).map((i) => ({ count: count(i.count), label: str(i.label) ?? '' })),
    resumable: flag(v.resumable),
    mode: v.mode === 'ask' ? 'ask' : 'auto',
    estimate,
    scope: {
      needsChoice: flag(scope.needsChoice),
      folders: objects(scope.folders).flatMap((f) => {
        const path = str(f.path);
        return path === null ? [] : [{ path, label: str(f.label) ?? path, checked: f.checked !== false }];
      }),
    },
  };
}

/** `tovak_progress`; a part that is missing or not an object reads as null. */
export function readProgress(reply: unknown): Progress {
  const r = isObj(reply) ? reply : {};
  const d = r.download;
  const m = r.memories;
  const b = isObj(r.build) ? r.build : {};
  return {
    download: isObj(d)
      ? { state: str(d.state), percent: num(d.percent), completed: count(d.completed), total: count(d.total), model: str(d.model) }
      : null,
    index: readStage(r.index),
    dedup: readStage(r.dedup),
    linkedin: readStage(r.linkedin),
    website: readStage(r.website),
    gmail: readStage(r.gmail),
    gdrive: readStage(r.gdrive),
    memories: isObj(m)
      ? { ...readStage(m)!, added: count(m.added), currentFile: str(m.currentFile), waiting: str(m.waiting) }
      : null,
    build: { pending: count(b.pending), pausedByUser: flag(b.pausedByUser), approval: readApproval(b.approval), awaitingModel: count(b.awaitingModel) },
  };
}

/** A time as ms since the epoch, or as a date text. */
function timeOf(v: unknown): number | null {
  if (typeof v === 'string') {
    const t = Date.parse(v);
    return Number.isNaN(t) ? null : t;
  }
  return num(v);
}

/** `build_coverage`: null while the brain server is down (its `unavailable` reply). */
export interface Coverage {
  total: number;
  pending: number;
  done: number;
  memoriesActive: number;
  failed: number;
  transientFailed: number;
  workerPhase: string | null;
  workerError: string | null;
  /** When a resting engine comes back, in ms since the epoch. */
  engineWaitUntil: number | null;
  engineUsable: boolean;
  engineReason: string | null;
  /** The reply carried a `coverage` object. */
  hasCoverage: boolean;
}

export function readCoverage(reply: unknown): Coverage | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  const c = isObj(reply.coverage) ? reply.coverage : {};
  const f = isObj(c.failures) ? c.failures : {};
  const w = isObj(reply.worker) ? reply.worker : {};
  const e = isObj(reply.engine) ? reply.engine : {};
  const wait = isObj(w.engineWait) ? w.engineWait : {};
  return {
    total: count(c.total),
    pending: count(c.pending),
    done: count(c.done),
    memoriesActive: count(c.memoriesActive),
    failed: count(f.failed),
    transientFailed: count(f.transientFailed),
    workerPhase: str(w.phase),
    workerError: str(w.error),
    engineWaitUntil: timeOf(wait.until),
    // An engine the reply does not describe is taken as usable: the card
    // speaks of a missing engine only when the brain server says so.
    engineUsable: e.usable !== false,
    engineReason: str(e.reason),
    hasCoverage: isObj(reply.coverage),
  };
}

/** `reextract_status`: memories built on the basic on-device model. */
export function readReextract(reply: unknown): { localCount: number } {
  return { localCount: isObj(reply) ? count(reply.localCount) : 0 };
}
