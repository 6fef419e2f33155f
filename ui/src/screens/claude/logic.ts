import type { Artifact, ArtifactRef, Finding, FixAction, IgnoreRules, Inventory, Limits, Plugin } from '../../api/replies/claude';
import type { IconName } from '../../ui';

// The rules of the Claude set-up screen: how tokens and counts read, which
// items a view and a search show, how suggested fixes keep their places
// across reloads, and how findings are headed. Components stay thin.

/** "<n> <word>" with "s" unless n is 1. */
export const plural = (n: number, word: string, many = `${word}s`) => `${n} ${n === 1 ? word : many}`;

/** Tokens as the screen writes them: "12k" from 10,000, "1.5k" from 1,000, else the number. */
export function tokens(n: number): string {
  if (n >= 10_000) return `${Math.round(n / 1000)}k`;
  if (n >= 1000) return `${(Math.round(n / 100) / 10).toFixed(1)}k`;
  return String(Math.round(n));
}

export interface TypeInfo {
  label: string;
  icon: IconName;
  blurb: string;
}

export const TYPE_INFO: Record<string, TypeInfo> = {
  agent: { label: 'Agents', icon: 'bot', blurb: 'Specialist subagents you can delegate to' },
  skill: { label: 'Skills', icon: 'sparkle', blurb: 'Reusable capabilities Claude can invoke' },
  command: { label: 'Commands', icon: 'chevron-right', blurb: 'Slash commands' },
  'mcp-config': { label: 'MCP servers', icon: 'link', blurb: 'Connected tools and data sources' },
  'claude-md': { label: 'Memory files', icon: 'file', blurb: 'CLAUDE.md files loaded into context' },
  memory: { label: 'Project memory', icon: 'note', blurb: 'Per-project MEMORY.md notes' },
};
export const TYPE_ORDER = Object.keys(TYPE_INFO);

export const typeLabel = (type: string) => TYPE_INFO[type]?.label ?? type;

/** A scope as the user reads it. */
export function scopeName(scope: string): string {
  if (scope === 'global') return 'user';
  if (scope === 'desktop') return 'Claude Desktop';
  if (scope === 'claude-code') return 'Claude Code';
  if (scope.startsWith('plugin:')) return `plugin · ${scope.slice(7)}`;
  if (scope.startsWith('project:')) return `project · ${scope.slice(8)}`;
  return scope;
}

export const fromPlugin = (a: { scope?: string }) => (a.scope ?? '').startsWith('plugin:');

// ---- hiding from Norva -----------------------------------------------------------------

/** What hides an item: a skill kept as SKILL.md by its folder, anything else by its file. */
export function hideTarget(a: Artifact): { path: string; kind: 'folder' | 'file' } | null {
  if (a.type === 'mcp-config' || !a.path) return null;
  if (a.type === 'skill' && /(^|[/\\])SKILL\.md$/.test(a.path)) return { path: a.path.replace(/[/\\]SKILL\.md$/, ''), kind: 'folder' };
  return { path: a.path, kind: 'file' };
}

export function isHidden(a: Artifact, rules: IgnoreRules): boolean {
  const t = hideTarget(a);
  if (!t) return false;
  return t.kind === 'folder' ? rules.folders.includes(t.path) : rules.files.includes(t.path);
}

// ---- views and search ------------------------------------------------------------------

/** `all` (the overview), `export`, or an artifact type. */
export type View = string;

/** An item of the chosen type (any in the overview) whose text holds the search. */
export function itemMatches(a: Artifact, type: View, search: string): boolean {
  if (type !== 'all' && a.type !== type) return false;
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [a.name, a.description, a.type, typeLabel(a.type), scopeName(a.scope), a.path].some((t) => t.toLowerCase().includes(q));
}

/** The header's count of visible items by kind. */
export function headerCounts(items: Artifact[]): string {
  const n = (types: string[]) => items.filter((a) => types.includes(a.type)).length;
  return [
    ['connector', n(['mcp-config'])],
    ['agent', n(['agent'])],
    ['skill', n(['skill'])],
    ['command', n(['command'])],
    ['memory file', n(['claude-md', 'memory'])],
  ]
    .filter(([, c]) => (c as number) > 0)
    .map(([w, c]) => plural(c as number, w as string))
    .join(' · ');
}

