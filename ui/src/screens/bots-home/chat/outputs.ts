import { botsCall } from '../../../api/bots';
import type { BotMessage } from '../../../api/replies/bots';
import { readChanges } from '../../../api/replies/ship';

// The files a bot wrote while answering: those its own run changed, as the
// run's change record lists them. A time window between two messages would
// also catch what the user or another run changed meanwhile (the bot's
// instructions saved from the Edit dialog), which is not this answer's work.

const CACHE_LIMIT = 300;

export interface Output {
  path: string;
}

/** The run whose change record holds a message's outputs: a settled bot answer whose run changed files. */
export function outputRun(m: BotMessage): string | null {
  if (m.role !== 'bot' || !m.run_id) return null;
  if (m.data.streaming === true && !m.data.status) return null;
  return (m.data.changes?.files ?? 0) > 0 ? m.run_id : null;
}

const cache = new Map<string, Promise<Output[]>>();

/** The files a run made or changed, leaving out those it deleted and those put back since. */
export function runOutputs(run: string): Promise<Output[]> {
  let hit = cache.get(run);
  if (!hit) {
    hit = botsCall('bots_changes', { run_id: run }).then(
      (r) => readChanges(r).files.filter((f) => f.op !== 'deleted' && !f.undone).map((f) => ({ path: f.path })),
      () => [],
    );
    if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!);
    cache.set(run, hit);
  }
  return hit;
}

export const OUTPUT_KINDS = new Set(['image', 'video', 'audio', 'html', 'pdf', 'doc', 'table', 'markdown']);
