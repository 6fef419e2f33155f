import type { BridgeAction, BridgeItem, BridgeResult } from '../../api/replies/claude';

// The rules of the Codex bridge screen: which actions can run, how a run's
// result reads, and which inventory items a filter shows.

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const TYPE_LABEL: Record<string, string> = {
  skill: 'Skills',
  plugin: 'Plugins',
  'plugin-catalog': 'Plugin catalog',
  'codex-config': 'Config',
  rule: 'Rules',
  'agents-md': 'AGENTS.md',
};
export const SYNC_LABEL: Record<string, string> = { syncable: 'Syncable', portable: 'Needs review' };
export const CONFIDENCE: Record<string, string> = { ready: 'Ready to import', review: 'Needs implementation' };
export const DIRECTION: Record<string, string> = { 'claude-to-codex': 'Claude → Codex' };

export const typeLabel = (t: string) => TYPE_LABEL[t] ?? t;
export const syncLabel = (c: string | null) => (c ? (SYNC_LABEL[c] ?? c) : '');

/** Only a planned copy from Claude into Codex can be previewed and applied here. */
export const runnable = (a: BridgeAction) => a.direction === 'claude-to-codex' && a.operation !== null && a.operation !== undefined;

/** The result line of a preview or a copy. */
export function resultLine(r: BridgeResult): string {
  const n = r.entries.length;
  const head = r.dryRun ? `${plural(n, 'item')} would be created` : `${plural(n, 'item')} copied`;
  return r.skipped > 0 ? `${head} · ${r.skipped} already imported` : head;
}

/** "Updated 09:05:03". */
export function updatedAt(d: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `Updated ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** Item types with their counts, by count then name. */
export function typeCounts(items: BridgeItem[]): { type: string; n: number }[] {
  const m = new Map<string, number>();
  for (const i of items) m.set(i.type, (m.get(i.type) ?? 0) + 1);
  return [...m.entries()].map(([type, n]) => ({ type, n })).sort((a, b) => b.n - a.n || typeLabel(a.type).localeCompare(typeLabel(b.type)));
}

export function filterItems(items: BridgeItem[], type: string, sync: string, search: string): BridgeItem[] {
  const q = search.trim().toLowerCase();
  return items.filter((i) => {
    if (type !== 'all' && i.type !== type) return false;
    if (sync !== 'all' && i.syncClass !== sync) return false;
    if (!q) return true;
    return [i.name, i.description, i.scope, i.path, i.syncNote, i.type, typeLabel(i.type), i.syncClass ?? '', syncLabel(i.syncClass)].some((t) =>
      t.toLowerCase().includes(q),
    );
  });
}
