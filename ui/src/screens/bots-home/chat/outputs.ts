import { botsCall } from '../../../api/bots';
import { readOutputs, type OutputFile } from '../../../api/replies/botDetails';

// The files a bot wrote while answering: asked by the window between the
// message before and the message after, cached by window.

const HOUR = 3_600_000;
const CACHE_LIMIT = 300;

/** The window of an ended bot message: from the previous message (an hour back when first, never over six), to the next (0 when last). */
export function outputWindow(at: number, prevAt: number | null, nextAt: number | null): { since: number; until: number } {
  const since = Math.max(prevAt ?? at - HOUR, at - 6 * HOUR);
  return { since, until: nextAt ?? 0 };
}

export type Output = OutputFile;

const cache = new Map<string, Promise<Output[]>>();

export function botOutputs(botId: string, since: number, until: number): Promise<Output[]> {
  const key = `${botId}|${Math.floor(since / 1000)}|${Math.floor(until / 1000)}`;
  let hit = cache.get(key);
  if (!hit) {
    hit = botsCall('bots_outputs', { id: botId, since, until, limit: 40 }).then(
      (r) => readOutputs(r).files,
      () => [],
    );
    if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!);
    cache.set(key, hit);
  }
  return hit;
}

export const OUTPUT_KINDS = new Set(['image', 'video', 'audio', 'html', 'pdf', 'doc', 'table', 'markdown']);