export function limitLines(l: Limits): string[] {
  const out: string[] = [];
  if (l.artifactsTruncated) out.push(`Showing ${l.artifactsShown} of ${l.artifactsTotal} items (marketplace add-ons were trimmed first).`);
  if (l.findingsTruncated) out.push(`Showing ${l.findingsShown} of ${l.findingsTotal} findings.`);
  if (l.driftTruncated) out.push('Some drifted-copy comparisons were skipped past the cap.');
  if (l.symlinksSkipped > 0) {
    out.push(
      `${l.symlinksSkipped} symlinked ${l.symlinksSkipped === 1 ? 'folder was' : 'folders were'} skipped (Claude Code does not follow symlinks either).`,
    );
  }
  return out;
}

// ---- the three figures -----------------------------------------------------------------

export function costLine(cost: Inventory['cost']): string {
  const parts = [
    cost.claudeMd > 0 ? `CLAUDE.md ${tokens(cost.claudeMd)}` : null,
    cost.yourItems > 0 ? `your agents, skills and commands ${tokens(cost.yourItems)}` : null,
    cost.plugins > 0 ? `plugins ${tokens(cost.plugins)}` : null,
  ].filter(Boolean);
  return parts.length
    ? `Loaded into every Claude Code session: ${parts.join(', ')}. Each project's own memory comes on top.`
    : 'Loaded into every Claude Code session.';
}

export function pluginsFigure(plugins: Plugin[]): { n: number; word: string; line: string } {
  const on = plugins.filter((p) => p.enabled).length;
  const off = plugins.length - on;
  const line = plugins.length === 0 ? 'No plugins installed.' : off > 0 ? `${off} more installed but switched off.` : 'Every installed plugin is on.';
  return { n: on, word: on === 1 ? 'plugin switched on' : 'plugins switched on', line };
}

// ---- findings --------------------------------------------------------------------------

export const KIND_LABEL: Record<string, string> = {
  contradiction: 'Contradiction',
  overlap: 'Overlap',
  shadowed: 'Shadowed',
  drift: 'Drifted copy',
  broken: 'Broken',
  bloat: 'Bloat',
  overbroad: 'Too broad',
  'memory-overflow': 'Memory cut off',
  'heavy-descriptions': 'Long descriptions',
};

/** Findings about the user's own items: one about plugin items only is not shown. */
export function ownFindings(findings: Finding[]): Finding[] {
  return findings.filter((f) => f.artifacts.length === 0 || !f.artifacts.every((a) => fromPlugin(a)));
}

const refMatches = (ref: ArtifactRef, a: Artifact) => (ref.id && ref.id === a.id) || (ref.path && ref.path === a.path) || (!ref.path && !ref.id && ref.name === a.name);

/** Findings about a visible item of the view, matching the search, warnings first. */
export function findingsFor(findings: Finding[], visible: Artifact[], search: string): Finding[] {
  const q = search.trim().toLowerCase();
  const shown = ownFindings(findings).filter((f) => f.artifacts.some((r) => visible.some((a) => refMatches(r, a))));
  const found = q
    ? shown.filter((f) => [f.summary, f.detail, ...f.artifacts.map((a) => a.name)].some((t) => t.toLowerCase().includes(q)))
    : shown;
  const warn = (f: Finding) => (f.severity === 'warn' || f.severity === 'error' ? 0 : 1);
  return found.map((f, i) => [f, i] as const).sort((x, y) => warn(x[0]) - warn(y[0]) || x[1] - y[1]).map(([f]) => f);
}

/** The full artifact behind a finding's reference, where the inventory lists it. */
export function resolveRef(ref: ArtifactRef, list: Artifact[]): ArtifactRef {
  const found = list.find((a) => refMatches(ref, a));
  return found ? { ...found, ...Object.fromEntries(Object.entries(ref).filter(([, v]) => v !== '' && v !== null && v !== undefined)), name: ref.name } : ref;
}

/** A finding's head: its label and what it means for the user. */
export function findingHead(f: Finding): string {
  switch (f.kind) {
    case 'shadowed':
      return f.identical === true || (f.severity !== 'warn' && f.severity !== 'error') ? 'Shadowed · harmless duplicate' : 'Shadowed · edits ignored';
    case 'broken':
      return f.severity === 'warn' || f.severity === 'error' ? 'Broken · not loading' : 'Broken · cosmetic';
    case 'bloat':
      return 'Always loaded · token cost';
    case 'overbroad':
      return 'Too broad · triggers wrong';
    case 'drift':
      return 'Drifted copy · differs here';
    case 'overlap':
      return 'Overlap · you decide';
    case 'contradiction':
      return 'Contradiction · your call';
    default:
      return KIND_LABEL[f.kind] ?? f.kind;
  }
}

