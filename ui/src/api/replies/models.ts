import { count, flag, isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the model commands (local model servers, the cloud key, the
// open-model finder's routes and re-indexing), read once into typed values.
// A reader answers null when the reply is no object, so a caller can tell a
// missing answer from an empty one.

const obj = (v: unknown): Obj => (isObj(v) ? v : {});
const bool = (v: unknown): boolean | null => (typeof v === 'boolean' ? v : null);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

export type ChatProvider = 'auto' | 'ollama' | 'lmstudio';
const CHAT_PROVIDERS: readonly ChatProvider[] = ['auto', 'ollama', 'lmstudio'];

export interface LocalModel {
  name: string;
  family: string | null;
  parameterSize: string | null;
  source: string | null;
}

export interface OllamaDiagnosis {
  status: string | null;
  message: string | null;
  foundPort: string | null;
}

export interface ModelServer {
  host: string | null;
  running: boolean;
  models: LocalModel[];
  /** Null when nobody knows. */
  installed: boolean | null;
}

export interface LocalModelsStatus {
  settings: {
    aiMode: string | null;
    engineChosen: boolean;
    subscriptionEngine: string | null;
    chatProvider: ChatProvider;
    chatModel: string | null;
    embedModel: string | null;
    lmstudioHost: string | null;
  };
  effective: { chatProvider: string | null; chatModel: string | null; embedModel: string | null };
  ollama: ModelServer & { configured: string | null; diagnosis: OllamaDiagnosis | null };
  lmstudio: ModelServer;
  unavailable: boolean;
}

function readModels(v: unknown): LocalModel[] {
  return objects(v).flatMap((m) => {
    const name = str(m.name);
    return name ? [{ name, family: str(m.family), parameterSize: str(m.parameterSize), source: str(m.source) }] : [];
  });
}

function readServer(v: unknown): ModelServer {
  const s = obj(v);
  return { host: str(s.host), running: flag(s.running), models: readModels(s.models), installed: bool(obj(s.install).installed) };
}

/** `local_models_status`, also the answer of `local_models_set`. */
export function readLocalModels(reply: unknown): LocalModelsStatus | null {
  if (!isObj(reply)) return null;
  const s = obj(reply.settings);
  const e = obj(reply.effective);
  const o = obj(reply.ollama);
  const d = isObj(o.diagnosis) ? o.diagnosis : null;
  const port = d ? (typeof d.foundPort === 'number' ? String(d.foundPort) : str(d.foundPort)) : null;
  return {
    settings: {
      aiMode: str(s.aiMode),
      engineChosen: flag(s.engineChosen),
      subscriptionEngine: str(s.subscriptionEngine),
      chatProvider: (CHAT_PROVIDERS as readonly unknown[]).includes(s.chatProvider) ? (s.chatProvider as ChatProvider) : 'auto',
      chatModel: str(s.chatModel),
      embedModel: str(s.embedModel),
      lmstudioHost: str(s.lmstudioHost),
    },
    effective: { chatProvider: str(e.chatProvider), chatModel: str(e.chatModel), embedModel: str(e.embedModel) },
    ollama: {
      ...readServer(o),
      configured: str(o.configured),
      diagnosis: d ? { status: str(d.status), message: str(d.message), foundPort: port } : null,
    },
    lmstudio: readServer(reply.lmstudio),
    unavailable: reply.unavailable === true,
  };
}

export interface OllamaHost {
  host: string | null;
  configured: string | null;
  running: boolean;
  unavailable: boolean;
}

export function readOllamaHost(reply: unknown): OllamaHost | null {
  if (!isObj(reply)) return null;
  return { host: str(reply.host), configured: str(reply.configured), running: flag(reply.running), unavailable: reply.unavailable === true };
}

/** `ollama_ensure_running` and `lmstudio_ensure_running`. */
export interface EnsureRunning {
  running: boolean;
  installed: boolean | null;
  unavailable: boolean;
}

export function readEnsureRunning(reply: unknown): EnsureRunning | null {
  if (!isObj(reply)) return null;
  return { running: flag(reply.running), installed: bool(reply.installed), unavailable: reply.unavailable === true };
}

// ---- cloud ----------------------------------------------------------------

export interface CloudKeyStatus {
  aiMode: string | null;
  cloudProvider: string | null;
  cloudModel: string | null;
  keyHint: string | null;
  hasOpenrouterKey: boolean;
  hasAnthropicKey: boolean;
  hasOpenaiKey: boolean;
  unavailable: boolean;
}

export function readCloudKeyStatus(reply: unknown): CloudKeyStatus | null {
  if (!isObj(reply)) return null;
  return {
    aiMode: str(reply.aiMode),
    cloudProvider: str(reply.cloudProvider),
    cloudModel: str(reply.cloudModel),
    keyHint: str(reply.keyHint),
    hasOpenrouterKey: flag(reply.hasOpenrouterKey),
    hasAnthropicKey: flag(reply.hasAnthropicKey),
    hasOpenaiKey: flag(reply.hasOpenaiKey),
    unavailable: reply.unavailable === true,
  };
}

export interface CloudModel {
  id: string;
  name: string;
}

export function readCloudModels(reply: unknown): { chat: CloudModel[]; embed: CloudModel[] } | null {
  if (!isObj(reply)) return null;
  const list = (v: unknown) =>
    objects(v).flatMap((m) => {
      const id = str(m.id);
      return id ? [{ id, name: str(m.name) ?? id }] : [];
    });
  return { chat: list(reply.chat), embed: list(reply.embed) };
}

/** `cloud_test`: works, or the reason it does not. */
export function readCloudTest(reply: unknown): { ok: boolean; error: string | null } | null {
  if (!isObj(reply)) return null;
  return { ok: reply.ok === true, error: str(reply.error) };
}

// ---- re-indexing ------------------------------------------------------------

export interface ReembedStatus {
  running: boolean;
  total: number;
  done: number;
}

/** `reembed_status`: one count, or notes and memories summed; some servers wrap it in `data`. */
export function readReembedStatus(reply: unknown): ReembedStatus | null {
  if (!isObj(reply)) return null;
  const r = isObj(reply.data) && reply.running === undefined ? reply.data : reply;
  const parts = [r.notes, r.memories].filter(isObj);
  const split = parts.length > 0 && r.total === undefined;
  return {
    running: flag(r.running),
    total: split ? parts.reduce((n, p) => n + count(p.total), 0) : count(r.total),
    done: split ? parts.reduce((n, p) => n + count(p.done), 0) : count(r.done),
  };
}

// ---- the open-model finder (bots routes) -------------------------------------

export type Fit = 'fits' | 'tight' | 'too_big';

export interface Quant {
  name: string;
  tag: string;
  sizeLabel: string;
  fit: Fit | null;
  fitLine: string;
  local: boolean;
}

export interface FinderResult {
  id: string;
  name: string;
  author: string;
  downloads: number;
  best: string | null;
  quants: Quant[];
}

export interface FinderSearch {
  query: string;
  machineLabel: string | null;
  results: FinderResult[];
}

const FITS: readonly Fit[] = ['fits', 'tight', 'too_big'];

export function readFinderSearch(data: unknown): FinderSearch {
  const d = obj(data);
  return {
    query: str(d.query) ?? '',
    machineLabel: str(obj(d.machine).label),
    results: objects(d.results).flatMap((r) => {
      const id = str(r.id);
      if (!id) return [];
      return [
        {
          id,
          name: str(r.name) ?? id,
          author: str(r.author) ?? '',
          downloads: count(r.downloads),
          best: str(r.best),
          quants: objects(r.quants).flatMap((q) => {
            const name = str(q.name);
            const tag = str(q.tag);
            if (!name || !tag) return [];
            return [
              {
                name,
                tag,
                sizeLabel: str(q.sizeLabel) ?? '',
                fit: (FITS as readonly unknown[]).includes(q.fit) ? (q.fit as Fit) : null,
                fitLine: str(q.fitLine) ?? '',
                local: flag(q.local),
              },
            ];
          }),
        },
      ];
    }),
  };
}

export type PullState = 'checking' | 'downloading' | 'done' | 'error' | 'cancelled' | 'no_ollama';
const PULL_STATES: readonly PullState[] = ['checking', 'downloading', 'done', 'error', 'cancelled', 'no_ollama'];

export interface PullStatus {
  tag: string | null;
  state: PullState | null;
  completed: number;
  total: number;
  error: string | null;
  installed: boolean | null;
}

export function readPullStatus(data: unknown): PullStatus {
  const d = obj(data);
  return {
    tag: str(d.tag),
    state: (PULL_STATES as readonly unknown[]).includes(d.state) ? (d.state as PullState) : null,
    completed: num(d.completed),
    total: num(d.total),
    error: str(d.error),
    installed: bool(d.installed),
  };
}
