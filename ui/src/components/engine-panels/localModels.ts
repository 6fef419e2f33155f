import type { LocalModel, LocalModelsStatus } from '../../api/replies/models';

// What the local models panel says about the local engine: which models
// embed, how a model is named, whether the brain is ready or needs Ollama,
// the headline, and whether anything was set by hand.

export const LMSTUDIO_DEFAULT_HOST = 'http://127.0.0.1:1234';
export const OLLAMA_DEFAULT_SHOWN = '127.0.0.1:11434';

const EMBED_FAMILIES = ['bert', 'nomic-bert'];

/** An embedding model: its name holds "embed" or "minilm", or its family is bert or nomic-bert. */
export function isEmbeddingModel(m: Pick<LocalModel, 'name' | 'family'>): boolean {
  const name = m.name.toLowerCase();
  return name.includes('embed') || name.includes('minilm') || EMBED_FAMILIES.includes((m.family ?? '').toLowerCase());
}

/** "qwen3:8b (8B, LM Studio)", or the bare name without details. */
export function modelLabel(m: Pick<LocalModel, 'name' | 'parameterSize'>, fromLmStudio = false): string {
  const details = [m.parameterSize, fromLmStudio ? 'LM Studio' : null].filter((d): d is string => !!d);
  return details.length ? `${m.name} (${details.join(', ')})` : m.name;
}

export function chatModels(models: LocalModel[]): LocalModel[] {
  return models.filter((m) => !isEmbeddingModel(m));
}

export function embeddingModels(models: LocalModel[]): LocalModel[] {
  return models.filter(isEmbeddingModel);
}

export const isReady = (s: LocalModelsStatus): boolean => s.ollama.running && !!s.effective.chatModel;

const lmStudioChosen = (s: LocalModelsStatus) => s.settings.chatProvider === 'lmstudio';

/** Ollama is missing or off, and nothing else can stand in for it. */
export function needsEngine(s: LocalModelsStatus): boolean {
  if (isReady(s) || lmStudioChosen(s)) return false;
  const diag = s.ollama.diagnosis?.status ?? null;
  return s.ollama.installed === false || diag === 'not-installed' || diag === 'stopped' || (!s.ollama.running && !diag);
}

export function headline(s: LocalModelsStatus): string {
  if (isReady(s)) return 'Local brain is ready';
  if (needsEngine(s)) return 'Turn on your brain';
  if (lmStudioChosen(s) && !s.lmstudio.running) return 'LM Studio server is not running';
  if (lmStudioChosen(s) && !s.effective.chatModel) return 'No LM Studio chat model loaded';
  if (lmStudioChosen(s) && !s.ollama.running) return 'Ollama is needed for search and recall';
  switch (s.ollama.diagnosis?.status) {
    case 'wrong-port':
      return 'Ollama is on a different port';
    case 'running-unreachable':
      return 'Ollama running but unreachable';
    case 'remote-unreachable':
      return "Can't reach your Ollama server";
    default:
      return 'Turn on your brain';
  }
}

/** "custom" once anything was chosen by hand, else "automatic". */
export function setupTag(s: LocalModelsStatus): 'custom' | 'automatic' {
  const lm = s.settings.lmstudioHost;
  const custom =
    !!s.settings.chatModel ||
    !!s.settings.embedModel ||
    s.settings.chatProvider !== 'auto' ||
    !!s.ollama.configured ||
    (!!lm && lm !== LMSTUDIO_DEFAULT_HOST);
  return custom ? 'custom' : 'automatic';
}

/** The effective chat provider's name for "<engine> detected and running". */
export function runningEngineName(s: LocalModelsStatus): string {
  if (s.effective.chatProvider === 'lmstudio') return 'LM Studio';
  if (s.effective.chatProvider === 'ollama') return 'Ollama';
  return s.lmstudio.running && !s.ollama.running ? 'LM Studio' : 'Ollama';
}

/** The settings that "Reset to automatic" writes. */
export const AUTOMATIC_SETTINGS = { chatProvider: 'auto', chatModel: null, embedModel: null, lmstudioHost: LMSTUDIO_DEFAULT_HOST } as const;

/** The answer of `ollama_ensure_running` in words. */
export function ensureRunningText(r: { running: boolean; installed: boolean | null } | null): string {
  if (!r) return 'Could not start Ollama.';
  if (r.running) return 'Your brain is on.';
  if (r.installed === false) return 'Not found yet. Get Ollama, then hit Recheck.';
  return "Couldn't reach it yet. Hit Recheck in a moment.";
}

/** The answer of `lmstudio_ensure_running` in words. */
export function lmStudioOpenText(r: { running: boolean; installed: boolean | null } | null): string {
  if (!r) return 'Could not open LM Studio.';
  if (r.running) return 'LM Studio server is running.';
  if (r.installed === false) return 'LM Studio is not installed.';
  return 'Open LM Studio and start the local server.';
}