/** The share of a 200k context window: one decimal, or "<1%". */
export function contextShare(f: Finding): string {
  const pct = f.pctOfContext ?? (f.tokensEst / 200_000) * 100;
  return pct < 1 ? '<1%' : `${(Math.round(pct * 10) / 10).toFixed(1)}%`;
}

/** "{n} day(s) newer/older than the loaded copy", nothing under a day. */
export function ageAgainstLoaded(copy: number | null | undefined, loaded: number | null | undefined): { text: string; newer: boolean } | null {
  if (copy == null || loaded == null) return null;
  const days = Math.floor(Math.abs(copy - loaded) / 86_400_000);
  if (days < 1) return null;
  const newer = copy > loaded;
  return { text: `${days} ${days === 1 ? 'day' : 'days'} ${newer ? 'newer' : 'older'} than the loaded copy`, newer };
}

// ---- suggested fixes -------------------------------------------------------------------

/** These kinds of fix are one place in the list, whatever their id says this time. */
const ONE_PLACE_KINDS = ['unused-plugins', 'unused-agents', 'heavy-descriptions'];

export const placeKey = (a: FixAction) =>
  a.findingKind && ONE_PLACE_KINDS.includes(a.findingKind) ? `kind:${a.findingKind}` : ONE_PLACE_KINDS.includes(a.id) ? `kind:${a.id}` : a.id;

/**
 * The actions in first-seen order: those seen before keep their place, new
 * ones go after them in the reply's order. Answers the order and the updated
 * list of places seen.
 */
export function stableOrder(actions: FixAction[], seen: readonly string[]): { ordered: FixAction[]; seen: string[] } {
  const next = [...seen];
  for (const a of actions) if (!next.includes(placeKey(a))) next.push(placeKey(a));
  const ordered = [...actions].sort((x, y) => next.indexOf(placeKey(x)) - next.indexOf(placeKey(y)));
  return { ordered, seen: next };
}

/** Plugin names, each followed by its marketplace when another plugin has the same name. */
export function pluginNames(list: { key: string; name: string; marketplace: string }[], all: { name: string; key: string }[] = list): Map<string, string> {
  const out = new Map<string, string>();
  for (const p of list) {
    const twin = all.some((o) => o.key !== p.key && o.name === p.name);
    out.set(p.key, twin && p.marketplace ? `${p.name} (${p.marketplace})` : p.name);
  }
  return out;
}

/** At most six names, then ", and {n} more". */
export function namesLine(names: string[], max = 6): string {
  if (names.length <= max) return names.join(', ');
  return `${names.slice(0, max).join(', ')}, and ${names.length - max} more`;
}

// ---- plugins ---------------------------------------------------------------------------

export function pluginBrings(p: Plugin): string {
  const parts = [
    p.counts.agent > 0 ? plural(p.counts.agent, 'agent') : null,
    p.counts.skill > 0 ? plural(p.counts.skill, 'skill') : null,
    p.counts.command > 0 ? plural(p.counts.command, 'command') : null,
    p.counts.mcp > 0 ? plural(p.counts.mcp, 'tool server') : null,
    p.hasLsp ? 'code intelligence' : null,
    p.hasHooks ? 'background checks' : null,
  ].filter(Boolean);
  return parts.length ? parts.join(' · ') : 'Nothing Norva can see';
}

const DAY = 86_400_000;

export function pluginUse(p: Plugin, usage: Inventory['usage'], now: number): string | null {
  if (p.isNew) return 'Just installed';
  if (!p.detectable) return 'Runs in the background';
  if (p.lastUsed !== null) {
    const days = Math.floor((now - p.lastUsed) / DAY);
    const startOfToday = new Date(now).setHours(0, 0, 0, 0);
    if (p.lastUsed >= startOfToday) return 'Used today';
    if (p.lastUsed >= startOfToday - DAY) return 'Used yesterday';
    if (days < 30) return `Used ${Math.max(days, 2)} days ago`;
    const months = Math.floor(days / 30);
    return `Used ${plural(months, 'month')} ago`;
  }
  if (usage.ready) return `Not used here in ${usage.windowDays} days`;
  if (usage.scanning) return 'Checking use…';
  return null;
}

