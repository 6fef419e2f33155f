import type { Step } from '../../../api/replies/bots';
import { serverLabel } from '../../../model/appNames';

// Tool steps as chips: labels for app tools, steps of one label merged.

export function stepLabel(step: { name: string; label: string | null }): string {
  const m = /^mcp__(.+?)__(.+)$/.exec(step.name);
  if (m) return `${serverLabel(m[1]!)}: ${m[2]!.replace(/[_-]+/g, ' ')}`;
  const t = step.label ?? step.name;
  return t.charAt(0).toUpperCase() + t.slice(1);
}


export interface Chip {
  label: string;
  count: number;
  status: string;
}

/** Steps of one label merged into one chip (busy while any of them is); only the last six chips. */
export function chips(steps: readonly Step[]): Chip[] {
  const byLabel = new Map<string, string[]>();
  for (const s of steps) {
    const label = stepLabel(s);
    byLabel.set(label, [...(byLabel.get(label) ?? []), s.status]);
  }
  return [...byLabel]
    .map(([label, statuses]) => ({
      label,
      count: statuses.length,
      status: statuses.find((x) => x === 'running' || x === 'blocked') ?? statuses[statuses.length - 1]!,
    }))
    .slice(-6);
}

/** A hand-off to another bot: a step named mcp__norva…__ask_bot. */
export const isAskBot = (name: string): boolean => /^mcp__norva[^_]*__ask_bot$/.test(name);
