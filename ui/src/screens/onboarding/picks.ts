import { AGENT_APPS, ASSISTANTS, type AiId, type Detection } from '../../api/replies/botsSetup';
import { readJson, STORAGE_KEYS, writeString } from '../../lib/storage';

// Which AIs the first page starts with ticked, and the stored list of the
// assistants the user picked.

export type Picks = Record<AiId, boolean>;

export function storedPicks(): string[] | null {
  const v = readJson<unknown>(STORAGE_KEYS.aiPicks, null);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : null;
}

export function storePicks(picks: Picks): void {
  writeString(STORAGE_KEYS.aiPicks, JSON.stringify(ASSISTANTS.filter((a) => picks[a])));
}

/**
 * The stored list when there is one, else every installed assistant (Grok
 * also when only Grok Bot is); Claude Code when that leaves none. The apps
 * to bring over from are ticked when installed.
 */
export function firstPicks(stored: string[] | null, detection: Detection): Picks {
  const found = detection.installed;
  const picks = {} as Picks;
  for (const a of ASSISTANTS) {
    picks[a] = stored ? stored.includes(a) : a === 'grok' ? found.grok || found.grok_bot : found[a];
  }
  if (!ASSISTANTS.some((a) => picks[a])) picks.claude_code = true;
  for (const app of AGENT_APPS) picks[app] = found[app];
  return picks;
}