/** The Plugins list's order, fixed at first sight: on first, then unused, then the larger token cost. */
export function pluginOrder(plugins: Plugin[]): string[] {
  return [...plugins]
    .sort((a, b) => Number(b.enabled) - Number(a.enabled) || Number(b.unused) - Number(a.unused) || b.descTokensEst - a.descTokensEst)
    .map((p) => p.key);
}

/** Keys in the order first seen; keys new since then after them. */
export function keepOrder(first: readonly string[], now: string[]): string[] {
  return [...first.filter((k) => now.includes(k)), ...now.filter((k) => !first.includes(k))];
}

/** Places held across reloads: the order of the suggested fixes and of the plugins. */
export interface Places {
  actions: string[];
  plugins: string[] | null;
}

/** An inventory with its fixes and plugins in the places they first had. */
export function placeInventory(inv: Inventory, places: Places): { inv: Inventory; places: Places } {
  const { ordered, seen } = stableOrder(inv.actions, places.actions);
  const pluginKeys = inv.plugins.length === 0 ? places.plugins : keepOrder(places.plugins ?? pluginOrder(inv.plugins), pluginOrder(inv.plugins));
  const byKey = new Map(inv.plugins.map((p) => [p.key, p]));
  const plugins = (pluginKeys ?? []).map((k) => byKey.get(k)).filter((p): p is Plugin => !!p);
  return { inv: { ...inv, actions: ordered, plugins }, places: { actions: seen, plugins: pluginKeys } };
}

// ---- items -----------------------------------------------------------------------------

/** The token note of a type's card and group: summed descriptions, else what always loads. */
export function typeTokens(type: string, items: Artifact[]): number {
  const of = items.filter((a) => a.type === type);
  if (['agent', 'skill', 'command'].includes(type)) return of.reduce((n, a) => n + a.descTokensEst, 0);
  return of.filter((a) => a.alwaysLoaded || type === 'memory').reduce((n, a) => n + a.tokensEst, 0);
}

export const typeTokenWords = (type: string) => (type === 'memory' ? 'tok, each in its own project' : 'tok every session');

/** Days since an agent was last seen in this computer's history, when it is worth saying (over 14). */
export function agentUnusedDays(a: Artifact, inv: Inventory, now: number): number | null {
  if (a.type !== 'agent' || !inv.usage.ready) return null;
  if (inv.agentsLastUsed[a.name] !== undefined) return null;
  if (a.mtime === null) return null;
  const days = Math.floor((now - a.mtime) / DAY);
  return days > 14 ? Math.min(days, inv.usage.windowDays) : null;
}

/** The one item shown when the setup is nearly empty: a memory file, else project memory, else a server, else the first. */
export function theOneThing(items: Artifact[]): Artifact | null {
  for (const t of ['claude-md', 'memory', 'mcp-config']) {
    const found = items.find((a) => a.type === t);
    if (found) return found;
  }
  return items[0] ?? null;
}

// ---- moving the setup ------------------------------------------------------------------

/** The MCP servers to export: distinct names per app. */
export function mcpServersOf(items: Artifact[]): { name: string; target: string }[] {
  const seen = new Set<string>();
  const out: { name: string; target: string }[] = [];
  for (const a of items) {
    if (a.type !== 'mcp-config') continue;
    const k = `${a.scope}:${a.name}`;
    if (seen.has(k)) continue;
    seen.add(k);
    out.push({ name: a.name, target: a.scope });
  }
  return out;
}

export function mcpNote(servers: { target: string }[]): string {
  const a = servers.filter((s) => s.target === 'claude-code').length;
  const b = servers.filter((s) => s.target === 'desktop').length;
  return `${a} from Claude Code${b > 0 ? `, ${b} from Claude Desktop` : ''}. Each one is restored into the app it came from.`;
}

export type Decision = 'take-theirs' | 'keep-mine' | 'skip';

/** New files come in, differing ones stay as they are, the rest are skipped. */
export function defaultFileDecision(status: string, runs = false): Decision {
  // A hook, script or settings file is something Claude runs: never taken unasked.
  if (runs) return status === 'differs' ? 'keep-mine' : 'skip';
  if (status === 'missing') return 'take-theirs';
  if (status === 'differs') return 'keep-mine';
  return 'skip';
}

export const FILE_STATUS: Record<string, string> = {
  missing: 'new here',
  differs: 'differs',
  identical: 'same',
  'unreadable-source': 'unreadable',
  unavailable: 'Claude Desktop not set up here',
};
